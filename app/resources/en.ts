<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>CreateProjectDialog</name>
    <message>
        <source>Project name is empty, Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project name &apos;%1&apos; can not be used as a folder name (no / \ : * ? &quot; &lt; &gt; |, no &quot;..&quot;, no control characters). Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Warning!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project &apos;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&apos; already exist! Please try again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
</context>
<context>
    <name>CreateProjectUI</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Template:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Body Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Component:&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Project</source>
        <translation type="unfinished">New Project</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished">Cancel</translation>
    </message>
    <message>
        <source>UseCache</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MxEditor</name>
    <message>
        <source>UpdateCameraList</source>
        <translation>UpdateCameraList</translation>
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
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>7-Zip was not found; install 7zip.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The bundle could not be unpacked.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The previous zip file could not be removed.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>.zip file no found, zipping file failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About MxEditor</source>
        <translation type="unfinished">About MxEditor</translation>
    </message>
    <message>
        <source>Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Filter project can not open this from here! Please restart MxEditor, and open this project from project pannel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This will cause the packing time greatly increased!
Continue?</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>New Version : </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Version : V</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Path:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>MxEditor Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Skip this version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This version is the latest version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release Website:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Access Website</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Please turn on camera and load bundle before testing your javascript.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Portrait</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Landscape</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle Landmark</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Toggle Preview</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation type="unfinished"></translation>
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
    <name>PreChoiceClass</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Create New  Project</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation type="unfinished">Open Project</translation>
    </message>
    <message>
        <source>Recent Projects</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>xxx</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Repack Avix</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreChoiceController</name>
    <message>
        <source>warning</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Dorrik.exe not found, please update your MxEditor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Project file is not exist!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Project</source>
        <translation type="unfinished">Open Project</translation>
    </message>
    <message>
        <source>Delete</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &apos;%1&apos; is not the project&apos;s own folder in Projects, so it was kept; only the project file was deleted.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QWidget</name>
    <message>
        <source>null</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>
