#pragma once

#include <string>

class BaseMeshViewer;
class Item;
class QLineEdit;
class QString;
class QWidget;
class SceneContorller;

/// The main window's widgets a face change updates: the AR texture row and the three edit views.
struct ArFaceWidgets
{
    QWidget* p_g_texture_ar = nullptr;
    BaseMeshViewer* p_freeView = nullptr;
    BaseMeshViewer* p_frontView = nullptr;
    BaseMeshViewer* p_leftView = nullptr;
};

/// The AR face and preview operations behind the tree controller's slots: a face image for the
/// selected AR mesh through the external mask tool, the texture of the high-resolution reference
/// head, the preview's capture sizes and an animation item's head node name.
class ArFaceTool
{
public:
    /// What a face change did.
    struct FaceResult
    {
        bool toolFound = false;  ///< the mask tool exists
        int exitCode = 0;        ///< the tool's exit code or a ProcessRunner code (0 when not run)
        bool faceMade = false;   ///< the tool succeeded and <project>/face/<name>.png was made
        std::string facePng;     ///< <project>/face/<name>.png
        std::string extPng;      ///< <project>/face/<name>_ext.png
        bool reused = false;     ///< the mask files of an earlier run of the same photo were used
    };

    /// Runs the mask tool (<root>/bins/Vantel; when it is missing nothing is run) on a copy of
    /// the image in <project>/tmpFace/photo/ with the argument list -img_path <copy> -res_dir
    /// <data>/ -save_dir <project>/tmpFace/ -gen_flag 3 -pack_debug 0, on a worker thread with a
    /// timeout while the window keeps painting and the status bar counts the seconds. Copies
    /// res_tex/<name>.png and <name>_ext.png into <project>/face/ and removes tmpFace; nothing is
    /// created or removed beside the user's image. Warns "Failed to change face!" (with the
    /// tool's reason or the timeout on a second line) when no face texture was made; otherwise
    /// gives the first selected mesh the face texture (scene may be null) and loads the _ext
    /// texture on the high-resolution head. Then disables the AR texture row (widgets may
    /// be null). An empty path does nothing. A run that made the face notes the photo (its size
    /// and SHA-1) in <project>/face/<name>.photo; with reuseUnchanged, mask files noted for the
    /// same photo bytes are used as they are and the tool is not run.
    static FaceResult changeFace(const std::string& imagePath, SceneContorller* scene,
                                 const ArFaceWidgets* widgets, bool reuseUnchanged = false);
    /// Loads sspath (the default AR texture is replaced by its high-resolution counterpart) onto
    /// the high-resolution reference head and re-uploads the free, front and left views'
    /// materials (widgets may be null).
    static void changeHighResTexture(const std::string& sspath, const ArFaceWidgets* widgets);
    /// The capture size of a resolution action ("1X" 640x480 ... "8X" 5120x3840); false for
    /// any other text.
    static bool resolutionForText(const QString& text, int& width, int& height);
    /// Sets an animation item's head node name: pnewname when not empty (shown in edit), else the
    /// edit's text. True when the name changed; false for a null or non-animation item.
    static bool applyHeadName(Item* item, const std::string& pnewname, QLineEdit* edit);

    /// The mask tool's path: <root>/bins/Vantel.
    static std::string toolPath();
    /// The pause after the tool ends (1000 ms; tests shorten it). The window keeps painting.
    static void setSettleDelayMs(int ms);
    /// How long the tool may run before it is killed and reported (120 s; tests shorten it).
    static void setToolTimeoutMs(int ms);
    static int toolTimeoutMs();
};
