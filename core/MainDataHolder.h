#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <rapidjson/document.h>

#include "core/ImageBuffer.h"
#include "core/MathTypes.h"
#include "core/ObjMesh.h"
#include "core/PointKdTree.h"
#include "core/TemplateParam.h"

class Item;

/// Project types (`MainDataHolder::m_projectType`).
enum ProjectType : std::int32_t
{
    ProjectType_2D = 1,
    ProjectType_3D = 2,
    ProjectType_2D3D = 3,
    ProjectType_Avix = 4,
    ProjectType_Filter = 8,
    ProjectType_Sarvik = 16,
};

/// Components of an Avix project (`MainDataHolder::m_bundleType`).
enum BundleType : std::int32_t
{
    BundleType_none = -1,
    BundleType_hair = 0,
    BundleType_glass = 1,
    BundleType_clothes = 2,
    BundleType_body = 3,
    BundleType_hat = 4,
    BundleType_anim = 5,
    BundleType_decoration = 6,
    BundleType_facebeauty = 7,
    BundleType_camera = 8,
    /// Written by the project tree when it adds an item to a project that is not an Avix project.
    BundleType_notAvix = 999,
};

/// Avix bodies (`MainDataHolder::m_bodyType`).
enum BodyType : std::int32_t
{
    BodyType_Male = 1,
    BodyType_Female = 2,
    BodyType_MaleArt = 4,
    BodyType_FemaleArt = 8,
};

// Application-wide constants, fixed before start-up.
extern const std::string g_bgSegTemplateDir;   ///< "/bg_seg_template/"
extern const std::string g_bundleExt;          ///< ".bundle"
extern const std::string g_releaseCheckUrl;    ///< release-information endpoint (HTTPS)
extern const std::string g_dorrikExe;          ///< the filter-project tool
extern const std::string g_buildIosDir;        ///< "/build/iOS/"
/// Address of the Avix creator server; replaced by the configuration's "g_avixCreatorUrl".
extern std::string g_avixCreatorUrl;
/// The eight Avix reference OBJs, relative to the data folder (femaleart head first).
extern const std::array<std::string, 8> g_avixRefObjPaths;
extern const std::string g_projectsDir;        ///< "Projects/"
extern const std::array<std::string, 11> g_ozelBundlePaths;
extern const std::string g_tavoBundlePath;     ///< "data/tavo/tvcore.bundle"
extern const std::string g_versionId;          ///< "mxeditor_4_1_2_beta"

/// One face action: the name items store and the script condition that detects it.
struct FaceAction
{
    std::string name;
    std::string condition;
};

/// The process-wide store of the editor's state: base paths, the reference meshes and images,
/// the open project's items (owned), the project settings, the configuration and face actions,
/// and the template parameters. Other subsystems read and write the fields directly.
class MainDataHolder
{
public:
    /// The process-wide holder, created on first use (thread-safe).
    static std::shared_ptr<MainDataHolder> getInstance();

    /// A separate holder (tests); the editor uses getInstance().
    MainDataHolder();
    /// Destroys the items still in m_lst_items.
    ~MainDataHolder();
    MainDataHolder(const MainDataHolder &) = delete;
    MainDataHolder &operator=(const MainDataHolder &) = delete;

    /// Sets the paths from root and loads the reference meshes and images. False (with
    /// "can not load obj path:") when a head or the quad template cannot be read.
    bool init(const std::string &root);
    /// Sets the paths that hang off root (data, Projects, templates, the current template, the
    /// reference files) and loads nothing: what the project chooser needs before init runs.
    void setRootPaths(const std::string &root);

    /// Returns the holder to the state init() leaves: destroys the items and sets the project
    /// settings, the configuration, the face actions, the template and its parameters (and the
    /// configured creator address) back to their initial values. The paths and the reference
    /// meshes and images stay as they are.
    void resetState();

    /// Makes an item of the given type (1..5) with its default mesh and texture and appends it
    /// to m_lst_items. Null for another type or when its mesh cannot be made. GL textures are
    /// uploaded only when a GL context is current.
    Item *createItem(int type);
    /// Removes the item from m_lst_items and destroys it; false when it is not in the list.
    bool deleteItem(Item *item);
    /// Puts the items of order, in that order, into the places of m_lst_items they take; the
    /// other items keep their places. Items of order not in the list are ignored.
    void orderItemsAs(const std::vector<Item *> &order);
    /// For a 2D item: the reference-head vertex nearest to the quad position with x negated
    /// (index and position). -1 (out untouched) for other kinds or an empty index.
    int findNearestHeadVertex(Item *item, Vec3f &out) const;
    /// Rebuilds index over mesh's vertices (leaf size 10).
    static void buildHeadVertexIndex(const ObjMesh &mesh, PointKdTree &index);
    /// Loads the eight Avix reference meshes; false at the first one that fails.
    bool loadAvixRefMeshes();

    /// The path of the file `to` relative to the folder `from`, in the backslash form stored in
    /// project files (".\c\d.png", "..\x.png"). Empty for an empty `to`; the arguments are not
    /// changed. When no relative path exists, a warning and `to` in backslash form.
    static std::string pathRelativePathTo(const std::string &from, const std::string &to);
    /// The text with every run of backslashes collapsed to one.
    static std::string removeMultiBackslash(const std::string &text);

    /// Reads data/config/mxconfig.json into m_configDoc and the project settings.
    bool loadConfig();
    /// Writes the project settings into the members of "ProjectConfig" that the file already
    /// holds; every other member is written back unchanged. Never adds a member.
    bool saveConfig();
    /// Loads the face actions of the interface language into m_faceActions (object form).
    bool loadFaceActions();
    /// Why the last loadConfig, saveConfig or loadFaceActions failed: the file and the cause
    /// in one English line; empty after a success.
    const std::string &configError() const { return m_configError; }
    /// The loaded face actions as records (empty before a successful load).
    std::vector<FaceAction> faceActionList() const;
    /// The open project's folder: where it was opened or created (m_projectPath), else
    /// Projects/<m_projectName> below the program folder. Absolute, '/' separators, no trailing
    /// one; empty when no project is named. Saves, packs and every output of the project go here.
    std::string projectFolder() const;
    /// Refills m_globalParams and m_modelParams from the current template's parameter file.
    bool parseTemplate();
    /// The parameter file parseTemplate reads for the current settings (".cache" not applied).
    std::string chooseParamFile() const;

    std::string m_rootPath;
    std::string m_dataPath;
    std::string m_projectsPath;
    std::string m_templatesPath;
    std::string m_3dScriptPath;
    std::string m_avixScriptPath;
    std::string m_avixClothesScriptPath;
    std::string m_refHeadObjPath;
    std::string m_refHeadExObjPath;
    std::string m_defaultArTexPath;
    std::string m_arExTexPath;
    std::string m_defaultFrameTexPath;
    std::string m_projectName = "default";
    std::string m_templatePath;
    std::string m_projectPath;
    rapidjson::Document m_configDoc;
    rapidjson::Document m_actionsDoc;
    /// The "actions" array, each entry an object with string "name" and "condition"; null
    /// until a list is loaded. A document of its own, so it outlives re-reads of m_actionsDoc.
    rapidjson::Document m_faceActions;
    ObjMesh m_ref_head;
    ObjMesh m_lowres_head;
    ObjMesh m_highres_head;
    PointKdTree m_headIndex;
    ObjMesh m_ref_phone;
    ObjMesh m_2d_template;
    /// Male body, male head, female body, female head, maleart body, maleart head,
    /// femaleart body, femaleart head.
    std::array<ObjMesh, 8> m_avixRefMeshes;
    /// The open project's items in creation order; owned.
    std::vector<Item *> m_lst_items;
    /// An entry of the open project that names a file outside its folder the user left out at
    /// open: it is kept in the project file but is no item of the tree. names holds the entry's
    /// name first, then those of its sub-mesh rows.
    struct LeftOutEntry
    {
        std::vector<std::string> names;
        std::string file;
    };
    std::vector<LeftOutEntry> m_leftOutEntries;
    std::vector<TemplateParam> m_globalParams;
    std::vector<TemplateParam> m_modelParams;
    std::int32_t m_projectType = 0;
    std::int32_t m_bundleType = BundleType_none;
    std::int32_t m_bodyType = BodyType_Male;
    std::string m_template = "default";
    std::string m_templateName = "default";
    std::int32_t m_orientation = 0;
    ImageBuffer m_phoneImage;
    /// 1 Chinese, 2 English, 0 not chosen yet (the English list is read then).
    std::int32_t m_language = 0;
    bool m_useCache = false;
    std::string m_paramFile;
    bool m_showCoord = false;
    std::vector<std::string> m_boneNames;
    std::int32_t m_textureFormat = 0;
    std::int32_t m_etcHighQuality = 0;
    /// Set by a successful loadConfig.
    bool m_configLoaded = false;

private:
    std::string m_configError;
    /// Uploads the first material texture of mesh when a GL context is current.
    static void uploadFirstTexture(ObjMesh &mesh);
};
