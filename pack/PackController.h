#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include "pack/PackSteps.h"
#include "platform/os/KeptPool.h"

class ImageBuffer;
class Item;
class Item_2d;
// Types of the 3D, skin, blend-shape and Avix steps (their block at the end of PackController).
class FBXLoader;
class Item_3d;
class Item_anim;
class PositionBlocks;
struct BoneInfo;
struct NamedArray;
struct Vec3f;

/// The pack mode handed to PackController::pack (the entries of the main window's pack combo).
enum PackType : int
{
    PackType_Auto = 0,   ///< build stage, then zip stage
    PackType_Step1 = 1,  ///< build stage only
    PackType_Step2 = 2,  ///< zip stage only (zips what out/ holds now)
};

/// Project name of the running pack; written only by PackController::pack. The steps read the
/// name from their PackContext; the forwarding methods take it from here.
extern std::string g_packProjectName;

/// One frame of a 2D node: four corners (x, y, z) and their texture coordinates.
struct TexFrame
{
    std::vector<float> v;   ///< 12 values
    std::vector<float> vt;  ///< 8 values
    int bigtexidx = 0;

    std::string toJson() const;
};

/// One entry of 2d_desc.json.
struct Node2d
{
    std::string name;
    std::string type;
    std::string path;
    int base_vertex = 0;
    int fps = 0;
    int frameCnt1Loop = 0;
    int rotationType = 0;
    std::string triggerstart, startaction, triggerend, endaction, looptype;
    int loopcnt = 0;
    int nodetype = 0;
    int root = 0;
    int needkeepfaceaction = 0;
    std::vector<int> childNodes;
    std::vector<std::string> triggerNextNodes;
    bool enable_depth_test = false;
    bool hightavo = false;
    bool betriggered = false;
    bool isactiveonce = false;
    std::vector<TexFrame> texture_frames;

    std::string toJson() const;
    std::string framesToJson() const;
};

/// Turns the open project (MainDataHolder) into its bundle: texture atlases, descriptors,
/// scripts, and the zip and bundle files. Never instantiated; every operation is static. The
/// window runs a pack on a worker thread while it goes on painting: the status bar calls, the
/// warnings and the few changes to items reach the GUI thread through it; nothing else changes
/// the project meanwhile.
class PackController
{
    Q_DECLARE_TR_FUNCTIONS(PackController)

public:
    PackController() = delete;

    // --- pipeline --------------------------------------------------------------------------
    /// Runs one pack (PackType); true when every stopping step succeeded. With result, the
    /// caller receives the reason of a failure to show it; without, the reason joins the
    /// problems shown when the pack ends.
    static bool pack(int packType, bool clean, std::string projectName, PackResult *result = nullptr);
    /// The point where a test can hold a pack (platform/os/StepGate.h) before it reads anything
    /// of the project.
    static constexpr const char *kStartGate = "pack: starting";
    /// Removes the old zip and bundle outputs and every file below out/ (folders stay).
    static void clearOutDir();
    /// Copies fcopy/ (with sub-folders) over out/, replacing files; always true.
    static bool forceCopy();
    /// Copies one file (a copy onto itself is skipped); false when the copy fails.
    static bool xcopyFile(std::string source, std::string destination);

    // --- texture atlases --------------------------------------------------------------------
    /// The key of a frame sequence: folder of path joined with the name cut before its last '_'.
    static std::string frameSeriesPath(const std::string &path);
    /// The frame file name "<prefix>_NNNNN" for index (no extension).
    static std::string frameFileName(const std::string &prefix, int index);
    /// Stable sort (wider first, then taller), the size check, and the shelf placement of
    /// pass.rects; fills pass.sizes and copies the placed rectangles into pass.frameMap.
    /// False when a frame is too large (nothing placed then).
    static bool placeFrames(AtlasPass &pass, AtlasKind kind);
    /// Composes atlas index of pass (placed frames) into a zeroed BGRA image.
    static ImageBuffer composeAtlas(const AtlasPass &pass, int index);
    /// The whole atlas pass: placement, composition, atlas files and the atlas list file
    /// (<project>/out/2d_bigtex_desc.json or 3d_bigtex_desc.json).
    static bool runAtlasPass(AtlasPass &pass, AtlasKind kind, const std::string &outFolder);
    /// Writes a packed texture into folder: WebP, or in ETC mode a PNG converted to KTX by the
    /// etcpack tool. Returns the file name the descriptors name (base name + extension).
    static std::string writePackedTexture(const ImageBuffer &image, const std::string &folder,
                                          const std::string &baseName, bool multipleOf4Rule);
    /// The same with the texture format, ETC quality and root folder of context.
    static std::string writePackedTexture(const PackContext &context, const ImageBuffer &image,
                                          const std::string &folder, const std::string &baseName,
                                          bool multipleOf4Rule);

    // --- 2D and AR ------------------------------------------------------------------------
    /// Packs the 2D and AR items: atlases, 2d_desc.json, AR textures, armesh.json and scripts.
    static bool packBigTex();
    /// Total frames of the chain that starts at node index (groups: the longest member path).
    static int findLongestFramePath(const std::vector<Node2d> &nodes, int index);
    /// The 2d_desc.json text of 2D nodes and AR nodes.
    static std::string compose2dDesc(const std::vector<Node2d> &nodes2d,
                                     const std::vector<Node2d> &nodesAr);

    // --- scripts and hand model -------------------------------------------------------------
    /// Writes out/2d_script.js (stamp, face-action cases, segmentation switches), the hands
    /// script, the eye shader and the background-segmentation files. False when 2d_script.js
    /// cannot be written.
    static bool copy2dScripts(const std::vector<Item_2d *> &sorted2d, bool bgSeg);
    /// Writes out/script.js from the 3D template (time stamp, AR-mesh render hook).
    static bool copyTopScript();
    /// Copies the gesture model and writes out/config.json; always true.
    static bool copyHand();

    // --- 3D globals and materials ---------------------------------------------------------
    /// Writes globals.json, the albedo atlases and materials.json.
    static bool generate3dJson();

    // --- zip and bundles --------------------------------------------------------------------
    /// Zips out/ into zip/<name>.zip and writes the iOS bundle and its Android copy.
    static bool packBundle();
    /// Copies the Sarvik template into out/ and waits for the project's Sarvik avatar file.
    static bool CopySarvikTemplate();
    /// What the Sarvik step does between two looks for the avatar file (look counts from 0): by
    /// default it sleeps intervalMs. Tests hold the step here, as at a gate; an empty function
    /// puts the sleep back.
    using SarvikPause = std::function<void(int look, int intervalMs)>;
    static void setSarvikPause(SarvikPause pause);

    // --- 3D packers (filled in with the FBX conversion) -------------------------------------
    /// Packs the 3D items (meshes, skins, animations, blend shapes) into out/.
    static bool pack3d();
    /// Packs an Avix avatar component.
    static bool packAvatar();
    /// Packs an Avix camera component.
    static bool packCamera();

    // --- helpers shared by the packers --------------------------------------------------------
    /// The archiver: <root>/data/tools/7z when present, else 7zz or 7z on PATH; empty if none.
    static std::string findArchiver();
    /// The ETC tool: <root>/bins/etcpack; empty when missing.
    static std::string findEtcTool();
    /// The base names (no extension) of the descriptor and data files a bundle holds by fixed
    /// name ("materials", "globals", "avatar", ...). An item whose files are named after it may
    /// not take one of them: its files would replace the bundle's own.
    static const std::vector<std::string> &reservedNames();
    /// True when name is one of reservedNames().
    static bool isReservedName(const std::string &name);
    /// Writes text to path (created or truncated); false when it cannot be written completely.
    static bool writeTextFile(const std::string &path, const std::string &text);

    /// Shows a modal warning (title, text) through the installed handler, else the editor's
    /// prompt when a widget application runs, else on the console.
    using WarningHandler = std::function<void(const QString &title, const QString &text)>;
    static void setWarningHandler(WarningHandler handler);
    static void showWarning(const QString &title, const QString &text);

    /// Problems of the running pack the user must see (translated texts: a file that could not
    /// be copied or loaded, an item left out, a tool that failed or hung). pack() starts with an
    /// empty list and shows the collected problems in one warning when it ends.
    static void addProblem(const QString &text);
    static const QStringList &problems();
    /// Clears the problems and the users of the bundle's files.
    static void clearProblems();
    /// Notes, as a packer writes it, that item uses the bundle file file (an atlas page, a mesh
    /// file), so that a reason naming the file can name its items too. Kept until clearProblems.
    static void noteFileUser(const std::string &file, const std::string &item);
    /// " (f is used by a, b)" for each noted file f that is a value of the reason (carried form);
    /// empty when it names none.
    static QString usersNamedIn(const std::string &reason);
    /// The items noted as users of the bundle file file ("a, b, 3 more"); empty when none.
    static QString fileUsers(const std::string &file);
    /// Repaints the status bars now, so that the progress shows while the pack blocks the GUI.
    static void showProgressNow();

    /// The path of the mask tool (<root>/bins/Vantel); it is not shipped with the editor.
    static std::string maskToolPath();

public:
    // --- avatar bone weights and the animation bundle -----------------------------------------
    // (PackController_bones.cpp, PackController_anim.cpp; they use no state of the packer)
    /// Replaces the project bone list (MainDataHolder::m_boneNames) with the member names, in
    /// file order, of <data>/tools/avix_template/<body folder>/boneMap.json.
    static void loadAvixBoneMap();
    /// What one run of exportBone did: the bone weight files it wrote, and whether it showed its
    /// own warning ("Load bone error!").
    struct BoneExport
    {
        int written = 0;
        bool warned = false;
    };
    /// Writes Projects/<project>/bone/<mesh node>.bin (weights by the project bone list) for the
    /// first animation-bound FBX sub-mesh row of each bound animation. False when a weight query
    /// fails (after a warning) or a file cannot be written; the reason joins problems(). True also
    /// when there was nothing to write; done, when given, tells what was done.
    static bool exportBone(BoneExport *done = nullptr);
    /// The bytes of one bone weight file: int32 vertex count, then the four arrays as float32.
    static std::string boneWeightFileBytes(const std::vector<float> &skel0, const std::vector<float> &skel1,
                                           const std::vector<float> &weight0, const std::vector<float> &weight1);
    /// Waits for the animation exports, fills Projects/<project>/anim with the animation template
    /// and every animation item's files, zips it into zip/anim.zip and copies the zip to
    /// build/iOS/anim.bundle. False when the bundle could not be made, the reason in problems();
    /// an animation of more key values than the preview reads, or a zip its reader refuses,
    /// leaves no zip or bundle.
    static bool packAnim();
    /// The zip step of packAnim: animFolder zipped into zipPath, read by the preview's reader and
    /// copied to bundlePath.
    static bool zipAnimationBundle(const std::string &animFolder, const std::string &zipPath,
                                   const std::string &bundlePath);
    /// The expression.json text of rows of 56 blend-shape weights.
    static std::string expressionJson(const std::vector<std::vector<double>> &rows);

public:
    // --- steps of the 3D and Avix packers -----------------------------------------------------
    // (PackController_3d.cpp, _skin.cpp, _blend.cpp, _avix.cpp, _camera.cpp)
    /// Blocks while animation exports run, showing "Waiting For Animation Export" every 500 ms.
    static void waitForAnimationExport();
    /// Copies every regular file below folder (sorted by path) to outFolder/<file name>,
    /// overwriting: sub-folders are flattened, a later file wins. Returns the files listed.
    static int copyTemplateFolder(const std::string &folder, const std::string &outFolder);
    /// The fixed files of data/tools/3d_template copied into every 3D bundle, in copy order.
    static const std::vector<std::string> &templateFiles3d();
    /// <data>/tools/avix_template/<body folder>/<component folder>/ of a body type and an Avix
    /// component (BundleType); an unknown body or the camera's packAvatar case adds no level.
    static std::string avixTemplateFolder(int bodyType, int bundleType);
    /// copyTemplateFolder for an Avix component's template folder, which every component must
    /// have: a missing or empty folder is reported to the user.
    static int copyComponentTemplate(const std::string &folder, const std::string &outFolder);
    /// The position array of one conversion: the base positions, then one block per blend-shape
    /// slot below blendShapeCount (offsets from the base, or the shape positions when absolute;
    /// zero for a missing shape), then, withSegments, each in-between shape as the offset from
    /// the previous shape of its chain. Holds a block for every entry of the row's blend-shape
    /// vector at least. Empty without a mesh. A block that is one shape (less its reference) is
    /// read from the row's meshes in place: the row must outlive the result and stay as it is.
    static PositionBlocks blendShapePositions(const Item_3d &row, int blendShapeCount, bool absolute,
                                              bool withSegments);
    /// Sets the row's transform, translate, rotate and scale vectors from its mesh node's global
    /// matrix; the scale is the node's times the parent row's node scale.
    static void setTransformVectors(Item_3d &row);
    /// The "weight" stream: the green byte / 255 of the row's weight map at each texture
    /// coordinate (zeros when the map cannot be read).
    static NamedArray weightStream(const Item_3d &row);
    /// Appends the non-empty "SKEL0", "SKEL1", "WEIGHT0", "WEIGHT1" streams of the row's mesh
    /// node in loader (nothing when the scene has no such node).
    static void appendLoaderSkinStreams(const Item_3d &row, FBXLoader &loader,
                                        std::vector<NamedArray> &streams);
    /// Appends the non-empty skin streams the animation item holds for the row's name.
    static void appendAnimationSkinStreams(const Item_3d &row, const Item_anim &anim,
                                           std::vector<NamedArray> &streams);
    /// boneMap.json text of the non-null records; the full form adds "children" and
    /// "invBindMat".
    static std::string composeBoneMap(const std::vector<std::shared_ptr<BoneInfo>> &bones,
                                      bool fullForm);
    /// The <name>.json description of an animation item in a 3D bundle.
    static std::string composeAnimNode(const Item_anim &anim);
    /// Writes <name>.bin, <name>_dq.bin, <name>_local.bin, boneMap.json, <name>.json and, with
    /// the animation template, animConf.json into outFolder. False when a file cannot be
    /// written or the name cannot be a file name.
    static bool writeAnimationFiles(const Item_anim &anim, const std::string &outFolder,
                                    bool animationTemplate);
    /// Writes anim.bin, anim_dq.bin, boneMap.json (short form) and anim.json into outFolder.
    static bool writeAvixAnimationFiles(const Item_anim &anim, const std::string &outFolder);
    /// Cuts weights into rows of 46 (values after the last full row are dropped); complete is
    /// false when the count is not a positive multiple of 46.
    static std::vector<std::vector<double>> expressionRows(const std::vector<double> &weights,
                                                           bool &complete);
    /// The expression.json text of an Avix animation (values in "%g" form).
    static std::string composeExpressions(const std::vector<std::vector<double>> &rows);
    /// Writes outFolder/expression.json from the head node's blend-shape weights of the item's
    /// cached FBX scene; false when nothing was written.
    static bool writeExpressions(const Item_anim &anim, const std::string &outFolder);
    /// The anim.json text of a camera track.
    static std::string composeCameraJson(std::size_t frames, float fov, float fps);
};
