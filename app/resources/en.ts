<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AttrController</name>
    <message>
        <source>Copy Attributes</source>
        <translation>Copy Attributes</translation>
    </message>
    <message>
        <source>Paste Attributes</source>
        <translation>Paste Attributes</translation>
    </message>
</context>
<context>
    <name>CameraController</name>
    <message>
        <source>Error!</source>
        <translation>Error!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Select Video</source>
        <translation>Select Video</translation>
    </message>
    <message>
        <source>Can not open video file.</source>
        <translation>Can not open video file.</translation>
    </message>
    <message>
        <source>Can not open Camera, Please Check is Camera exist?</source>
        <translation>Can not open Camera, Please Check is Camera exist?</translation>
    </message>
</context>
<context>
    <name>CreateProjectDialog</name>
    <message>
        <source>Project name is too long (at most %1 bytes). Please try again.</source>
        <translation>Project name is too long (at most %1 bytes). Please try again.</translation>
    </message>
    <message>
        <source>Project name is empty, Please try again.</source>
        <translation>Project name is empty, Please try again.</translation>
    </message>
    <message>
        <source>Project name &apos;%1&apos; can not be used as a folder name (no / \ : * ? &quot; &lt; &gt; |, no &quot;..&quot;, no control characters). Please try again.</source>
        <translation>Project name &apos;%1&apos; can not be used as a folder name (no / \ : * ? &quot; &lt; &gt; |, no &quot;..&quot;, no control characters). Please try again.</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>Project &apos;</source>
        <translation>Project &apos;</translation>
    </message>
    <message>
        <source>&apos; already exist! Please try again.</source>
        <translation>&apos; already exist! Please try again.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>CreateProjectUI</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Project Name:</source>
        <translation>Project Name:</translation>
    </message>
    <message>
        <source>Project Type:</source>
        <translation>Project Type:</translation>
    </message>
    <message>
        <source>Template:</source>
        <translation>Template:</translation>
    </message>
    <message>
        <source>Body Type:</source>
        <translation>Body Type:</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Component:&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Component:&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>New Project</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>UseCache</source>
        <translation>UseCache</translation>
    </message>
</context>
<context>
    <name>MxEditor</name>
    <message>
        <source>Animation bundle written to %1</source>
        <translation>Animation bundle written to %1</translation>
    </message>
    <message>
        <source>Bone weights exported to %1</source>
        <translation>Bone weights exported to %1</translation>
    </message>
    <message>
        <source>Export Bone had nothing to export: no FBX mesh of the project bound to an animation has bone weights, so %1 holds no file.</source>
        <translation>Export Bone had nothing to export: no FBX mesh of the project bound to an animation has bone weights, so %1 holds no file.</translation>
    </message>
    <message>
        <source>Export Bone failed: %1</source>
        <translation>Export Bone failed: %1</translation>
    </message>
    <message>
        <source>Pack Anim failed: %1</source>
        <translation>Pack Anim failed: %1</translation>
    </message>
    <message>
        <source>see the console for the reason</source>
        <translation>see the console for the reason</translation>
    </message>
    <message>
        <source>%1 is from an earlier pack.</source>
        <translation>%1 is from an earlier pack.</translation>
    </message>
    <message>
        <source>Bundle written to %1 from the files in out/</source>
        <translation>Bundle written to %1 from the files in out/</translation>
    </message>
    <message>
        <source>Problems (%1): %2</source>
        <translation>Problems (%1): %2</translation>
    </message>
    <message>
        <source>Step 1 done: the bundle&apos;s files were built; Step 2 zips them.</source>
        <translation>Step 1 done: the bundle&apos;s files were built; Step 2 zips them.</translation>
    </message>
    <message>
        <source>Step 1 done: the bundle&apos;s files were built in %1; no bundle was zipped (Step 2 zips them).</source>
        <translation>Step 1 done: the bundle&apos;s files were built in %1; no bundle was zipped (Step 2 zips them).</translation>
    </message>
    <message>
        <source>and %1 more (see the warning).</source>
        <translation>and %1 more (see the warning).</translation>
    </message>
    <message>
        <source>The pack stopped: %1</source>
        <translation>The pack stopped: %1</translation>
    </message>
    <message>
        <source>Pack failed: %1</source>
        <translation>Pack failed: %1</translation>
    </message>
    <message>
        <source>The bundle could not be packed.</source>
        <translation>The bundle could not be packed.</translation>
    </message>
    <message>
        <source>The settings could not be read: %1</source>
        <translation>The settings could not be read: %1</translation>
    </message>
    <message>
        <source>Waiting for the animation export to finish...</source>
        <translation>Waiting for the animation export to finish...</translation>
    </message>
    <message>
        <source>Video ready: its first frame is shown, press Play to start it.</source>
        <translation>Video ready: its first frame is shown, press Play to start it.</translation>
    </message>
    <message>
        <source>The project could not be opened: %1
%2</source>
        <translation>The project could not be opened: %1
%2</translation>
    </message>
    <message>
        <source>Pack failed: no bundle was written, see the console for the reason</source>
        <translation>Pack failed: no bundle was written, see the console for the reason</translation>
    </message>
    <message>
        <source>MxEditor V%1</source>
        <translation>MxEditor V%1</translation>
    </message>
    <message>
        <source>Bundle written to %1</source>
        <translation>Bundle written to %1</translation>
    </message>
    <message>
        <source>(Tavo SDK &gt;= V%1)</source>
        <translation>(Tavo SDK &gt;= V%1)</translation>
    </message>
    <message>
        <source>(Script V%1)</source>
        <translation>(Script V%1)</translation>
    </message>
    <message>
        <source>(Avix V%1)</source>
        <translation>(Avix V%1)</translation>
    </message>
    <message>
        <source>UpdateCameraList</source>
        <translation>UpdateCameraList</translation>
    </message>
    <message>
        <source>%1 could not be opened: the desktop has no program for it. Open it by hand:
%2</source>
        <translation>%1 could not be opened: the desktop has no program for it. Open it by hand:
%2</translation>
    </message>
    <message>
        <source>The project folder</source>
        <translation>The project folder</translation>
    </message>
    <message>
        <source>The manual</source>
        <translation>The manual</translation>
    </message>
    <message>
        <source>save the project before exit?</source>
        <translation>save the project before exit?</translation>
    </message>
    <message>
        <source>Yes(&amp;Y)</source>
        <translation>Yes(&amp;Y)</translation>
    </message>
    <message>
        <source>No(&amp;N)</source>
        <translation>No(&amp;N)</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>The project could not be saved. The editor stays open so that your changes are not lost.</source>
        <translation>The project could not be saved. The editor stays open so that your changes are not lost.</translation>
    </message>
    <message>
        <source>Phone view</source>
        <translation>Phone view</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>7-Zip was not found; install 7zip.</source>
        <translation>7-Zip was not found; install 7zip.</translation>
    </message>
    <message>
        <source>The bundle could not be unpacked.</source>
        <translation>The bundle could not be unpacked.</translation>
    </message>
    <message>
        <source>The previous zip file could not be removed.</source>
        <translation>The previous zip file could not be removed.</translation>
    </message>
    <message>
        <source>.zip file no found, zipping file failed</source>
        <translation>.zip file no found, zipping file failed</translation>
    </message>
    <message>
        <source>About MxEditor</source>
        <translation>About MxEditor</translation>
    </message>
    <message>
        <source>Website</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>warning</translation>
    </message>
    <message>
        <source>Filter project can not open this from here! Please restart MxEditor, and open this project from project pannel</source>
        <translation>Filter project can not open this from here! Please restart MxEditor, and open this project from project pannel</translation>
    </message>
    <message>
        <source>This will cause the packing time greatly increased!
Continue?</source>
        <translation>This will cause the packing time greatly increased!
Continue?</translation>
    </message>
    <message>
        <source>New Version : </source>
        <translation>New Version : </translation>
    </message>
    <message>
        <source>Local Version : V</source>
        <translation>Local Version : V</translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation>Download Path:</translation>
    </message>
    <message>
        <source>MxEditor Update</source>
        <translation>MxEditor Update</translation>
    </message>
    <message>
        <source>Download</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation>Skip this version</translation>
    </message>
    <message>
        <source>This version is the latest version.</source>
        <translation>This version is the latest version.</translation>
    </message>
    <message>
        <source>Release Website:</source>
        <translation>Release Website:</translation>
    </message>
    <message>
        <source>Access Website</source>
        <translation>Access Website</translation>
    </message>
    <message>
        <source>Please turn on camera and load bundle before testing your javascript.</source>
        <translation>Please turn on camera and load bundle before testing your javascript.</translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation>Portrait</translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation>Landscape</translation>
    </message>
    <message>
        <source>Toggle Landmark</source>
        <translation>Toggle Landmark</translation>
    </message>
    <message>
        <source>Toggle Preview</source>
        <translation>Toggle Preview</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>Resolution</translation>
    </message>
    <message>
        <source>7-Zip did not finish within %1 minutes and was stopped.</source>
        <translation>7-Zip did not finish within %1 minutes and was stopped.</translation>
    </message>
    <message>
        <source>The debug bundle %1 could not be written.</source>
        <translation>The debug bundle %1 could not be written.</translation>
    </message>
    <message>
        <source>save the changes of the project &apos;%1&apos; first?</source>
        <translation>save the changes of the project &apos;%1&apos; first?</translation>
    </message>
    <message>
        <source>The project could not be saved. It stays open so that your changes are not lost.</source>
        <translation>The project could not be saved. It stays open so that your changes are not lost.</translation>
    </message>
    <message>
        <source>a folder or file of that name exists in Projects.</source>
        <translation>a folder or file of that name exists in Projects.</translation>
    </message>
    <message>
        <source>its folder could not be made in %1.</source>
        <translation>its folder could not be made in %1.</translation>
    </message>
    <message>
        <source>Project &apos;%1&apos; could not be created: %2</source>
        <translation>Project &apos;%1&apos; could not be created: %2</translation>
    </message>
    <message>
        <source>The new project &apos;%1&apos; could not be saved.</source>
        <translation>The new project &apos;%1&apos; could not be saved.</translation>
    </message>
    <message>
        <source>(refreshed from their changed originals: %1)</source>
        <translation>(refreshed from their changed originals: %1)</translation>
    </message>
    <message>
        <source>The bundle %1 holds no avatar (avatar.json and avatar.bin): only avatar bundles can be re-quantised. Nothing was changed.</source>
        <translation>The bundle %1 holds no avatar (avatar.json and avatar.bin): only avatar bundles can be re-quantised. Nothing was changed.</translation>
    </message>
    <message>
        <source>The avatar of the bundle %1 could not be re-quantised. Nothing was changed.</source>
        <translation>The avatar of the bundle %1 could not be re-quantised. Nothing was changed.</translation>
    </message>
    <message>
        <source>The folder %1 could not be emptied.</source>
        <translation>The folder %1 could not be emptied.</translation>
    </message>
    <message>
        <source>The folder %1 could not be filled.</source>
        <translation>The folder %1 could not be filled.</translation>
    </message>
    <message>
        <source>The template &quot;%1&quot; of this project is not installed (%2): its parameters are not shown and its 3D items cannot be packed until the template folder is there.</source>
        <translation>The template &quot;%1&quot; of this project is not installed (%2): its parameters are not shown and its 3D items cannot be packed until the template folder is there.</translation>
    </message>
    <message>
        <source>The project was not saved; the bundle holds changes that the project file does not have. Save the project before closing it.</source>
        <translation>The project was not saved; the bundle holds changes that the project file does not have. Save the project before closing it.</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Open Project</translation>
    </message>
    <message>
        <source>project file names no template, using &quot;default&quot;</source>
        <translation>project file names no template, using &quot;default&quot;</translation>
    </message>
    <message>
        <source>template path &apos;%1&apos; refused, using &quot;default&quot;</source>
        <translation>template path &apos;%1&apos; refused, using &quot;default&quot;</translation>
    </message>
    <message>
        <source>The project could not be opened: %1</source>
        <translation>The project could not be opened: %1</translation>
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
        <translation>Project</translation>
    </message>
    <message>
        <source>Items View</source>
        <translation>Items View</translation>
    </message>
    <message>
        <source>2D</source>
        <translation>2D</translation>
    </message>
    <message>
        <source>AR Mesh</source>
        <translation>AR Mesh</translation>
    </message>
    <message>
        <source>3D</source>
        <translation>3D</translation>
    </message>
    <message>
        <source>Anim</source>
        <translation>Anim</translation>
    </message>
    <message>
        <source>Sarvik</source>
        <translation>Sarvik</translation>
    </message>
    <message>
        <source>tipAddItem</source>
        <translation>Add an item to the selected group</translation>
    </message>
    <message>
        <source>tipDeleteItem</source>
        <translation>Delete the selected item</translation>
    </message>
    <message>
        <source>tipMoveUpItem</source>
        <translation>Move the selected item up</translation>
    </message>
    <message>
        <source>tipMoveDownItem</source>
        <translation>Move the selected item down</translation>
    </message>
    <message>
        <source>Tavo View</source>
        <translation>Tavo View</translation>
    </message>
    <message>
        <source>tipPlayVideo</source>
        <comment>Play</comment>
        <translation>Play the live preview</translation>
    </message>
    <message>
        <source>tipStopVideo</source>
        <comment>Pause</comment>
        <translation>Pause the live preview</translation>
    </message>
    <message>
        <source>tipSynCrerentBundle</source>
        <comment>Synchronize</comment>
        <translation>Load the project&apos;s packed bundle into the preview</translation>
    </message>
    <message>
        <source>tipLoadBundle</source>
        <comment>Add Bundle</comment>
        <translation>Add a bundle to the preview</translation>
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
        <translation>Bundles</translation>
    </message>
    <message>
        <source>itemidx</source>
        <translation>itemidx</translation>
    </message>
    <message>
        <source>Rotation:</source>
        <translation>Rotation:</translation>
    </message>
    <message>
        <source>Scale:</source>
        <translation>Scale:</translation>
    </message>
    <message>
        <source>Attribute</source>
        <translation>Attribute</translation>
    </message>
    <message>
        <source>Item Name:</source>
        <translation>Item Name:</translation>
    </message>
    <message>
        <source>Texture:</source>
        <translation>Texture:</translation>
    </message>
    <message>
        <source>Texture Flip Horizontal:</source>
        <translation>Texture Flip Horizontal:</translation>
    </message>
    <message>
        <source>Texture Flip Vertical:</source>
        <translation>Texture Flip Vertical:</translation>
    </message>
    <message>
        <source>Item Type:</source>
        <translation>Item Type:</translation>
    </message>
    <message>
        <source>FollowFace</source>
        <translation>FollowFace</translation>
    </message>
    <message>
        <source>Foreground</source>
        <translation>Foreground</translation>
    </message>
    <message>
        <source>Background</source>
        <translation>Background</translation>
    </message>
    <message>
        <source>FullScreen</source>
        <translation>FullScreen</translation>
    </message>
    <message>
        <source>FCBackground</source>
        <translation>FCBackground</translation>
    </message>
    <message>
        <source>TrackHand</source>
        <translation>TrackHand</translation>
    </message>
    <message>
        <source>Rotation Type:</source>
        <translation>Rotation Type:</translation>
    </message>
    <message>
        <source>Rotate&amp;Translate</source>
        <translation>Rotate&amp;Translate</translation>
    </message>
    <message>
        <source>TranslateOnly</source>
        <translation>TranslateOnly</translation>
    </message>
    <message>
        <source>Is Landscape:</source>
        <translation>Is Landscape:</translation>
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
        <translation>Keep aspect ratio (width/height):</translation>
    </message>
    <message>
        <source>height:</source>
        <translation>height:</translation>
    </message>
    <message>
        <source>width:</source>
        <translation>width:</translation>
    </message>
    <message>
        <source>Enable Depth Test:</source>
        <translation>Enable Depth Test:</translation>
    </message>
    <message>
        <source>Animation</source>
        <translation>Animation</translation>
    </message>
    <message>
        <source>FPS:</source>
        <translation>FPS:</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>Default</translation>
    </message>
    <message>
        <source>NewFace</source>
        <translation>NewFace</translation>
    </message>
    <message>
        <source>AlwaysRender</source>
        <translation>AlwaysRender</translation>
    </message>
    <message>
        <source>FaceAction</source>
        <translation>FaceAction</translation>
    </message>
    <message>
        <source>HandAction</source>
        <translation>HandAction</translation>
    </message>
    <message>
        <source>TriggerStart:</source>
        <translation>TriggerStart:</translation>
    </message>
    <message>
        <source>Be Triggered by Other Item：</source>
        <translation>Be Triggered by Other Item：</translation>
    </message>
    <message>
        <source>FaceActionStart:</source>
        <translation>FaceActionStart:</translation>
    </message>
    <message>
        <source>Need Keep FaceAction:</source>
        <translation>Need Keep FaceAction:</translation>
    </message>
    <message>
        <source>Hand Action:</source>
        <translation>Hand Action:</translation>
    </message>
    <message>
        <source>thumb</source>
        <translation>thumb</translation>
    </message>
    <message>
        <source>six</source>
        <translation>six</translation>
    </message>
    <message>
        <source>cute</source>
        <translation>cute</translation>
    </message>
    <message>
        <source>korheart</source>
        <translation>korheart</translation>
    </message>
    <message>
        <source>push</source>
        <translation>push</translation>
    </message>
    <message>
        <source>hold</source>
        <translation>hold</translation>
    </message>
    <message>
        <source>photo</source>
        <translation>photo</translation>
    </message>
    <message>
        <source>greet</source>
        <translation>greet</translation>
    </message>
    <message>
        <source>rock</source>
        <translation>rock</translation>
    </message>
    <message>
        <source>cross</source>
        <translation>cross</translation>
    </message>
    <message>
        <source>onetwo</source>
        <translation>onetwo</translation>
    </message>
    <message>
        <source>oneyeah</source>
        <translation>oneyeah</translation>
    </message>
    <message>
        <source>2018</source>
        <translation>2018</translation>
    </message>
    <message>
        <source>Infinite Loop</source>
        <translation>Infinite Loop</translation>
    </message>
    <message>
        <source>Loop Count</source>
        <translation>Loop Count</translation>
    </message>
    <message>
        <source>Loop 1 Stay</source>
        <translation>Loop 1 Stay</translation>
    </message>
    <message>
        <source>LoopType:</source>
        <translation>LoopType:</translation>
    </message>
    <message>
        <source>LoopCount:</source>
        <translation>LoopCount:</translation>
    </message>
    <message>
        <source>TriggerEnd:</source>
        <translation>TriggerEnd:</translation>
    </message>
    <message>
        <source>FaceActionEnd:</source>
        <translation>FaceActionEnd:</translation>
    </message>
    <message>
        <source>TriggerNext:</source>
        <translation>TriggerNext:</translation>
    </message>
    <message>
        <source>Is Active Once:</source>
        <translation>Is Active Once:</translation>
    </message>
    <message>
        <source>Advanced Blend:</source>
        <translation>Advanced Blend:</translation>
    </message>
    <message>
        <source>High Resolution:</source>
        <translation>High Resolution:</translation>
    </message>
    <message>
        <source>Change Face:</source>
        <translation>Change Face:</translation>
    </message>
    <message>
        <source>Wrap ARMesh:</source>
        <translation>Wrap ARMesh:</translation>
    </message>
    <message>
        <source>Item Name</source>
        <translation>Item Name</translation>
    </message>
    <message>
        <source>Skeleton:</source>
        <translation>Skeleton:</translation>
    </message>
    <message>
        <source>Bind to 3D:</source>
        <translation>Bind to 3D:</translation>
    </message>
    <message>
        <source>Physical Effects:</source>
        <translation>Physical Effects:</translation>
    </message>
    <message>
        <source>Head Node:</source>
        <translation>Head Node:</translation>
    </message>
    <message>
        <source>Mesh:</source>
        <translation>Mesh:</translation>
    </message>
    <message>
        <source>Weight:</source>
        <translation>Weight:</translation>
    </message>
    <message>
        <source>Position</source>
        <translation>Position</translation>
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
        <translation>Rotation</translation>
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
        <translation>Scale</translation>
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
        <translation>File Explorer</translation>
    </message>
    <message>
        <source>tipPackOption</source>
        <translation>Pack mode: Auto runs both steps, Step 1 builds the output, Step 2 zips it</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>Auto</translation>
    </message>
    <message>
        <source>Step 1</source>
        <translation>Step 1</translation>
    </message>
    <message>
        <source>Step 2</source>
        <translation>Step 2</translation>
    </message>
    <message>
        <source>Pack  Bundle</source>
        <translation>Pack  Bundle</translation>
    </message>
    <message>
        <source>Full Pack</source>
        <translation>Full Pack</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Tools</source>
        <translation>Tools</translation>
    </message>
    <message>
        <source>Camera</source>
        <translation>Camera</translation>
    </message>
    <message>
        <source>Setting</source>
        <translation>Setting</translation>
    </message>
    <message>
        <source>Texture compressed format</source>
        <translation>Texture compressed format</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Open Project</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Save Project</source>
        <translation>Save Project</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Save as Project</source>
        <translation>Save as Project</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <source>New Project</source>
        <translation>New Project</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>Chinese</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>View Local Help</source>
        <translation>View Local Help</translation>
    </message>
    <message>
        <source>About MxEditor</source>
        <translation>About MxEditor</translation>
    </message>
    <message>
        <source>View Online Help</source>
        <translation>View Online Help</translation>
    </message>
    <message>
        <source>script</source>
        <translation>script</translation>
    </message>
    <message>
        <source>Script Debug</source>
        <translation>Script Debug</translation>
    </message>
    <message>
        <source>screenshot</source>
        <translation>screenshot</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>coordinate</source>
        <translation>coordinate</translation>
    </message>
    <message>
        <source>Coordinate</source>
        <translation>Coordinate</translation>
    </message>
    <message>
        <source>enlargequantize</source>
        <translation>enlargequantize</translation>
    </message>
    <message>
        <source>Version Update</source>
        <translation>Version Update</translation>
    </message>
    <message>
        <source>CaptureFile</source>
        <translation>CaptureFile</translation>
    </message>
    <message>
        <source>CameraList</source>
        <translation>CameraList</translation>
    </message>
    <message>
        <source>ReleaseCapture</source>
        <translation>ReleaseCapture</translation>
    </message>
    <message>
        <source>LoadImage</source>
        <translation>LoadImage</translation>
    </message>
    <message>
        <source>PackSarvik</source>
        <translation>PackSarvik</translation>
    </message>
    <message>
        <source>SyncServer</source>
        <translation>SyncServer</translation>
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
        <translation>etc(high quality)</translation>
    </message>
</context>
<context>
    <name>PackController</name>
    <message>
        <source> (%1 is used by %2)</source>
        <translation> (%1 is used by %2)</translation>
    </message>
    <message>
        <source>%1 could not be read.</source>
        <translation>%1 could not be read.</translation>
    </message>
    <message>
        <source>%1 could not be read: %2</source>
        <translation>%1 could not be read: %2</translation>
    </message>
    <message>
        <source>%1 more</source>
        <translation>%1 more</translation>
    </message>
    <message>
        <source>The animation %1 holds %2 key values (%3 frames of %4 bones), more than the preview reads (%5).</source>
        <translation>The animation %1 holds %2 key values (%3 frames of %4 bones), more than the preview reads (%5).</translation>
    </message>
    <message>
        <source>The animation bundle %1 could not be written.</source>
        <translation>The animation bundle %1 could not be written.</translation>
    </message>
    <message>
        <source>The bone weights could not be written to %1.</source>
        <translation>The bone weights could not be written to %1.</translation>
    </message>
    <message>
        <source>The bundle holds %1 bytes; the preview reads bundles of 1 to %2 bytes.</source>
        <translation>The bundle holds %1 bytes; the preview reads bundles of 1 to %2 bytes.</translation>
    </message>
    <message>
        <source>The bundle needs the Sarvik avatar file at %1; it comes from outside the editor, which does not make it.</source>
        <translation>The bundle needs the Sarvik avatar file at %1; it comes from outside the editor, which does not make it.</translation>
    </message>
    <message>
        <source>The files of the animation %1 could not be written in %2.</source>
        <translation>The files of the animation %1 could not be written in %2.</translation>
    </message>
    <message>
        <source>and %1 more (%2 problems in all, each on the console).</source>
        <translation>and %1 more (%2 problems in all, each on the console).</translation>
    </message>
    <message>
        <source> (named by %1)</source>
        <translation> (named by %1)</translation>
    </message>
    <message>
        <source> (used by %1)</source>
        <translation> (used by %1)</translation>
    </message>
    <message>
        <source>%1 names %2, which the bundle lacks%3.</source>
        <translation>%1 names %2, which the bundle lacks%3.</translation>
    </message>
    <message>
        <source>%1 was left out of the bundle: it names %2, outside the project&apos;s folder, which was not read.</source>
        <translation>%1 was left out of the bundle: it names %2, outside the project&apos;s folder, which was not read.</translation>
    </message>
    <message>
        <source>%1%2 holds %3 bytes, more than the preview reads in one file (%4).</source>
        <translation>%1%2 holds %3 bytes, more than the preview reads in one file (%4).</translation>
    </message>
    <message>
        <source>2d_desc.json lists %1 nodes, more than the preview reads (%2).</source>
        <translation>2d_desc.json lists %1 nodes, more than the preview reads (%2).</translation>
    </message>
    <message>
        <source>Not read, left out of the bundle: %1</source>
        <translation>Not read, left out of the bundle: %1</translation>
    </message>
    <message>
        <source>The animation %1 brings the animations of the bundle to %2 key values, more than the preview reads (%3).</source>
        <translation>The animation %1 brings the animations of the bundle to %2 key values, more than the preview reads (%3).</translation>
    </message>
    <message>
        <source>The blend shapes of the mesh %1 (drawcall %2) bring the bundle to more than %3 blend-shape values, more than the preview reads.</source>
        <translation>The blend shapes of the mesh %1 (drawcall %2) bring the bundle to more than %3 blend-shape values, more than the preview reads.</translation>
    </message>
    <message>
        <source>The bundle was not written: the preview could not load it.</source>
        <translation>The bundle was not written: the preview could not load it.</translation>
    </message>
    <message>
        <source>The bundle would hold %1 files, more than the preview reads (%2).</source>
        <translation>The bundle would hold %1 files, more than the preview reads (%2).</translation>
    </message>
    <message>
        <source>The bundle would take %1 bytes decoded (pictures %2, meshes, animations and scripts %3, the most %4), more than the preview reads (%5).</source>
        <translation>The bundle would take %1 bytes decoded (pictures %2, meshes, animations and scripts %3, the most %4), more than the preview reads (%5).</translation>
    </message>
    <message>
        <source>The files of the bundle hold %1 bytes, more than the preview reads (%2).</source>
        <translation>The files of the bundle hold %1 bytes, more than the preview reads (%2).</translation>
    </message>
    <message>
        <source>The mesh %1 (drawcall %2) brings the meshes of the bundle to %3 vertices and %4 triangles, more than the preview reads (%5 vertices, %6 triangles).</source>
        <translation>The mesh %1 (drawcall %2) brings the meshes of the bundle to %3 vertices and %4 triangles, more than the preview reads (%5 vertices, %6 triangles).</translation>
    </message>
    <message>
        <source>The mesh %1 (drawcall %2) has %3 blend shapes, more than the preview reads in one drawcall (%4).</source>
        <translation>The mesh %1 (drawcall %2) has %3 blend shapes, more than the preview reads in one drawcall (%4).</translation>
    </message>
    <message>
        <source>The mesh %1 cannot be read: the preview needs a readable %2.json and %2.bin.</source>
        <translation>The mesh %1 cannot be read: the preview needs a readable %2.json and %2.bin.</translation>
    </message>
    <message>
        <source>The mesh %1 has a bad section table in %2.json.</source>
        <translation>The mesh %1 has a bad section table in %2.json.</translation>
    </message>
    <message>
        <source>The meshes, animations and scripts of the bundle would take %1 bytes decoded, more than %2 times the bundle&apos;s own %3 bytes, which the preview refuses.</source>
        <translation>The meshes, animations and scripts of the bundle would take %1 bytes decoded, more than %2 times the bundle&apos;s own %3 bytes, which the preview refuses.</translation>
    </message>
    <message>
        <source>The meshes, animations and scripts of the bundle would take %1 bytes decoded, more than %2 times the bundle&apos;s own bytes (at most %3), which the preview refuses; the most takes %4 (%5 bytes).</source>
        <translation>The meshes, animations and scripts of the bundle would take %1 bytes decoded, more than %2 times the bundle&apos;s own bytes (at most %3), which the preview refuses; the most takes %4 (%5 bytes).</translation>
    </message>
    <message>
        <source>The pack was stopped before writing anything: %1 could not be emptied (%2).</source>
        <translation>The pack was stopped before writing anything: %1 could not be emptied (%2).</translation>
    </message>
    <message>
        <source>The pack was stopped before writing anything: %1 could not be removed (%2).</source>
        <translation>The pack was stopped before writing anything: %1 could not be removed (%2).</translation>
    </message>
    <message>
        <source>The picture %1%2 of %3 x %4 pixels is larger than the preview reads (%5 on a side, %6 pixels).</source>
        <translation>The picture %1%2 of %3 x %4 pixels is larger than the preview reads (%5 on a side, %6 pixels).</translation>
    </message>
    <message>
        <source>The pictures of the bundle hold %1 pixels, more than the preview reads (%2 pixels): %3. Make the pictures smaller or fewer.</source>
        <translation>The pictures of the bundle hold %1 pixels, more than the preview reads (%2 pixels): %3. Make the pictures smaller or fewer.</translation>
    </message>
    <message>
        <source>and %1 more</source>
        <translation>and %1 more</translation>
    </message>
    <message>
        <source>binding.json names %1 animations or more, more than the preview reads (%2); the first left over is %3.</source>
        <translation>binding.json names %1 animations or more, more than the preview reads (%2); the first left over is %3.</translation>
    </message>
    <message>
        <source>The pack was stopped before changing anything: %1</source>
        <translation>The pack was stopped before changing anything: %1</translation>
    </message>
    <message>
        <source>The project folder %1 cannot be opened.</source>
        <translation>The project folder %1 cannot be opened.</translation>
    </message>
    <message>
        <source>%1 was not copied into the bundle: %2</source>
        <translation>%1 was not copied into the bundle: %2</translation>
    </message>
    <message>
        <source>fcopy was not copied into the bundle: %1</source>
        <translation>fcopy was not copied into the bundle: %1</translation>
    </message>
    <message>
        <source>The folder %1 could not be made: %2</source>
        <translation>The folder %1 could not be made: %2</translation>
    </message>
    <message>
        <source>%1 was left out of the bundle: it is a link that is dangling, names a folder or leads outside the project.</source>
        <translation>%1 was left out of the bundle: it is a link that is dangling, names a folder or leads outside the project.</translation>
    </message>
    <message>
        <source>The zip file %1 could not be written: %2</source>
        <translation>The zip file %1 could not be written: %2</translation>
    </message>
    <message>
        <source>The animation was not exported: %1</source>
        <translation>The animation was not exported: %1</translation>
    </message>
    <message>
        <source>The bone weights were not exported: %1</source>
        <translation>The bone weights were not exported: %1</translation>
    </message>
    <message>
        <source>The face of %1 is packed without its mask: %2</source>
        <translation>The face of %1 is packed without its mask: %2</translation>
    </message>
    <message>
        <source>The debug bundle %1 could not be written.</source>
        <translation>The debug bundle %1 could not be written.</translation>
    </message>
    <message>
        <source>7-Zip could not write %1 (exit code %2).</source>
        <translation>7-Zip could not write %1 (exit code %2).</translation>
    </message>
    <message>
        <source>Template file %1 could not be read.</source>
        <translation>Template file %1 could not be read.</translation>
    </message>
    <message>
        <source>The debug bundle %1 could not be written: %2</source>
        <translation>The debug bundle %1 could not be written: %2</translation>
    </message>
    <message>
        <source>The file %1 could not be written: %2</source>
        <translation>The file %1 could not be written: %2</translation>
    </message>
    <message>
        <source>The frames could not be placed in a texture atlas.</source>
        <translation>The frames could not be placed in a texture atlas.</translation>
    </message>
    <message>
        <source>The pack has no project name.</source>
        <translation>The pack has no project name.</translation>
    </message>
    <message>
        <source>The zip file %1 could not be read.</source>
        <translation>The zip file %1 could not be read.</translation>
    </message>
    <message>
        <source>Texture %1 of mesh %2 is not in the bundle; the part is packed without it.</source>
        <translation>Texture %1 of mesh %2 is not in the bundle; the part is packed without it.</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>The bundle was packed with problems:</source>
        <translation>The bundle was packed with problems:</translation>
    </message>
    <message>
        <source>The project name %1 cannot be a file name.</source>
        <translation>The project name %1 cannot be a file name.</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>The AR mask tool is not installed; the face of %1 is packed without its mask.</source>
        <translation>The AR mask tool is not installed; the face of %1 is packed without its mask.</translation>
    </message>
    <message>
        <source>Face image %1 was not found.</source>
        <translation>Face image %1 was not found.</translation>
    </message>
    <message>
        <source>The AR mask tool did not finish within %1 seconds and was stopped.</source>
        <translation>The AR mask tool did not finish within %1 seconds and was stopped.</translation>
    </message>
    <message>
        <source>The AR mask tool failed (exit code %1).</source>
        <translation>The AR mask tool failed (exit code %1).</translation>
    </message>
    <message>
        <source>%1 cannot be a file name; its meshes are not packed.</source>
        <translation>%1 cannot be a file name; its meshes are not packed.</translation>
    </message>
    <message>
        <source>Image %1 could not be loaded.</source>
        <translation>Image %1 could not be loaded.</translation>
    </message>
    <message>
        <source>Texture %1 of %2 could not be loaded; the item is left out.</source>
        <translation>Texture %1 of %2 could not be loaded; the item is left out.</translation>
    </message>
    <message>
        <source>%1 and %2 both write the mesh file %3; only %1 is packed.</source>
        <translation>%1 and %2 both write the mesh file %3; only %1 is packed.</translation>
    </message>
    <message>
        <source>Template file %1 could not be copied: %2</source>
        <translation>Template file %1 could not be copied: %2</translation>
    </message>
    <message>
        <source>Template folder %1 is missing.</source>
        <translation>Template folder %1 is missing.</translation>
    </message>
    <message>
        <source>Template folder %1 is empty.</source>
        <translation>Template folder %1 is empty.</translation>
    </message>
    <message>
        <source>The mesh file %1 could not be written.</source>
        <translation>The mesh file %1 could not be written.</translation>
    </message>
    <message>
        <source>The animation %1 could not be written; it is left out of the bundle.</source>
        <translation>The animation %1 could not be written; it is left out of the bundle.</translation>
    </message>
    <message>
        <source>%1 replaces the bundle&apos;s own %2, so what the pack put there is not in the bundle: %3.</source>
        <translation>%1 replaces the bundle&apos;s own %2, so what the pack put there is not in the bundle: %3.</translation>
    </message>
    <message>
        <source>The animation %1 is left out of the bundle: %2 cannot have a mesh file of its own, so its parts are drawn without the animation.</source>
        <translation>The animation %1 is left out of the bundle: %2 cannot have a mesh file of its own, so its parts are drawn without the animation.</translation>
    </message>
    <message>
        <source>The animation %1 is left out of the bundle: its mesh %2 is not in it.</source>
        <translation>The animation %1 is left out of the bundle: its mesh %2 is not in it.</translation>
    </message>
    <message>
        <source>The animation %1 does not move %2: no part of %2 has a skin of its skeleton. The mesh is drawn standing still.</source>
        <translation>The animation %1 does not move %2: no part of %2 has a skin of its skeleton. The mesh is drawn standing still.</translation>
    </message>
    <message>
        <source>The animation %1 does not move %2: %2 plays the animation %3 (a mesh plays one animation).</source>
        <translation>The animation %1 does not move %2: %2 plays the animation %3 (a mesh plays one animation).</translation>
    </message>
    <message>
        <source>The animation %1 moves nothing: the bundle has no mesh %2.</source>
        <translation>The animation %1 moves nothing: the bundle has no mesh %2.</translation>
    </message>
    <message>
        <source>The animation %1 does not move these parts of %2, which have no skin of its skeleton: %3. They are drawn standing still.</source>
        <translation>The animation %1 does not move these parts of %2, which have no skin of its skeleton: %3. They are drawn standing still.</translation>
    </message>
    <message>
        <source>%1 is not packed: the template %2 packs animations only.</source>
        <translation>%1 is not packed: the template %2 packs animations only.</translation>
    </message>
    <message>
        <source>Template file %1 could not be copied.</source>
        <translation>Template file %1 could not be copied.</translation>
    </message>
    <message>
        <source>Image %1 is %2 x %3 pixels; images must be smaller than 2048 x 2048.</source>
        <translation>Image %1 is %2 x %3 pixels; images must be smaller than 2048 x 2048.</translation>
    </message>
    <message>
        <source>Texture atlas %1 could not be written.</source>
        <translation>Texture atlas %1 could not be written.</translation>
    </message>
    <message>
        <source>Texture %1 could not be written.</source>
        <translation>Texture %1 could not be written.</translation>
    </message>
    <message>
        <source>The ETC tool did not finish %1 within %2 seconds and was stopped; the PNG is packed instead.</source>
        <translation>The ETC tool did not finish %1 within %2 seconds and was stopped; the PNG is packed instead.</translation>
    </message>
    <message>
        <source>The ETC tool could not convert %1; the PNG is packed instead.</source>
        <translation>The ETC tool could not convert %1; the PNG is packed instead.</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>Load bone error!</source>
        <translation>Load bone error!</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Skeleton %1 could not be read.</source>
        <translation>Skeleton %1 could not be read.</translation>
    </message>
    <message>
        <source>Skeleton %1 could not be read: %2</source>
        <translation>Skeleton %1 could not be read: %2</translation>
    </message>
    <message>
        <source>Texture %1 of %2 (%3) was not found.</source>
        <translation>Texture %1 of %2 (%3) was not found.</translation>
    </message>
    <message>
        <source>Texture %1 of %2 (%3) could not be converted.</source>
        <translation>Texture %1 of %2 (%3) could not be converted.</translation>
    </message>
    <message>
        <source>Template file %1 is missing.</source>
        <translation>Template file %1 is missing.</translation>
    </message>
    <message>
        <source>The hand model %1 is not installed; hand gestures do not trigger this bundle.</source>
        <translation>The hand model %1 is not installed; hand gestures do not trigger this bundle.</translation>
    </message>
    <message>
        <source>7-Zip was not found; install 7zip.</source>
        <translation>7-Zip was not found; install 7zip.</translation>
    </message>
    <message>
        <source>7-Zip did not finish within %1 minutes and was stopped.</source>
        <translation>7-Zip did not finish within %1 minutes and was stopped.</translation>
    </message>
    <message>
        <source>.zip file no found, zipping file failed</source>
        <translation>.zip file no found, zipping file failed</translation>
    </message>
    <message>
        <source>Sarvik file not found, Please add jpg file first!</source>
        <translation>Sarvik file not found, Please add jpg file first!</translation>
    </message>
    <message>
        <source>Waiting for the Sarvik avatar file %1: %2 s left</source>
        <translation>Waiting for the Sarvik avatar file %1: %2 s left</translation>
    </message>
    <message>
        <source>%1 is a link that is dangling or leads outside the project; the bundle does not take it.</source>
        <translation>%1 is a link that is dangling or leads outside the project; the bundle does not take it.</translation>
    </message>
    <message>
        <source>The 2D item %1 has no picture that can be packed (%2); it is left out of the bundle.</source>
        <translation>The 2D item %1 has no picture that can be packed (%2); it is left out of the bundle.</translation>
    </message>
    <message>
        <source>The item %1 has the name of a file the bundle holds itself (%1.json); it is not packed. Rename it.</source>
        <translation>The item %1 has the name of a file the bundle holds itself (%1.json); it is not packed. Rename it.</translation>
    </message>
    <message>
        <source>Texture %1 of mesh %2 could not be converted; the part is packed without it.</source>
        <translation>Texture %1 of mesh %2 could not be converted; the part is packed without it.</translation>
    </message>
    <message>
        <source>The bone weights of mesh %1 are not packed: its node name cannot be a file name (rename the node without &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | in the FBX file).</source>
        <translation>The bone weights of mesh %1 are not packed: its node name cannot be a file name (rename the node without &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | in the FBX file).</translation>
    </message>
    <message>
        <source>Nothing was packed: the project has no item that makes a bundle file, so %1 holds no file.</source>
        <translation>Nothing was packed: the project has no item that makes a bundle file, so %1 holds no file.</translation>
    </message>
    <message>
        <source>7-Zip could not read every file of the bundle; %1 is incomplete:
%2</source>
        <translation>7-Zip could not read every file of the bundle; %1 is incomplete:
%2</translation>
    </message>
    <message>
        <source>the mesh %1</source>
        <translation>the mesh %1</translation>
    </message>
    <message>
        <source>The mesh %1</source>
        <translation>The mesh %1</translation>
    </message>
    <message>
        <source>%1 is not packed: its file %2 would replace a file of %3 in the bundle. Rename it.</source>
        <translation>%1 is not packed: its file %2 would replace a file of %3 in the bundle. Rename it.</translation>
    </message>
    <message>
        <source>the animation %1</source>
        <translation>the animation %1</translation>
    </message>
    <message>
        <source>The animation %1</source>
        <translation>The animation %1</translation>
    </message>
    <message>
        <source>the AR face mask</source>
        <translation>the AR face mask</translation>
    </message>
    <message>
        <source>The face mask of %1 is not packed: its file %2 would replace another file of the bundle. Rename the face photo.</source>
        <translation>The face mask of %1 is not packed: its file %2 would replace another file of the bundle. Rename the face photo.</translation>
    </message>
    <message>
        <source>Packing bundle!</source>
        <translation>Packing bundle!</translation>
    </message>
    <message>
        <source>Waiting For Animation Export</source>
        <translation>Waiting For Animation Export</translation>
    </message>
</context>
<context>
    <name>PreChoiceClass</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Create New  Project</source>
        <translation>Create New  Project</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Open Project</translation>
    </message>
    <message>
        <source>Recent Projects</source>
        <translation>Recent Projects</translation>
    </message>
    <message>
        <source>xxx</source>
        <translation>xxx</translation>
    </message>
    <message>
        <source>Repack Avix</source>
        <translation>Repack Avix</translation>
    </message>
</context>
<context>
    <name>PreChoiceController</name>
    <message>
        <source>the file is no valid JSON</source>
        <translation>the file is no valid JSON</translation>
    </message>
    <message>
        <source>the project type %1 is unknown</source>
        <translation>the project type %1 is unknown</translation>
    </message>
    <message>
        <source>Yes(&amp;Y)</source>
        <translation>Yes(&amp;Y)</translation>
    </message>
    <message>
        <source>The project could not be opened: %1
%2</source>
        <translation>The project could not be opened: %1
%2</translation>
    </message>
    <message>
        <source>The project &apos;%1&apos; is open in the editor and cannot be deleted.</source>
        <translation>The project &apos;%1&apos; is open in the editor and cannot be deleted.</translation>
    </message>
    <message>
        <source>Delete the project &apos;%1&apos;?
Only the project file %2 will be removed; its folder is kept.</source>
        <translation>Delete the project &apos;%1&apos;?
Only the project file %2 will be removed; its folder is kept.</translation>
    </message>
    <message>
        <source>Delete the project &apos;%1&apos;?
Its folder %2 will be removed with everything in it.</source>
        <translation>Delete the project &apos;%1&apos;?
Its folder %2 will be removed with everything in it.</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>warning</translation>
    </message>
    <message>
        <source>Dorrik.exe not found, please update your MxEditor.</source>
        <translation>Dorrik.exe not found, please update your MxEditor.</translation>
    </message>
    <message>
        <source>Project file is not exist!</source>
        <translation>Project file is not exist!</translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation>Open Project</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; is not the project&apos;s own folder in Projects, so it was kept; only the project file was deleted.</source>
        <translation>The folder &apos;%1&apos; is not the project&apos;s own folder in Projects, so it was kept; only the project file was deleted.</translation>
    </message>
    <message>
        <source>The project could not be opened: %1</source>
        <translation>The project could not be opened: %1</translation>
    </message>
    <message>
        <source>too large</source>
        <translation>too large</translation>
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
        <translation>SyncServer</translation>
    </message>
</context>
<context>
    <name>mxtavowidget</name>
    <message>
        <source>Loading bundle %1...</source>
        <translation>Loading bundle %1...</translation>
    </message>
    <message>
        <source>Preview: %1</source>
        <translation>Preview: %1</translation>
    </message>
    <message>
        <source>no preview frame to capture yet</source>
        <translation>no preview frame to capture yet</translation>
    </message>
    <message>
        <source>can not save capture %1</source>
        <translation>can not save capture %1</translation>
    </message>
</context>
<context>
    <name>TavoViewController</name>
    <message>
        <source>No avatar controller: %1 could not be loaded, so the bundle is drawn on its own, without the avatar.</source>
        <translation>No avatar controller: %1 could not be loaded, so the bundle is drawn on its own, without the avatar.</translation>
    </message>
    <message>
        <source>Avatar parts that could not be loaded: %1.</source>
        <translation>Avatar parts that could not be loaded: %1.</translation>
    </message>
    <message>
        <source>%1: the file does not exist</source>
        <translation>%1: the file does not exist</translation>
    </message>
    <message>
        <source>%1: no camera or video gives the preview a picture</source>
        <translation>%1: no camera or video gives the preview a picture</translation>
    </message>
    <message>
        <source>%1: the preview cannot read it as a bundle</source>
        <translation>%1: the preview cannot read it as a bundle</translation>
    </message>
    <message>
        <source>Not loaded: %1</source>
        <translation>Not loaded: %1</translation>
    </message>
    <message>
        <source>warning</source>
        <translation>warning</translation>
    </message>
    <message>
        <source>These files could not be loaded:
%1</source>
        <translation>These files could not be loaded:
%1</translation>
    </message>
    <message>
        <source>Load Bundle</source>
        <translation>Load Bundle</translation>
    </message>
    <message>
        <source>Add Bundle</source>
        <translation>Add Bundle</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Enable</source>
        <translation>Enable</translation>
    </message>
    <message>
        <source>Disable</source>
        <translation>Disable</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>Bind Anim</source>
        <translation>Bind Anim</translation>
    </message>
    <message>
        <source>Unbind Anim</source>
        <translation>Unbind Anim</translation>
    </message>
    <message>
        <source>bundle loaded</source>
        <translation>bundle loaded</translation>
    </message>
    <message>
        <source>bundle removed</source>
        <translation>bundle removed</translation>
    </message>
</context>
<context>
    <name>TreeViewController</name>
    <message>
        <source>Can not load FBX file: %1</source>
        <translation>Can not load FBX file: %1</translation>
    </message>
    <message>
        <source>Can not read mesh file: %1</source>
        <translation>Can not read mesh file: %1</translation>
    </message>
    <message>
        <source>Animation export failed: %1</source>
        <translation>Animation export failed: %1</translation>
    </message>
    <message>
        <source>Export Frames</source>
        <translation>Export Frames</translation>
    </message>
    <message>
        <source>not read: %1</source>
        <translation>not read: %1</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Import cancelled; the project is as it was</source>
        <translation>Import cancelled; the project is as it was</translation>
    </message>
    <message>
        <source>Converting meshes</source>
        <translation>Converting meshes</translation>
    </message>
    <message>
        <source>Please wait: an import is running</source>
        <translation>Please wait: an import is running</translation>
    </message>
    <message>
        <source>Reading OBJ file</source>
        <translation>Reading OBJ file</translation>
    </message>
    <message>
        <source>Reading FBX file</source>
        <translation>Reading FBX file</translation>
    </message>
    <message>
        <source>Reading skin weights</source>
        <translation>Reading skin weights</translation>
    </message>
    <message>
        <source>The animation could not be imported: %1
%2</source>
        <translation>The animation could not be imported: %1
%2</translation>
    </message>
    <message>
        <source>missing file: %1</source>
        <translation>missing file: %1</translation>
    </message>
    <message>
        <source>%1: the origins it records are not followed (%2)</source>
        <translation>%1: the origins it records are not followed (%2)</translation>
    </message>
    <message>
        <source>Files outside the project</source>
        <translation>Files outside the project</translation>
    </message>
    <message>
        <source>This project names files outside its folder. Nothing of them is read unless you agree:
%1

Read these files? If not, their entries stay in the project as they are, unread, and are neither copied into it nor packed.</source>
        <translation>This project names files outside its folder. Nothing of them is read unless you agree:
%1

Read these files? If not, their entries stay in the project as they are, unread, and are neither copied into it nor packed.</translation>
    </message>
    <message>
        <source>Read them</source>
        <translation>Read them</translation>
    </message>
    <message>
        <source>Leave them out</source>
        <translation>Leave them out</translation>
    </message>
    <message>
        <source>not read, outside the project&apos;s folder (its entry is kept): %1</source>
        <translation>not read, outside the project&apos;s folder (its entry is kept): %1</translation>
    </message>
    <message numerus="yes">
        <source>Project saved; %n file(s) outside the project were not read, their entries are kept as they were: %1</source>
        <translation>
            <numerusform>Project saved; %n file outside the project was not read, its entry is kept as it was: %1</numerusform>
            <numerusform>Project saved; %n files outside the project were not read, their entries are kept as they were: %1</numerusform>
        </translation>
    </message>
    <message>
        <source>This image cannot be used as the Sarvik image (use PNG or JPG):
%1</source>
        <translation>This image cannot be used as the Sarvik image (use PNG or JPG):
%1</translation>
    </message>
    <message>
        <source>These textures were not found; the meshes using them are imported without texture:</source>
        <translation>These textures were not found; the meshes using them are imported without texture:</translation>
    </message>
    <message>
        <source>These files were not read; the meshes using them are imported without them:</source>
        <translation>These files were not read; the meshes using them are imported without them:</translation>
    </message>
    <message>
        <source>The project could not be opened: %1
%2</source>
        <translation>The project could not be opened: %1
%2</translation>
    </message>
    <message>
        <source>The name may not contain / \ : * ? &quot; &lt; &gt; | or &quot;..&quot; and may not start with &quot;.&quot;.</source>
        <translation>The name may not contain / \ : * ? &quot; &lt; &gt; | or &quot;..&quot; and may not start with &quot;.&quot;.</translation>
    </message>
    <message>
        <source>The mesh could not be imported: %1
%2</source>
        <translation>The mesh could not be imported: %1
%2</translation>
    </message>
    <message>
        <source>The image cannot be opened:
%1</source>
        <translation>The image cannot be opened:
%1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Missing textures</source>
        <translation>Missing textures</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: sub-mesh %2 is missing (Failed to load model!)</source>
        <translation>3D item &quot;%1&quot;: sub-mesh %2 is missing (Failed to load model!)</translation>
    </message>
    <message>
        <source>Please enter new project name</source>
        <translation>Please enter new project name</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>Warning!</translation>
    </message>
    <message>
        <source>The name may not contain / \ : * ? &quot; &lt; &gt; | or &quot;..&quot;.</source>
        <translation>The name may not contain / \ : * ? &quot; &lt; &gt; | or &quot;..&quot;.</translation>
    </message>
    <message>
        <source>Project &apos;</source>
        <translation>Project &apos;</translation>
    </message>
    <message>
        <source>&apos; already exist! Please try again.</source>
        <translation>&apos; already exist! Please try again.</translation>
    </message>
    <message>
        <source>Please enter new project name for save as</source>
        <translation>Please enter new project name for save as</translation>
    </message>
    <message>
        <source>failed to save!</source>
        <translation>failed to save!</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>An item name becomes a file name of the bundle: &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | and control characters are not allowed.</source>
        <translation>An item name becomes a file name of the bundle: &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | and control characters are not allowed.</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Add Child</source>
        <translation>Add Child</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation>Delete</translation>
    </message>
    <message>
        <source>Add Group</source>
        <translation>Add Group</translation>
    </message>
    <message>
        <source>Move up</source>
        <translation>Move up</translation>
    </message>
    <message>
        <source>Move down</source>
        <translation>Move down</translation>
    </message>
    <message>
        <source>Forbidden</source>
        <translation>Forbidden</translation>
    </message>
    <message>
        <source>Create Hair</source>
        <translation>Create Hair</translation>
    </message>
    <message>
        <source>Create Glasses</source>
        <translation>Create Glasses</translation>
    </message>
    <message>
        <source>Create Clothes</source>
        <translation>Create Clothes</translation>
    </message>
    <message>
        <source>Create Body</source>
        <translation>Create Body</translation>
    </message>
    <message>
        <source>Create Animation</source>
        <translation>Create Animation</translation>
    </message>
    <message>
        <source>Select Texture</source>
        <translation>Select Texture</translation>
    </message>
    <message>
        <source>The project file could not be read:
</source>
        <translation>The project file could not be read:
</translation>
    </message>
    <message>
        <source>The project file is damaged (%1 at offset %2):
%3</source>
        <translation>The project file is damaged (%1 at offset %2):
%3</translation>
    </message>
    <message>
        <source>This is not a valid project file.</source>
        <translation>This is not a valid project file.</translation>
    </message>
    <message>
        <source>The project file does not belong to the project &apos;%1&apos;.</source>
        <translation>The project file does not belong to the project &apos;%1&apos;.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is not a list</source>
        <translation>&quot;%1&quot; is not a list</translation>
    </message>
    <message>
        <source>Some entries of the project could not be restored:
</source>
        <translation>Some entries of the project could not be restored:
</translation>
    </message>
    <message>
        <source>2D entry %1: missing name or texture</source>
        <translation>2D entry %1: missing name or texture</translation>
    </message>
    <message>
        <source>2D item &quot;%1&quot;: no row could be added</source>
        <translation>2D item &quot;%1&quot;: no row could be added</translation>
    </message>
    <message>
        <source>2D item &quot;%1&quot; was renamed to &quot;%2&quot;</source>
        <translation>2D item &quot;%1&quot; was renamed to &quot;%2&quot;</translation>
    </message>
    <message>
        <source>2D group &quot;%1&quot; has no members</source>
        <translation>2D group &quot;%1&quot; has no members</translation>
    </message>
    <message>
        <source>AR entry %1: missing name or texture</source>
        <translation>AR entry %1: missing name or texture</translation>
    </message>
    <message>
        <source>AR item &quot;%1&quot;: no row could be added</source>
        <translation>AR item &quot;%1&quot;: no row could be added</translation>
    </message>
    <message>
        <source>Sarvik entry %1 is not an object</source>
        <translation>Sarvik entry %1 is not an object</translation>
    </message>
    <message>
        <source>3D entry %1: missing name</source>
        <translation>3D entry %1: missing name</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: no row could be added</source>
        <translation>3D item &quot;%1&quot;: no row could be added</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: mesh file not found</source>
        <translation>3D item &quot;%1&quot;: mesh file not found</translation>
    </message>
    <message>
        <source>Failed to load model!</source>
        <translation>Failed to load model!</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: sub-mesh %2 is missing</source>
        <translation>3D item &quot;%1&quot;: sub-mesh %2 is missing</translation>
    </message>
    <message>
        <source>Animation entry %1 is not an object</source>
        <translation>Animation entry %1 is not an object</translation>
    </message>
    <message>
        <source>Animation &quot;%1&quot;: no row could be added</source>
        <translation>Animation &quot;%1&quot;: no row could be added</translation>
    </message>
    <message>
        <source>The texture image is too large: its width and height must be less than 2048 pixels.</source>
        <translation>The texture image is too large: its width and height must be less than 2048 pixels.</translation>
    </message>
    <message>
        <source>Naming Conventions Invalid: a frame picture&apos;s name ends in an underscore and five digits before the extension, as in name_00000.png.</source>
        <translation>Naming Conventions Invalid: a frame picture&apos;s name ends in an underscore and five digits before the extension, as in name_00000.png.</translation>
    </message>
    <message>
        <source>texture not found!</source>
        <translation>texture not found!</translation>
    </message>
    <message>
        <source>Info</source>
        <translation>Info</translation>
    </message>
    <message>
        <source>This image&apos;s width/height are not multiplier of 4!
It won&apos;t be converted to etc texture!</source>
        <translation>This image&apos;s width/height are not multiplier of 4!
It won&apos;t be converted to etc texture!</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a file the bundle holds itself; an item named so would replace it. Choose another name.</source>
        <translation>&quot;%1&quot; is the name of a file the bundle holds itself; an item named so would replace it. Choose another name.</translation>
    </message>
    <message>
        <source>Another item is already named &quot;%1&quot;; item names must differ, so this item is named &quot;%2&quot;.</source>
        <translation>Another item is already named &quot;%1&quot;; item names must differ, so this item is named &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>Project Saved</source>
        <translation>Project Saved</translation>
    </message>
    <message>
        <source>Project Failed</source>
        <translation>Project Failed</translation>
    </message>
    <message numerus="yes">
        <source>Project saved, but %n file(s) could not be copied into the project</source>
        <translation>
            <numerusform>Project saved, but %n file could not be copied into the project</numerusform>
            <numerusform>Project saved, but %n files could not be copied into the project</numerusform>
        </translation>
    </message>
    <message>
        <source>The project was saved, but these files could not be copied into its res folder; the project still uses them where they are:
</source>
        <translation>The project was saved, but these files could not be copied into its res folder; the project still uses them where they are:
</translation>
    </message>
    <message>
        <source>refreshed from their changed originals: %1</source>
        <translation>refreshed from their changed originals: %1</translation>
    </message>
    <message>
        <source>3D item &quot;%1&quot;: sub-mesh &quot;%2&quot; is missing (Failed to load model!)</source>
        <translation>3D item &quot;%1&quot;: sub-mesh &quot;%2&quot; is missing (Failed to load model!)</translation>
    </message>
    <message>
        <source>The Sarvik picture could not be stored in the project:
%1
%2</source>
        <translation>The Sarvik picture could not be stored in the project:
%1
%2</translation>
    </message>
    <message>
        <source>These files of the project could not be carried into the new project:
</source>
        <translation>These files of the project could not be carried into the new project:
</translation>
    </message>
    <message>
        <source>&quot;%1&quot; cannot be moved there: 2D items move within the 2D group and its groups.</source>
        <translation>&quot;%1&quot; cannot be moved there: 2D items move within the 2D group and its groups.</translation>
    </message>
    <message numerus="yes">
        <source>Project saved; %n file(s) the items use are missing</source>
        <translation><numerusform>Project saved; %n file the items use is missing</numerusform><numerusform>Project saved; %n files the items use are missing</numerusform></translation>
    </message>
    <message>
        <source>The project was saved with every item, but these files are missing; their items keep naming them:</source>
        <translation>The project was saved with every item, but these files are missing; their items keep naming them:</translation>
    </message>
    <message>
        <source>Waiting For Export</source>
        <translation>Waiting For Export</translation>
    </message>
    <message>
        <source>An item name becomes a file name of the bundle: &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | and control characters are not allowed. The item keeps the name &quot;%1&quot;.</source>
        <translation>An item name becomes a file name of the bundle: &quot;..&quot;, / \ : * ? &quot; &lt; &gt; | and control characters are not allowed. The item keeps the name &quot;%1&quot;.</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is the name of a file the bundle holds itself; an item named so would replace it. The item keeps the name &quot;%2&quot;.</source>
        <translation>&quot;%1&quot; is the name of a file the bundle holds itself; an item named so would replace it. The item keeps the name &quot;%2&quot;.</translation>
    </message>
    <message>
        <source>Select Mesh</source>
        <translation>Select Mesh</translation>
    </message>
    <message>
        <source>Select FBX</source>
        <translation>Select FBX</translation>
    </message>
    <message>
        <source>The copies of outside files in this project are kept as they are: the editor will not bring them up to date from their originals, because the record of where they came from was not made by your editor for this folder.</source>
        <translation>The copies of outside files in this project are kept as they are: the editor will not bring them up to date from their originals, because the record of where they came from was not made by your editor for this folder.</translation>
    </message>
    <message>
        <source>The mesh could not be imported: %1</source>
        <translation>The mesh could not be imported: %1</translation>
    </message>
    <message>
        <source>The animation could not be imported: %1</source>
        <translation>The animation could not be imported: %1</translation>
    </message>
    <message>
        <source>The Sarvik picture could not be stored in the project:
%1</source>
        <translation>The Sarvik picture could not be stored in the project:
%1</translation>
    </message>
</context>
<context>
    <name>TriggerNextCtl</name>
    <message>
        <source>Trigger Next</source>
        <translation>Trigger Next</translation>
    </message>
</context>
<context>
    <name>TriggerNextDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Item List</source>
        <translation>Item List</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>Will Trigger Next</source>
        <translation>Will Trigger Next</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>SyncserverDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>Item:</source>
        <translation>Item:</translation>
    </message>
    <message>
        <source>IP：</source>
        <translation>IP：</translation>
    </message>
    <message>
        <source>Port：</source>
        <translation>Port：</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Start</translation>
    </message>
</context>
<context>
    <name>ScriptDialogUI</name>
    <message>
        <source>Script not run: it is longer than %1 MB.</source>
        <translation>Script not run: it is longer than %1 MB.</translation>
    </message>
    <message>
        <source>Script stopped: it ran longer than %1 s.</source>
        <translation>Script stopped: it ran longer than %1 s.</translation>
    </message>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>JavaScript</source>
        <translation>JavaScript</translation>
    </message>
    <message>
        <source>Output:</source>
        <translation>Output:</translation>
    </message>
    <message>
        <source>JavaScript Console</source>
        <translation>JavaScript Console</translation>
    </message>
    <message>
        <source>Output cut: the script printed more than %1 MB.</source>
        <translation>Output cut: the script printed more than %1 MB.</translation>
    </message>
    <message>
        <source>Script stopped: it needed more than %1 MB of memory.</source>
        <translation>Script stopped: it needed more than %1 MB of memory.</translation>
    </message>
    <message>
        <source>Run All</source>
        <translation>Run All</translation>
    </message>
    <message>
        <source>Run Selected</source>
        <translation>Run Selected</translation>
    </message>
    <message>
        <source>Clear JS Code</source>
        <translation>Clear JS Code</translation>
    </message>
    <message>
        <source>Clear JS Context</source>
        <translation>Clear JS Context</translation>
    </message>
    <message>
        <source>Clear Output</source>
        <translation>Clear Output</translation>
    </message>
</context>
<context>
    <name>ArFaceTool</name>
    <message>
        <source>The mask tool did not finish within %1 seconds.</source>
        <translation>The mask tool did not finish within %1 seconds.</translation>
    </message>
    <message>
        <source>The image could not be read.</source>
        <translation>The image could not be read.</translation>
    </message>
    <message>
        <source>Making the face mask... %1 s</source>
        <translation>Making the face mask... %1 s</translation>
    </message>
    <message>
        <source>Face mask done.</source>
        <translation>Face mask done.</translation>
    </message>
    <message>
        <source>Failed to change face!</source>
        <translation>Failed to change face!</translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation>Warning!</translation>
    </message>
</context>
<context>
    <name>ProjectFile</name>
    <message>
        <source>the file is empty</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>the file is no valid JSON: %1</source>
        <translation>the file is no valid JSON: %1</translation>
    </message>
    <message>
        <source>the file holds no JSON object</source>
        <translation>the file holds no JSON object</translation>
    </message>
    <message>
        <source>the file has no &quot;projectname&quot;</source>
        <translation>the file has no &quot;projectname&quot;</translation>
    </message>
    <message>
        <source>%1 is not a text</source>
        <translation>%1 is not a text</translation>
    </message>
    <message>
        <source>%1 is not a whole number</source>
        <translation>%1 is not a whole number</translation>
    </message>
    <message>
        <source>%1 is not a list</source>
        <translation>%1 is not a list</translation>
    </message>
    <message>
        <source>the file cannot be read or is empty</source>
        <translation>the file cannot be read or is empty</translation>
    </message>
    <message>
        <source>the file cannot be read: %1</source>
        <translation>the file cannot be read: %1</translation>
    </message>
    <message>
        <source>the file names the project %1, not %2</source>
        <translation>the file names the project %1, not %2</translation>
    </message>
    <message>
        <source>2D entry %1: no name or texture</source>
        <translation>2D entry %1: no name or texture</translation>
    </message>
    <message>
        <source>AR entry %1: no name or texture</source>
        <translation>AR entry %1: no name or texture</translation>
    </message>
    <message>
        <source>3D entry %1: no name</source>
        <translation>3D entry %1: no name</translation>
    </message>
    <message>
        <source>3D item %1: a sub-mesh entry has no name</source>
        <translation>3D item %1: a sub-mesh entry has no name</translation>
    </message>
    <message>
        <source>animation entry %1 is not an object</source>
        <translation>animation entry %1 is not an object</translation>
    </message>
    <message>
        <source>Sarvik entry %1 is not an object</source>
        <translation>Sarvik entry %1 is not an object</translation>
    </message>
</context>
<context>
    <name>Prompt</name>
    <message numerus="yes">
        <source>... and %n more line(s): see Show Details.</source>
        <translation><numerusform>... and %n more line: see Show Details.</numerusform><numerusform>... and %n more lines: see Show Details.</numerusform></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Ok</translation>
    </message>
</context>
<context>
    <name>Reason</name>
    <message>
        <source>No such file or directory</source>
        <translation>No such file or directory</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Permission denied</translation>
    </message>
    <message>
        <source>Operation not permitted</source>
        <translation>Operation not permitted</translation>
    </message>
    <message>
        <source>No space left on device</source>
        <translation>No space left on device</translation>
    </message>
    <message>
        <source>Read-only file system</source>
        <translation>Read-only file system</translation>
    </message>
    <message>
        <source>Too many levels of symbolic links</source>
        <translation>Too many levels of symbolic links</translation>
    </message>
    <message>
        <source>Not a directory</source>
        <translation>Not a directory</translation>
    </message>
    <message>
        <source>Is a directory</source>
        <translation>Is a directory</translation>
    </message>
    <message>
        <source>File exists</source>
        <translation>File exists</translation>
    </message>
    <message>
        <source>Input/output error</source>
        <translation>Input/output error</translation>
    </message>
    <message>
        <source>Directory not empty</source>
        <translation>Directory not empty</translation>
    </message>
    <message>
        <source>Invalid cross-device link</source>
        <translation>Invalid cross-device link</translation>
    </message>
    <message>
        <source>Disk quota exceeded</source>
        <translation>Disk quota exceeded</translation>
    </message>
    <message>
        <source>File name too long</source>
        <translation>File name too long</translation>
    </message>
    <message>
        <source>%1: %2</source>
        <translation>%1: %2</translation>
    </message>
    <message>
        <source>the folder &apos;%1&apos; cannot be opened: %2</source>
        <translation>the folder &apos;%1&apos; cannot be opened: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; leads outside &apos;%2&apos;</source>
        <translation>&apos;%1&apos; leads outside &apos;%2&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: &apos;%2&apos; in &apos;%3&apos; is a link to &apos;%4&apos; that leads outside the folder or is not followed</source>
        <translation>&apos;%1&apos;: &apos;%2&apos; in &apos;%3&apos; is a link to &apos;%4&apos; that leads outside the folder or is not followed</translation>
    </message>
    <message>
        <source>&apos;%1&apos;: %2</source>
        <translation>&apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; lies outside &apos;%2&apos;</source>
        <translation>&apos;%1&apos; lies outside &apos;%2&apos;</translation>
    </message>
    <message>
        <source>cancelled</source>
        <translation>cancelled</translation>
    </message>
    <message>
        <source>cannot read &apos;%1&apos;: %2</source>
        <translation>cannot read &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>cannot write &apos;%1&apos;: %2</source>
        <translation>cannot write &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; names a folder, not a file</source>
        <translation>&apos;%1&apos; names a folder, not a file</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is not a regular file</source>
        <translation>&apos;%1&apos; is not a regular file</translation>
    </message>
    <message>
        <source>cannot replace &apos;%1&apos;: %2</source>
        <translation>cannot replace &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large (more than %2 MB); it is not read</source>
        <translation>&apos;%1&apos; is too large (more than %2 MB); it is not read</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a folder</source>
        <translation>&apos;%1&apos; is a folder</translation>
    </message>
    <message>
        <source>cannot remove &apos;%1&apos;: %2</source>
        <translation>cannot remove &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>cannot remove &apos;%1&apos; (%2): %3</source>
        <translation>cannot remove &apos;%1&apos; (%2): %3</translation>
    </message>
    <message>
        <source>&apos;%1&apos; names the folder itself or its parent; it is not removed</source>
        <translation>&apos;%1&apos; names the folder itself or its parent; it is not removed</translation>
    </message>
    <message>
        <source>cannot make the folder &apos;%1&apos;: %2</source>
        <translation>cannot make the folder &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>cannot make the folder &apos;%1&apos;</source>
        <translation>cannot make the folder &apos;%1&apos;</translation>
    </message>
    <message>
        <source>&apos;%1&apos; in &apos;%2&apos; is a link to &apos;%3&apos;; no folder is made through it</source>
        <translation>&apos;%1&apos; in &apos;%2&apos; is a link to &apos;%3&apos;; no folder is made through it</translation>
    </message>
    <message>
        <source>&apos;%1&apos; in &apos;%2&apos; is a link to &apos;%3&apos;; linked folders are not used</source>
        <translation>&apos;%1&apos; in &apos;%2&apos; is a link to &apos;%3&apos;; linked folders are not used</translation>
    </message>
    <message>
        <source>&apos;%1&apos; in &apos;%2&apos; is not a folder</source>
        <translation>&apos;%1&apos; in &apos;%2&apos; is not a folder</translation>
    </message>
    <message>
        <source>cannot open the folder &apos;%1&apos;: %2</source>
        <translation>cannot open the folder &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>cannot list &apos;%1&apos;: %2</source>
        <translation>cannot list &apos;%1&apos;: %2</translation>
    </message>
    <message>
        <source>&apos;%1&apos; lies outside the project&apos;s folder and was not agreed to; it is not read</source>
        <translation>&apos;%1&apos; lies outside the project&apos;s folder and was not agreed to; it is not read</translation>
    </message>
    <message>
        <source>no file is named</source>
        <translation>no file is named</translation>
    </message>
    <message>
        <source>%1: not read, it lies outside the project&apos;s folder and was not agreed to</source>
        <translation>%1: not read, it lies outside the project&apos;s folder and was not agreed to</translation>
    </message>
    <message>
        <source>%1: a link on its way leads outside the project&apos;s folder; it is not read</source>
        <translation>%1: a link on its way leads outside the project&apos;s folder; it is not read</translation>
    </message>
    <message>
        <source>no project is open</source>
        <translation>no project is open</translation>
    </message>
    <message>
        <source>a link where the project&apos;s folder belongs</source>
        <translation>a link where the project&apos;s folder belongs</translation>
    </message>
    <message>
        <source>not a folder</source>
        <translation>not a folder</translation>
    </message>
    <message>
        <source>the picture could not be encoded</source>
        <translation>the picture could not be encoded</translation>
    </message>
    <message>
        <source>it is a link that is dangling or leads outside the project</source>
        <translation>it is a link that is dangling or leads outside the project</translation>
    </message>
    <message>
        <source>it is a link to a folder; linked folders are not copied</source>
        <translation>it is a link to a folder; linked folders are not copied</translation>
    </message>
    <message>
        <source>it is not a regular file</source>
        <translation>it is not a regular file</translation>
    </message>
    <message>
        <source>out/ holds a folder of that name</source>
        <translation>out/ holds a folder of that name</translation>
    </message>
    <message>
        <source>it is no regular file of the project</source>
        <translation>it is no regular file of the project</translation>
    </message>
    <message>
        <source>it is no valid JSON object</source>
        <translation>it is no valid JSON object</translation>
    </message>
    <message>
        <source>it was written on another computer</source>
        <translation>it was written on another computer</translation>
    </message>
    <message>
        <source>it holds no list of copies</source>
        <translation>it holds no list of copies</translation>
    </message>
    <message>
        <source>a record is no object</source>
        <translation>a record is no object</translation>
    </message>
    <message>
        <source>a record is incomplete</source>
        <translation>a record is incomplete</translation>
    </message>
    <message>
        <source>no state folder of the user is known (neither %1 nor %2 is set)</source>
        <translation>no state folder of the user is known (neither %1 nor %2 is set)</translation>
    </message>
    <message>
        <source>the key file in &apos;%1&apos; cannot be made</source>
        <translation>the key file in &apos;%1&apos; cannot be made</translation>
    </message>
    <message>
        <source>the key file &apos;%1&apos; cannot be read</source>
        <translation>the key file &apos;%1&apos; cannot be read</translation>
    </message>
    <message>
        <source>&apos;%1&apos; lies outside the project&apos;s folder and was not agreed to; it is neither read nor copied</source>
        <translation>&apos;%1&apos; lies outside the project&apos;s folder and was not agreed to; it is neither read nor copied</translation>
    </message>
    <message>
        <source>the folder &apos;%1&apos; cannot be made</source>
        <translation>the folder &apos;%1&apos; cannot be made</translation>
    </message>
    <message>
        <source>the folder &apos;%1&apos; cannot be made: %2</source>
        <translation>the folder &apos;%1&apos; cannot be made: %2</translation>
    </message>
    <message>
        <source>no free name for a copy of &apos;%1&apos;</source>
        <translation>no free name for a copy of &apos;%1&apos;</translation>
    </message>
    <message>
        <source>its origins were not recorded by this user&apos;s editor for this folder</source>
        <translation>its origins were not recorded by this user&apos;s editor for this folder</translation>
    </message>
    <message>
        <source>the file is empty</source>
        <translation>the file is empty</translation>
    </message>
    <message>
        <source>unsupported image format (PNG, JPEG, WebP, BMP and TGA images are read)</source>
        <translation>unsupported image format (PNG, JPEG, WebP, BMP and TGA images are read)</translation>
    </message>
    <message>
        <source>the image header is damaged</source>
        <translation>the image header is damaged</translation>
    </message>
    <message>
        <source>the image has no pixels</source>
        <translation>the image has no pixels</translation>
    </message>
    <message>
        <source>the image is too large (%1 x %2 pixels; a texture may have at most %3 pixels per side and %4 pixels in all, as 4096 x 4096)</source>
        <translation>the image is too large (%1 x %2 pixels; a texture may have at most %3 pixels per side and %4 pixels in all, as 4096 x 4096)</translation>
    </message>
    <message>
        <source>the header is cut off</source>
        <translation>the header is cut off</translation>
    </message>
    <message>
        <source>the colour map is cut off</source>
        <translation>the colour map is cut off</translation>
    </message>
    <message>
        <source>the pixel data is cut off</source>
        <translation>the pixel data is cut off</translation>
    </message>
    <message>
        <source>a colour index lies outside the colour map</source>
        <translation>a colour index lies outside the colour map</translation>
    </message>
    <message>
        <source>the image is empty</source>
        <translation>the image is empty</translation>
    </message>
    <message>
        <source>the image data is cut off</source>
        <translation>the image data is cut off</translation>
    </message>
    <message>
        <source>animated WebP is not supported</source>
        <translation>animated WebP is not supported</translation>
    </message>
    <message>
        <source>the image data is damaged</source>
        <translation>the image data is damaged</translation>
    </message>
    <message>
        <source>the pixel type is not supported</source>
        <translation>the pixel type is not supported</translation>
    </message>
    <message>
        <source>the channel layout is not supported</source>
        <translation>the channel layout is not supported</translation>
    </message>
    <message>
        <source>the file does not exist</source>
        <translation>the file does not exist</translation>
    </message>
    <message>
        <source>the file does not exist or is not an ordinary file</source>
        <translation>the file does not exist or is not an ordinary file</translation>
    </message>
    <message>
        <source>no image</source>
        <translation>no image</translation>
    </message>
    <message>
        <source>the file cannot be read</source>
        <translation>the file cannot be read</translation>
    </message>
    <message>
        <source>the file cannot be read or is empty</source>
        <translation>the file cannot be read or is empty</translation>
    </message>
    <message>
        <source>unsupported format (PNG, JPEG, WebP, BMP and TGA are written)</source>
        <translation>unsupported format (PNG, JPEG, WebP, BMP and TGA are written)</translation>
    </message>
    <message>
        <source>inconsistent image %1x%2x%3 (%4 bytes)</source>
        <translation>inconsistent image %1x%2x%3 (%4 bytes)</translation>
    </message>
    <message>
        <source>the format cannot store %1 bytes per pixel</source>
        <translation>the format cannot store %1 bytes per pixel</translation>
    </message>
    <message>
        <source>writing failed</source>
        <translation>writing failed</translation>
    </message>
    <message>
        <source>the picture codec module %1 is missing or could not be loaded</source>
        <translation>the picture codec module %1 is missing or could not be loaded</translation>
    </message>
    <message>
        <source>the bundle is refused: %1</source>
        <translation>the bundle is refused: %1</translation>
    </message>
    <message>
        <source>unknown format</source>
        <translation>unknown format</translation>
    </message>
    <message>
        <source>the frame is not drawn: %1</source>
        <translation>the frame is not drawn: %1</translation>
    </message>
    <message>
        <source>item %1 is stopped: drawing it took more than %2 ms on one frame (its budget is %3 ms)</source>
        <translation>item %1 is stopped: drawing it took more than %2 ms on one frame (its budget is %3 ms)</translation>
    </message>
    <message>
        <source>item %1 is stopped: drawing it took %2 ms a frame, %3 frames in a row (its budget is %4 ms)</source>
        <translation>item %1 is stopped: drawing it took %2 ms a frame, %3 frames in a row (its budget is %4 ms)</translation>
    </message>
    <message>
        <source>the face mask of %1 is not used (%2); its AR texture follows the landmarks instead</source>
        <translation>the face mask of %1 is not used (%2); its AR texture follows the landmarks instead</translation>
    </message>
    <message>
        <source>the 3D shaders of item %1 do not build: %2</source>
        <translation>the 3D shaders of item %1 do not build: %2</translation>
    </message>
    <message>
        <source>the layer&apos;s own shader does not build: %1</source>
        <translation>the layer&apos;s own shader does not build: %1</translation>
    </message>
    <message>
        <source>the layer&apos;s own shaders do not build in this OpenGL context</source>
        <translation>the layer&apos;s own shaders do not build in this OpenGL context</translation>
    </message>
    <message>
        <source>the layer&apos;s own OpenGL context can not be made current</source>
        <translation>the layer&apos;s own OpenGL context can not be made current</translation>
    </message>
    <message>
        <source>no OpenGL context is current and no X display can be opened for one</source>
        <translation>no OpenGL context is current and no X display can be opened for one</translation>
    </message>
    <message>
        <source>no OpenGL context is current and the display offers no RGBA pixel buffer</source>
        <translation>no OpenGL context is current and the display offers no RGBA pixel buffer</translation>
    </message>
    <message>
        <source>no OpenGL context is current and none can be created</source>
        <translation>no OpenGL context is current and none can be created</translation>
    </message>
    <message>
        <source>no frame buffer of %1 x %2</source>
        <translation>no frame buffer of %1 x %2</translation>
    </message>
    <message>
        <source>script stopped in %1: the item&apos;s scripts are longer than %2 KB</source>
        <translation>script stopped in %1: the item&apos;s scripts are longer than %2 KB</translation>
    </message>
    <message>
        <source>script stopped in %1: it ran longer than %2 ms %3</source>
        <translation>script stopped in %1: it ran longer than %2 ms %3</translation>
    </message>
    <message>
        <source>script stopped in %1: it needed more than %2 MB of memory</source>
        <translation>script stopped in %1: it needed more than %2 MB of memory</translation>
    </message>
    <message>
        <source>while loading</source>
        <translation>while loading</translation>
    </message>
    <message>
        <source>in one frame</source>
        <translation>in one frame</translation>
    </message>
    <message>
        <source>item %1: %2; the item is drawn without its script from now on</source>
        <translation>item %1: %2; the item is drawn without its script from now on</translation>
    </message>
    <message>
        <source>picture without pixels</source>
        <translation>picture without pixels</translation>
    </message>
    <message>
        <source>the pictures of the bundle hold more than %1 pixels</source>
        <translation>the pictures of the bundle hold more than %1 pixels</translation>
    </message>
    <message>
        <source>picture of %1 x %2 pixels is larger than %3 on a side or %4 pixels</source>
        <translation>picture of %1 x %2 pixels is larger than %3 on a side or %4 pixels</translation>
    </message>
    <message>
        <source>damaged PNG: %1</source>
        <translation>damaged PNG: %1</translation>
    </message>
    <message>
        <source>damaged WebP</source>
        <translation>damaged WebP</translation>
    </message>
    <message>
        <source>JPEG of more than %1 scans</source>
        <translation>JPEG of more than %1 scans</translation>
    </message>
    <message>
        <source>damaged JPEG: %1</source>
        <translation>damaged JPEG: %1</translation>
    </message>
    <message>
        <source>JPEG of %1 colour channels</source>
        <translation>JPEG of %1 colour channels</translation>
    </message>
    <message>
        <source>not a KTX file</source>
        <translation>not a KTX file</translation>
    </message>
    <message>
        <source>KTX file of the other byte order</source>
        <translation>KTX file of the other byte order</translation>
    </message>
    <message>
        <source>KTX texture format not supported</source>
        <translation>KTX texture format not supported</translation>
    </message>
    <message>
        <source>truncated KTX file</source>
        <translation>truncated KTX file</translation>
    </message>
    <message>
        <source>empty picture</source>
        <translation>empty picture</translation>
    </message>
    <message>
        <source>not a PNG, WebP, JPEG or KTX picture</source>
        <translation>not a PNG, WebP, JPEG or KTX picture</translation>
    </message>
    <message>
        <source>not a readable zip archive: %1</source>
        <translation>not a readable zip archive: %1</translation>
    </message>
    <message>
        <source>the archive holds %1 files, more than a bundle may (%2)</source>
        <translation>the archive holds %1 files, more than a bundle may (%2)</translation>
    </message>
    <message>
        <source>missing %1</source>
        <translation>missing %1</translation>
    </message>
    <message>
        <source>unreadable entry %1</source>
        <translation>unreadable entry %1</translation>
    </message>
    <message>
        <source>%1 holds %2 bytes, more than a bundle file may (%3)</source>
        <translation>%1 holds %2 bytes, more than a bundle file may (%3)</translation>
    </message>
    <message>
        <source>the files of the bundle hold more than %1 MB</source>
        <translation>the files of the bundle hold more than %1 MB</translation>
    </message>
    <message>
        <source>damaged entry %1</source>
        <translation>damaged entry %1</translation>
    </message>
    <message>
        <source>damaged entry %1 (checksum)</source>
        <translation>damaged entry %1 (checksum)</translation>
    </message>
    <message>
        <source>%1: the bundle would hold more than %2 MB decoded</source>
        <translation>%1: the bundle would hold more than %2 MB decoded</translation>
    </message>
    <message>
        <source>%1: the bundle&apos;s meshes, animations, nodes and texts would take more than %2 times the bundle&apos;s %3 bytes</source>
        <translation>%1: the bundle&apos;s meshes, animations, nodes and texts would take more than %2 times the bundle&apos;s %3 bytes</translation>
    </message>
    <message>
        <source>%1: the bundle&apos;s meshes, animations, nodes and texts would take more than %2 MB</source>
        <translation>%1: the bundle&apos;s meshes, animations, nodes and texts would take more than %2 MB</translation>
    </message>
    <message>
        <source>can not decode %1: %2</source>
        <translation>can not decode %1: %2</translation>
    </message>
    <message>
        <source>can not decode %1</source>
        <translation>can not decode %1</translation>
    </message>
    <message>
        <source>2d_desc.json is not a list</source>
        <translation>2d_desc.json is not a list</translation>
    </message>
    <message>
        <source>2d_desc.json lists %1 nodes, more than a bundle may (%2)</source>
        <translation>2d_desc.json lists %1 nodes, more than a bundle may (%2)</translation>
    </message>
    <message>
        <source>node %1 names a missing atlas</source>
        <translation>node %1 names a missing atlas</translation>
    </message>
    <message>
        <source>drawcall %1 has %2 blend shapes, more than %3</source>
        <translation>drawcall %1 has %2 blend shapes, more than %3</translation>
    </message>
    <message>
        <source>the blend shapes of the bundle move more than %1 values</source>
        <translation>the blend shapes of the bundle move more than %1 values</translation>
    </message>
    <message>
        <source>drawcall %1: blend shapes</source>
        <translation>drawcall %1: blend shapes</translation>
    </message>
    <message>
        <source>%1: drawcall %2</source>
        <translation>%1: drawcall %2</translation>
    </message>
    <message>
        <source>%1: stream %2</source>
        <translation>%1: stream %2</translation>
    </message>
    <message>
        <source>%1.json: bad section table</source>
        <translation>%1.json: bad section table</translation>
    </message>
    <message>
        <source>%1: the meshes of the bundle have more than %2 vertices or %3 triangles</source>
        <translation>%1: the meshes of the bundle have more than %2 vertices or %3 triangles</translation>
    </message>
    <message>
        <source>%1: drawcall %2 lies outside its file</source>
        <translation>%1: drawcall %2 lies outside its file</translation>
    </message>
    <message>
        <source>%1: drawcall %2 indices lie outside its file</source>
        <translation>%1: drawcall %2 indices lie outside its file</translation>
    </message>
    <message>
        <source>%1: drawcall %2 has an index past its vertices</source>
        <translation>%1: drawcall %2 has an index past its vertices</translation>
    </message>
    <message>
        <source>binding.json names more than %1 animations</source>
        <translation>binding.json names more than %1 animations</translation>
    </message>
    <message>
        <source>%1: the animations of the bundle hold more than %2 key values</source>
        <translation>%1: the animations of the bundle hold more than %2 key values</translation>
    </message>
    <message>
        <source>not enough memory to read the bundle</source>
        <translation>not enough memory to read the bundle</translation>
    </message>
    <message>
        <source>unreadable bundle: %1</source>
        <translation>unreadable bundle: %1</translation>
    </message>
    <message>
        <source>not enough memory to read the picture</source>
        <translation>not enough memory to read the picture</translation>
    </message>
    <message>
        <source>no Objects block</source>
        <translation>no Objects block</translation>
    </message>
    <message>
        <source>FBX version %1 is not supported (7.0 or later is)</source>
        <translation>FBX version %1 is not supported (7.0 or later is)</translation>
    </message>
    <message>
        <source>object id out of range in &apos;%1&apos;</source>
        <translation>object id out of range in &apos;%1&apos;</translation>
    </message>
    <message>
        <source>empty file</source>
        <translation>empty file</translation>
    </message>
    <message>
        <source>no records</source>
        <translation>no records</translation>
    </message>
    <message>
        <source>not an FBX file</source>
        <translation>not an FBX file</translation>
    </message>
    <message>
        <source>unbalanced &apos;}&apos; at line %1</source>
        <translation>unbalanced &apos;}&apos; at line %1</translation>
    </message>
    <message>
        <source>unterminated string at line %1</source>
        <translation>unterminated string at line %1</translation>
    </message>
    <message>
        <source>not a readable FBX file: %1</source>
        <translation>not a readable FBX file: %1</translation>
    </message>
    <message>
        <source>%1 at byte %2</source>
        <translation>%1 at byte %2</translation>
    </message>
    <message>
        <source>%1 at line %2</source>
        <translation>%1 at line %2</translation>
    </message>
    <message>
        <source>truncated array header</source>
        <translation>truncated array header</translation>
    </message>
    <message>
        <source>truncated array data</source>
        <translation>truncated array data</translation>
    </message>
    <message>
        <source>array too large</source>
        <translation>array too large</translation>
    </message>
    <message>
        <source>array length mismatch</source>
        <translation>array length mismatch</translation>
    </message>
    <message>
        <source>array length does not match its compressed data</source>
        <translation>array length does not match its compressed data</translation>
    </message>
    <message>
        <source>unknown array encoding</source>
        <translation>unknown array encoding</translation>
    </message>
    <message>
        <source>truncated property</source>
        <translation>truncated property</translation>
    </message>
    <message>
        <source>unknown property type &apos;%1&apos;</source>
        <translation>unknown property type &apos;%1&apos;</translation>
    </message>
    <message>
        <source>nesting too deep</source>
        <translation>nesting too deep</translation>
    </message>
    <message>
        <source>truncated record header</source>
        <translation>truncated record header</translation>
    </message>
    <message>
        <source>bad record end offset</source>
        <translation>bad record end offset</translation>
    </message>
    <message>
        <source>bad property list length</source>
        <translation>bad property list length</translation>
    </message>
    <message>
        <source>bad property count</source>
        <translation>bad property count</translation>
    </message>
    <message>
        <source>property list length mismatch</source>
        <translation>property list length mismatch</translation>
    </message>
    <message>
        <source>record overruns its end</source>
        <translation>record overruns its end</translation>
    </message>
    <message>
        <source>number %1 out of range in &apos;%2&apos;</source>
        <translation>number %1 out of range in &apos;%2&apos;</translation>
    </message>
    <message>
        <source>array without &apos;{&apos;</source>
        <translation>array without &apos;{&apos;</translation>
    </message>
    <message>
        <source>bad array entry &apos;%1&apos; in &apos;%2&apos;</source>
        <translation>bad array entry &apos;%1&apos; in &apos;%2&apos;</translation>
    </message>
    <message>
        <source>unterminated array</source>
        <translation>unterminated array</translation>
    </message>
    <message>
        <source>unexpected &apos;%1&apos;</source>
        <translation>unexpected &apos;%1&apos;</translation>
    </message>
    <message>
        <source>missing &apos;}&apos;</source>
        <translation>missing &apos;}&apos;</translation>
    </message>
    <message>
        <source>the vertex cache names no file</source>
        <translation>the vertex cache names no file</translation>
    </message>
    <message>
        <source>the cache file %1 was not found</source>
        <translation>the cache file %1 was not found</translation>
    </message>
    <message>
        <source>the %1 %2 is not supported (PC2 point caches are)</source>
        <translation>the %1 %2 is not supported (PC2 point caches are)</translation>
    </message>
    <message>
        <source>FBX import failed: %1</source>
        <translation>FBX import failed: %1</translation>
    </message>
    <message>
        <source>the cache file %1 cannot be read: %2</source>
        <translation>the cache file %1 cannot be read: %2</translation>
    </message>
    <message>
        <source>the cache file %1 is too short</source>
        <translation>the cache file %1 is too short</translation>
    </message>
    <message>
        <source>the cache file %1 is not a PC2 point cache</source>
        <translation>the cache file %1 is not a PC2 point cache</translation>
    </message>
    <message>
        <source>broken point cache %1</source>
        <translation>broken point cache %1</translation>
    </message>
    <message>
        <source>the point cache %1 is shorter than its header says</source>
        <translation>the point cache %1 is shorter than its header says</translation>
    </message>
    <message>
        <source>PC2 point cache</source>
        <translation>PC2 point cache</translation>
    </message>
    <message>
        <source>MC cache</source>
        <translation>MC cache</translation>
    </message>
    <message>
        <source>XML cache</source>
        <translation>XML cache</translation>
    </message>
    <message>
        <source>unknown cache</source>
        <translation>unknown cache</translation>
    </message>
    <message>
        <source>cannot open %1</source>
        <translation>cannot open %1</translation>
    </message>
    <message>
        <source>cannot read %1</source>
        <translation>cannot read %1</translation>
    </message>
    <message>
        <source>another import is running</source>
        <translation>another import is running</translation>
    </message>
    <message>
        <source>the file cannot be read as OBJ</source>
        <translation>the file cannot be read as OBJ</translation>
    </message>
    <message>
        <source>the file cannot be read as FBX</source>
        <translation>the file cannot be read as FBX</translation>
    </message>
    <message>
        <source>only .obj and .fbx files hold meshes</source>
        <translation>only .obj and .fbx files hold meshes</translation>
    </message>
    <message>
        <source>it holds no mesh with vertices and texture coordinates</source>
        <translation>it holds no mesh with vertices and texture coordinates</translation>
    </message>
    <message>
        <source>%1 at offset %2</source>
        <translation>%1 at offset %2</translation>
    </message>
    <message>
        <source>nesting deeper than %1 levels</source>
        <translation>nesting deeper than %1 levels</translation>
    </message>
    <message>
        <source>the text is empty</source>
        <translation>the text is empty</translation>
    </message>
    <message>
        <source>more follows the first value</source>
        <translation>more follows the first value</translation>
    </message>
    <message>
        <source>invalid value</source>
        <translation>invalid value</translation>
    </message>
    <message>
        <source>a member of an object has no name</source>
        <translation>a member of an object has no name</translation>
    </message>
    <message>
        <source>a colon is missing after a member&apos;s name</source>
        <translation>a colon is missing after a member&apos;s name</translation>
    </message>
    <message>
        <source>a comma or &apos;}&apos; is missing after a member</source>
        <translation>a comma or &apos;}&apos; is missing after a member</translation>
    </message>
    <message>
        <source>a comma or &apos;]&apos; is missing after an element</source>
        <translation>a comma or &apos;]&apos; is missing after an element</translation>
    </message>
    <message>
        <source>an escape of a string has a wrong hex digit</source>
        <translation>an escape of a string has a wrong hex digit</translation>
    </message>
    <message>
        <source>a surrogate pair in a string is invalid</source>
        <translation>a surrogate pair in a string is invalid</translation>
    </message>
    <message>
        <source>a string holds an invalid escape</source>
        <translation>a string holds an invalid escape</translation>
    </message>
    <message>
        <source>a string has no closing quotation mark</source>
        <translation>a string has no closing quotation mark</translation>
    </message>
    <message>
        <source>a string holds invalid UTF-8</source>
        <translation>a string holds invalid UTF-8</translation>
    </message>
    <message>
        <source>a number is too large</source>
        <translation>a number is too large</translation>
    </message>
    <message>
        <source>a number lacks its fraction</source>
        <translation>a number lacks its fraction</translation>
    </message>
    <message>
        <source>a number lacks its exponent</source>
        <translation>a number lacks its exponent</translation>
    </message>
    <message>
        <source>syntax error</source>
        <translation>syntax error</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is too large (%2 MB, more than %3 MB); it is not read</source>
        <translation>&apos;%1&apos; is too large (%2 MB, more than %3 MB); it is not read</translation>
    </message>
    <message>
        <source>&apos;%1&apos; is a pipe, not a file</source>
        <translation>&apos;%1&apos; is a pipe, not a file</translation>
    </message>
    <message>
        <source>Exporting Animation</source>
        <translation>Exporting Animation</translation>
    </message>
    <message>
        <source>Waiting Previous Exporting Animation</source>
        <translation>Waiting Previous Exporting Animation</translation>
    </message>
    <message>
        <source>the animation cannot be sampled</source>
        <translation>the animation cannot be sampled</translation>
    </message>
    <message>
        <source>the file holds no JSON object</source>
        <translation>the file holds no JSON object</translation>
    </message>
    <message>
        <source>the member &apos;%1&apos; is not a string</source>
        <translation>the member &apos;%1&apos; is not a string</translation>
    </message>
    <message>
        <source>the member &apos;%1&apos; is not an object</source>
        <translation>the member &apos;%1&apos; is not an object</translation>
    </message>
    <message>
        <source>the file holds no &apos;actions&apos; list</source>
        <translation>the file holds no &apos;actions&apos; list</translation>
    </message>
    <message>
        <source>no face action could be read</source>
        <translation>no face action could be read</translation>
    </message>
</context>
</TS>
