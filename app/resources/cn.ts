<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AttrController</name>
    <message>
        <source>Copy Attributes</source>
        <translation>复制属性</translation>
    </message>
    <message>
        <source>Paste Attributes</source>
        <translation>粘贴属性</translation>
    </message>
</context>
<context>
    <name>CameraController</name>
    <message>
        <source>Error!</source>
        <translation>错误！</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Select Video</source>
        <translation>选择视频</translation>
    </message>
    <message>
        <source>Can not open video file.</source>
        <translation>无法打开视频文件。</translation>
    </message>
    <message>
        <source>Can not open Camera, Please Check is Camera exist?</source>
        <translation>无法打开摄像头，请检查摄像头是否存在？</translation>
    </message>
</context>
<context>
    <name>CreateProjectDialog</name>
    <message>
        <source>Project name is too long (at most %1 bytes). Please try again.</source>
        <translation>项目名称过长（最多 %1 字节）。请重试。</translation>
    </message>
    <message>
        <source>Project name is empty, Please try again.</source>
        <translation>项目名称为空，请重试。</translation>
    </message>
    <message>
        <source>Project name &apos;%1&apos; can not be used as a folder name (no / \ : * ? &quot; &lt; &gt; |, no &quot;..&quot;, no control characters). Please try again.</source>
        <translation>项目名 &apos;%1&apos; 不能用作文件夹名（不能含 / \ : * ? &quot; &lt; &gt; |、&quot;..&quot; 和控制字符）。请重试。</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告！</translation>
    </message>
    <message>
        <source>Project &apos;</source>
        <translation>项目 &apos;</translation>
    </message>
    <message>
        <source>&apos; already exist! Please try again.</source>
        <translation>&apos; 已存在！请重试。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>CreateProjectUI</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Project Name:</source>
        <translation>项目名称：</translation>
    </message>
    <message>
        <source>Project Type:</source>
        <translation>项目类型：</translation>
    </message>
    <message>
        <source>Template:</source>
        <translation>模板：</translation>
    </message>
    <message>
        <source>Body Type:</source>
        <translation>体型：</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Component:&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;组件：&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>新建项目</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>UseCache</source>
        <translation>使用缓存</translation>
    </message>
</context>
<context>
    <name>MxEditor</name>
    <message>
        <source>Animation bundle written to %1</source>
        <translation>动画包已写入 %1</translation>
    </message>
    <message>
        <source>Bone weights exported to %1</source>
        <translation>骨骼权重已导出到 %1</translation>
    </message>
    <message>
        <source>Export Bone had nothing to export: no FBX mesh of the project bound to an animation has bone weights, so %1 holds no file.</source>
        <translation>导出骨骼没有可导出的内容：项目中没有绑定到动画且带骨骼权重的 FBX 网格，因此 %1 中没有文件。</translation>
    </message>
    <message>
        <source>Export Bone failed: %1</source>
        <translation>导出骨骼失败：%1</translation>
    </message>
    <message>
        <source>Pack Anim failed: %1</source>
        <translation>打包动画失败：%1</translation>
    </message>
    <message>
        <source>see the console for the reason</source>
        <translation>原因见控制台</translation>
    </message>
    <message>
        <source>%1 is from an earlier pack.</source>
        <translation>%1 来自之前的一次打包。</translation>
    </message>
    <message>
        <source>Bundle written to %1 from the files in out/</source>
        <translation>已根据 out/ 中的文件写出包：%1</translation>
    </message>
    <message>
        <source>Problems (%1): %2</source>
        <translation>问题（%1）：%2</translation>
    </message>
    <message>
        <source>Step 1 done: the bundle&apos;s files were built; Step 2 zips them.</source>
        <translation>第一步完成：包的文件已生成；第二步负责压缩。</translation>
    </message>
    <message>
        <source>Step 1 done: the bundle&apos;s files were built in %1; no bundle was zipped (Step 2 zips them).</source>
        <translation>第一步完成：包的文件已生成在 %1；未压缩成包（第二步负责压缩）。</translation>
    </message>
    <message>
        <source>and %1 more (see the warning).</source>
        <translation>另有 %1 条（见警告）。</translation>
    </message>
    <message>
        <source>The pack stopped: %1</source>
        <translation>打包中止：%1</translation>
    </message>
    <message>
        <source>Pack failed: %1</source>
        <translation>打包失败：%1</translation>
    </message>
    <message>
        <source>The bundle could not be packed.</source>
        <translation>道具包无法打包。</translation>
    </message>
    <message>
        <source>The settings could not be read: %1</source>
        <translation>无法读取设置：%1</translation>
    </message>
    <message>
        <source>Waiting for the animation export to finish...</source>
        <translation>正在等待动画导出完成…</translation>
    </message>
    <message>
        <source>Video ready: its first frame is shown, press Play to start it.</source>
        <translation>视频已就绪：已显示第一帧，按播放开始。</translation>
    </message>
    <message>
        <source>The project could not be opened: %1
%2</source>
        <translation>无法打开项目：%1
%2</translation>
    </message>
    <message>
        <source>Pack failed: no bundle was written, see the console for the reason</source>
        <translation>打包失败：未写出道具包，原因请查看控制台</translation>
    </message>
    <message>
        <source>MxEditor V%1</source>
        <translation>MxEditor V%1</translation>
    </message>
    <message>
        <source>Bundle written to %1</source>
        <translation>道具包已写入 %1</translation>
    </message>
    <message>
        <source>(Tavo SDK &gt;= V%1)</source>
        <translation>（Tavo SDK &gt;= V%1）</translation>
    </message>
    <message>
        <source>(Script V%1)</source>
        <translation>（脚本 V%1）</translation>
    </message>
    <message>
        <source>(Avix V%1)</source>
        <translation>（Avix V%1）</translation>
    </message>
    <message>
        <source>UpdateCameraList</source>
        <translation>更新摄像头列表</translation>
    </message>
    <message>
        <source>%1 could not be opened: the desktop has no program for it. Open it by hand:
%2</source>
        <translation>无法打开%1：桌面没有可以打开它的程序。请手动打开：
%2</translation>
    </message>
    <message>
        <source>The project folder</source>
        <translation>项目文件夹</translation>
    </message>
    <message>
        <source>The manual</source>
        <translation>使用手册</translation>
    </message>
    <message>
        <source>save the project before exit?</source>
        <translation>退出前保存项目吗？</translation>
    </message>
    <message>
        <source>Yes(&amp;Y)</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>No(&amp;N)</source>
        <translation>否(&amp;N)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>The project could not be saved. The editor stays open so that your changes are not lost.</source>
        <translation>项目无法保存。编辑器保持打开，以免丢失您的修改。</translation>
    </message>
    <message>
        <source>Phone view</source>
        <translation>手机查看</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>7-Zip was not found; install 7zip.</source>
        <translation>未找到 7-Zip，请安装 7zip。</translation>
    </message>
    <message>
        <source>The bundle could not be unpacked.</source>
        <translation>无法解包该 bundle。</translation>
    </message>
    <message>
        <source>The previous zip file could not be removed.</source>
        <translation>无法删除之前的 zip 文件。</translation>
    </message>
    <message>
        <source>.zip file no found, zipping file failed</source>
        <translation>未找到 .zip 文件，压缩失败</translation>
    </message>
    <message>
        <source>About MxEditor</source>
        <translation>关于 MxEditor</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>网站</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Filter project can not open this from here! Please restart MxEditor, and open this project from project pannel</source>
        <translation>滤镜项目无法在此打开！请重启 MxEditor，并从项目面板中打开该项目</translation>
    </message>
    <message>
        <source>This will cause the packing time greatly increased!
Continue?</source>
        <translation>这会使打包时间大大增加！
是否继续？</translation>
    </message>
    <message>
        <source>New Version : </source>
        <translation>新版本：</translation>
    </message>
    <message>
        <source>Local Version : V</source>
        <translation>本地版本：V</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>下载地址：</translation>
    </message>
    <message>
        <source>MxEditor Update</source>
        <translation>MxEditor 更新</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>跳过此版本</translation>
    </message>
    <message>
        <source>This version is the latest version.</source>
        <translation>当前已是最新版本。</translation>
    </message>
    <message>
        <source>Release Website:</source>
        <translation>发布网站：</translation>
    </message>
    <message>
        <source>Access Website</source>
        <translation>访问网站</translation>
    </message>
    <message>
        <source>Please turn on camera and load bundle before testing your javascript.</source>
        <translation>请先打开摄像头并加载 bundle，再测试 JavaScript。</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>竖屏</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>横屏</translation>
    </message>
    <message>
        <source>Toggle Landmark</source>
        <translation>切换特征点</translation>
    </message>
    <message>
        <source>Toggle Preview</source>
        <translation>切换预览</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>7-Zip did not finish within %1 minutes and was stopped.</source>
        <translation>7-Zip 在 %1 分钟内未完成，已被停止。</translation>
    </message>
    <message>
        <source>The debug bundle %1 could not be written.</source>
        <translation>无法写入调试包 %1。</translation>
    </message>
    <message>
        <source>save the changes of the project &apos;%1&apos; first?</source>
        <translation>是否先保存项目 &apos;%1&apos; 的修改？</translation>
    </message>
    <message>
        <source>The project could not be saved. It stays open so that your changes are not lost.</source>
        <translation>无法保存项目。项目保持打开，您的修改不会丢失。</translation>
    </message>
    <message>
        <source>a folder or file of that name exists in Projects.</source>
        <translation>Projects 中已有同名的文件夹或文件。</translation>
    </message>
    <message>
        <source>its folder could not be made in %1.</source>
        <translation>无法在 %1 中创建其文件夹。</translation>
    </message>
    <message>
        <source>Project &apos;%1&apos; could not be created: %2</source>
        <translation>无法创建项目 &apos;%1&apos;：%2</translation>
    </message>
    <message>
        <source>The new project &apos;%1&apos; could not be saved.</source>
        <translation>无法保存新项目 &apos;%1&apos;。</translation>
    </message>
    <message>
        <source>(refreshed from their changed originals: %1)</source>
        <translation>（已从更改过的原文件刷新：%1）</translation>
    </message>
    <message>
        <source>The bundle %1 holds no avatar (avatar.json and avatar.bin): only avatar bundles can be re-quantised. Nothing was changed.</source>
        <translation>包 %1 中没有形象文件（avatar.json 和 avatar.bin）：只有形象包可以重新量化。未做任何更改。</translation>
    </message>
    <message>
        <source>The avatar of the bundle %1 could not be re-quantised. Nothing was changed.</source>
        <translation>包 %1 中的形象无法重新量化。未做任何更改。</translation>
    </message>
    <message>
        <source>The folder %1 could not be emptied.</source>
        <translation>无法清空文件夹 %1。</translation>
    </message>
    <message>
        <source>The folder %1 could not be filled.</source>
        <translation>无法向文件夹 %1 写入文件。</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; of this project is not installed (%2): its parameters are not shown and its 3D items cannot be packed until the template folder is there.</source>
        <translation>此项目的模板“%1”未安装（%2）：在模板文件夹就位之前，其参数不会显示，其 3D 项目也无法打包。</translation>
    </message>
    <message>
        <source>The project was not saved; the bundle holds changes that the project file does not have. Save the project before closing it.</source>
        <translation>项目未保存；资源包中包含项目文件没有的修改。请在关闭项目前保存。</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>打开项目</translation>
    </message>
    <message>
        <source>project file names no template, using &quot;default&quot;</source>
        <translation>项目文件未指定模板，使用“default”</translation>
    </message>
    <message>
        <source>template path &apos;%1&apos; refused, using &quot;default&quot;</source>
        <translation>模板路径“%1”不被接受，使用“default”</translation>
    </message>
    <message>
        <source>The project could not be opened: %1</source>
        <translation>无法打开项目：%1</translation>
    </message>
</context>
<context>
    <name>MxEditorClass</name>
    <message>
        <source>MxEditor</source>
        <translation>MxEditor</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>Project</source>
        <translation>项目</translation>
    </message>
    <message>
        <source>Items View</source>
        <translation>道具列表</translation>
    </message>
    <message>
        <source>2D</source>
        <translation>2D</translation>
    </message>
    <message>
        <source>AR Mesh</source>
        <translation>AR网格</translation>
    </message>
    <message>
        <source>3D</source>
        <translation>3D</translation>
    </message>
    <message>
        <source>Anim</source>
        <translation>动画</translation>
    </message>
    <message>
        <source>Sarvik</source>
        <translation>Sarvik</translation>
    </message>
    <message>
        <source>tipAddItem</source>
        <translation>在选中的分组中添加道具</translation>
    </message>
    <message>
        <source>tipDeleteItem</source>
        <translation>删除选中的道具</translation>
    </message>
    <message>
        <source>tipMoveUpItem</source>
        <translation>上移选中的道具</translation>
    </message>
    <message>
        <source>tipMoveDownItem</source>
        <translation>下移选中的道具</translation>
    </message>
    <message>
        <source>Tavo View</source>
        <translation>实时预览</translation>
    </message>
    <message>
        <source>tipPlayVideo</source>
        <comment>Play</comment>
        <translation>播放实时预览</translation>
    </message>
    <message>
        <source>tipStopVideo</source>
        <comment>Pause</comment>
        <translation>暂停实时预览</translation>
    </message>
    <message>
        <source>tipSynCrerentBundle</source>
        <comment>Synchronize</comment>
        <translation>把项目打好的道具包加载到预览</translation>
    </message>
    <message>
        <source>tipLoadBundle</source>
        <comment>Add Bundle</comment>
        <translation>添加道具包到预览</translation>
    </message>
    <message>
        <source>header</source>
        <translation>header</translation>
    </message>
    <message>
        <source>2</source>
        <translation>2</translation>
    </message>
    <message>
        <source>Bundles</source>
        <translation>道具包</translation>
    </message>
    <message>
        <source>itemidx</source>
        <translation>itemidx</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>旋转：</translation>
    </message>
    <message>
        <source>Scale:</source>
        <translation>缩放：</translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>Item Name:</source>
        <translation>名称：</translation>
    </message>
    <message>
        <source>Texture:</source>
        <translation>纹理：</translation>
    </message>
    <message>
        <source>Texture Flip Horizontal:</source>
        <translation>纹理水平翻转：</translation>
    </message>
    <message>
        <source>Texture Flip Vertical:</source>
        <translation>纹理垂直翻转：</translation>
    </message>
    <message>
        <source>Item Type:</source>
        <translation>类型：</translation>
    </message>
    <message>
        <source>FollowFace</source>
        <translation>跟随人脸</translation>
    </message>
    <message>
        <source>Foreground</source>
        <translation>前景</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>背景</translation>
    </message>
    <message>
        <source>FullScreen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>FCBackground</source>
        <translation>人脸背景</translation>
    </message>
    <message>
        <source>TrackHand</source>
        <translation>跟随手</translation>
    </message>
    <message>
        <source>Rotation Type:</source>
        <translation>旋转类型：</translation>
    </message>
    <message>
        <source>Rotate&amp;Translate</source>
        <translation>旋转和平移</translation>
    </message>
    <message>
        <source>TranslateOnly</source>
        <translation>仅平移</translation>
    </message>
    <message>
        <source>Is Landscape:</source>
        <translation>横屏：</translation>
    </message>
    <message>
        <source>x:</source>
        <translation>x:</translation>
    </message>
    <message>
        <source>z:</source>
        <translation>z:</translation>
    </message>
    <message>
        <source>y:</source>
        <translation>y:</translation>
    </message>
    <message>
        <source>Keep aspect ratio (width/height):</source>
        <translation>保持宽高比（宽/高）：</translation>
    </message>
    <message>
        <source>height:</source>
        <translation>高：</translation>
    </message>
    <message>
        <source>width:</source>
        <translation>宽：</translation>
    </message>
    <message>
        <source>Enable Depth Test:</source>
        <translation>开启深度测试：</translation>
    </message>
    <message>
        <source>Animation</source>
        <translation>动画</translation>
    </message>
    <message>
        <source>FPS:</source>
        <translation>帧率：</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>NewFace</source>
        <translation>新人脸</translation>
    </message>
    <message>
        <source>AlwaysRender</source>
        <translation>始终渲染</translation>
    </message>
    <message>
        <source>FaceAction</source>
        <translation>人脸动作</translation>
    </message>
    <message>
        <source>HandAction</source>
        <translation>手势</translation>
    </message>
    <message>
        <source>TriggerStart:</source>
        <translation>开始触发：</translation>
    </message>
    <message>
        <source>Be Triggered by Other Item：</source>
        <translation>由其他道具触发：</translation>
    </message>
    <message>
        <source>FaceActionStart:</source>
        <translation>开始动作：</translation>
    </message>
    <message>
        <source>Need Keep FaceAction:</source>
        <translation>需要保持动作：</translation>
    </message>
    <message>
        <source>Hand Action:</source>
        <translation>手势：</translation>
    </message>
    <message>
        <source>thumb</source>
        <translation>点赞</translation>
    </message>
    <message>
        <source>six</source>
        <translation>六</translation>
    </message>
    <message>
        <source>cute</source>
        <translation>卖萌</translation>
    </message>
    <message>
        <source>korheart</source>
        <translation>比心</translation>
    </message>
    <message>
        <source>push</source>
        <translation>推</translation>
    </message>
    <message>
        <source>hold</source>
        <translation>托举</translation>
    </message>
    <message>
        <source>photo</source>
        <translation>拍照</translation>
    </message>
    <message>
        <source>greet</source>
        <translation>抱拳</translation>
    </message>
    <message>
        <source>rock</source>
        <translation>摇滚</translation>
    </message>
    <message>
        <source>cross</source>
        <translation>交叉</translation>
    </message>
    <message>
        <source>onetwo</source>
        <translation>一二</translation>
    </message>
    <message>
        <source>oneyeah</source>
        <translation>一耶</translation>
    </message>
    <message>
        <source>2018</source>
        <translation>2018</translation>
    </message>
    <message>
        <source>Infinite Loop</source>
        <translation>无限循环</translation>
    </message>
    <message>
        <source>Loop Count</source>
        <translation>循环次数</translation>
    </message>
    <message>
        <source>Loop 1 Stay</source>
        <translation>播放一次后停留</translation>
    </message>
    <message>
        <source>LoopType:</source>
        <translation>循环类型：</translation>
    </message>
    <message>
        <source>LoopCount:</source>
        <translation>循环次数：</translation>
    </message>
    <message>
        <source>TriggerEnd:</source>
        <translation>结束触发：</translation>
    </message>
    <message>
        <source>FaceActionEnd:</source>
        <translation>结束动作：</translation>
    </message>
    <message>
        <source>TriggerNext:</source>
        <translation>触发下一个：</translation>
    </message>
    <message>
        <source>Is Active Once:</source>
        <translation>只激活一次：</translation>
    </message>
    <message>
        <source>Advanced Blend:</source>
        <translation>高级混合：</translation>
    </message>
    <message>
        <source>High Resolution:</source>
        <translation>高分辨率：</translation>
    </message>
    <message>
        <source>Change Face:</source>
        <translation>换脸：</translation>
    </message>
    <message>
        <source>Wrap ARMesh:</source>
        <translation>包裹AR网格：</translation>
    </message>
    <message>
        <source>Item Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Skeleton:</source>
        <translation>骨骼：</translation>
    </message>
    <message>
        <source>Bind to 3D:</source>
        <translation>绑定到3D：</translation>
    </message>
    <message>
        <source>Physical Effects:</source>
        <translation>物理效果：</translation>
    </message>
    <message>
        <source>Head Node:</source>
        <translation>头部节点：</translation>
    </message>
    <message>
        <source>Mesh:</source>
        <translation>网格：</translation>
    </message>
    <message>
        <source>Weight:</source>
        <translation>权重：</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>位置</translation>
    </message>
    <message>
        <source>Py:</source>
        <translation>Py:</translation>
    </message>
    <message>
        <source>Px:</source>
        <translation>Px:</translation>
    </message>
    <message>
        <source>Pz:</source>
        <translation>Pz:</translation>
    </message>
    <message>
        <source>Rotation</source>
        <translation>旋转</translation>
    </message>
    <message>
        <source>Ry:</source>
        <translation>Ry:</translation>
    </message>
    <message>
        <source>Rx:</source>
        <translation>Rx:</translation>
    </message>
    <message>
        <source>Rz:</source>
        <translation>Rz:</translation>
    </message>
    <message>
        <source>Scale</source>
        <translation>缩放</translation>
    </message>
    <message>
        <source>Sy:</source>
        <translation>Sy:</translation>
    </message>
    <message>
        <source>Sx:</source>
        <translation>Sx:</translation>
    </message>
    <message>
        <source>Sz:</source>
        <translation>Sz:</translation>
    </message>
    <message>
        <source>File Explorer</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>tipPackOption</source>
        <translation>打包方式：自动（两步都做）、第一步（生成输出）、第二步（压缩打包）</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Step 1</source>
        <translation>第一步</translation>
    </message>
    <message>
        <source>Step 2</source>
        <translation>第二步</translation>
    </message>
    <message>
        <source>Pack  Bundle</source>
        <translation>打包道具</translation>
    </message>
    <message>
        <source>Full Pack</source>
        <translation>完整打包</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>摄像头</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Texture compressed format</source>
        <translation>纹理压缩格式</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>打开项目</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Save Project</source>
        <translation>保存项目</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save as Project</source>
        <translation>项目另存为</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>新建项目</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>View Local Help</source>
        <translation>查看本地帮助</translation>
    </message>
    <message>
        <source>About MxEditor</source>
        <translation>关于 MxEditor</translation>
    </message>
    <message>
        <source>View Online Help</source>
        <translation>查看在线帮助</translation>
    </message>
    <message>
        <source>script</source>
        <translation>脚本</translation>
    </message>
    <message>
        <source>Script Debug</source>
        <translation>脚本调试</translation>
    </message>
    <message>
        <source>screenshot</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>coordinate</source>
        <translation>坐标</translation>
    </message>
    <message>
        <source>Coordinate</source>
        <translation>坐标</translation>
    </message>
    <message>
        <source>enlargequantize</source>
        <translation>扩大量化</translation>
    </message>
    <message>
        <source>Version Update</source>
        <translation>版本更新</translation>
    </message>
    <message>
        <source>CaptureFile</source>
        <translation>打开视频文件</translation>
    </message>
    <message>
        <source>CameraList</source>
        <translation>摄像头列表</translation>
    </message>
    <message>
        <source>ReleaseCapture</source>
        <translation>释放摄像头</translation>
    </message>
    <message>
        <source>LoadImage</source>
        <translation>加载图片</translation>
    </message>
    <message>
        <source>PackSarvik</source>
        <translation>打包Sarvik</translation>
    </message>
    <message>
        <source>SyncServer</source>
        <translation>手机同步</translation>
    </message>
    <message>
        <source>webp</source>
        <translation>webp</translation>
    </message>
    <message>
        <source>etc</source>
        <translation>etc</translation>
    </message>
    <message>
        <source>etc(high quality)</source>
        <translation>etc(高质量)</translation>
    </message>
</context>
<context>
    <name>PackController</name>
    <message>
        <source> (%1 is used by %2)</source>
        <translation>（%1 被 %2 使用）</translation>
    </message>
    <message>
        <source>%1 could not be read.</source>
        <translation>无法读取 %1。</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>无法读取 %1：%2</translation>
    </message>
    <message>
        <source>%1 more</source>
        <translation>另外 %1 个</translation>
    </message>
    <message>
        <source>The animation %1 holds %2 key values (%3 frames of %4 bones), more than the preview reads (%5).</source>
        <translation>动画 %1 有 %2 个关键帧数值（%3 帧，%4 根骨骼），超过预览可读取的数量（%5）。</translation>
    </message>
    <message>
        <source>The animation bundle %1 could not be written.</source>
        <translation>无法写入动画包 %1。</translation>
    </message>
    <message>
        <source>The bone weights could not be written to %1.</source>
        <translation>无法将骨骼权重写入 %1。</translation>
    </message>
    <message>
        <source>The bundle holds %1 bytes; the preview reads bundles of 1 to %2 bytes.</source>
        <translation>道具包有 %1 字节；预览只读取 1 到 %2 字节的道具包。</translation>
    </message>
    <message>
        <source>The bundle needs the Sarvik avatar file at %1; it comes from outside the editor, which does not make it.</source>
        <translation>道具包需要位于 %1 的 Sarvik 头像文件；该文件来自编辑器之外，编辑器不会生成它。</translation>
    </message>
    <message>
        <source>The files of the animation %1 could not be written in %2.</source>
        <translation>无法在 %2 中写入动画 %1 的文件。</translation>
    </message>
    <message>
        <source>and %1 more (%2 problems in all, each on the console).</source>
        <translation>以及另外 %1 个（共 %2 个问题，均见控制台）。</translation>
    </message>
    <message>
        <source> (named by %1)</source>
        <translation>（由 %1 指定）</translation>
    </message>
    <message>
        <source> (used by %1)</source>
        <translation>（被 %1 使用）</translation>
    </message>
    <message>
        <source>%1 names %2, which the bundle lacks%3.</source>
        <translation>%1 指定了 %2，但包中没有该文件%3。</translation>
    </message>
    <message>
        <source>%1 was left out of the bundle: it names %2, outside the project&apos;s folder, which was not read.</source>
        <translation>%1 未放入包中：它指定的 %2 位于项目文件夹之外，未被读取。</translation>
    </message>
    <message>
        <source>%1%2 holds %3 bytes, more than the preview reads in one file (%4).</source>
        <translation>%1%2 有 %3 字节，超过预览单个文件可读取的上限（%4）。</translation>
    </message>
    <message>
        <source>2d_desc.json lists %1 nodes, more than the preview reads (%2).</source>
        <translation>2d_desc.json 列出了 %1 个节点，超过预览可读取的上限（%2）。</translation>
    </message>
    <message>
        <source>Not read, left out of the bundle: %1</source>
        <translation>未读取，未放入包中：%1</translation>
    </message>
    <message>
        <source>The animation %1 brings the animations of the bundle to %2 key values, more than the preview reads (%3).</source>
        <translation>动画 %1 使包中动画的关键帧数值达到 %2，超过预览可读取的上限（%3）。</translation>
    </message>
    <message>
        <source>The blend shapes of the mesh %1 (drawcall %2) bring the bundle to more than %3 blend-shape values, more than the preview reads.</source>
        <translation>网格 %1（绘制调用 %2）的融合变形使包中的融合变形数值超过 %3，超过预览可读取的上限。</translation>
    </message>
    <message>
        <source>The bundle was not written: the preview could not load it.</source>
        <translation>未写出包：预览无法加载它。</translation>
    </message>
    <message>
        <source>The bundle would hold %1 files, more than the preview reads (%2).</source>
        <translation>包将含有 %1 个文件，超过预览可读取的上限（%2）。</translation>
    </message>
    <message>
        <source>The bundle would take %1 bytes decoded (pictures %2, meshes, animations and scripts %3, the most %4), more than the preview reads (%5).</source>
        <translation>包解码后将占用 %1 字节（图片 %2，网格、动画和脚本 %3，占用最多的是 %4），超过预览可读取的上限（%5）。</translation>
    </message>
    <message>
        <source>The files of the bundle hold %1 bytes, more than the preview reads (%2).</source>
        <translation>包中的文件共有 %1 字节，超过预览可读取的上限（%2）。</translation>
    </message>
    <message>
        <source>The mesh %1 (drawcall %2) brings the meshes of the bundle to %3 vertices and %4 triangles, more than the preview reads (%5 vertices, %6 triangles).</source>
        <translation>网格 %1（绘制调用 %2）使包中的网格达到 %3 个顶点和 %4 个三角形，超过预览可读取的上限（%5 个顶点，%6 个三角形）。</translation>
    </message>
    <message>
        <source>The mesh %1 (drawcall %2) has %3 blend shapes, more than the preview reads in one drawcall (%4).</source>
        <translation>网格 %1（绘制调用 %2）有 %3 个融合变形，超过预览单个绘制调用可读取的上限（%4）。</translation>
    </message>
    <message>
        <source>The mesh %1 cannot be read: the preview needs a readable %2.json and %2.bin.</source>
        <translation>无法读取网格 %1：预览需要可读取的 %2.json 和 %2.bin。</translation>
    </message>
    <message>
        <source>The mesh %1 has a bad section table in %2.json.</source>
        <translation>网格 %1 在 %2.json 中的分段表有误。</translation>
    </message>
    <message>
        <source>The meshes, animations and scripts of the bundle would take %1 bytes decoded, more than %2 times the bundle&apos;s own %3 bytes, which the preview refuses.</source>
        <translation>包中的网格、动画和脚本解码后将占用 %1 字节，超过包自身 %3 字节的 %2 倍，预览会拒绝它。</translation>
    </message>
    <message>
        <source>The meshes, animations and scripts of the bundle would take %1 bytes decoded, more than %2 times the bundle&apos;s own bytes (at most %3), which the preview refuses; the most takes %4 (%5 bytes).</source>
        <translation>包中的网格、动画和脚本解码后将占用 %1 字节，超过包自身字节数（最多 %3）的 %2 倍，预览会拒绝它；占用最多的是 %4（%5 字节）。</translation>
    </message>
    <message>
        <source>The pack was stopped before writing anything: %1 could not be emptied (%2).</source>
        <translation>打包在写入任何文件之前已停止：无法清空 %1（%2）。</translation>
    </message>
    <message>
        <source>The pack was stopped before writing anything: %1 could not be removed (%2).</source>
        <translation>打包在写入任何文件之前已停止：无法删除 %1（%2）。</translation>
    </message>
    <message>
        <source>The picture %1%2 of %3 x %4 pixels is larger than the preview reads (%5 on a side, %6 pixels).</source>
        <translation>图片 %1%2 为 %3 x %4 像素，超过预览可读取的上限（每边 %5，共 %6 像素）。</translation>
    </message>
    <message>
        <source>The pictures of the bundle hold %1 pixels, more than the preview reads (%2 pixels): %3. Make the pictures smaller or fewer.</source>
        <translation>包中的图片共有 %1 像素，超过预览可读取的上限（%2 像素）：%3。请把图片缩小或减少数量。</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>另有 %1 个</translation>
    </message>
    <message>
        <source>binding.json names %1 animations or more, more than the preview reads (%2); the first left over is %3.</source>
        <translation>binding.json 指定了至少 %1 个动画，超过预览可读取的上限（%2）；第一个超出的是 %3。</translation>
    </message>
    <message>
        <source>The pack was stopped before changing anything: %1</source>
        <translation>打包在改动任何文件之前已停止：%1</translation>
    </message>
    <message>
        <source>The project folder %1 cannot be opened.</source>
        <translation>无法打开项目文件夹 %1。</translation>
    </message>
    <message>
        <source>%1 was not copied into the bundle: %2</source>
        <translation>%1 未复制到包中：%2</translation>
    </message>
    <message>
        <source>fcopy was not copied into the bundle: %1</source>
        <translation>fcopy 未复制到包中：%1</translation>
    </message>
    <message>
        <source>The folder %1 could not be made: %2</source>
        <translation>无法创建文件夹 %1：%2</translation>
    </message>
    <message>
        <source>%1 was left out of the bundle: it is a link that is dangling, names a folder or leads outside the project.</source>
        <translation>%1 未放入包中：它是一个失效的链接、指向文件夹的链接或指向项目之外的链接。</translation>
    </message>
    <message>
        <source>The zip file %1 could not be written: %2</source>
        <translation>zip 文件 %1 无法写入：%2</translation>
    </message>
    <message>
        <source>The animation was not exported: %1</source>
        <translation>动画未导出：%1</translation>
    </message>
    <message>
        <source>The bone weights were not exported: %1</source>
        <translation>骨骼权重未导出：%1</translation>
    </message>
    <message>
        <source>The face of %1 is packed without its mask: %2</source>
        <translation>%1 的脸部在没有遮罩的情况下打包：%2</translation>
    </message>
    <message>
        <source>The debug bundle %1 could not be written.</source>
        <translation>无法写入调试包 %1。</translation>
    </message>
    <message>
        <source>7-Zip could not write %1 (exit code %2).</source>
        <translation>7-Zip 无法写入 %1（退出码 %2）。</translation>
    </message>
    <message>
        <source>Template file %1 could not be read.</source>
        <translation>无法读取模板文件 %1。</translation>
    </message>
    <message>
        <source>The debug bundle %1 could not be written: %2</source>
        <translation>调试包 %1 无法写入：%2</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>文件 %1 无法写入：%2</translation>
    </message>
    <message>
        <source>The frames could not be placed in a texture atlas.</source>
        <translation>帧图无法放入纹理图集。</translation>
    </message>
    <message>
        <source>The pack has no project name.</source>
        <translation>打包缺少项目名称。</translation>
    </message>
    <message>
        <source>The zip file %1 could not be read.</source>
        <translation>无法读取压缩文件 %1。</translation>
    </message>
    <message>
        <source>Texture %1 of mesh %2 is not in the bundle; the part is packed without it.</source>
        <translation>网格 %2 的贴图 %1 不在道具包中，该部分将不带贴图打包。</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>The bundle was packed with problems:</source>
        <translation>打包完成，但有以下问题：</translation>
    </message>
    <message>
        <source>The project name %1 cannot be a file name.</source>
        <translation>项目名 %1 不能用作文件名。</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>The AR mask tool is not installed; the face of %1 is packed without its mask.</source>
        <translation>未安装 AR 遮罩工具；%1 的脸部在打包时不带遮罩。</translation>
    </message>
    <message>
        <source>Face image %1 was not found.</source>
        <translation>找不到脸部图片 %1。</translation>
    </message>
    <message>
        <source>The AR mask tool did not finish within %1 seconds and was stopped.</source>
        <translation>AR 遮罩工具在 %1 秒内未完成，已被停止。</translation>
    </message>
    <message>
        <source>The AR mask tool failed (exit code %1).</source>
        <translation>AR 遮罩工具运行失败（退出码 %1）。</translation>
    </message>
    <message>
        <source>%1 cannot be a file name; its meshes are not packed.</source>
        <translation>%1 不能用作文件名；其网格未被打包。</translation>
    </message>
    <message>
        <source>Image %1 could not be loaded.</source>
        <translation>无法读取图片 %1。</translation>
    </message>
    <message>
        <source>Texture %1 of %2 could not be loaded; the item is left out.</source>
        <translation>无法读取 %2 的贴图 %1；该项未被打包。</translation>
    </message>
    <message>
        <source>%1 and %2 both write the mesh file %3; only %1 is packed.</source>
        <translation>%1 和 %2 都要写入网格文件 %3；只打包了 %1。</translation>
    </message>
    <message>
        <source>Template file %1 could not be copied: %2</source>
        <translation>无法复制模板文件 %1：%2</translation>
    </message>
    <message>
        <source>Template folder %1 is missing.</source>
        <translation>缺少模板文件夹 %1。</translation>
    </message>
    <message>
        <source>Template folder %1 is empty.</source>
        <translation>模板文件夹 %1 是空的。</translation>
    </message>
    <message>
        <source>The mesh file %1 could not be written.</source>
        <translation>无法写入网格文件 %1。</translation>
    </message>
    <message>
        <source>The animation %1 could not be written; it is left out of the bundle.</source>
        <translation>无法写入动画 %1；它未被打包。</translation>
    </message>
    <message>
        <source>%1 replaces the bundle&apos;s own %2, so what the pack put there is not in the bundle: %3.</source>
        <translation>%1 替换了素材包自己的 %2，因此打包放入其中的内容不在素材包中：%3。</translation>
    </message>
    <message>
        <source>The animation %1 is left out of the bundle: %2 cannot have a mesh file of its own, so its parts are drawn without the animation.</source>
        <translation>动画 %1 未被打包：%2 不能拥有自己的网格文件，因此它的部件以不带动画的方式绘制。</translation>
    </message>
    <message>
        <source>The animation %1 is left out of the bundle: its mesh %2 is not in it.</source>
        <translation>动画 %1 未被打包：它的网格 %2 不在素材包中。</translation>
    </message>
    <message>
        <source>The animation %1 does not move %2: no part of %2 has a skin of its skeleton. The mesh is drawn standing still.</source>
        <translation>动画 %1 无法驱动 %2：%2 的任何部件都没有该骨架的蒙皮。该网格以静止状态绘制。</translation>
    </message>
    <message>
        <source>The animation %1 does not move %2: %2 plays the animation %3 (a mesh plays one animation).</source>
        <translation>动画 %1 无法驱动 %2：%2 播放的是动画 %3（一个网格只播放一个动画）。</translation>
    </message>
    <message>
        <source>The animation %1 moves nothing: the bundle has no mesh %2.</source>
        <translation>动画 %1 无法驱动任何网格：素材包中没有网格 %2。</translation>
    </message>
    <message>
        <source>The animation %1 does not move these parts of %2, which have no skin of its skeleton: %3. They are drawn standing still.</source>
        <translation>动画 %1 无法驱动 %2 的以下部件，它们没有该骨架的蒙皮：%3。这些部件以静止状态绘制。</translation>
    </message>
    <message>
        <source>%1 is not packed: the template %2 packs animations only.</source>
        <translation>%1 未被打包：模板 %2 只打包动画。</translation>
    </message>
    <message>
        <source>Template file %1 could not be copied.</source>
        <translation>无法复制模板文件 %1。</translation>
    </message>
    <message>
        <source>Image %1 is %2 x %3 pixels; images must be smaller than 2048 x 2048.</source>
        <translation>图片 %1 为 %2 x %3 像素；图片必须小于 2048 x 2048。</translation>
    </message>
    <message>
        <source>Texture atlas %1 could not be written.</source>
        <translation>无法写入贴图集 %1。</translation>
    </message>
    <message>
        <source>Texture %1 could not be written.</source>
        <translation>无法写入贴图 %1。</translation>
    </message>
    <message>
        <source>The ETC tool did not finish %1 within %2 seconds and was stopped; the PNG is packed instead.</source>
        <translation>ETC 工具在 %2 秒内未处理完 %1，已被停止；改为打包 PNG。</translation>
    </message>
    <message>
        <source>The ETC tool could not convert %1; the PNG is packed instead.</source>
        <translation>ETC 工具无法转换 %1；改为打包 PNG。</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告！</translation>
    </message>
    <message>
        <source>Load bone error!</source>
        <translation>加载骨骼出错！</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Skeleton %1 could not be read.</source>
        <translation>无法读取骨架 %1。</translation>
    </message>
    <message>
        <source>Skeleton %1 could not be read: %2</source>
        <translation>无法读取骨架 %1：%2</translation>
    </message>
    <message>
        <source>Texture %1 of %2 (%3) was not found.</source>
        <translation>找不到 %2（%3）的贴图 %1。</translation>
    </message>
    <message>
        <source>Texture %1 of %2 (%3) could not be converted.</source>
        <translation>无法转换 %2（%3）的贴图 %1。</translation>
    </message>
    <message>
        <source>Template file %1 is missing.</source>
        <translation>缺少模板文件 %1。</translation>
    </message>
    <message>
        <source>The hand model %1 is not installed; hand gestures do not trigger this bundle.</source>
        <translation>未安装手势模型 %1；手势不会触发此包。</translation>
    </message>
    <message>
        <source>7-Zip was not found; install 7zip.</source>
        <translation>未找到 7-Zip，请安装 7zip。</translation>
    </message>
    <message>
        <source>7-Zip did not finish within %1 minutes and was stopped.</source>
        <translation>7-Zip 在 %1 分钟内未完成，已被停止。</translation>
    </message>
    <message>
        <source>.zip file no found, zipping file failed</source>
        <translation>未找到 .zip 文件，压缩失败</translation>
    </message>
    <message>
        <source>Sarvik file not found, Please add jpg file first!</source>
        <translation>找不到 Sarvik 文件，请先添加 jpg 文件！</translation>
    </message>
    <message>
        <source>Waiting for the Sarvik avatar file %1: %2 s left</source>
        <translation>正在等待 Sarvik 形象文件 %1：还剩 %2 秒</translation>
    </message>
    <message>
        <source>%1 is a link that is dangling or leads outside the project; the bundle does not take it.</source>
        <translation>%1 是一个悬空链接或指向项目之外的链接；素材包不会采用它。</translation>
    </message>
    <message>
        <source>The 2D item %1 has no picture that can be packed (%2); it is left out of the bundle.</source>
        <translation>2D 项目 %1 没有可打包的图片（%2）；它未被打入包中。</translation>
    </message>
    <message>
        <source>The item %1 has the name of a file the bundle holds itself (%1.json); it is not packed. Rename it.</source>
        <translation>项目 %1 与包自身所含的文件同名（%1.json）；它未被打包。请重命名。</translation>
    </message>
    <message>
        <source>Texture %1 of mesh %2 could not be converted; the part is packed without it.</source>
        <translation>网格 %2 的贴图 %1 无法转换；该部分不带此贴图打包。</translation>
    </message>
    <message>
        <source>The bone weights of mesh %1 are not packed: its node name cannot be a file name (rename the node without &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | in the FBX file).</source>
        <translation>网格 %1 的骨骼权重未打包：其节点名不能用作文件名（请在 FBX 文件中重命名该节点，不要使用 &quot;..&quot;、/ \ : * ? &quot; &lt; &gt; |）。</translation>
    </message>
    <message>
        <source>Nothing was packed: the project has no item that makes a bundle file, so %1 holds no file.</source>
        <translation>未打包任何内容：项目中没有能生成包文件的项目，因此 %1 中没有文件。</translation>
    </message>
    <message>
        <source>7-Zip could not read every file of the bundle; %1 is incomplete:
%2</source>
        <translation>7-Zip 未能读取资源包的全部文件；%1 不完整：
%2</translation>
    </message>
    <message>
        <source>the mesh %1</source>
        <translation>网格 %1</translation>
    </message>
    <message>
        <source>The mesh %1</source>
        <translation>网格 %1</translation>
    </message>
    <message>
        <source>%1 is not packed: its file %2 would replace a file of %3 in the bundle. Rename it.</source>
        <translation>%1 未打包：其文件 %2 会覆盖资源包中属于 %3 的文件。请重命名。</translation>
    </message>
    <message>
        <source>the animation %1</source>
        <translation>动画 %1</translation>
    </message>
    <message>
        <source>The animation %1</source>
        <translation>动画 %1</translation>
    </message>
    <message>
        <source>the AR face mask</source>
        <translation>AR 人脸遮罩</translation>
    </message>
    <message>
        <source>The face mask of %1 is not packed: its file %2 would replace another file of the bundle. Rename the face photo.</source>
        <translation>%1 的人脸遮罩未打包：其文件 %2 会覆盖资源包中的另一个文件。请重命名人脸照片。</translation>
    </message>
    <message>
        <source>Packing bundle!</source>
        <translation>正在打包道具包！</translation>
    </message>
    <message>
        <source>Waiting For Animation Export</source>
        <translation>正在等待动画导出</translation>
    </message>
</context>
<context>
    <name>PreChoiceClass</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Create New  Project</source>
        <translation>新建项目</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>打开项目</translation>
    </message>
    <message>
        <source>Recent Projects</source>
        <translation>最近的项目</translation>
    </message>
    <message>
        <source>xxx</source>
        <translation>xxx</translation>
    </message>
    <message>
        <source>Repack Avix</source>
        <translation>重新打包 Avix</translation>
    </message>
</context>
<context>
    <name>PreChoiceController</name>
    <message>
        <source>the file is no valid JSON</source>
        <translation>文件不是有效的 JSON</translation>
    </message>
    <message>
        <source>the project type %1 is unknown</source>
        <translation>项目类型 %1 未知</translation>
    </message>
    <message>
        <source>Yes(&amp;Y)</source>
        <translation>是(&amp;Y)</translation>
    </message>
    <message>
        <source>The project could not be opened: %1
%2</source>
        <translation>无法打开项目：%1
%2</translation>
    </message>
    <message>
        <source>The project &apos;%1&apos; is open in the editor and cannot be deleted.</source>
        <translation>项目“%1”正在编辑器中打开，无法删除。</translation>
    </message>
    <message>
        <source>Delete the project &apos;%1&apos;?
Only the project file %2 will be removed; its folder is kept.</source>
        <translation>删除项目“%1”？
只删除项目文件 %2，保留其文件夹。</translation>
    </message>
    <message>
        <source>Delete the project &apos;%1&apos;?
Its folder %2 will be removed with everything in it.</source>
        <translation>删除项目“%1”？
其文件夹 %2 及其中所有内容都将被删除。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>Dorrik.exe not found, please update your MxEditor.</source>
        <translation>未找到 Dorrik.exe，请更新 MxEditor。</translation>
    </message>
    <message>
        <source>Project file is not exist!</source>
        <translation>项目文件不存在！</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>打开项目</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; is not the project&apos;s own folder in Projects, so it was kept; only the project file was deleted.</source>
        <translation>文件夹 &apos;%1&apos; 不是该项目在 Projects 中自己的文件夹，因此被保留；只删除了项目文件。</translation>
    </message>
    <message>
        <source>The project could not be opened: %1</source>
        <translation>无法打开项目：%1</translation>
    </message>
    <message>
        <source>too large</source>
        <translation>过大</translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>null</source>
        <translation>null</translation>
    </message>
    <message>
        <source>张嘴</source>
        <translation>张嘴</translation>
    </message>
    <message>
        <source>眨眼</source>
        <translation>眨眼</translation>
    </message>
    <message>
        <source>挑眉</source>
        <translation>挑眉</translation>
    </message>
    <message>
        <source>嘟嘴</source>
        <translation>嘟嘴</translation>
    </message>
    <message>
        <source>点头</source>
        <translation>点头</translation>
    </message>
    <message>
        <source>摇头</source>
        <translation>摇头</translation>
    </message>
    <message>
        <source>MouthOpen</source>
        <translation>MouthOpen</translation>
    </message>
    <message>
        <source>Blink</source>
        <translation>Blink</translation>
    </message>
    <message>
        <source>BrowRaise</source>
        <translation>BrowRaise</translation>
    </message>
    <message>
        <source>Pout</source>
        <translation>Pout</translation>
    </message>
    <message>
        <source>Nod</source>
        <translation>Nod</translation>
    </message>
    <message>
        <source>HeadShake</source>
        <translation>HeadShake</translation>
    </message>
</context>
<context>
    <name>SyncServerDialogController</name>
    <message>
        <source>SyncServer</source>
        <translation>手机同步</translation>
    </message>
</context>
<context>
    <name>mxtavowidget</name>
    <message>
        <source>Loading bundle %1...</source>
        <translation>正在加载包 %1…</translation>
    </message>
    <message>
        <source>Preview: %1</source>
        <translation>预览：%1</translation>
    </message>
    <message>
        <source>no preview frame to capture yet</source>
        <translation>还没有可截取的预览画面</translation>
    </message>
    <message>
        <source>can not save capture %1</source>
        <translation>无法保存截图 %1</translation>
    </message>
</context>
<context>
    <name>TavoViewController</name>
    <message>
        <source>No avatar controller: %1 could not be loaded, so the bundle is drawn on its own, without the avatar.</source>
        <translation>没有虚拟形象控制器：%1 无法加载，包将单独绘制，不带虚拟形象。</translation>
    </message>
    <message>
        <source>Avatar parts that could not be loaded: %1.</source>
        <translation>无法加载的虚拟形象部件：%1。</translation>
    </message>
    <message>
        <source>%1: the file does not exist</source>
        <translation>%1：文件不存在</translation>
    </message>
    <message>
        <source>%1: no camera or video gives the preview a picture</source>
        <translation>%1：没有摄像头或视频为预览提供画面</translation>
    </message>
    <message>
        <source>%1: the preview cannot read it as a bundle</source>
        <translation>%1：预览无法将其读取为包</translation>
    </message>
    <message>
        <source>Not loaded: %1</source>
        <translation>未加载：%1</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>These files could not be loaded:
%1</source>
        <translation>以下文件无法加载：
%1</translation>
    </message>
    <message>
        <source>Load Bundle</source>
        <translation>加载包</translation>
    </message>
    <message>
        <source>Add Bundle</source>
        <translation>添加包</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>启用</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>禁用</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>上移</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>下移</translation>
    </message>
    <message>
        <source>Bind Anim</source>
        <translation>绑定动画</translation>
    </message>
    <message>
        <source>Unbind Anim</source>
        <translation>解除动画绑定</translation>
    </message>
    <message>
        <source>bundle loaded</source>
        <translation>道具包已加载</translation>
    </message>
    <message>
        <source>bundle removed</source>
        <translation>道具包已移除</translation>
    </message>
</context>
<context>
    <name>TreeViewController</name>
    <message>
        <source>Can not load FBX file: %1</source>
        <translation>无法加载 FBX 文件：%1</translation>
    </message>
    <message>
        <source>Can not read mesh file: %1</source>
        <translation>无法读取网格文件：%1</translation>
    </message>
    <message>
        <source>Animation export failed: %1</source>
        <translation>动画导出失败：%1</translation>
    </message>
    <message>
        <source>Export Frames</source>
        <translation>导出帧</translation>
    </message>
    <message>
        <source>not read: %1</source>
        <translation>未读取：%1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Import cancelled; the project is as it was</source>
        <translation>导入已取消，项目保持原样</translation>
    </message>
    <message>
        <source>Converting meshes</source>
        <translation>正在转换网格</translation>
    </message>
    <message>
        <source>Please wait: an import is running</source>
        <translation>请稍候：正在导入</translation>
    </message>
    <message>
        <source>Reading OBJ file</source>
        <translation>正在读取OBJ文件</translation>
    </message>
    <message>
        <source>Reading FBX file</source>
        <translation>正在读取FBX文件</translation>
    </message>
    <message>
        <source>Reading skin weights</source>
        <translation>正在读取蒙皮权重</translation>
    </message>
    <message>
        <source>The animation could not be imported: %1
%2</source>
        <translation>动画无法导入：%1
%2</translation>
    </message>
    <message>
        <source>missing file: %1</source>
        <translation>缺少文件：%1</translation>
    </message>
    <message>
        <source>%1: the origins it records are not followed (%2)</source>
        <translation>%1：其中记录的来源不会被使用（%2）</translation>
    </message>
    <message>
        <source>Files outside the project</source>
        <translation>项目之外的文件</translation>
    </message>
    <message>
        <source>This project names files outside its folder. Nothing of them is read unless you agree:
%1

Read these files? If not, their entries stay in the project as they are, unread, and are neither copied into it nor packed.</source>
        <translation>此项目引用了其文件夹之外的文件。未经您同意，不会读取其中任何文件：
%1

要读取这些文件吗？如果不读取，它们的条目将原样保留在项目中，不会被读取、复制到项目中或打包。</translation>
    </message>
    <message>
        <source>Read them</source>
        <translation>读取</translation>
    </message>
    <message>
        <source>Leave them out</source>
        <translation>不读取</translation>
    </message>
    <message>
        <source>not read, outside the project&apos;s folder (its entry is kept): %1</source>
        <translation>未读取，位于项目文件夹之外（条目已保留）：%1</translation>
    </message>
    <message numerus="yes">
        <source>Project saved; %n file(s) outside the project were not read, their entries are kept as they were: %1</source>
        <translation>
            <numerusform>项目已保存；项目之外的 %n 个文件未被读取，其条目已原样保留：%1</numerusform>
        </translation>
    </message>
    <message>
        <source>This image cannot be used as the Sarvik image (use PNG or JPG):
%1</source>
        <translation>此图片不能用作 Sarvik 图片（请使用 PNG 或 JPG）：
%1</translation>
    </message>
    <message>
        <source>These textures were not found; the meshes using them are imported without texture:</source>
        <translation>找不到以下贴图，使用它们的网格将不带贴图导入：</translation>
    </message>
    <message>
        <source>These files were not read; the meshes using them are imported without them:</source>
        <translation>以下文件未被读取，使用它们的网格将不带这些文件导入：</translation>
    </message>
    <message>
        <source>The project could not be opened: %1
%2</source>
        <translation>无法打开项目：%1
%2</translation>
    </message>
    <message>
        <source>The name may not contain / \ : * ? &quot; &lt; &gt; | or &quot;..&quot; and may not start with &quot;.&quot;.</source>
        <translation>名称不能包含 / \ : * ? &quot; &lt; &gt; | 或 &quot;..&quot;，也不能以 &quot;.&quot; 开头。</translation>
    </message>
    <message>
        <source>The mesh could not be imported: %1
%2</source>
        <translation>无法导入模型：%1
%2</translation>
    </message>
    <message>
        <source>The image cannot be opened:
%1</source>
        <translation>无法打开图片：
%1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Missing textures</source>
        <translation>缺少贴图</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: sub-mesh %2 is missing (Failed to load model!)</source>
        <translation>3D 项“%1”：缺少子网格 %2（模型加载失败！）</translation>
    </message>
    <message>
        <source>Please enter new project name</source>
        <translation>请输入新项目名</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告！</translation>
    </message>
    <message>
        <source>The name may not contain / \ : * ? &quot; &lt; &gt; | or &quot;..&quot;.</source>
        <translation>名称不能包含 / \ : * ? &quot; &lt; &gt; | 或 &quot;..&quot;。</translation>
    </message>
    <message>
        <source>Project &apos;</source>
        <translation>项目 &apos;</translation>
    </message>
    <message>
        <source>&apos; already exist! Please try again.</source>
        <translation>&apos; 已存在！请重试。</translation>
    </message>
    <message>
        <source>Please enter new project name for save as</source>
        <translation>请输入另存为的新项目名</translation>
    </message>
    <message>
        <source>failed to save!</source>
        <translation>保存失败！</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>警告</translation>
    </message>
    <message>
        <source>An item name becomes a file name of the bundle: &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | and control characters are not allowed.</source>
        <translation>项目条目的名称会成为包中的文件名：不能包含 &quot;..&quot;、/ \ : * ? &quot; &lt; &gt; | 和控制字符。</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Add Child</source>
        <translation>添加子项</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>删除</translation>
    </message>
    <message>
        <source>Add Group</source>
        <translation>添加组</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>上移</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>下移</translation>
    </message>
    <message>
        <source>Forbidden</source>
        <translation>禁止</translation>
    </message>
    <message>
        <source>Create Hair</source>
        <translation>创建头发</translation>
    </message>
    <message>
        <source>Create Glasses</source>
        <translation>创建眼镜</translation>
    </message>
    <message>
        <source>Create Clothes</source>
        <translation>创建服装</translation>
    </message>
    <message>
        <source>Create Body</source>
        <translation>创建身体</translation>
    </message>
    <message>
        <source>Create Animation</source>
        <translation>创建动画</translation>
    </message>
    <message>
        <source>Select Texture</source>
        <translation>选择贴图</translation>
    </message>
    <message>
        <source>The project file could not be read:
</source>
        <translation>无法读取项目文件：
</translation>
    </message>
    <message>
        <source>The project file is damaged (%1 at offset %2):
%3</source>
        <translation>项目文件已损坏（%1，位于偏移 %2）：
%3</translation>
    </message>
    <message>
        <source>This is not a valid project file.</source>
        <translation>这不是有效的项目文件。</translation>
    </message>
    <message>
        <source>The project file does not belong to the project &apos;%1&apos;.</source>
        <translation>该项目文件不属于项目 &apos;%1&apos;。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a list</source>
        <translation>&quot;%1&quot; 不是列表</translation>
    </message>
    <message>
        <source>Some entries of the project could not be restored:
</source>
        <translation>项目中有些条目无法恢复：
</translation>
    </message>
    <message>
        <source>2D entry %1: missing name or texture</source>
        <translation>2D 条目 %1：缺少名称或贴图</translation>
    </message>
    <message>
        <source>2D item &quot;%1&quot;: no row could be added</source>
        <translation>2D 项 &quot;%1&quot;：无法添加行</translation>
    </message>
    <message>
        <source>2D item &quot;%1&quot; was renamed to &quot;%2&quot;</source>
        <translation>2D 项 &quot;%1&quot; 已重命名为 &quot;%2&quot;</translation>
    </message>
    <message>
        <source>2D group &quot;%1&quot; has no members</source>
        <translation>2D 组 &quot;%1&quot; 没有成员</translation>
    </message>
    <message>
        <source>AR entry %1: missing name or texture</source>
        <translation>AR 条目 %1：缺少名称或贴图</translation>
    </message>
    <message>
        <source>AR item &quot;%1&quot;: no row could be added</source>
        <translation>AR 项 &quot;%1&quot;：无法添加行</translation>
    </message>
    <message>
        <source>Sarvik entry %1 is not an object</source>
        <translation>Sarvik 条目 %1 不是对象</translation>
    </message>
    <message>
        <source>3D entry %1: missing name</source>
        <translation>3D 条目 %1：缺少名称</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: no row could be added</source>
        <translation>3D 项 &quot;%1&quot;：无法添加行</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: mesh file not found</source>
        <translation>3D 项 &quot;%1&quot;：找不到网格文件</translation>
    </message>
    <message>
        <source>Failed to load model!</source>
        <translation>加载模型失败！</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: sub-mesh %2 is missing</source>
        <translation>3D 项 &quot;%1&quot;：缺少子网格 %2</translation>
    </message>
    <message>
        <source>Animation entry %1 is not an object</source>
        <translation>动画条目 %1 不是对象</translation>
    </message>
    <message>
        <source>Animation &quot;%1&quot;: no row could be added</source>
        <translation>动画 &quot;%1&quot;：无法添加行</translation>
    </message>
    <message>
        <source>The texture image is too large: its width and height must be less than 2048 pixels.</source>
        <translation>贴图过大：宽度和高度都必须小于 2048 像素。</translation>
    </message>
    <message>
        <source>Naming Conventions Invalid: a frame picture&apos;s name ends in an underscore and five digits before the extension, as in name_00000.png.</source>
        <translation>命名不符合规范：帧图片的名称须在扩展名前以下划线加五位数字结尾，例如 name_00000.png。</translation>
    </message>
    <message>
        <source>texture not found!</source>
        <translation>找不到贴图！</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>This image&apos;s width/height are not multiplier of 4!
It won&apos;t be converted to etc texture!</source>
        <translation>该图片的宽/高不是 4 的倍数！
它不会被转换为 etc 贴图！</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a file the bundle holds itself; an item named so would replace it. Choose another name.</source>
        <translation>“%1”是包自身所含文件的名称；以此命名的项目会替换该文件。请另选名称。</translation>
    </message>
    <message>
        <source>Another item is already named &quot;%1&quot;; item names must differ, so this item is named &quot;%2&quot;.</source>
        <translation>已有其他项目名为“%1”；项目名称不能重复，因此此项目命名为“%2”。</translation>
    </message>
    <message>
        <source>Project Saved</source>
        <translation>项目已保存</translation>
    </message>
    <message>
        <source>Project Failed</source>
        <translation>项目保存失败</translation>
    </message>
    <message numerus="yes">
        <source>Project saved, but %n file(s) could not be copied into the project</source>
        <translation>
            <numerusform>项目已保存，但有 %n 个文件无法复制到项目中</numerusform>
        </translation>
    </message>
    <message>
        <source>The project was saved, but these files could not be copied into its res folder; the project still uses them where they are:
</source>
        <translation>项目已保存，但以下文件无法复制到其 res 文件夹中；项目仍在原位置使用它们：
</translation>
    </message>
    <message>
        <source>refreshed from their changed originals: %1</source>
        <translation>已从更改过的原文件刷新：%1</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: sub-mesh &quot;%2&quot; is missing (Failed to load model!)</source>
        <translation>3D 项目“%1”：缺少子网格“%2”（模型加载失败！）</translation>
    </message>
    <message>
        <source>The Sarvik picture could not be stored in the project:
%1
%2</source>
        <translation>Sarvik 图片无法保存到项目中：
%1
%2</translation>
    </message>
    <message>
        <source>These files of the project could not be carried into the new project:
</source>
        <translation>项目的这些文件无法带入新项目：
</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be moved there: 2D items move within the 2D group and its groups.</source>
        <translation>“%1”不能移动到那里：2D 项只能在 2D 组及其分组内移动。</translation>
    </message>
    <message numerus="yes">
        <source>Project saved; %n file(s) the items use are missing</source>
        <translation><numerusform>项目已保存；项目使用的 %n 个文件缺失</numerusform></translation>
    </message>
    <message>
        <source>The project was saved with every item, but these files are missing; their items keep naming them:</source>
        <translation>项目已保存，所有项目均保留，但以下文件缺失；其项目仍指向这些文件：</translation>
    </message>
    <message>
        <source>Waiting For Export</source>
        <translation>正在等待导出</translation>
    </message>
    <message>
        <source>An item name becomes a file name of the bundle: &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | and control characters are not allowed. The item keeps the name &quot;%1&quot;.</source>
        <translation>项目名称会成为道具包中的文件名：不允许使用“..”、/ \ : * ? &quot; &lt; &gt; | 和控制字符。此项目保留名称“%1”。</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a file the bundle holds itself; an item named so would replace it. The item keeps the name &quot;%2&quot;.</source>
        <translation>“%1”是道具包自身文件的名称；以此命名的项目会替换该文件。此项目保留名称“%2”。</translation>
    </message>
    <message>
        <source>Select Mesh</source>
        <translation>选择网格</translation>
    </message>
    <message>
        <source>Select FBX</source>
        <translation>选择 FBX</translation>
    </message>
    <message>
        <source>The copies of outside files in this project are kept as they are: the editor will not bring them up to date from their originals, because the record of where they came from was not made by your editor for this folder.</source>
        <translation>此项目中外部文件的副本保持原样：编辑器不会根据原文件更新它们，因为记录其来源的内容不是您的编辑器为此文件夹所写。</translation>
    </message>
    <message>
        <source>The mesh could not be imported: %1</source>
        <translation>无法导入模型：%1</translation>
    </message>
    <message>
        <source>The animation could not be imported: %1</source>
        <translation>动画无法导入：%1</translation>
    </message>
    <message>
        <source>The Sarvik picture could not be stored in the project:
%1</source>
        <translation>Sarvik 图片无法保存到项目中：
%1</translation>
    </message>
</context>
<context>
    <name>TriggerNextCtl</name>
    <message>
        <source>Trigger Next</source>
        <translation>触发下一个</translation>
    </message>
</context>
<context>
    <name>TriggerNextDialog</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Item List</source>
        <translation>条目列表</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>移除</translation>
    </message>
    <message>
        <source>Will Trigger Next</source>
        <translation>将触发的下一个</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>SyncserverDialog</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>Item:</source>
        <translation>条目：</translation>
    </message>
    <message>
        <source>IP：</source>
        <translation>IP：</translation>
    </message>
    <message>
        <source>Port：</source>
        <translation>端口：</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>启动</translation>
    </message>
</context>
<context>
    <name>ScriptDialogUI</name>
    <message>
        <source>Script not run: it is longer than %1 MB.</source>
        <translation>脚本未运行：长度超过 %1 MB。</translation>
    </message>
    <message>
        <source>Script stopped: it ran longer than %1 s.</source>
        <translation>脚本已停止：运行时间超过 %1 秒。</translation>
    </message>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>JavaScript</source>
        <translation>JavaScript</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>输出：</translation>
    </message>
    <message>
        <source>JavaScript Console</source>
        <translation>JavaScript 控制台</translation>
    </message>
    <message>
        <source>Output cut: the script printed more than %1 MB.</source>
        <translation>输出已截断：脚本输出超过 %1 MB。</translation>
    </message>
    <message>
        <source>Script stopped: it needed more than %1 MB of memory.</source>
        <translation>脚本已停止：所需内存超过 %1 MB。</translation>
    </message>
    <message>
        <source>Run All</source>
        <translation>全部运行</translation>
    </message>
    <message>
        <source>Run Selected</source>
        <translation>运行所选</translation>
    </message>
    <message>
        <source>Clear JS Code</source>
        <translation>清除脚本代码</translation>
    </message>
    <message>
        <source>Clear JS Context</source>
        <translation>清除脚本上下文</translation>
    </message>
    <message>
        <source>Clear Output</source>
        <translation>清除输出</translation>
    </message>
</context>
<context>
    <name>ArFaceTool</name>
    <message>
        <source>The mask tool did not finish within %1 seconds.</source>
        <translation>面具工具未能在 %1 秒内完成。</translation>
    </message>
    <message>
        <source>The image could not be read.</source>
        <translation>无法读取该图片。</translation>
    </message>
    <message>
        <source>Making the face mask... %1 s</source>
        <translation>正在生成面具... %1 秒</translation>
    </message>
    <message>
        <source>Face mask done.</source>
        <translation>面具已生成。</translation>
    </message>
    <message>
        <source>Failed to change face!</source>
        <translation>更换脸部失败！</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>警告！</translation>
    </message>
</context>
<context>
    <name>ProjectFile</name>
    <message>
        <source>the file is empty</source>
        <translation>文件为空</translation>
    </message>
    <message>
        <source>the file is no valid JSON: %1</source>
        <translation>文件不是有效的 JSON：%1</translation>
    </message>
    <message>
        <source>the file holds no JSON object</source>
        <translation>文件中没有 JSON 对象</translation>
    </message>
    <message>
        <source>the file has no &quot;projectname&quot;</source>
        <translation>文件中没有 &quot;projectname&quot;</translation>
    </message>
    <message>
        <source>%1 is not a text</source>
        <translation>%1 不是文本</translation>
    </message>
    <message>
        <source>%1 is not a whole number</source>
        <translation>%1 不是整数</translation>
    </message>
    <message>
        <source>%1 is not a list</source>
        <translation>%1 不是列表</translation>
    </message>
    <message>
        <source>the file cannot be read or is empty</source>
        <translation>文件无法读取或为空</translation>
    </message>
    <message>
        <source>the file cannot be read: %1</source>
        <translation>无法读取该文件：%1</translation>
    </message>
    <message>
        <source>the file names the project %1, not %2</source>
        <translation>文件中的项目名为 %1，而不是 %2</translation>
    </message>
    <message>
        <source>2D entry %1: no name or texture</source>
        <translation>2D 条目 %1：没有名称或贴图</translation>
    </message>
    <message>
        <source>AR entry %1: no name or texture</source>
        <translation>AR 条目 %1：没有名称或贴图</translation>
    </message>
    <message>
        <source>3D entry %1: no name</source>
        <translation>3D 条目 %1：没有名称</translation>
    </message>
    <message>
        <source>3D item %1: a sub-mesh entry has no name</source>
        <translation>3D 项目 %1：有一个子网格条目没有名称</translation>
    </message>
    <message>
        <source>animation entry %1 is not an object</source>
        <translation>动画条目 %1 不是对象</translation>
    </message>
    <message>
        <source>Sarvik entry %1 is not an object</source>
        <translation>Sarvik 条目 %1 不是对象</translation>
    </message>
</context>
<context>
    <name>Prompt</name>
    <message numerus="yes">
        <source>... and %n more line(s): see Show Details.</source>
        <translation><numerusform>……另有 %n 行：请查看“显示详细信息”。</numerusform></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>Reason</name>
    <message>
        <source>No such file or directory</source>
        <translation>没有那个文件或文件夹</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>权限不够</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>不允许的操作</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>磁盘空间不足</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>文件系统为只读</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>符号链接层数过多</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>不是文件夹</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>是文件夹</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>文件已存在</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>输入/输出错误</translation>
    </message>
    <message>
        <source>Directory not empty</source>
        <translation>文件夹不是空的</translation>
    </message>
    <message>
        <source>Invalid cross-device link</source>
        <translation>不能跨设备链接</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>超出磁盘配额</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>文件名过长</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1：%2</translation>
    </message>
    <message>
        <source>the folder &apos;%1&apos; cannot be opened: %2</source>
        <translation>无法打开文件夹“%1”：%2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; leads outside &apos;%2&apos;</source>
        <translation>“%1”通向“%2”之外</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: &apos;%2&apos; in &apos;%3&apos; is a link to &apos;%4&apos; that leads outside the folder or is not followed</source>
        <translation>“%1”：“%3”中的“%2”是指向“%4”的链接，它通向文件夹之外或不被跟随</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: %2</source>
        <translation>“%1”：%2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; lies outside &apos;%2&apos;</source>
        <translation>“%1”位于“%2”之外</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>cannot read &apos;%1&apos;: %2</source>
        <translation>无法读取“%1”：%2</translation>
    </message>
    <message>
        <source>cannot write &apos;%1&apos;: %2</source>
        <translation>无法写入“%1”：%2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; names a folder, not a file</source>
        <translation>“%1”是文件夹，不是文件</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file</source>
        <translation>“%1”不是普通文件</translation>
    </message>
    <message>
        <source>cannot replace &apos;%1&apos;: %2</source>
        <translation>无法替换“%1”：%2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large (more than %2 MB); it is not read</source>
        <translation>“%1”太大（超过 %2 MB），不予读取</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a folder</source>
        <translation>“%1”是文件夹</translation>
    </message>
    <message>
        <source>cannot remove &apos;%1&apos;: %2</source>
        <translation>无法删除“%1”：%2</translation>
    </message>
    <message>
        <source>cannot remove &apos;%1&apos; (%2): %3</source>
        <translation>无法删除“%1”（%2）：%3</translation>
    </message>
    <message>
        <source>&apos;%1&apos; names the folder itself or its parent; it is not removed</source>
        <translation>“%1”指的是文件夹本身或其上级；不会删除它</translation>
    </message>
    <message>
        <source>cannot make the folder &apos;%1&apos;: %2</source>
        <translation>无法创建文件夹“%1”：%2</translation>
    </message>
    <message>
        <source>cannot make the folder &apos;%1&apos;</source>
        <translation>无法创建文件夹“%1”</translation>
    </message>
    <message>
        <source>&apos;%1&apos; in &apos;%2&apos; is a link to &apos;%3&apos;; no folder is made through it</source>
        <translation>“%2”中的“%1”是指向“%3”的链接；不会通过它创建文件夹</translation>
    </message>
    <message>
        <source>&apos;%1&apos; in &apos;%2&apos; is a link to &apos;%3&apos;; linked folders are not used</source>
        <translation>“%2”中的“%1”是指向“%3”的链接；链接的文件夹不会被使用</translation>
    </message>
    <message>
        <source>&apos;%1&apos; in &apos;%2&apos; is not a folder</source>
        <translation>“%2”中的“%1”不是文件夹</translation>
    </message>
    <message>
        <source>cannot open the folder &apos;%1&apos;: %2</source>
        <translation>无法打开文件夹“%1”：%2</translation>
    </message>
    <message>
        <source>cannot list &apos;%1&apos;: %2</source>
        <translation>无法列出“%1”的内容：%2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; lies outside the project&apos;s folder and was not agreed to; it is not read</source>
        <translation>“%1”位于工程文件夹之外且未获同意；不会读取它</translation>
    </message>
    <message>
        <source>no file is named</source>
        <translation>没有指定文件</translation>
    </message>
    <message>
        <source>%1: not read, it lies outside the project&apos;s folder and was not agreed to</source>
        <translation>%1：未读取，它位于工程文件夹之外且未获同意</translation>
    </message>
    <message>
        <source>%1: a link on its way leads outside the project&apos;s folder; it is not read</source>
        <translation>%1：其路径上的链接通向工程文件夹之外；不会读取它</translation>
    </message>
    <message>
        <source>no project is open</source>
        <translation>没有打开的工程</translation>
    </message>
    <message>
        <source>a link where the project&apos;s folder belongs</source>
        <translation>工程文件夹所在处是一个链接</translation>
    </message>
    <message>
        <source>not a folder</source>
        <translation>不是文件夹</translation>
    </message>
    <message>
        <source>the picture could not be encoded</source>
        <translation>无法编码该图片</translation>
    </message>
    <message>
        <source>it is a link that is dangling or leads outside the project</source>
        <translation>它是一个失效的链接，或通向工程之外</translation>
    </message>
    <message>
        <source>it is a link to a folder; linked folders are not copied</source>
        <translation>它是指向文件夹的链接；链接的文件夹不会被复制</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>它不是普通文件</translation>
    </message>
    <message>
        <source>out/ holds a folder of that name</source>
        <translation>out/ 中有同名的文件夹</translation>
    </message>
    <message>
        <source>it is no regular file of the project</source>
        <translation>它不是工程中的普通文件</translation>
    </message>
    <message>
        <source>it is no valid JSON object</source>
        <translation>它不是有效的 JSON 对象</translation>
    </message>
    <message>
        <source>it was written on another computer</source>
        <translation>它是在另一台电脑上写的</translation>
    </message>
    <message>
        <source>it holds no list of copies</source>
        <translation>其中没有副本列表</translation>
    </message>
    <message>
        <source>a record is no object</source>
        <translation>有一条记录不是对象</translation>
    </message>
    <message>
        <source>a record is incomplete</source>
        <translation>有一条记录不完整</translation>
    </message>
    <message>
        <source>no state folder of the user is known (neither %1 nor %2 is set)</source>
        <translation>不知道用户的状态文件夹（%1 和 %2 均未设置）</translation>
    </message>
    <message>
        <source>the key file in &apos;%1&apos; cannot be made</source>
        <translation>无法在“%1”中创建密钥文件</translation>
    </message>
    <message>
        <source>the key file &apos;%1&apos; cannot be read</source>
        <translation>无法读取密钥文件“%1”</translation>
    </message>
    <message>
        <source>&apos;%1&apos; lies outside the project&apos;s folder and was not agreed to; it is neither read nor copied</source>
        <translation>“%1”位于工程文件夹之外且未获同意；不会读取或复制它</translation>
    </message>
    <message>
        <source>the folder &apos;%1&apos; cannot be made</source>
        <translation>无法创建文件夹“%1”</translation>
    </message>
    <message>
        <source>the folder &apos;%1&apos; cannot be made: %2</source>
        <translation>无法创建文件夹“%1”：%2</translation>
    </message>
    <message>
        <source>no free name for a copy of &apos;%1&apos;</source>
        <translation>没有可用于“%1”副本的名称</translation>
    </message>
    <message>
        <source>its origins were not recorded by this user&apos;s editor for this folder</source>
        <translation>其来源不是本用户的编辑器为此文件夹记录的</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>文件是空的</translation>
    </message>
    <message>
        <source>unsupported image format (PNG, JPEG, WebP, BMP and TGA images are read)</source>
        <translation>不支持的图片格式（可读取 PNG、JPEG、WebP、BMP 和 TGA 图片）</translation>
    </message>
    <message>
        <source>the image header is damaged</source>
        <translation>图片头已损坏</translation>
    </message>
    <message>
        <source>the image has no pixels</source>
        <translation>图片没有像素</translation>
    </message>
    <message>
        <source>the image is too large (%1 x %2 pixels; a texture may have at most %3 pixels per side and %4 pixels in all, as 4096 x 4096)</source>
        <translation>图片太大（%1 × %2 像素；贴图每边最多 %3 像素，总共最多 %4 像素，即 4096 × 4096）</translation>
    </message>
    <message>
        <source>the header is cut off</source>
        <translation>文件头不完整</translation>
    </message>
    <message>
        <source>the colour map is cut off</source>
        <translation>调色板不完整</translation>
    </message>
    <message>
        <source>the pixel data is cut off</source>
        <translation>像素数据不完整</translation>
    </message>
    <message>
        <source>a colour index lies outside the colour map</source>
        <translation>有颜色索引超出调色板</translation>
    </message>
    <message>
        <source>the image is empty</source>
        <translation>图片是空的</translation>
    </message>
    <message>
        <source>the image data is cut off</source>
        <translation>图片数据不完整</translation>
    </message>
    <message>
        <source>animated WebP is not supported</source>
        <translation>不支持动态 WebP</translation>
    </message>
    <message>
        <source>the image data is damaged</source>
        <translation>图片数据已损坏</translation>
    </message>
    <message>
        <source>the pixel type is not supported</source>
        <translation>不支持该像素类型</translation>
    </message>
    <message>
        <source>the channel layout is not supported</source>
        <translation>不支持该通道布局</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>the file does not exist or is not an ordinary file</source>
        <translation>文件不存在或不是普通文件</translation>
    </message>
    <message>
        <source>no image</source>
        <translation>没有图片</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>无法读取文件</translation>
    </message>
    <message>
        <source>the file cannot be read or is empty</source>
        <translation>文件无法读取或是空的</translation>
    </message>
    <message>
        <source>unsupported format (PNG, JPEG, WebP, BMP and TGA are written)</source>
        <translation>不支持的格式（可写入 PNG、JPEG、WebP、BMP 和 TGA）</translation>
    </message>
    <message>
        <source>inconsistent image %1x%2x%3 (%4 bytes)</source>
        <translation>图片数据不一致：%1×%2×%3（%4 字节）</translation>
    </message>
    <message>
        <source>the format cannot store %1 bytes per pixel</source>
        <translation>该格式不能保存每像素 %1 字节</translation>
    </message>
    <message>
        <source>writing failed</source>
        <translation>写入失败</translation>
    </message>
    <message>
        <source>the picture codec module %1 is missing or could not be loaded</source>
        <translation>图片编解码模块 %1 缺失或无法加载</translation>
    </message>
    <message>
        <source>the bundle is refused: %1</source>
        <translation>素材包被拒绝：%1</translation>
    </message>
    <message>
        <source>unknown format</source>
        <translation>未知格式</translation>
    </message>
    <message>
        <source>the frame is not drawn: %1</source>
        <translation>未绘制该帧：%1</translation>
    </message>
    <message>
        <source>item %1 is stopped: drawing it took more than %2 ms on one frame (its budget is %3 ms)</source>
        <translation>项目 %1 已停止：绘制一帧用时超过 %2 毫秒（预算为 %3 毫秒）</translation>
    </message>
    <message>
        <source>item %1 is stopped: drawing it took %2 ms a frame, %3 frames in a row (its budget is %4 ms)</source>
        <translation>项目 %1 已停止：连续 %3 帧每帧绘制用时 %2 毫秒（预算为 %4 毫秒）</translation>
    </message>
    <message>
        <source>the face mask of %1 is not used (%2); its AR texture follows the landmarks instead</source>
        <translation>未使用 %1 的面具（%2）；其 AR 贴图改为跟随特征点</translation>
    </message>
    <message>
        <source>the 3D shaders of item %1 do not build: %2</source>
        <translation>项目 %1 的 3D 着色器无法生成：%2</translation>
    </message>
    <message>
        <source>the layer&apos;s own shader does not build: %1</source>
        <translation>预览层自身的着色器无法生成：%1</translation>
    </message>
    <message>
        <source>the layer&apos;s own shaders do not build in this OpenGL context</source>
        <translation>预览层自身的着色器在此 OpenGL 环境中无法生成</translation>
    </message>
    <message>
        <source>the layer&apos;s own OpenGL context can not be made current</source>
        <translation>无法启用预览层自身的 OpenGL 环境</translation>
    </message>
    <message>
        <source>no OpenGL context is current and no X display can be opened for one</source>
        <translation>没有当前的 OpenGL 环境，也无法打开显示服务器来创建</translation>
    </message>
    <message>
        <source>no OpenGL context is current and the display offers no RGBA pixel buffer</source>
        <translation>没有当前的 OpenGL 环境，且显示服务器不提供带透明通道的像素缓冲</translation>
    </message>
    <message>
        <source>no OpenGL context is current and none can be created</source>
        <translation>没有当前的 OpenGL 环境，也无法创建</translation>
    </message>
    <message>
        <source>no frame buffer of %1 x %2</source>
        <translation>无法创建 %1 × %2 的帧缓冲</translation>
    </message>
    <message>
        <source>script stopped in %1: the item&apos;s scripts are longer than %2 KB</source>
        <translation>脚本已在 %1 中停止：该项目的脚本超过 %2 KB</translation>
    </message>
    <message>
        <source>script stopped in %1: it ran longer than %2 ms %3</source>
        <translation>脚本已在 %1 中停止：%3运行超过 %2 毫秒</translation>
    </message>
    <message>
        <source>script stopped in %1: it needed more than %2 MB of memory</source>
        <translation>脚本已在 %1 中停止：它需要超过 %2 MB 内存</translation>
    </message>
    <message>
        <source>while loading</source>
        <translation>加载时</translation>
    </message>
    <message>
        <source>in one frame</source>
        <translation>一帧内</translation>
    </message>
    <message>
        <source>item %1: %2; the item is drawn without its script from now on</source>
        <translation>项目 %1：%2；此后绘制该项目时不再运行其脚本</translation>
    </message>
    <message>
        <source>picture without pixels</source>
        <translation>图片没有像素</translation>
    </message>
    <message>
        <source>the pictures of the bundle hold more than %1 pixels</source>
        <translation>素材包中的图片超过 %1 像素</translation>
    </message>
    <message>
        <source>picture of %1 x %2 pixels is larger than %3 on a side or %4 pixels</source>
        <translation>%1 × %2 像素的图片超过每边 %3 像素或总共 %4 像素</translation>
    </message>
    <message>
        <source>damaged PNG: %1</source>
        <translation>PNG 已损坏：%1</translation>
    </message>
    <message>
        <source>damaged WebP</source>
        <translation>WebP 已损坏</translation>
    </message>
    <message>
        <source>JPEG of more than %1 scans</source>
        <translation>JPEG 的扫描次数超过 %1</translation>
    </message>
    <message>
        <source>damaged JPEG: %1</source>
        <translation>JPEG 已损坏：%1</translation>
    </message>
    <message>
        <source>JPEG of %1 colour channels</source>
        <translation>JPEG 有 %1 个颜色通道</translation>
    </message>
    <message>
        <source>not a KTX file</source>
        <translation>不是 KTX 文件</translation>
    </message>
    <message>
        <source>KTX file of the other byte order</source>
        <translation>KTX 文件的字节序不同</translation>
    </message>
    <message>
        <source>KTX texture format not supported</source>
        <translation>不支持该 KTX 贴图格式</translation>
    </message>
    <message>
        <source>truncated KTX file</source>
        <translation>KTX 文件不完整</translation>
    </message>
    <message>
        <source>empty picture</source>
        <translation>空图片</translation>
    </message>
    <message>
        <source>not a PNG, WebP, JPEG or KTX picture</source>
        <translation>不是 PNG、WebP、JPEG 或 KTX 图片</translation>
    </message>
    <message>
        <source>not a readable zip archive: %1</source>
        <translation>不是可读取的 zip 压缩包：%1</translation>
    </message>
    <message>
        <source>the archive holds %1 files, more than a bundle may (%2)</source>
        <translation>压缩包中有 %1 个文件，超过素材包允许的数量（%2）</translation>
    </message>
    <message>
        <source>missing %1</source>
        <translation>缺少 %1</translation>
    </message>
    <message>
        <source>unreadable entry %1</source>
        <translation>无法读取条目 %1</translation>
    </message>
    <message>
        <source>%1 holds %2 bytes, more than a bundle file may (%3)</source>
        <translation>%1 有 %2 字节，超过素材包文件允许的大小（%3）</translation>
    </message>
    <message>
        <source>the files of the bundle hold more than %1 MB</source>
        <translation>素材包中的文件超过 %1 MB</translation>
    </message>
    <message>
        <source>damaged entry %1</source>
        <translation>条目 %1 已损坏</translation>
    </message>
    <message>
        <source>damaged entry %1 (checksum)</source>
        <translation>条目 %1 已损坏（校验和）</translation>
    </message>
    <message>
        <source>%1: the bundle would hold more than %2 MB decoded</source>
        <translation>%1：素材包解码后将超过 %2 MB</translation>
    </message>
    <message>
        <source>%1: the bundle&apos;s meshes, animations, nodes and texts would take more than %2 times the bundle&apos;s %3 bytes</source>
        <translation>%1：素材包的网格、动画、节点和文本将占用超过素材包 %3 字节的 %2 倍</translation>
    </message>
    <message>
        <source>%1: the bundle&apos;s meshes, animations, nodes and texts would take more than %2 MB</source>
        <translation>%1：素材包的网格、动画、节点和文本将占用超过 %2 MB</translation>
    </message>
    <message>
        <source>can not decode %1: %2</source>
        <translation>无法解码 %1：%2</translation>
    </message>
    <message>
        <source>can not decode %1</source>
        <translation>无法解码 %1</translation>
    </message>
    <message>
        <source>2d_desc.json is not a list</source>
        <translation>2d_desc.json 不是列表</translation>
    </message>
    <message>
        <source>2d_desc.json lists %1 nodes, more than a bundle may (%2)</source>
        <translation>2d_desc.json 列出 %1 个节点，超过素材包允许的数量（%2）</translation>
    </message>
    <message>
        <source>node %1 names a missing atlas</source>
        <translation>节点 %1 指向缺少的图集</translation>
    </message>
    <message>
        <source>drawcall %1 has %2 blend shapes, more than %3</source>
        <translation>绘制调用 %1 有 %2 个混合形状，超过 %3 个</translation>
    </message>
    <message>
        <source>the blend shapes of the bundle move more than %1 values</source>
        <translation>素材包的混合形状改动超过 %1 个数值</translation>
    </message>
    <message>
        <source>drawcall %1: blend shapes</source>
        <translation>绘制调用 %1：混合形状</translation>
    </message>
    <message>
        <source>%1: drawcall %2</source>
        <translation>%1：绘制调用 %2</translation>
    </message>
    <message>
        <source>%1: stream %2</source>
        <translation>%1：数据流 %2</translation>
    </message>
    <message>
        <source>%1.json: bad section table</source>
        <translation>%1.json：分段表有误</translation>
    </message>
    <message>
        <source>%1: the meshes of the bundle have more than %2 vertices or %3 triangles</source>
        <translation>%1：素材包的网格超过 %2 个顶点或 %3 个三角形</translation>
    </message>
    <message>
        <source>%1: drawcall %2 lies outside its file</source>
        <translation>%1：绘制调用 %2 超出其文件</translation>
    </message>
    <message>
        <source>%1: drawcall %2 indices lie outside its file</source>
        <translation>%1：绘制调用 %2 的索引超出其文件</translation>
    </message>
    <message>
        <source>%1: drawcall %2 has an index past its vertices</source>
        <translation>%1：绘制调用 %2 有超出其顶点的索引</translation>
    </message>
    <message>
        <source>binding.json names more than %1 animations</source>
        <translation>binding.json 指定的动画超过 %1 个</translation>
    </message>
    <message>
        <source>%1: the animations of the bundle hold more than %2 key values</source>
        <translation>%1：素材包的动画超过 %2 个关键帧数值</translation>
    </message>
    <message>
        <source>not enough memory to read the bundle</source>
        <translation>内存不足，无法读取素材包</translation>
    </message>
    <message>
        <source>unreadable bundle: %1</source>
        <translation>无法读取的素材包：%1</translation>
    </message>
    <message>
        <source>not enough memory to read the picture</source>
        <translation>内存不足，无法读取图片</translation>
    </message>
    <message>
        <source>no Objects block</source>
        <translation>没有 Objects 块</translation>
    </message>
    <message>
        <source>FBX version %1 is not supported (7.0 or later is)</source>
        <translation>不支持 FBX 版本 %1（支持 7.0 及以上）</translation>
    </message>
    <message>
        <source>object id out of range in &apos;%1&apos;</source>
        <translation>“%1”中的对象编号超出范围</translation>
    </message>
    <message>
        <source>empty file</source>
        <translation>空文件</translation>
    </message>
    <message>
        <source>no records</source>
        <translation>没有记录</translation>
    </message>
    <message>
        <source>not an FBX file</source>
        <translation>不是 FBX 文件</translation>
    </message>
    <message>
        <source>unbalanced &apos;}&apos; at line %1</source>
        <translation>第 %1 行的“}”不成对</translation>
    </message>
    <message>
        <source>unterminated string at line %1</source>
        <translation>第 %1 行的字符串没有结束</translation>
    </message>
    <message>
        <source>not a readable FBX file: %1</source>
        <translation>不是可读取的 FBX 文件：%1</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1（位于第 %2 字节）</translation>
    </message>
    <message>
        <source>%1 at line %2</source>
        <translation>%1（位于第 %2 行）</translation>
    </message>
    <message>
        <source>truncated array header</source>
        <translation>数组头不完整</translation>
    </message>
    <message>
        <source>truncated array data</source>
        <translation>数组数据不完整</translation>
    </message>
    <message>
        <source>array too large</source>
        <translation>数组太大</translation>
    </message>
    <message>
        <source>array length mismatch</source>
        <translation>数组长度不符</translation>
    </message>
    <message>
        <source>array length does not match its compressed data</source>
        <translation>数组长度与其压缩数据不符</translation>
    </message>
    <message>
        <source>unknown array encoding</source>
        <translation>未知的数组编码</translation>
    </message>
    <message>
        <source>truncated property</source>
        <translation>属性不完整</translation>
    </message>
    <message>
        <source>unknown property type &apos;%1&apos;</source>
        <translation>未知的属性类型“%1”</translation>
    </message>
    <message>
        <source>nesting too deep</source>
        <translation>嵌套过深</translation>
    </message>
    <message>
        <source>truncated record header</source>
        <translation>记录头不完整</translation>
    </message>
    <message>
        <source>bad record end offset</source>
        <translation>记录结束位置有误</translation>
    </message>
    <message>
        <source>bad property list length</source>
        <translation>属性列表长度有误</translation>
    </message>
    <message>
        <source>bad property count</source>
        <translation>属性数量有误</translation>
    </message>
    <message>
        <source>property list length mismatch</source>
        <translation>属性列表长度不符</translation>
    </message>
    <message>
        <source>record overruns its end</source>
        <translation>记录超出其结束位置</translation>
    </message>
    <message>
        <source>number %1 out of range in &apos;%2&apos;</source>
        <translation>“%2”中的数字 %1 超出范围</translation>
    </message>
    <message>
        <source>array without &apos;{&apos;</source>
        <translation>数组缺少“{”</translation>
    </message>
    <message>
        <source>bad array entry &apos;%1&apos; in &apos;%2&apos;</source>
        <translation>“%2”中的数组条目“%1”有误</translation>
    </message>
    <message>
        <source>unterminated array</source>
        <translation>数组没有结束</translation>
    </message>
    <message>
        <source>unexpected &apos;%1&apos;</source>
        <translation>意外的“%1”</translation>
    </message>
    <message>
        <source>missing &apos;}&apos;</source>
        <translation>缺少“}”</translation>
    </message>
    <message>
        <source>the vertex cache names no file</source>
        <translation>顶点缓存没有指定文件</translation>
    </message>
    <message>
        <source>the cache file %1 was not found</source>
        <translation>找不到缓存文件 %1</translation>
    </message>
    <message>
        <source>the %1 %2 is not supported (PC2 point caches are)</source>
        <translation>不支持%1 %2（支持 PC2 点缓存）</translation>
    </message>
    <message>
        <source>FBX import failed: %1</source>
        <translation>FBX 导入失败：%1</translation>
    </message>
    <message>
        <source>the cache file %1 cannot be read: %2</source>
        <translation>无法读取缓存文件 %1：%2</translation>
    </message>
    <message>
        <source>the cache file %1 is too short</source>
        <translation>缓存文件 %1 太短</translation>
    </message>
    <message>
        <source>the cache file %1 is not a PC2 point cache</source>
        <translation>缓存文件 %1 不是 PC2 点缓存</translation>
    </message>
    <message>
        <source>broken point cache %1</source>
        <translation>点缓存 %1 已损坏</translation>
    </message>
    <message>
        <source>the point cache %1 is shorter than its header says</source>
        <translation>点缓存 %1 比其文件头所说的短</translation>
    </message>
    <message>
        <source>PC2 point cache</source>
        <translation>PC2 点缓存</translation>
    </message>
    <message>
        <source>MC cache</source>
        <translation>MC 缓存</translation>
    </message>
    <message>
        <source>XML cache</source>
        <translation>XML 缓存</translation>
    </message>
    <message>
        <source>unknown cache</source>
        <translation>未知缓存</translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation>无法打开 %1</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>无法读取 %1</translation>
    </message>
    <message>
        <source>another import is running</source>
        <translation>另一个导入正在进行</translation>
    </message>
    <message>
        <source>the file cannot be read as OBJ</source>
        <translation>无法将该文件读取为 OBJ</translation>
    </message>
    <message>
        <source>the file cannot be read as FBX</source>
        <translation>无法将该文件读取为 FBX</translation>
    </message>
    <message>
        <source>only .obj and .fbx files hold meshes</source>
        <translation>只有 .obj 和 .fbx 文件包含网格</translation>
    </message>
    <message>
        <source>it holds no mesh with vertices and texture coordinates</source>
        <translation>其中没有带顶点和贴图坐标的网格</translation>
    </message>
    <message>
        <source>%1 at offset %2</source>
        <translation>%1（位于第 %2 字节）</translation>
    </message>
    <message>
        <source>nesting deeper than %1 levels</source>
        <translation>嵌套超过 %1 层</translation>
    </message>
    <message>
        <source>the text is empty</source>
        <translation>文本是空的</translation>
    </message>
    <message>
        <source>more follows the first value</source>
        <translation>第一个值之后还有内容</translation>
    </message>
    <message>
        <source>invalid value</source>
        <translation>无效的值</translation>
    </message>
    <message>
        <source>a member of an object has no name</source>
        <translation>对象的某个成员没有名称</translation>
    </message>
    <message>
        <source>a colon is missing after a member&apos;s name</source>
        <translation>成员名称之后缺少冒号</translation>
    </message>
    <message>
        <source>a comma or &apos;}&apos; is missing after a member</source>
        <translation>成员之后缺少逗号或“}”</translation>
    </message>
    <message>
        <source>a comma or &apos;]&apos; is missing after an element</source>
        <translation>元素之后缺少逗号或“]”</translation>
    </message>
    <message>
        <source>an escape of a string has a wrong hex digit</source>
        <translation>字符串的转义中有错误的十六进制数字</translation>
    </message>
    <message>
        <source>a surrogate pair in a string is invalid</source>
        <translation>字符串中的代理对无效</translation>
    </message>
    <message>
        <source>a string holds an invalid escape</source>
        <translation>字符串中有无效的转义</translation>
    </message>
    <message>
        <source>a string has no closing quotation mark</source>
        <translation>字符串缺少结束引号</translation>
    </message>
    <message>
        <source>a string holds invalid UTF-8</source>
        <translation>字符串中有无效的 UTF-8</translation>
    </message>
    <message>
        <source>a number is too large</source>
        <translation>数字太大</translation>
    </message>
    <message>
        <source>a number lacks its fraction</source>
        <translation>数字缺少小数部分</translation>
    </message>
    <message>
        <source>a number lacks its exponent</source>
        <translation>数字缺少指数部分</translation>
    </message>
    <message>
        <source>syntax error</source>
        <translation>语法错误</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large (%2 MB, more than %3 MB); it is not read</source>
        <translation>“%1”太大（%2 MB，超过 %3 MB），不予读取</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a pipe, not a file</source>
        <translation>“%1”是管道，不是文件</translation>
    </message>
    <message>
        <source>Exporting Animation</source>
        <translation>正在导出动画</translation>
    </message>
    <message>
        <source>Waiting Previous Exporting Animation</source>
        <translation>正在等待上一个动画导出完成</translation>
    </message>
    <message>
        <source>the animation cannot be sampled</source>
        <translation>无法对动画采样</translation>
    </message>
    <message>
        <source>the file holds no JSON object</source>
        <translation>文件中没有 JSON 对象</translation>
    </message>
    <message>
        <source>the member &apos;%1&apos; is not a string</source>
        <translation>成员“%1”不是字符串</translation>
    </message>
    <message>
        <source>the member &apos;%1&apos; is not an object</source>
        <translation>成员“%1”不是对象</translation>
    </message>
    <message>
        <source>the file holds no &apos;actions&apos; list</source>
        <translation>文件中没有“actions”列表</translation>
    </message>
    <message>
        <source>no face action could be read</source>
        <translation>未能读取任何面部动作</translation>
    </message>
</context>
</TS>
