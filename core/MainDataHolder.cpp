/*
 * Holds the editor's single shared state. setRootPaths derives every data path from the program
 * folder. init then reads the reference head, quad and Avix meshes from those paths and builds the
 * head's vertex index. createItem copies those reference meshes into new items kept in
 * m_lst_items, and the holder owns those items until deleteItem, resetState or the destructor
 * deletes them. resetState clears the project settings and items but leaves the paths and the
 * meshes loaded by init untouched. The static helpers turn stored paths into the project folder or
 * into the backslash relative form written into project files.
 */
#include "core/MainDataHolder.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

#include "core/DrawHooks.h"
#include "core/GLNode.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "core/Log.h"

namespace fs = std::filesystem;

const std::string g_bgSegTemplateDir = "/bg_seg_template/";
const std::string g_bundleExt = ".bundle";
const std::string g_releaseCheckUrl = "https://api.github.com/repos/mxeditor/MxEditor/releases/latest";
const std::string g_dorrikExe = "./bins/Dorrik.exe";
const std::string g_buildIosDir = "/build/iOS/";
namespace {
const char *const kDefaultAvixCreatorUrl = "http://127.0.0.1:8089";
}
// Mutable, unlike the other globals: loadConfig replaces it with the configuration's
// g_avixCreatorUrl string, and resetState puts the default back.
std::string g_avixCreatorUrl = kDefaultAvixCreatorUrl;
// loadAvixRefMeshes picks entries by index, so reordering this array changes which OBJ lands in
// which m_avixRefMeshes slot.
const std::array<std::string, 8> g_avixRefObjPaths = {
    "/ref/avix_ref/femaleart/avix_headFemaleArt.obj",
    "/ref/avix_ref/femaleart/avix_bodyFemaleArt.obj",
    "/ref/avix_ref/female/avix_headFemale.obj",
    "/ref/avix_ref/female/avix_bodyFemale.obj",
    "/ref/avix_ref/maleart/avix_headMaleArt.obj",
    "/ref/avix_ref/maleart/avix_bodyMaleArt.obj",
    "/ref/avix_ref/male/avix_headMale.obj",
    "/ref/avix_ref/male/avix_bodyMale.obj",
};
const std::string g_projectsDir = "Projects/";
const std::array<std::string, 11> g_ozelBundlePaths = {
    "Ozel/controller.bundle",
    "Ozel/female_animation.bundle",
    "Ozel/female_body_basic.bundle",
    "Ozel/female_head_basic.bundle",
    "Ozel/female_body.bundle",
    "Ozel/female_head.bundle",
    "Ozel/male_animation.bundle",
    "Ozel/male_body_basic.bundle",
    "Ozel/male_head_basic.bundle",
    "Ozel/male_body.bundle",
    "Ozel/male_head.bundle",
};
const std::string g_tavoBundlePath = "data/tavo/tvcore.bundle";
const std::string g_versionId = "mxeditor_4_1_2_beta";

namespace {

// Override flags put on each reference head and each Avix mesh; the phone quad gets
// kPhoneDrawFlags instead.
constexpr int kRefMeshDrawFlags = 0xe4;
constexpr int kPhoneDrawFlags = 0x64;

/// The file name of path without folder and extension ("a/b/default_00000.png" -> "default_00000").
std::string baseName(const std::string &path)
{
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    return name;
}

/// The folder of path including its trailing separator.
std::string dirOf(const std::string &path)
{
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    return dir;
}

// Only the flipU flag varies between callers; a failure is traced with the path before false is
// returned, so init can stop at once.
bool loadRefObj(ObjMesh &mesh, const std::string &path, bool flipU)
{
    if (mesh.loadObj(path.c_str(), true, false, flipU))
        return true;
    mxTrace("can not load obj path:%s", path.c_str());
    return false;
}

// Turns a loaded mesh into a named, non-pickable reference with the draw-flag override on; m_shell
// is left for the caller to set.
void markReference(ObjMesh &mesh, const char *name, int overrideFlags)
{
    mesh.setName(name);
    mesh.m_overrideOn = true;
    mesh.m_overrideFlags = overrideFlags;
    mesh.m_pickable = 0;
}

} // namespace

// Every call returns a copy of the same shared_ptr, so the holder lives until static destruction
// at exit even when callers drop their copies.
std::shared_ptr<MainDataHolder> MainDataHolder::getInstance()
{
    // A function-local static is initialised once, thread-safely.
    static const std::shared_ptr<MainDataHolder> instance = [] {
        mxTrace("creat MainDataHolder");
        return std::make_shared<MainDataHolder>();
    }();
    return instance;
}

MainDataHolder::MainDataHolder() = default;

// Items are raw pointers owned here, so each is deleted before the vector is cleared.
MainDataHolder::~MainDataHolder()
{
    mxTrace("MainDataHolder::~MainDataHolder\n");
    for (Item *item : m_lst_items)
        delete item;
    m_lst_items.clear();
}

// Afterwards projectFolder falls back to Projects/default below m_rootPath, because m_projectName
// is "default" again and m_projectPath is empty. Assigning fresh rapidjson Documents releases the
// memory of the old ones. m_templatePath is rebuilt from m_templatesPath, so setRootPaths must
// have run for it to be a full path.
void MainDataHolder::resetState()
{
    for (Item *item : m_lst_items)
        delete item;
    m_lst_items.clear();
    m_projectName = "default";
    m_templatePath = m_templatesPath + "/default";
    m_projectPath.clear();
    m_configDoc = rapidjson::Document();
    m_actionsDoc = rapidjson::Document();
    m_faceActions = rapidjson::Document();
    m_globalParams.clear();
    m_modelParams.clear();
    m_projectType = 0;
    m_bundleType = BundleType_none;
    m_bodyType = BodyType_Male;
    m_template = "default";
    m_templateName = "default";
    m_orientation = 0;
    m_language = 0;
    m_useCache = false;
    m_paramFile.clear();
    m_showCoord = false;
    m_boneNames.clear();
    m_textureFormat = 0;
    m_etcHighQuality = 0;
    m_configLoaded = false;
    m_configError.clear();
    g_avixCreatorUrl = kDefaultAvixCreatorUrl;
}

// Example: with m_projectPath empty, m_projectName "demo" and m_rootPath "/opt/mx", the joined
// path is made absolute and normalised to "/opt/mx/Projects/demo".
std::string MainDataHolder::projectFolder() const
{
    std::string folder = m_projectPath;
    if (folder.empty()) {
        if (m_projectName.empty())
            return std::string();
        folder = joinPath(m_rootPath, g_projectsDir + m_projectName);
    }
    // When fs::absolute fails, the path is normalised as given instead of failing;
    // lexically_normal keeps a trailing separator, which the loop below removes.
    std::error_code ec;
    const fs::path path(toSlashPath(folder));
    const fs::path absolute = fs::absolute(path, ec);
    folder = (ec ? path : absolute).lexically_normal().generic_string();
    // The size check keeps a bare root intact: "/opt/mx/p/" becomes "/opt/mx/p", but "/" stays
    // "/".
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// Plain concatenation with no checks: root "/opt/mx" gives m_dataPath "/opt/mx/data" and
// m_templatePath "/opt/mx/data/tools/templates/default".
void MainDataHolder::setRootPaths(const std::string &root)
{
    m_rootPath = root;
    m_dataPath = m_rootPath + "/data";
    m_projectsPath = m_rootPath + "/Projects";
    m_templatesPath = m_dataPath + "/tools/templates";
    m_templatePath = m_templatesPath + "/default";
    m_refHeadObjPath = m_dataPath + "/ref/ar_demo3.obj";
    m_refHeadExObjPath = m_dataPath + "/ref/ar_demo3_ex.obj";
    m_defaultArTexPath = m_dataPath + "/ref/default_ar.png";
    m_arExTexPath = m_dataPath + "/ref/ar_demo3_ex.png";
    m_defaultFrameTexPath = m_dataPath + "/ref/default_00000.png";
    m_3dScriptPath = m_dataPath + "/tools/3d_template/3d_script.js";
    m_avixScriptPath = m_dataPath + "/tools/avix_template/script.js";
    m_avixClothesScriptPath = m_dataPath + "/tools/avix_template/clothes_script.js";
}

// setRootPaths must run first, because every load below reads a path it sets. A head or quad
// failure returns false at once and leaves the meshes read so far loaded.
bool MainDataHolder::init(const std::string &root)
{
    m_ref_head.clear();
    m_highres_head.clear();
    setRootPaths(root);

    if (!loadRefObj(m_ref_head, m_refHeadObjPath, false))
        return false;
    // The low-res head reads the same OBJ as m_ref_head, only with flipU set; createItem copies it
    // for AR items.
    if (!loadRefObj(m_lowres_head, m_refHeadObjPath, true))
        return false;
    if (!loadRefObj(m_highres_head, m_refHeadExObjPath, true))
        return false;

    const std::string quadPath = m_dataPath + "/ref/reference_quad.obj";
    if (!m_2d_template.loadObj(quadPath.c_str(), true, false, false)) {
        mxTrace("can not load obj path:%s", quadPath.c_str());
        return false;
    }

    markReference(m_ref_head, "reference_head", kRefMeshDrawFlags);
    m_ref_head.m_shell = true;
    // Both builds target m_headIndex, so the second replaces the first and the index ends up over
    // m_lowres_head's vertices. findNearestHeadVertex then reads positions from m_ref_head, which
    // was loaded from the same file.
    buildHeadVertexIndex(m_ref_head, m_headIndex);
    markReference(m_lowres_head, "lowres_head", kRefMeshDrawFlags);
    buildHeadVertexIndex(m_lowres_head, m_headIndex);
    markReference(m_highres_head, "highres_head", kRefMeshDrawFlags);
    m_highres_head.m_shell = true;
    m_2d_template.setName("2d_template");

    // The phone is a copy of the quad taken after the quad was loaded and named; the copy is then
    // renamed and given its own texture, whose load result is not checked.
    m_ref_phone = m_2d_template;
    m_ref_phone.setName("phone");
    m_ref_phone.m_overrideOn = true;
    m_ref_phone.m_overrideFlags = kPhoneDrawFlags;
    m_ref_phone.loadTexture((m_dataPath + "/ref/phone2.png").c_str());
    m_ref_phone.m_pickable = 0;
    mxTrace("m_ref_phone:%s\n%s\n",
            m_ref_phone.m_materials.empty() ? "" : m_ref_phone.m_materials[0].texture.c_str(),
            m_ref_phone.m_mtlLib.c_str());

    // A missing phone image is only traced; the flip is applied only to an image that did load.
    if (!m_phoneImage.imread(m_dataPath + "/ref/phonetavo.png"))
        mxTrace("tavo phone can't load\n");
    if (m_phoneImage.isValid())
        m_phoneImage.flipVertical();

    // The result is not checked, so init still returns true when an Avix mesh fails to load.
    loadAvixRefMeshes();
    m_textureFormat = 0;
    m_etcHighQuality = 0;
    return true;
}

// Each point carries its vertex number, so a nearest-point query maps straight back into
// mesh.m_vertices.
void MainDataHolder::buildHeadVertexIndex(const ObjMesh &mesh, PointKdTree &index)
{
    std::vector<IndexedPoint> points;
    points.reserve(mesh.m_vertices.size());
    for (std::size_t i = 0; i < mesh.m_vertices.size(); ++i) {
        const Vec3f &v = mesh.m_vertices[i];
        points.push_back(IndexedPoint{static_cast<int>(i), v.x, v.y, v.z});
    }
    index.build(std::move(points), 10);
}

bool MainDataHolder::loadAvixRefMeshes()
{
    // (slot of the body, index of its path in g_avixRefObjPaths), the head follows in both.
    struct Pair { int slot; int bodyPath; int headPath; };
    // Worked example: {6, 1, 0} loads avix_bodyFemaleArt.obj into slot 6 and
    // avix_headFemaleArt.obj into slot 7, matching the slot order documented on m_avixRefMeshes.
    static const Pair pairs[] = {
        {0, 7, 6},  // male
        {2, 3, 2},  // female
        {6, 1, 0},  // femaleart
        {4, 5, 4},  // maleart
    };
    for (const Pair &p : pairs) {
        ObjMesh &body = m_avixRefMeshes[static_cast<std::size_t>(p.slot)];
        ObjMesh &head = m_avixRefMeshes[static_cast<std::size_t>(p.slot + 1)];
        // Stops at the first failure: pairs already handled stay loaded and marked, and the rest
        // stay as they were.
        if (!loadRefObj(body, m_dataPath + g_avixRefObjPaths[static_cast<std::size_t>(p.bodyPath)], false))
            return false;
        if (!loadRefObj(head, m_dataPath + g_avixRefObjPaths[static_cast<std::size_t>(p.headPath)], false))
            return false;
        for (ObjMesh *m : {&body, &head}) {
            m->m_overrideOn = true;
            m->m_overrideFlags = kRefMeshDrawFlags;
            m->m_pickable = 0;
        }
    }
    return true;
}

void MainDataHolder::uploadFirstTexture(ObjMesh &mesh)
{
    // Textures are made per view, with that view's context current; without one (tests, or
    // before the views exist) the views upload them when they first draw.
    if (!drawHooks().hasCurrentContext() || mesh.m_materials.empty())
        return;
    mesh.uploadMaterialTexture(mesh.m_materials[0]);
}

// Each kind gets its own copy of a reference mesh, so edits to an item's mesh do not reach the
// reference. The AR item's high-res head is the exception.
Item *MainDataHolder::createItem(int type)
{
    mxTrace("MainDataHolder::createItem\n");
    // Every mesh kind starts from a reference mesh; after a failed init there is none.
    auto copyOf = [](const ObjMesh &source) -> ObjMesh * {
        // An empty reference means init failed or never ran; no item is made and nothing is
        // allocated.
        if (source.m_vertices.empty()) {
            mxTrace("can not creat quad");
            return nullptr;
        }
        return new ObjMesh(source);
    };

    Item *item = nullptr;
    switch (type) {
    case ItemType_2d: {
        ObjMesh *quad = copyOf(m_2d_template);
        if (!quad)
            return nullptr;
        uploadFirstTexture(*quad);
        auto *it = new Item_2d();
        it->setQuad(quad);
        // Every new 2D item starts with aspect 1.0 rather than a ratio read from its texture.
        it->m_aspect = 1.0f;
        mxTrace("material[0] ratio:%f\n", it->m_aspect);
        it->m_keepRatio = true;
        it->m_fps = 20.0f;
        it->m_texPath = m_defaultFrameTexPath;
        it->m_texName = baseName(m_defaultFrameTexPath);
        item = it;
        break;
    }
    case ItemType_ar: {
        ObjMesh *head = copyOf(m_lowres_head);
        if (!head)
            return nullptr;
        uploadFirstTexture(*head);
        head->loadTexture(m_defaultArTexPath.c_str());
        auto *it = new Item_ar();
        it->setOwnMesh(head);
        it->m_texName = baseName(m_defaultArTexPath);
        it->m_texPath = m_defaultArTexPath;
        head->m_pickable = 0;
        // The AR face lies on the head: a model inside the head lies inside it too.
        head->m_shell = true;
        // m_highres_head is the holder's own mesh, not a copy. Every AR item points at it, so
        // loading its texture and clearing its pickable flag here affects all of them.
        uploadFirstTexture(m_highres_head);
        m_highres_head.loadTexture(m_arExTexPath.c_str());
        it->m_highresMesh = &m_highres_head;
        m_highres_head.m_pickable = 0;
        item = it;
        break;
    }
    case ItemType_3d: {
        ObjMesh *mesh = copyOf(m_2d_template);
        if (!mesh)
            return nullptr;
        uploadFirstTexture(*mesh);
        auto *it = new Item_3d();
        it->setMesh(mesh);
        it->m_texPath = m_defaultFrameTexPath;
        it->setTexName(baseName(m_defaultFrameTexPath));
        // Example: a frame texture at /opt/mx/data/ref/default_00000.png gives a weight map named
        // DefaultWeight.png in /opt/mx/data/ref.
        it->m_weightMapPath = joinPath(dirOf(m_defaultFrameTexPath), "DefaultWeight.png");
        it->m_weightMapName = "DefaultWeight";
        item = it;
        break;
    }
    // Animation items need no mesh, so this kind is made even on a holder whose init failed.
    case ItemType_anim: {
        auto *it = new Item_anim();
        it->m_fbxName.clear();
        it->m_animName.clear();
        item = it;
        break;
    }
    case ItemType_sarvik: {
        ObjMesh *quad = copyOf(m_2d_template);
        if (!quad)
            return nullptr;
        uploadFirstTexture(*quad);
        auto *it = new Item_sarvik();
        it->setMesh(quad);
        it->m_texPath = m_defaultFrameTexPath;
        it->m_texName = baseName(m_defaultFrameTexPath);
        item = it;
        break;
    }
    // Unknown types return before anything is allocated or appended.
    default:
        return nullptr;
    }

    // Only items that were built reach this point, so the list never holds a half-made item.
    item->m_type = type;
    m_lst_items.push_back(item);
    mxTrace("m_lst_items.size:%d\n", static_cast<int>(m_lst_items.size()));
    return item;
}

// Only the first matching entry is removed. A pointer not in the list is neither erased nor
// deleted, so the caller keeps ownership of it.
bool MainDataHolder::deleteItem(Item *item)
{
    auto it = std::find(m_lst_items.begin(), m_lst_items.end(), item);
    if (it == m_lst_items.end() || !item)
        return false;
    m_lst_items.erase(it);
    delete item;
    mxTrace("m_lst_items.size:%d\n", static_cast<int>(m_lst_items.size()));
    return true;
}

// Worked example: list [A,B,C,D] and order [D,X,B,D] give wanted [D,B], since X is not listed and
// the second D is a duplicate. The slots that held B and D receive D and B in turn, so the list
// becomes [A,D,C,B].
void MainDataHolder::orderItemsAs(const std::vector<Item *> &order)
{
    std::unordered_set<const Item *> listed;
    for (const Item *item : m_lst_items)
        listed.insert(item);
    std::vector<Item *> wanted;
    std::unordered_set<const Item *> taken;
    for (Item *item : order)
        if (listed.count(item) && taken.insert(item).second)
            wanted.push_back(item);
    auto next = wanted.begin();
    // The count of slots found in taken equals wanted's size only while each item appears once in
    // m_lst_items; that rule keeps next from running past wanted's end.
    for (Item *&slot : m_lst_items)
        if (taken.count(slot))
            slot = *next++;
}

// Only 2D items are searched; both the type check and the dynamic_cast must pass.
int MainDataHolder::findNearestHeadVertex(Item *item, Vec3f &out) const
{
    if (!item || item->getType() != ItemType_2d)
        return -1;
    const auto *item2d = dynamic_cast<const Item_2d *>(item);
    if (!item2d)
        return -1;
    // When the quad or its node is missing, the query keeps IndexedPoint's default coordinates.
    IndexedPoint q;
    if (const ObjMesh *quad = item2d->getQuad()) {
        if (const GLNode *node = quad->getNode()) {
            const Vec3f t = node->getTranslation();
            // The x coordinate is negated: a translation of (0.2, 0.5, 1.0) is searched as (-0.2,
            // 0.5, 1.0).
            q.x = -t.x;
            q.y = t.y;
            q.z = t.z;
        }
    }
    float distance = 0.0f;
    const IndexedPoint nearest = m_headIndex.findNearest(q, distance);
    // The index was built over m_lowres_head, but positions come from m_ref_head, so the index is
    // checked against m_ref_head's size; a negative index is rejected too.
    if (nearest.index < 0 || static_cast<std::size_t>(nearest.index) >= m_ref_head.m_vertices.size())
        return -1;
    out = m_ref_head.m_vertices[static_cast<std::size_t>(nearest.index)];
    return nearest.index;
}

// Only backslashes are collapsed: a run of four between two letters becomes one, while repeated
// forward slashes are kept.
std::string MainDataHolder::removeMultiBackslash(const std::string &text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '\\' && !out.empty() && out.back() == '\\')
            continue;
        out += c;
    }
    return out;
}

namespace {

/// "X:" drive prefix of a path written on Windows, upper-cased; empty when there is none.
std::string drivePrefix(const std::string &p)
{
    // Example: "c:/x" gives "C:" and "/x" gives an empty string; upper-casing makes the drive
    // comparison in pathRelativePathTo case-insensitive.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0])))
        return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])))) + ":";
    return std::string();
}

} // namespace

// Example: from "C:/proj/" with to "C:/proj/img/a.png" gives rel "img/a.png", returned as
// ".\img\a.png"; to "C:/other/x.png" gives "..\other\x.png".
std::string MainDataHolder::pathRelativePathTo(const std::string &from, const std::string &to)
{
    if (to.empty())
        return std::string();

    std::string fromSlash = toSlashPath(from);
    const std::string toSlash = toSlashPath(to);
    // Trailing separators are dropped so that "C:/proj/" and "C:/proj" name the same base.
    while (fromSlash.size() > 1 && fromSlash.back() == '/')
        fromSlash.pop_back();

    const fs::path base = fs::path(fromSlash).lexically_normal();
    const fs::path target = fs::path(toSlash).lexically_normal();
    fs::path rel;
    // A relative path exists only between paths on the same root (same drive, both absolute
    // or both relative).
    if (base.is_absolute() == target.is_absolute() && drivePrefix(fromSlash) == drivePrefix(toSlash)
        && !fromSlash.empty())
        rel = target.lexically_relative(base);

    // An empty rel (different roots, an empty from, or no relative form) and "." (to is the base
    // folder itself) both fall back to the whole of to in backslash form.
    if (rel.empty() || rel == ".") {
        mxTrace("Warning! MainDataHolder::pathRelativePathTo failed! %s \n", toBackslashPath(to).c_str());
        return toBackslashPath(to);
    }
    std::string result = rel.generic_string();
    // Paths below the base get a "./" prefix; paths that climb out already start with "..".
    if (result.compare(0, 2, "..") != 0)
        result = "./" + result;
    return removeMultiBackslash(toBackslashPath(result));
}
