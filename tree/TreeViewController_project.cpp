// The project file's adapters: the tree and its items to a project record and back. The record's
// bytes are the business of tree/ProjectFile.
#include "tree/TreeViewController.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <regex>

#include <QTreeWidget>
#include <QWidget>

#include "core/Helpers.h"
#include "core/Item.h"
#include "platform/io/JsonParse.h"
#include "core/Log.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/ObjMesh.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/ResourceManager.h"
#include "core/SafeWrite.h"
#include "core/gui/StatusBarController.h"
#include "tree/ProjectRefusal.h"
#include "tree/ProjectCopies.h"
#include "views/BaseMeshViewer.h"
#include "views/SceneContorller.h"

namespace fs = std::filesystem;

namespace {

QString local(const std::string& s)
{
    // Names and paths are held as local 8-bit strings; tree row texts are compared with them after
    // this conversion.
    return QString::fromLocal8Bit(s.c_str());
}

/// A path as stored in the file: relative to the program folder, in backslash form.
std::string relPath(const std::string& path)
{
    // An empty path is written as empty without asking MainDataHolder.
    if (path.empty())
        return std::string();
    return MainDataHolder::pathRelativePathTo(MainDataHolder::getInstance()->m_rootPath, path);
}

/// Where a path the file names lies in the project folder it was saved from: the part after the
/// last folder named like the project ("Projects\\<name>\\res\\x.png" gives "res/x.png"); empty when
/// no folder of that name is on the path.
fs::path partInProject(const fs::path& path, const std::string& name)
{
    // With no project name, no component can match, so every path gives an empty part.
    if (name.empty())
        return fs::path();
    fs::path part;
    bool found = false;
    // Each component equal to the name restarts the part, so the last such folder wins. With name
    // Foo, "A/Foo/x/Foo/res/b.png" gives "res/b.png".
    for (const fs::path& c : path) {
        if (c == name) {
            part.clear();
            found = true;
        } else if (found) {
            part /= c;
        }
    }
    // Normalising can leave a leading ".." ("Foo/../b.png" gives "../b.png"); resolvePath rejects
    // such a part.
    return found ? part.lexically_normal() : fs::path();
}

/// A path read from the file: '\\' mapped to '/', a relative path taken below the program folder.
/// A project's own files are taken from the folder the project was opened from: a copy of a
/// project opened outside Projects/ (or moved since it was saved) names the files of its original
/// folder, and those are not this copy's.
std::string resolvePath(const std::string& stored)
{
    // An empty stored path stays empty, so no field turns into the program folder.
    if (stored.empty())
        return stored;
    auto holder = MainDataHolder::getInstance();
    const std::string slash = toSlashPath(stored);
    const fs::path p(slash);
    // Example: with project Foo, a stored relative "Projects/Foo/res/a.png" becomes
    // <root>/Projects/Foo/res/a.png. Its part in the project is res/a.png, so the candidate is
    // <project folder>/res/a.png.
    const fs::path written = p.is_absolute() ? p.lexically_normal()
                                             : (fs::path(holder->m_rootPath) / p).lexically_normal();
    const std::string folder = holder->projectFolder();
    const fs::path part = partInProject(written, holder->m_projectName);
    // The part must lie below the project-named folder. An empty, absolute or ".."-led part means
    // the path does not point into a project folder, and it is kept as written.
    if (!folder.empty() && !part.empty() && !part.is_absolute() && *part.begin() != "..") {
        const fs::path own = fs::path(folder) / part;
        // A file elsewhere that merely has a folder of the project's name on its way stays.
        fs::path projects = (fs::path(holder->m_rootPath) / g_projectsDir).lexically_normal();
        // A projects directory written with a trailing separator normalises to a path with an
        // empty file name. Its parent is the folder itself, so the relative test below works.
        if (projects.filename().empty())
            projects = projects.parent_path();
        // lexically_relative gives an empty path when no relative form exists (another root), and
        // a ".."-led one when written lies outside Projects/. Both mean the file is elsewhere.
        const bool inProjects = !written.lexically_relative(projects).empty() &&
                                *written.lexically_relative(projects).begin() != "..";
        std::error_code ec;
        // A file the sender's folder held and this one lacks is named in this folder: that is
        // where the user puts it back, and it is the project's own there.
        const bool writtenThere = fs::exists(written, ec);
        // The own copy wins when it differs from written and either written is missing, or written
        // lies in Projects/ and the own file exists. A file outside Projects/ that exists is never
        // redirected.
        if (own != written && (inProjects || !writtenThere) && (fs::exists(own, ec) || !writtenThere))
            return own.string();
    }
    // An absolute stored path comes back in its slash form as written, not normalised. A relative
    // one comes back as the normalised path below the program folder.
    return p.is_absolute() ? slash : written.string();
}

/// Whether path names the program's default AR texture or its high-resolution form (a relative
/// path is taken below the program folder).
bool isArDefaultTexture(const std::string& path)
{
    auto holder = MainDataHolder::getInstance();
    // An empty path never matches, and a default left empty in MainDataHolder is skipped, so two
    // empty paths never count as the same file.
    if (path.empty())
        return false;
    // Both sides are normalised the same way, so a relative "res/../tex.png" and the absolute path
    // of <root>/tex.png compare equal.
    auto normal = [&holder](const std::string& p) {
        const fs::path f(toSlashPath(p));
        return (f.is_absolute() ? f : fs::path(holder->m_rootPath) / f).lexically_normal();
    };
    const fs::path file = normal(path);
    return (!holder->m_defaultArTexPath.empty() && file == normal(holder->m_defaultArTexPath)) ||
           (!holder->m_arExTexPath.empty() && file == normal(holder->m_arExTexPath));
}

/// Whether two files hold the same bytes (both readable through the project's door).
bool sameFileBytes(const std::string& a, const std::string& b)
{
    std::string x, y;
    // Both files are read whole into memory. If either read fails the result is false, so an
    // unreadable file never matches.
    return mx::readProjectFile(a, &x) && mx::readProjectFile(b, &y) && x == y;
}

/// The file name of a path with its extension.
std::string fileNameOf(const std::string& path)
{
    if (path.empty())
        return std::string();
    // Backslashes become slashes first, so a stored backslash path also yields its last component.
    return fs::path(toSlashPath(path)).filename().string();
}

/// Item rows of a group row: its children without the "+" row.
int itemRowCount(QTreeWidgetItem* g)
{
    if (!g)
        return 0;
    const int n = g->childCount();
    // The "+" row is left out only when it is the last child; a group without it reports all its
    // children.
    if (n > 0 && g->child(n - 1)->text(0) == QLatin1String("+"))
        return n - 1;
    return n;
}

void toRecord(const Item* item, mxproj::Triggers& t)
{
    // Copies every trigger field and the next-node list as the item holds them. applyTriggers is
    // the reverse, applied key by key.
    t.fps = item->getFPS();
    t.triggerStart = item->getTriggerStart();
    t.startAction = item->getStartAction();
    t.beTriggered = item->getBeTriggered();
    t.isActiveOnce = item->getIsActiveOnce();
    t.needKeepFaceAction = item->getNeedKeepFaceAction();
    t.triggerEnd = item->getTriggerEnd();
    t.endAction = item->getEndAction();
    t.loopType = item->getLoopType();
    t.loopCnt = item->getLoopCnt();
    t.next = item->m_triggerNextNodes;
}

void toRecord(Item_3d* it, mxproj::Transform& t)
{
    const Vec3f p = it->getPosition();
    const Vec3f r = it->getRotation();
    const Vec3f s = it->getScale();
    // Position, rotation and scale are written as three-float arrays in that order; applyTransform
    // reads them back by the same indices.
    t = mxproj::Transform{{p.x, p.y, p.z}, {r.x, r.y, r.z}, {s.x, s.y, s.z}};
}

std::vector<mxproj::Param> toRecord(const std::vector<TemplateParam>& params, bool printColors)
{
    // One record per parameter, in the item's order. Every value field is written whatever the
    // parameter's kind, and texture paths are made relative to the program folder.
    std::vector<mxproj::Param> out;
    for (const TemplateParam& p : params) {
        mxproj::Param rec;
        rec.name = p.m_paramName;
        rec.isTex = p.m_isTex;
        rec.isStr = p.m_isStr;
        rec.isColor = p.m_isColor;
        rec.strValue = p.m_strValue;
        rec.texPath = relPath(p.m_texPath);
        rec.value = p.m_value;
        rec.colorR = p.m_colorR;
        rec.colorG = p.m_colorG;
        rec.colorB = p.m_colorB;
        // printColors only adds a trace line per colour parameter; the record is the same either
        // way.
        if (p.m_isColor && printColors)
            mxTrace("save color %f,%f,%f\n", p.m_colorR, p.m_colorG, p.m_colorB);
        out.push_back(std::move(rec));
    }
    return out;
}

void applyParams(Item* item, const std::vector<mxproj::Param>& params)
{
    // Only 3D items carry template parameters; any other item is left unchanged.
    auto* it = dynamic_cast<Item_3d*>(item);
    if (!it)
        return;
    for (const mxproj::Param& p : params) {
        // Parameters are matched by name through m_paramIndex. A name the item's template lacks,
        // or an index outside m_params, is skipped without a warning.
        auto idx = it->m_paramIndex.find(p.name);
        if (idx == it->m_paramIndex.end() || idx->second < 0 ||
            idx->second >= static_cast<int>(it->m_params.size()))
            continue;
        TemplateParam& rec = it->m_params[static_cast<std::size_t>(idx->second)];
        // The kinds are checked in the order string, colour, value, so a record flagged as both
        // string and colour is taken as a string. A string parameter gets a texture path only when
        // the record has one; holdGlobalPaths clears hasTexPath for a held file, so the parameter
        // keeps its current picture.
        if (p.isStr) {
            rec.m_strValue = p.strValue;
            if (p.hasTexPath)
                rec.m_texPath = resolvePath(p.texPath);
        } else if (p.isColor) {
            rec.m_colorR = p.colorR;
            rec.m_colorG = p.colorG;
            rec.m_colorB = p.colorB;
        } else if (p.hasValue) {
            rec.m_value = p.value;
        }
    }
}

/// Puts the kept entries back into list at their places as read (in the order read, so each
/// lands where it was while the entries around it are unchanged); past the end, at the end.
template <typename Entry>
void putBack(std::vector<Entry>& list, const std::vector<std::pair<std::size_t, Entry>>& kept)
{
    // Trace: list [A, B] with kept [(0, X), (3, Y)] gives [X, A, B] after the first insert and [X,
    // A, B, Y] after the second. A place beyond the end is clamped to the end.
    for (const auto& [place, entry] : kept)
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(std::min(place, list.size())), entry);
}

void applyTriggers(Item* item, const mxproj::Triggers& t, const mxproj::Presence& present)
{
    // Each field is set only when its key was present in the file, so an absent key leaves the
    // item's current value.
    if (present.has("fps")) item->setFPS(t.fps);
    if (present.has("triggerstart")) item->setTriggerStart(t.triggerStart);
    if (present.has("startaction")) item->setStartAction(t.startAction);
    if (present.has("betriggered")) item->setBeTriggered(t.beTriggered);
    if (present.has("isactiveonce")) item->setIsActiveOnce(t.isActiveOnce);
    if (present.has("needkeepfaceaction")) item->setNeedKeepFaceAction(t.needKeepFaceAction);
    if (present.has("triggerend")) item->setTriggerEnd(t.triggerEnd);
    if (present.has("endaction")) item->setEndAction(t.endAction);
    if (present.has("looptype")) item->setLoopType(t.loopType);
    if (present.has("loopcnt")) item->setLoopCnt(t.loopCnt);
    // Next nodes are appended to whatever the item already holds, not put in place of them.
    for (const std::string& n : t.next)
        item->m_triggerNextNodes.push_back(n);
}

void applyTransform(Item_3d* it, const mxproj::Transform& t)
{
    it->setPosition(t.p[0], t.p[1], t.p[2]);
    it->setRotation(t.r[0], t.r[1], t.r[2]);
    it->setScale(t.s[0], t.s[1], t.s[2]);
}

} // namespace

// ---- project-owned copies ------------------------------------------------------------------------

std::string TreeViewController::projectFolder() const
{
    // The folder the open project was opened or created in, as ProjectCopies keeps it; it can lie
    // outside Projects/.
    return ProjectCopies::openProjectFolder();
}

std::string TreeViewController::ownCopy(const std::string& path, ProjectCopies::Kind kind, QStringList& failures)
{
    // The default AR textures ship with every editor and are known by their place: a copy would
    // hide them from the pack, which swaps the default for its high-resolution form by that place.
    if (isArDefaultTexture(path))
        return path;
    // A failure is listed as "path: reason". The path that own() returns is returned in either
    // case, and callers assign it unconditionally.
    std::string error;
    const std::string own = ProjectCopies::current().own(path, kind, &error);
    if (!error.empty())
        failures << mx::verbatim(path) + QStringLiteral(": ") + mx::reasonArg(error);
    return own;
}

QStringList TreeViewController::makeProjectSelfContained()
{
    using Kind = ProjectCopies::Kind;
    // Walks every item in m_itemMap and sets each file path it names to the path of a copy inside
    // the project folder. It collects one line per file that could not be copied.
    QStringList failures;
    for (const auto& [row, item] : m_itemMap) {
        if (!item)
            continue;
        switch (item->getType()) {
        case ItemType_2d: {
            // A 2D picture still showing the placeholder for a left-out file is not copied; at
            // save the entry keeps its stored path instead. 2D pictures are copied as Sequence,
            // unlike the other pictures.
            auto* it = static_cast<Item_2d*>(item);
            if (!heldPicture(it, it->getTexPath()))
                it->setTexPath(ownCopy(it->getTexPath(), Kind::Sequence, failures));
            break;
        }
        case ItemType_ar: {
            auto* it = static_cast<Item_ar*>(item);
            it->setTexPath(ownCopy(it->getTexPath(), Kind::File, failures));
            it->setFacePath(ownCopy(it->getFacePath(), Kind::File, failures));
            break;
        }
        case ItemType_3d: {
            auto* it = static_cast<Item_3d*>(item);
            const std::string mesh = it->getObjPath();
            it->setObjPath(ownCopy(mesh, Kind::Mesh, failures));
            // Sub-mesh entries kept for a mesh not read follow the item to its copy.
            const auto kept = m_keptSubMeshes.find(it);
            if (kept != m_keptSubMeshes.end() && kept->second.objPath == mesh)
                kept->second.objPath = it->getObjPath();
            it->setTexPath(ownCopy(it->getTexPath(), Kind::File, failures));
            it->setWeightMapPath(ownCopy(it->getWeightMapPath(), Kind::File, failures));
            // Only string parameters with a texture path have a file to copy.
            for (TemplateParam& p : it->m_params)
                if (p.m_isStr && !p.m_texPath.empty())
                    p.m_texPath = ownCopy(p.m_texPath, Kind::File, failures);
            break;
        }
        case ItemType_anim: {
            auto* it = static_cast<Item_anim*>(item);
            it->m_fbxPath = ownCopy(it->m_fbxPath, Kind::Mesh, failures);
            break;
        }
        case ItemType_sarvik: {
            auto* it = static_cast<Item_sarvik*>(item);
            if (!heldPicture(it, it->getTexPath()))
                it->setTexPath(ownCopy(it->getTexPath(), Kind::File, failures));
            break;
        }
        default:
            break;
        }
    }
    // The same file named by several items gives the same failure line; it is listed once.
    failures.removeDuplicates();
    return failures;
}

QStringList TreeViewController::missingItemFiles() const
{
    QStringList missing;
    // Relative paths are checked below the program folder, the same base relPath writes them
    // against.
    const fs::path root(MainDataHolder::getInstance()->m_rootPath);
    auto check = [&missing, &root](const std::string& path) {
        if (path.empty())
            return;
        const fs::path p(toSlashPath(path));
        // The error_code form keeps fs::exists from throwing; a location that cannot be checked
        // counts as missing.
        std::error_code ec;
        if (!fs::exists(p.is_absolute() ? p : root / p, ec))
            missing << mx::verbatim(path);
    };
    for (const auto& [row, item] : m_itemMap) {
        if (!item)
            continue;
        switch (item->getType()) {
        case ItemType_2d:
            check(static_cast<Item_2d*>(item)->getTexPath());
            break;
        case ItemType_ar:
            check(static_cast<Item_ar*>(item)->getTexPath());
            check(static_cast<Item_ar*>(item)->getFacePath());
            break;
        case ItemType_3d: {
            auto* it = static_cast<Item_3d*>(item);
            check(it->getObjPath());
            check(it->getTexPath());
            // Only string parameters carry a texture path.
            for (const TemplateParam& p : it->m_params)
                if (p.m_isStr)
                    check(p.m_texPath);
            break;
        }
        case ItemType_anim:
            check(static_cast<Item_anim*>(item)->m_fbxPath);
            break;
        case ItemType_sarvik:
            check(static_cast<Item_sarvik*>(item)->getTexPath());
            break;
        default:
            break;
        }
    }
    // Duplicates are dropped and the list is sorted; saveProject compares it with the list told
    // before.
    missing.removeDuplicates();
    missing.sort();
    return missing;
}

void TreeViewController::showOwnCopies(const std::vector<std::string>& refreshed)
{
    // Pictures refreshed from a changed original are read again; meshes still showing the
    // original (or another file than their item now names) show the item's copy.
    sceneController().reloadTextures(refreshed);
    for (const auto& [row, item] : m_itemMap) {
        if (!item || item->getType() == ItemType_ar)
            continue;
        ObjMesh* mesh = SceneContorller::meshOf(item);
        std::string path;
        switch (item->getType()) {
        case ItemType_2d: path = static_cast<Item_2d*>(item)->getTexPath(); break;
        case ItemType_3d: path = static_cast<Item_3d*>(item)->getTexPath(); break;
        case ItemType_sarvik: path = static_cast<Item_sarvik*>(item)->getTexPath(); break;
        default: break;
        }
        if (!mesh || path.empty() || mesh->m_materials.empty() || !fileExists(path))
            continue;
        // The texture that counts is that of the first face's material, or material 0 when the
        // mesh has no faces. An index outside the materials is skipped.
        const int m = mesh->m_faces.empty() ? 0 : mesh->m_faces.front().material;
        // A mesh that already shows this path is left alone, so unchanged items are not loaded
        // again.
        if (m < 0 || m >= static_cast<int>(mesh->m_materials.size()) || mesh->m_materials[m].texture == path)
            continue;
        sceneController().changeItemTexture(item, path);
    }
}

// ---- writing ---------------------------------------------------------------------------------------

void TreeViewController::collect2D(QTreeWidgetItem* it, std::vector<mxproj::Entry2d>& out)
{
    if (!it)
        return;
    // Only the top-level 2D group row has the trailing "+" row; a group item's member rows are all
    // counted.
    int n = it->childCount();
    if (groupIndexOf(it) == m_group2D)
        n = itemRowCount(it);
    // Depth first: each row's entry comes before its members' entries. childcnt records how many
    // entries follow as members, and read2DEntries uses it to rebuild the groups.
    for (int i = 0; i < n; ++i) {
        // Progress runs from 0 to just under 50 across the rows of each level; inside the loop n
        // is at least 1, so the division is defined.
        StatusBarController::instance()->setProgress(50 * i / n);
        QTreeWidgetItem* r = it->child(i);
        Item_2d* item = dynamic_cast<Item_2d*>(itemOf(r));
        if (!item)
            continue;
        mxproj::Entry2d e;
        e.itemname = item->getName();
        // A picture held for a left-out file is saved with the path it was read with, not with the
        // placeholder the item shows.
        const ProjectConsent::Held::Picture* held = heldPicture(item, item->getTexPath());
        e.texpath = held ? held->stored : relPath(item->getTexPath());
        e.flipHorizontal = item->getFlipHorizontal();
        e.flipVertical = item->getFlipVertical();
        e.isbackground = item->getIsBackground();
        e.isbackground2 = item->getIsBackground2();
        e.isbackground3 = item->getIsBackground3();
        e.istrackhand = item->getIsTrackHand();
        e.handact = item->getHandAct();
        e.isfullscreen = item->getIsFullScreen();
        e.islandscape = item->getIsLandscape();
        e.enabledepthtest = item->getEnableDepthTest();
        e.hightavo = item->getHighTavo();
        e.betriggered = item->getBeTriggered();
        e.isactiveonce = item->getIsActiveOnce();
        e.keepratio = item->getKeepRatio();
        // Without a quad the item has no placement yet; it is saved at x, y, z 0 with width and
        // height 1.
        const bool quad = item->getQuad() != nullptr;
        e.x = quad ? item->getX() : 0.0f;
        e.y = quad ? item->getY() : 0.0f;
        e.z = quad ? item->getZ() : 0.0f;
        e.w = quad ? item->getWidth() : 1.0f;
        e.h = quad ? item->getHeight() : 1.0f;
        e.fps = item->getFPS();
        e.rotationType = item->getRotationType();
        e.triggerStart = item->getTriggerStart();
        e.triggerEnd = item->getTriggerEnd();
        e.loopType = item->getLoopType();
        e.loopcnt = item->getLoopCnt();
        e.startAction = item->getStartAction();
        e.endAction = item->getEndAction();
        e.needKeepFaceAction = item->getNeedKeepFaceAction();
        e.nodetype = item->getNodeType();
        e.childcnt = r->childCount();
        e.next = item->m_triggerNextNodes;
        out.push_back(std::move(e));
        if (r->childCount() > 0)
            collect2D(r, out);
    }
}

void TreeViewController::recursiveSave2DItem(rapidjson::Value& item2ds,
                                             rapidjson::Document::AllocatorType& a,
                                             QTreeWidgetItem* it)
{
    // collect2D gathers the entries; each is then serialised to JSON text and parsed back into a
    // rapidjson value. An entry whose text does not parse is dropped.
    std::vector<mxproj::Entry2d> entries;
    collect2D(it, entries);
    // A value that is not an array becomes an empty array first, so PushBack is valid on it.
    if (!item2ds.IsArray())
        item2ds.SetArray();
    for (const mxproj::Entry2d& e : entries) {
        rapidjson::Document d;
        // rapidjson::Value(d, a) deep-copies the parsed document into the caller's allocator,
        // since d is destroyed at the end of each iteration.
        if (mx::parseJson(mxproj::serialiseEntry(e), d))
            item2ds.PushBack(rapidjson::Value(d, a), a);
    }
}

mxproj::EntryChild TreeViewController::childRecord(Item_3d* sub) const
{
    // The sub-mesh record carries its node name, which restoreSubMeshes matches first. The texture
    // name is the file name with its extension, and parameters are recorded without colour
    // tracing.
    mxproj::EntryChild c;
    c.nodename = sub->m_nodeName;
    c.itemname = sub->getName();
    c.weightMapPath = relPath(sub->getWeightMapPath());
    c.weightMapName = sub->getWeightMapName();
    c.texpath = relPath(sub->getTexPath());
    c.texname = fileNameOf(sub->getTexPath());
    toRecord(sub, c.transform);
    c.params = toRecord(sub->m_params, false);
    toRecord(sub, c.triggers);
    return c;
}

mxproj::Project TreeViewController::projectRecord()
{
    // The pack that follows a save packs nothing of what was left out.
    publishLeftOut();
    auto holder = MainDataHolder::getInstance();
    auto status = StatusBarController::instance();
    // The record is built list by list: 2D, AR, 3D, animation, Sarvik. Progress climbs through 50
    // and 75 across the 2D, AR and 3D lists.
    mxproj::Project p;
    p.projectname = holder->m_projectName;
    p.projecttype = holder->m_projectType;
    p.bundletype = holder->m_bundleType;
    p.hostname = ResourceManager::getInstance()->m_computerName;
    p.templ = relPath(holder->m_templatePath);
    p.body = holder->m_bodyType;

    collect2D(groupRow(m_group2D), p.list2d);
    status->setProgress(50);

    if (QTreeWidgetItem* g = groupRow(m_groupAR)) {
        const int n = itemRowCount(g);
        for (int i = 0; i < n; ++i) {
            // The step divides by all children, "+" row included, so it stays below 75. childCount
            // is at least n, which is positive inside the loop.
            status->setProgress(50 + 25 * i / g->childCount());
            auto* it = dynamic_cast<Item_ar*>(itemOf(g->child(i)));
            if (!it)
                continue;
            mxproj::EntryAr e;
            e.itemname = it->getName();
            e.texpath = relPath(it->getTexPath());
            e.facepath = relPath(it->getFacePath());
            e.advblend = it->getAdvBlend();
            e.highres = it->getHighRes();
            e.wrapar = it->getWrapAR();
            p.listAr.push_back(std::move(e));
        }
    }
    status->setProgress(75);

    if (QTreeWidgetItem* g = groupRow(m_group3D)) {
        const int n = itemRowCount(g);
        for (int i = 0; i < n; ++i) {
            status->setProgress(75 + 25 * i / g->childCount());
            QTreeWidgetItem* r = g->child(i);
            auto* it = dynamic_cast<Item_3d*>(itemOf(r));
            if (!it)
                continue;
            mxproj::Entry3d e;
            e.itemname = it->getName();
            e.objpath = relPath(it->getObjPath());
            e.objname = it->getObjName();
            e.texpath = relPath(it->getTexPath());
            e.texname = fileNameOf(it->getTexPath());
            e.weightMapPath = relPath(it->getWeightMapPath());
            e.weightMapName = it->getWeightMapName();
            toRecord(it, e.transform);
            e.params = toRecord(it->m_params, true);
            const auto kept = m_keptSubMeshes.find(it);
            // Sub-mesh entries kept from the read are written only while the row has no sub-mesh
            // rows and still names the mesh that was missing. Once the mesh is loaded, or the item
            // names another mesh, the live rows are written instead.
            if (r->childCount() == 0 && kept != m_keptSubMeshes.end() && kept->second.objPath == it->getObjPath())
                e.childs = kept->second.entry->childs;
            for (int j = 0; j < r->childCount(); ++j)
                if (auto* sub = dynamic_cast<Item_3d*>(itemOf(r->child(j))))
                    e.childs.push_back(childRecord(sub));
            // For the Global Params row, keepGlobalPaths puts back the stored paths of left-out
            // files wherever the row still shows their placeholders.
            if (held().globalHeld && it->getName() == "Global Params")
                keepGlobalPaths(it, e);
            p.list3d.push_back(std::move(e));
        }
    }

    if (QTreeWidgetItem* g = groupRow(m_groupAnim)) {
        const int n = itemRowCount(g);
        for (int i = 0; i < n; ++i) {
            auto* it = dynamic_cast<Item_anim*>(itemOf(g->child(i)));
            if (!it)
                continue;
            mxproj::EntryAnim e;
            e.itemname = it->getName();
            e.fbxName = it->m_fbxName;
            e.fbxPath = relPath(it->m_fbxPath);
            e.animName = it->m_animName;
            e.itemMesh = it->m_itemMesh;
            e.headNode = it->m_headNode;
            toRecord(it, e.triggers);
            e.physical = it->isPhysical();
            p.listAnim.push_back(std::move(e));
        }
    }

    if (QTreeWidgetItem* g = groupRow(m_groupSarvik)) {
        // Every Sarvik row is taken; this group is not passed through itemRowCount.
        for (int i = 0; i < g->childCount(); ++i) {
            auto* it = dynamic_cast<Item_sarvik*>(itemOf(g->child(i)));
            if (!it)
                continue;
            const ProjectConsent::Held::Picture* held = heldPicture(it, it->getTexPath());
            // As with 2D pictures, a held Sarvik picture keeps the stored path it was read with.
            p.listSarvik.push_back({it->getName(), held ? held->stored : relPath(it->getTexPath())});
        }
    }

    // Entries naming files the user did not let the editor read stay as they were read, each
    // at its place in its list (the AR list's order is the face meshes' stacking).
    putBack(p.listAr, held().ar);
    putBack(p.list3d, held().d3);
    putBack(p.listAnim, held().anim);
    // A list that holds only left-out entries is still marked present, so the file keeps it.
    p.hasAr = p.hasAr || !held().ar.empty();
    p.has3d = p.has3d || !held().d3.empty();
    p.hasAnim = p.hasAnim || !held().anim.empty();

    // With texture format 1, ETC high quality 0 is written as 1, 1 as 2, and any other value as 0;
    // openProject maps 1 and 2 back. With any other texture format, texFormat keeps the record's
    // default.
    if (holder->m_textureFormat == 1)
        p.texFormat = holder->m_etcHighQuality == 0 ? 1 : (holder->m_etcHighQuality == 1 ? 2 : 0);
    mxTrace("save texture format!\n");
    return p;
}

void TreeViewController::onSaveProject()
{
    // The bool result is dropped; saveProject reports its outcome in the status bar.
    saveProject();
}

bool TreeViewController::saveProject()
{
    mxTrace("TreeViewController::onSaveProject\n");
    auto status = StatusBarController::instance();
    status->setProgress(0);
    // The first take empties the list of refreshed copies, so only copies refreshed by this save's
    // copying are reported below.
    ProjectCopies::current().takeRefreshed();
    QStringList failures;
    // The copying runs inside followGlobalPlaceholders, so the Global Params placeholders follow
    // any path the copy moved.
    followGlobalPlaceholders([&] { failures = makeProjectSelfContained(); });
    m_refreshedCopies.clear();
    std::vector<std::string> refreshed;
    for (const std::string& f : ProjectCopies::current().takeRefreshed()) {
        m_refreshedCopies << mx::verbatim(f);
        // Refreshed names are relative to the project folder; the views need the full path.
        refreshed.push_back(joinPath(ProjectCopies::current().projectFolder(), f));
    }
    // The views are updated before the record is built, so they show the files the record names.
    showOwnCopies(refreshed);
    const mxproj::Project record = projectRecord();
    const std::string text = mxproj::serialise(record);
    mxTrace("json:\n%s\n", text.c_str());
    // The consent record is updated with the files this record names before the file is written;
    // it is saved with the copies below.
    ProjectConsent::instance().recordFor(namedFiles(record));

    // On failure nothing below runs: m_modified stays set, the copies' origins are not saved, and
    // the told lists do not change.
    if (!writeProjectFile(text)) {
        mxTrace(".mxproj file can not be write.\n");
        status->showMessage(tr("Project Failed").toStdString(), 5000);
        mxTrace("Project Failed\n");
        status->setProgress(0);
        return false;
    }
    std::string error;
    // A failure here is only traced; the project file is already written and the save counts as
    // done.
    if (!ProjectCopies::current().save(ResourceManager::getInstance()->m_computerName,
                                       ProjectConsent::instance().record(), &error))
        mxTrace("the origins of the project's copies are not kept: %s\n", error.c_str());
    onSaveTemplateCache();
    m_modified = false;
    // The save is done: the bar is empty again before any box about it shows.
    status->setProgress(0);
    mxTrace("project saved\n");
    const QStringList missing = missingItemFiles();
    // A box says what the user has not been told yet (at the open or by an earlier save, a pack's
    // among them); the status bar says it at every save.
    auto news = [](const QStringList& now, const QStringList& told) {
        return std::any_of(now.begin(), now.end(), [&told](const QString& f) { return !told.contains(f); });
    };
    // news is true when any file in the current list was not in the told list, so a list that only
    // shrank shows no box.
    const bool tellMissing = news(missing, m_toldMissing);
    const bool tellFailures = news(failures, m_toldFailures);
    // The told lists are replaced, not merged: a file that drops off the list and is named again
    // later is told again.
    m_toldMissing = missing;
    m_toldFailures = failures;
    // Only one status message shows, in this order of precedence: missing files, copy failures,
    // held files, refreshed copies, plain success.
    if (!missing.isEmpty()) {
        // Their entries are in the file all the same: the items come back whole once the files do.
        status->showMessage(tr("Project saved; %n file(s) the items use are missing", "", missing.size()).toStdString(),
                            15000);
        if (tellMissing)
            showWarning(tree(), tr("Warning!"),
                        tr("The project was saved with every item, but these files are missing; their items keep "
                           "naming them:") + QStringLiteral("\n") + missing.join("\n"));
    } else if (!failures.isEmpty()) {
        // The file is written (the items keep naming the originals), but the project is not
        // self-contained: that is no plain success.
        status->showMessage(tr("Project saved, but %n file(s) could not be copied into the project", "",
                               failures.size()).toStdString(), 15000);
        if (tellFailures)
            showWarning(tree(), tr("Warning!"),
                        tr("The project was saved, but these files could not be copied into its res folder; "
                           "the project still uses them where they are:\n") + failures.join("\n"));
    } else if (!heldFiles().isEmpty()) {
        status->showMessage(tr("Project saved; %n file(s) outside the project were not read, their entries are kept "
                               "as they were: %1", "", heldFiles().size())
                                .arg(heldFiles().join(", "))
                                .toStdString(), 15000);
    } else if (!m_refreshedCopies.isEmpty()) {
        status->showMessage((tr("Project Saved") + QStringLiteral("; ") +
                             tr("refreshed from their changed originals: %1").arg(m_refreshedCopies.join(", ")))
                                .toStdString(), 15000);
    } else {
        status->showMessage(tr("Project Saved").toStdString(), 5000);
    }
    mxTrace("Project Saved\n");
    status->setProgress(0);
    return true;
}

bool TreeViewController::writeProjectFile(const std::string& text)
{
    auto holder = MainDataHolder::getInstance();
    const std::string name = holder->m_projectName;
    // A project name that isSafeFileName rejects writes nothing.
    if (!isSafeFileName(name))
        return false;
    // Where the project was opened or created, also outside Projects/.
    const std::string folder = projectFolder();
    if (folder.empty())
        return false;
    // Example: folder /p/Foo with project name Foo writes /p/Foo/Foo.mxproj.
    const std::string file = folder + "/" + name + ".mxproj";
    std::string error;
    if (!mx::writeFileSafely(file, text, true, &error)) {
        mxTrace("%s\n", error.c_str());
        return false;
    }
    return true;
}

// ---- files outside the project ---------------------------------------------------------------

std::string TreeViewController::meshFileOf(const std::string& stored) const
{
    auto holder = MainDataHolder::getInstance();
    auto res = ResourceManager::getInstance();
    // Lookup order: the resolved path; then, on another host, a file of the same name and
    // extension in the project's res folder; last, the path joined to the program folder. That
    // last path is returned even when it does not exist either.
    std::string mesh = resolvePath(stored);
    if (mesh.empty())
        return mesh;
    // m_sameHost is set by openProject from the file's host name; a project saved on another
    // computer may name meshes by that computer's paths.
    if (!res->m_sameHost && !fileExists(mesh)) {
        mxTrace("mxproj::%s file not exist,try again\n", mesh.c_str());
        std::string d, b, x;
        splitPath(mesh, d, b, x);
        // Example: a missing "C:/other/m.obj" on another host is looked for as m.obj in the res
        // folder.
        mesh = joinPath(res->m_resFolder, b + x);
    }
    if (!fileExists(mesh)) {
        mxTrace("mxproj::%s file not exist\n", mesh.c_str());
        mesh = joinPath(holder->m_rootPath, mesh);
    }
    return mesh;
}

ProjectConsent::Named TreeViewController::namedFiles(const mxproj::Project& p) const
{
    ProjectConsent::Named named;
    // Empty stored paths are skipped, so they never reach ProjectConsent.
    for (const std::string& stored : storedPathsOf(p))
        if (!stored.empty())
            named.files.push_back(resolvePath(stored));
    // The files the reader reads as meshes: what they name is read with them.
    for (const mxproj::Entry3d& e : p.list3d)
        if (!e.objpath.empty())
            named.meshes.push_back(meshFileOf(e.objpath));
    // 3D meshes above go through meshFileOf, the same lookup read3DEntries uses, so consent
    // concerns the file actually read. Animation files go through resolvePath only, as
    // readAnimEntries does.
    for (const mxproj::EntryAnim& e : p.listAnim)
        if (!e.fbxPath.empty())
            named.meshes.push_back(resolvePath(e.fbxPath));
    return named;
}

QStringList TreeViewController::heldFiles() const
{
    QStringList files;
    for (const std::string& f : ProjectConsent::instance().heldFiles())
        files << mx::verbatim(f);
    return files;
}

bool TreeViewController::isHeld(const std::string& storedPath) const
{
    // An empty path is never held. Any other path is resolved the way the readers resolve it
    // before ProjectConsent is asked.
    return !storedPath.empty() && ProjectConsent::instance().isHeld(resolvePath(storedPath));
}

bool TreeViewController::namesHeld(const mxproj::Entry3d& e) const
{
    const std::vector<std::string> paths = storedPathsOf(e);
    return std::any_of(paths.begin(), paths.end(), [this](const std::string& s) { return isHeld(s); });
}

// The held record counts only while the item still shows the placeholder noted at reading. Once
// the user gives the item another picture, the new path is saved and copied like any other.
const ProjectConsent::Held::Picture* TreeViewController::heldPicture(const Item* item, const std::string& path) const
{
    const auto it = held().pictures.find(item);
    return it != held().pictures.end() && it->second.placeholder == path ? &it->second : nullptr;
}

mxproj::Entry3d TreeViewController::holdGlobalPaths(const mxproj::Entry3d& e)
{
    // The returned copy is what the Global Params row reads: each held path is cleared in it.
    // globalRead keeps the whole entry for keepGlobalPaths at save.
    mxproj::Entry3d unread = e;
    held().globalHeld = true;
    held().globalRead = e;
    // Only held paths move: the stored value goes into the held record and the copy's field is
    // cleared, so the row never reads that file.
    auto hold = [this](std::string& path, ProjectConsent::Held::GlobalPath& into) {
        if (!isHeld(path))
            return;
        into.stored = path;
        path.clear();
    };
    hold(unread.objpath, held().globalObj);
    hold(unread.texpath, held().globalTex);
    hold(unread.weightMapPath, held().globalWeightMap);
    for (mxproj::Param& q : unread.params) {
        if (!isHeld(q.texPath))
            continue;
        held().globalParamTex[q.name].stored = q.texPath;
        q.texPath.clear();
        // Clearing hasTexPath makes applyParams leave the parameter's picture as the template
        // gives it.
        q.hasTexPath = false;
    }
    return unread;
}

namespace {

// Same bounds as applyParams: an unknown name or an index outside m_params gives null.
const TemplateParam* paramNamed(const Item_3d* row, const std::string& name)
{
    const auto idx = row->m_paramIndex.find(name);
    if (idx == row->m_paramIndex.end() || idx->second < 0 || idx->second >= static_cast<int>(row->m_params.size()))
        return nullptr;
    return &row->m_params[static_cast<std::size_t>(idx->second)];
}

} // namespace

void TreeViewController::noteGlobalPlaceholders(const Item_3d* row)
{
    // Records what the row shows after reading in place of each held path; keepGlobalPaths
    // compares against these to tell whether the user replaced a held file.
    held().globalObj.placeholder = row->getObjPath();
    held().globalTex.placeholder = row->getTexPath();
    held().globalWeightMap.placeholder = row->getWeightMapPath();
    // Only parameters held at reading have entries here; a parameter the row lacks keeps its
    // placeholder unchanged.
    for (auto& [name, path] : held().globalParamTex)
        if (const TemplateParam* q = paramNamed(row, name))
            path.placeholder = q->m_texPath;
}

void TreeViewController::followGlobalPlaceholders(const std::function<void()>& change)
{
    Item_3d* row = nullptr;
    // The loop does not stop at the first match, so with several rows of that name the last one is
    // followed.
    for (Item* item : MainDataHolder::getInstance()->m_lst_items)
        if (item && item->getType() == ItemType_3d && item->getName() == "Global Params")
            row = static_cast<Item_3d*>(item);
    // Without held global paths or a Global Params row, the change runs alone.
    if (!held().globalHeld || !row) {
        change();
        return;
    }
    // What still shows a placeholder before the change shows one after it, where the change
    // moved it (the save copies the template's pictures into the project).
    const bool obj = row->getObjPath() == held().globalObj.placeholder;
    const bool tex = row->getTexPath() == held().globalTex.placeholder;
    const bool weightMap = row->getWeightMapPath() == held().globalWeightMap.placeholder;
    // Parameters are noted by name only while they still show their placeholder; after the change
    // only those placeholders move.
    std::set<std::string> params;
    for (const auto& [name, path] : held().globalParamTex)
        if (const TemplateParam* q = paramNamed(row, name); q && q->m_texPath == path.placeholder)
            params.insert(name);
    // Example: if the change sets the texture from placeholder P to copy Q, the placeholder
    // becomes Q, and a save still writes the stored held path. A path the user had already changed
    // away from P is not followed.
    change();
    if (obj)
        held().globalObj.placeholder = row->getObjPath();
    if (tex)
        held().globalTex.placeholder = row->getTexPath();
    if (weightMap)
        held().globalWeightMap.placeholder = row->getWeightMapPath();
    for (auto& [name, path] : held().globalParamTex)
        if (const TemplateParam* q = paramNamed(row, name); q && params.count(name))
            path.placeholder = q->m_texPath;
}

void TreeViewController::keepGlobalPaths(const Item_3d* row, mxproj::Entry3d& e) const
{
    // Each held path goes back to its read value, with its name field, only while it has a stored
    // value and the row still shows its placeholder. Anything the user changed is saved as it is.
    const mxproj::Entry3d& read = held().globalRead;
    if (!held().globalObj.stored.empty() && row->getObjPath() == held().globalObj.placeholder) {
        e.objpath = read.objpath;
        e.objname = read.objname;
    }
    if (!held().globalTex.stored.empty() && row->getTexPath() == held().globalTex.placeholder) {
        e.texpath = read.texpath;
        e.texname = read.texname;
    }
    if (!held().globalWeightMap.stored.empty() && row->getWeightMapPath() == held().globalWeightMap.placeholder) {
        e.weightMapPath = read.weightMapPath;
        e.weightMapName = read.weightMapName;
    }
    // Parameters are matched by name; a parameter missing from the row keeps the value
    // projectRecord wrote.
    for (mxproj::Param& q : e.params) {
        const auto kept = held().globalParamTex.find(q.name);
        const TemplateParam* now = paramNamed(row, q.name);
        if (kept != held().globalParamTex.end() && now && now->m_texPath == kept->second.placeholder)
            q.texPath = kept->second.stored;
    }
}

void TreeViewController::publishLeftOut()
{
    // resolvePath is passed so ProjectConsent resolves the stored paths it publishes the same way
    // the readers do.
    ProjectConsent::instance().publish(resolvePath);
}

bool TreeViewController::askAboutOutsideFiles(const mxproj::Project& p, bool signedByUser, const ConsentRecord& record)
{
    ProjectConsent& consent = ProjectConsent::instance();
    // open returns the files to ask about. An empty list means no question is asked and no answer
    // is given here.
    const std::vector<std::string>& files =
        consent.open(namedFiles(p), signedByUser, record, ProjectCopies::instance());
    if (files.empty())
        return false;
    QStringList list;
    for (const std::string& f : files)
        list << mx::verbatim(f);
    // Button 0 is "Read them"; any other answer counts as leaving the files out.
    const int answer = Prompt::instance().ask(
        tree(), QMessageBox::Warning, tr("Files outside the project"),
        tr("This project names files outside its folder. Nothing of them is read unless you agree:\n%1\n\n"
           "Read these files? If not, their entries stay in the project as they are, unread, "
           "and are neither copied into it nor packed.")
            .arg(list.join("\n")),
        {tr("Read them"), tr("Leave them out")}, 1, 1);
    consent.answer(answer == 0);
    // The result says only whether the user was asked; openProject does not use it.
    return true;
}

// ---- reading -----------------------------------------------------------------------------------

void TreeViewController::onOpenProject(std::string path)
{
    // The result is dropped; a failed open has already shown its warning.
    openProject(path);
}

void TreeViewController::resetViews()
{
    // Clears the tree's focus and selection, the scene's selection and the panel, so the next
    // reader starts with nothing selected.
    if (QTreeWidget* t = tree()) {
        t->clearFocus();
        t->clearSelection();
    }
    sceneController().clearSelection();
    attrShowUI(nullptr);
    attrUpdateUI();
}

void TreeViewController::applyTexture(Item* item, const std::string& path)
{
    // A null item is ignored.
    if (!item)
        return;
    // The item's own mesh, also when the views have another one selected (a project being read
    // selects rows, not meshes).
    sceneController().changeItemTexture(item, path);
    // The panel is told only when it shows this item; otherwise its widgets keep showing the other
    // item.
    if (m_attr.currentItem() == item)
        m_attr.onItemChangeTexture(path);
    // The item's own record, also when the panel shows another item.
    std::string dir, base, ext;
    splitPath(path, dir, base, ext);
    // 2D and AR items store the texture name without its extension, 3D and Sarvik items with it:
    // "res/a.png" gives "a" or "a.png".
    switch (item->getType()) {
    case ItemType_2d:
        static_cast<Item_2d*>(item)->setTexPath(path);
        static_cast<Item_2d*>(item)->setTexName(base);
        break;
    case ItemType_ar:
        static_cast<Item_ar*>(item)->setTexPath(path);
        static_cast<Item_ar*>(item)->setTexName(base);
        break;
    case ItemType_3d:
        static_cast<Item_3d*>(item)->setTexPath(path);
        static_cast<Item_3d*>(item)->setTexName(base + ext);
        break;
    case ItemType_sarvik:
        static_cast<Item_sarvik*>(item)->setTexPath(path);
        static_cast<Item_sarvik*>(item)->setTexName(base + ext);
        break;
    default:
        break;
    }
}

bool TreeViewController::openProject(const std::string& path)
{
    mxTrace("TreeViewController::onOpenProject\n");
    // The warnings of an earlier open are dropped; everything collected below goes into one box at
    // the end.
    m_openWarnings.clear();
    mxproj::Project p;
    mxproj::Refusal refusal;
    // A file that cannot be read changes no state: the warning names the refusal and the path, and
    // false is returned.
    if (!mxproj::readFile(path, p, &refusal)) {
        mxTrace("this is not valid projcet: %s\n", refusal.english().c_str());
        showWarning(tree(), tr("Warning!"),
                    tr("The project could not be opened: %1\n%2")
                        .arg(mxproj::translated(refusal), mx::verbatim(path)));
        return false;
    }
    // Sub-mesh entries kept for an earlier project's items are dropped.
    m_keptSubMeshes.clear();
    std::string folder, base, ext;
    splitPath(path, folder, base, ext);
    for (const mxproj::Refusal& w : p.warnings)
        m_openWarnings << mxproj::translated(w);

    auto holder = MainDataHolder::getInstance();
    auto res = ResourceManager::getInstance();
    // The project name comes from the file's base name, not from the name stored in the record:
    // "/p/Foo/Foo.mxproj" gives Foo, and the res folder is taken below /p/Foo.
    m_projectName = base;
    holder->m_projectName = base;
    mxTrace("open project path:%s\n", folder.c_str());
    holder->m_projectPath = folder;
    res->m_resFolder = joinPath(folder, "/res");
    if (QWidget* w = mainWindow())
        w->setWindowTitle(QString::fromLocal8Bit(("MxEditor - " + base).c_str()));

    // The host flag changes only when the file names a host; meshFileOf uses it to look for meshes
    // in the res folder.
    if (p.hasHostname) {
        res->m_sameHost = p.hostname == res->m_computerName;
        if (!res->m_sameHost)
            mxTrace("this is not host projcet.\n");
    }
    // Where the project's copies came from and what the user decided about files outside it,
    // as this user's editor recorded it (a record that is not this user's is not followed: its
    // copies stay as they are, and the files outside are asked about).
    ProjectCopies& copies = ProjectCopies::instance();
    // The copies' origins and the consent record are loaded, and the user asked, before the
    // readers run, so isHeld answers during reading follow the user's choice.
    copies.reset(ProjectCopies::openProjectFolder());
    ConsentRecord record;
    std::string why;
    copies.load(res->m_computerName, &record, &why);
    askAboutOutsideFiles(p, copies.signedByThisUser(), record);

    // m_reading stays set for the whole read; onARTextureChanged checks it before recording
    // consent.
    m_reading = true;
    m_boardBuiltWhileReading = false;
    // The lists are read in a fixed order (2D, AR, Sarvik, 3D, animation), with resetViews after
    // each, so no selection carries into the next reader.
    if (p.has2d)
        read2DEntries(p);
    else
        mxTrace("2D list is null\n");
    resetViews();
    if (p.hasAr)
        readArEntries(p);
    else
        mxTrace("ar list is null\n");
    resetViews();
    if (p.hasSarvik)
        readSarvikEntries(p);
    else
        mxTrace("sarvik list is null\n");
    resetViews();
    // The mesh sort is marked pending after Sarvik and again after each 3D or animation read.
    BaseMeshViewer::setSortPending();
    if (p.has3d) {
        read3DEntries(p);
        resetViews();
        BaseMeshViewer::setSortPending();
    }
    if (p.hasAnim) {
        readAnimEntries(p);
        resetViews();
        BaseMeshViewer::setSortPending();
    } else {
        mxTrace("anim list is null\n");
    }
    m_reading = false;
    // This reverses projectRecord's mapping: 0 sets format 0; 1 and 2 set format 1 with high
    // quality off and on. Other values change nothing and are not traced.
    if (p.hasTexFormat) {
        const int f = p.texFormat;
        if (f == 0) {
            holder->m_textureFormat = 0;
        } else if (f == 1 || f == 2) {
            holder->m_textureFormat = 1;
            holder->m_etcHighQuality = f == 2 ? 1 : 0;
        }
        if (f >= 0 && f <= 2)
            mxTrace("set texture format to %d\n", holder->m_textureFormat);
    }
    // Animations queued by readAnimEntries are exported only after every list is read.
    if (!m_animQueue.empty())
        exportAnimFrames();
    // A freshly opened project counts as unmodified, whatever the reading did.
    m_modified = false;

    publishLeftOut();
    // Files the project's own files name but the door did not read (a link out of the folder, a
    // file outside it the user did not agree to); those the user left out are no news.
    for (const mx::LeftOutRead& read : mx::takeLeftOutReads()) {
        if (!ProjectConsent::instance().isHeld(read.path))
            m_openWarnings << tr("not read: %1").arg(mx::reasonArg(read.line));
    }
    // The files the open names as missing are no news to the next save.
    m_toldMissing.clear();
    m_toldFailures.clear();
    // A missing file counts as already told when the text of some open warning contains its name,
    // so the first save after the open shows no box for it.
    for (const QString& f : missingItemFiles())
        if (std::any_of(m_openWarnings.begin(), m_openWarnings.end(), [&f](const QString& w) { return w.contains(f); }))
            m_toldMissing << f;
    if (!m_openWarnings.isEmpty()) {
        // The box is a plain report with one OK button; the project stays open.
        m_openWarnings.removeDuplicates();
        // A report of what was read: nothing is left to cancel.
        Prompt::instance().warn(
            tree(), tr("Warning!"),
            tr("Some entries of the project could not be restored:\n") + m_openWarnings.join("\n"),
            Prompt::okButton());
    }
    return true;
}

void TreeViewController::read2DEntries(const mxproj::Project& p)
{
    const std::vector<mxproj::Entry2d>& list = p.list2d;
    // rows keeps each entry's row at the entry's index (null where no row was made), so the second
    // pass pairs entries with rows even across gaps.
    std::vector<QTreeWidgetItem*> rows(list.size(), nullptr);
    for (std::size_t i = 0; i < list.size(); ++i) {
        const mxproj::Entry2d& e = list[i];
        QTreeWidgetItem* r = addRowToGroup(m_group2D);
        if (!r) {
            m_openWarnings << tr("2D item \"%1\": no row could be added").arg(mx::verbatim(e.itemname));
            continue;
        }
        selectOnly(r);
        rows[i] = r;
        // The name goes through the same handler as a user rename. The item may end up with
        // another name, and that is warned about.
        onItemUpdateName(e.itemname);
        Item_2d* it = dynamic_cast<Item_2d*>(itemOf(r));
        if (!it) {
            mxTrace("nullptr\n");
            continue;
        }
        if (it->getName() != e.itemname)
            m_openWarnings << tr("2D item \"%1\" was renamed to \"%2\"")
                                  .arg(mx::verbatim(e.itemname), mx::verbatim(it->getName()));
        const std::string tex = resolvePath(e.texpath);
        // For a held picture the item keeps the picture it was made with. The record keeps the
        // name, the stored path and that placeholder path for heldPicture and the save.
        if (isHeld(e.texpath)) {
            held().pictures[it] = {it->getName(), e.texpath, it->getTexPath()};
        } else {
            // A missing file is warned about but still applied, so the item keeps naming it for
            // the next save.
            if (!tex.empty() && !fileExists(tex))
                m_openWarnings << tr("missing file: %1").arg(mx::verbatim(tex));
            applyTexture(it, tex);
        }
        // Keep-ratio is off while the placement is set; the file's value is set only after width
        // and height.
        it->setKeepRatio(false);
        it->setFlipHorizontal(e.flipHorizontal);
        it->setFlipVertical(e.flipVertical);
        it->setIsBackground(e.isbackground);
        if (e.isfullscreen) it->setIsFullScreen(true);
        if (e.isbackground2) it->setIsBackground2(true);
        if (e.isbackground3) it->setIsBackground3(true);
        // Hand tracking sets the member directly and switches the display mode; no setter is
        // called.
        if (e.istrackhand) {
            it->m_isTrackHand = true;
            it->switchDisplayMode(DisplayMode_TrackHand);
        }
        // Fields from here on are set only when present in the file; absent ones keep the new
        // item's values.
        if (e.present.has("handact")) it->setHandAct(e.handact);
        it->setX(e.x);
        it->setY(e.y);
        it->setZ(e.z);
        it->setHeight(e.h);
        it->setWidth(e.w);
        if (e.islandscape) it->setIsLandscape(true);
        it->setKeepRatio(e.keepratio);
        if (e.present.has("fps")) it->setFPS(e.fps);
        for (const std::string& n : e.next)
            it->m_triggerNextNodes.push_back(n);
        if (e.present.has("rotationType")) it->setRotationType(e.rotationType);
        if (e.present.has("enabledepthtest")) it->setEnableDepthTest(e.enabledepthtest);
        if (e.present.has("hightavo")) it->setHighTavo(e.hightavo);
        if (e.present.has("betriggered")) it->setBeTriggered(e.betriggered);
        if (e.present.has("isactiveonce")) it->setIsActiveOnce(e.isactiveonce);
        if (e.present.has("triggerStart")) it->setTriggerStart(e.triggerStart);
        if (e.present.has("triggerEnd")) it->setTriggerEnd(e.triggerEnd);
        if (e.present.has("loopType")) it->setLoopType(e.loopType);
        if (e.present.has("loopcnt")) it->setLoopCnt(e.loopcnt);
        if (e.present.has("start_action")) it->setStartAction(e.startAction);
        if (e.present.has("end_action")) it->setEndAction(e.endAction);
        if (e.present.has("needtokeepfaceaction")) it->setNeedKeepFaceAction(e.needKeepFaceAction);
    }
    if (QTreeWidget* t = tree())
        t->clearSelection();
    BaseMeshViewer::clearSelection();
    showSelectedItem();

    // Second pass: the rows that follow a group entry become its members.
    QTreeWidgetItem* g = groupRow(m_group2D);
    // Members are the rows directly after the group row in the 2D group; each row moved under the
    // group lets the next one slide to k + 1. Example: rows G, A, B, C with G's childcnt 2 move A
    // and B under G and leave C.
    for (std::size_t i = 0; i < list.size() && g; ++i) {
        QTreeWidgetItem* r = rows[i];
        if (!r || !list[i].present.has("childcnt"))
            continue;
        selectOnly(r);
        const int n = list[i].childcnt;
        mxTrace("group name:%s,childcnt:%d\n", r->text(0).toLocal8Bit().constData(), n);
        Item_2d* group = dynamic_cast<Item_2d*>(itemOf(r));
        // A row no longer directly in the 2D group (already taken as another group's member), or
        // one with a count of 0 or less, is not made a group.
        if (n <= 0 || !group || r->parent() != g)
            continue;
        const int k = g->indexOfChild(r);
        group->setNodeType(Item2dNodeType_group);
        for (int j = 0; j < n; ++j) {
            // Moving stops at the end of the item rows (before the "+" row) or at the next group,
            // so a count larger than the rows there takes fewer members.
            if (k + 1 >= itemRowCount(g))
                break;
            QTreeWidgetItem* c = g->child(k + 1);
            Item_2d* member = dynamic_cast<Item_2d*>(itemOf(c));
            if (!member || member->getNodeType() == Item2dNodeType_group)
                break;
            g->removeChild(c);
            r->addChild(c);
            member->setNodeType(Item2dNodeType_member);
        }
        if (r->childCount() > 0) {
            // The last member closes the group (its loop follows the group's), as a group the
            // user makes has it; files store every member as node type 2.
            if (auto* last = dynamic_cast<Item_2d*>(itemOf(r->child(r->childCount() - 1))))
                last->setNodeType(Item2dNodeType_lastMember);
            r->setExpanded(true);
        } else {
            // A group that took no members is made plain again and warned about.
            group->setNodeType(Item2dNodeType_plain);
            m_openWarnings << tr("2D group \"%1\" has no members").arg(mx::verbatim(r->text(0)));
        }
    }
}

void TreeViewController::readArEntries(const mxproj::Project& p)
{
    for (std::size_t i = 0; i < p.listAr.size(); ++i) {
        const mxproj::EntryAr& e = p.listAr[i];
        // An entry naming any held file is not read; it is kept with its index for putBack at
        // save.
        if (isHeld(e.texpath) || isHeld(e.facepath)) {
            held().ar.emplace_back(i, e);
            continue;
        }
        QTreeWidgetItem* r = addRowToGroup(m_groupAR);
        if (!r) {
            m_openWarnings << tr("AR item \"%1\": no row could be added").arg(mx::verbatim(e.itemname));
            continue;
        }
        selectOnly(r);
        mxTrace("itemname:%s\n", e.itemname.c_str());
        onItemUpdateName(e.itemname);
        auto* it = dynamic_cast<Item_ar*>(itemOf(r));
        if (!it) {
            mxTrace("nullptr\n");
            continue;
        }
        std::string tex = resolvePath(e.texpath);
        // Earlier saves copied the default AR texture into res/; the program's own one is the
        // one the pack swaps for its high-resolution form.
        auto holder = MainDataHolder::getInstance();
        // A texture whose bytes equal the program's default AR texture is replaced by the
        // default's own path.
        if (!tex.empty() && !isArDefaultTexture(tex) && sameFileBytes(tex, holder->m_defaultArTexPath))
            tex = holder->m_defaultArTexPath;
        applyTexture(it, tex);
        // changeHighResTexture is called with each entry's texture, in list order.
        changeHighResTexture(tex);
        // Face, blend, resolution and wrap are read only when the entry has a face path; wrap also
        // needs its own key.
        if (e.present.has("facepath")) {
            const std::string face = resolvePath(e.facepath);
            changeFace(face);
            if (m_attr.currentItem() == it)
                m_attr.onItemChangeFace(face);
            it->setFacePath(face);
            it->setAdvBlend(e.advblend);
            it->setHighRes(e.highres);
            if (e.present.has("wrapar"))
                it->setWrapAR(e.wrapar);
            // The global high-resolution flag ends up following the last entry with a face path.
            ResourceManager::getInstance()->m_highRes = e.highres;
            m_attr.updateArMeshVisibility(it);
        }
    }
}

void TreeViewController::readSarvikEntries(const mxproj::Project& p)
{
    for (const mxproj::EntrySarvik& e : p.listSarvik) {
        if (QTreeWidget* t = tree()) {
            t->clearFocus();
            t->clearSelection();
        }
        // No row is added: each entry takes the existing row named "Sarvik image", and an entry is
        // skipped when no such row gets selected.
        selectItemByName("Sarvik image");
        QTreeWidgetItem* r = selectedRow();
        if (!r)
            continue;
        Item_sarvik* it = dynamic_cast<Item_sarvik*>(itemOf(r));
        if (!it) {
            mxTrace("nullptr\n");
            continue;
        }
        selectOnly(r);
        if (!e.itemname.empty())
            onItemUpdateName(e.itemname);
        const std::string tex = resolvePath(e.texpath);
        // A held picture keeps the name just set and its current picture; the texture is not
        // applied.
        if (isHeld(e.texpath)) {
            held().pictures[it] = {it->getName(), e.texpath, it->getTexPath()};
            continue;
        }
        if (!tex.empty() && !fileExists(tex))
            m_openWarnings << tr("missing file: %1").arg(mx::verbatim(tex));
        if (it->getMesh())
            BaseMeshViewer::selectMesh(it->getMesh(), true);
        applyTexture(it, tex);
    }
}

void TreeViewController::read3DEntries(const mxproj::Project& p)
{
    auto holder = MainDataHolder::getInstance();
    auto res = ResourceManager::getInstance();
    for (std::size_t i = 0; i < p.list3d.size(); ++i) {
        const mxproj::Entry3d* entry = &p.list3d[i];
        mxproj::Entry3d unread;
        // An entry naming held files is kept whole for putBack. The exception is Global Params,
        // whose row is read from a copy with the held paths cleared.
        if (namesHeld(*entry)) {
            if (entry->itemname != "Global Params") {
                held().d3.emplace_back(i, *entry);
                continue;
            }
            // The row is there in any case: it takes what the entry holds but the files left out.
            unread = holdGlobalPaths(*entry);
            entry = &unread;
        }
        const mxproj::Entry3d& e = *entry;
        const std::string& name = e.itemname;
        QTreeWidgetItem* r = nullptr;
        if (QTreeWidget* t = tree()) {
            t->clearFocus();
            t->clearSelection();
        }
        // Global Params uses the existing row of that name; every other entry gets a new row in
        // the 3D group.
        if (name != "Global Params") {
            r = addRowToGroup(m_group3D);
            if (!r) {
                m_openWarnings << tr("3D item \"%1\": no row could be added").arg(mx::verbatim(name));
                continue;
            }
            selectOnly(r);
            onItemUpdateName(name);
        } else {
            selectItemByName("Global Params");
            r = selectedRow();
            if (!r)
                continue;
        }
        auto* it = dynamic_cast<Item_3d*>(itemOf(r));
        if (!it) {
            mxTrace("nullptr\n");
            continue;
        }
        selectOnly(r);

        // meshFileOf may find the mesh in the res folder or below the program folder; an empty
        // objpath skips the mesh.
        const std::string mesh = meshFileOf(e.objpath);
        if (!mesh.empty()) {
            std::string d, b, x;
            splitPath(mesh, d, b, x);
            const std::string lower = toLowerCopy(x);
            // A missing mesh is not imported, so no sub-mesh rows are made. Instead the entry is
            // kept in m_keptSubMeshes, which projectRecord and makeProjectSelfContained use.
            if (!fileExists(mesh)) {
                mxTrace("absolute path %s file not exist\n", mesh.c_str());
                // The item keeps naming its file and its sub-mesh entries, so that a save
                // keeps them for when the file is back.
                const std::string named = resolvePath(e.objpath);
                it->setObjPath(named);
                it->setObjName(b);
                m_keptSubMeshes[it] = KeptSubMeshes{named, std::make_shared<const mxproj::Entry3d>(e)};
                m_openWarnings << tr("missing file: %1").arg(mx::verbatim(named));
            } else if (lower.find(".obj") != std::string::npos || lower.find(".fbx") != std::string::npos) {
                on3dMeshChanged(mesh);
            }
        }
        selectOnly(r);
        const std::string tex = resolvePath(e.texpath);
        if (!tex.empty()) {
            if (!fileExists(tex))
                m_openWarnings << tr("missing file: %1").arg(mx::verbatim(tex));
            applyTexture(it, tex);
        }
        // The weight map path is set even when it is empty, in place of whatever the row had.
        it->setWeightMapPath(resolvePath(e.weightMapPath));
        it->setWeightMapName(e.weightMapName);
        applyTransform(it, e.transform);
        applyParams(it, e.params);

        // Sub-meshes are restored after the row's own fields, from the rows the mesh import
        // created.
        restoreSubMeshes(r, e);
        // Only the Global Params row read from the cleared copy points at unread, so only that row
        // notes its placeholders.
        if (entry == &unread)
            noteGlobalPlaceholders(it);
    }
}

void TreeViewController::restoreSubMeshes(QTreeWidgetItem* r, const mxproj::Entry3d& e)
{
    // The import made one row per mesh node of the file; the saved entries name their node
    // (older files only their item name, or nothing but their place).
    const int made = r->childCount();
    // rows is a snapshot of the children taken before any is deleted or moved.
    std::vector<QTreeWidgetItem*> rows;
    for (int k = 0; k < made; ++k)
        rows.push_back(r->child(k));
    auto nodeOf = [this](QTreeWidgetItem* s) {
        auto* it = dynamic_cast<Item_3d*>(itemOf(s));
        return it ? it->m_nodeName : std::string();
    };
    std::vector<bool> claimed(rows.size(), false);
    std::vector<QTreeWidgetItem*> order;
    // byNodeName stays true only when every saved child names its node; then the saved list is the
    // full set and order of sub-meshes.
    bool byNodeName = !e.childs.empty();
    for (std::size_t j = 0; j < e.childs.size(); ++j) {
        const mxproj::EntryChild& h = e.childs[j];
        if (QTreeWidget* t = tree()) {
            t->clearFocus();
            t->clearSelection();
        }
        int found = -1;
        // Matching is by node name when the entry has one. Otherwise it is by node name or row
        // text equal to the saved item name, then by the same position if that row is still free.
        // Each row is claimed at most once.
        if (!h.nodename.empty()) {
            for (std::size_t k = 0; k < rows.size() && found < 0; ++k)
                if (!claimed[k] && nodeOf(rows[k]) == h.nodename)
                    found = static_cast<int>(k);
        } else {
            byNodeName = false;
            for (std::size_t k = 0; k < rows.size() && found < 0; ++k)
                if (!claimed[k] && !h.itemname.empty() &&
                    (nodeOf(rows[k]) == h.itemname || rows[k]->text(0) == local(h.itemname)))
                    found = static_cast<int>(k);
            if (found < 0 && j < rows.size() && !claimed[j])
                found = static_cast<int>(j);
        }
        // An entry with no free row is warned about and skipped.
        if (found < 0) {
            // One list of what could not be restored, not one box per sub-mesh.
            const std::string what = h.nodename.empty() ? h.itemname : h.nodename;
            m_openWarnings << tr("3D item \"%1\": sub-mesh \"%2\" is missing (Failed to load model!)")
                                  .arg(mx::verbatim(e.itemname), mx::verbatim(what));
            continue;
        }
        claimed[static_cast<std::size_t>(found)] = true;
        QTreeWidgetItem* s = rows[static_cast<std::size_t>(found)];
        order.push_back(s);
        // The panel shows the sub-mesh before it is selected and renamed.
        attrShowUI(itemOf(s));
        attrUpdateUI();
        selectOnly(s);
        if (!h.itemname.empty())
            onItemUpdateName(h.itemname);
        auto* sub = dynamic_cast<Item_3d*>(itemOf(s));
        if (!sub) {
            mxTrace("nullptr\n");
            continue;
        }
        const std::string stex = resolvePath(h.texpath);
        if (!stex.empty())
            applyTexture(sub, stex);
        sub->setWeightMapPath(resolvePath(h.weightMapPath));
        sub->setWeightMapName(h.weightMapName);
        applyTransform(sub, h.transform);
        applyParams(sub, h.params);
        applyTriggers(sub, h.triggers, h.present);
    }
    // When matching went by item name or position, unclaimed rows stay and the order is left as
    // imported.
    if (!byNodeName || order.empty())
        return;
    // The saved rows are the sub-meshes the user kept, in the order the user gave them.
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (claimed[k])
            continue;
        // Each unclaimed row is selected and deleted through the tree's delete handler.
        selectOnly(rows[k]);
        onTreeViewDeleteItem(true, false);
    }
    // Example: rows a, b, c with saved c, a: b is deleted, then c moves to place 0 and a stays at
    // 1.
    for (std::size_t i = 0; i < order.size(); ++i) {
        const int at = r->indexOfChild(order[i]);
        if (at < 0 || at == static_cast<int>(i))
            continue;
        r->takeChild(at);
        r->insertChild(static_cast<int>(i), order[i]);
    }
}

void TreeViewController::readAnimEntries(const mxproj::Project& p)
{
    for (std::size_t i = 0; i < p.listAnim.size(); ++i) {
        const mxproj::EntryAnim& e = p.listAnim[i];
        // An animation whose file is held is kept for putBack and gets no row.
        if (isHeld(e.fbxPath)) {
            held().anim.emplace_back(i, e);
            continue;
        }
        QTreeWidgetItem* r = addRowToGroup(m_groupAnim);
        if (!r) {
            m_openWarnings << tr("Animation \"%1\": no row could be added").arg(mx::verbatim(e.itemname));
            continue;
        }
        if (!e.itemname.empty())
            onItemUpdateName(e.itemname);
        const std::string fbx = resolvePath(e.fbxPath);
        // An existing file is queued for export after all lists are read; a missing one is warned
        // about.
        const bool missing = !fbx.empty() && !fileExists(fbx);
        if (!fbx.empty()) {
            if (!missing)
                pushAnimation2Queue(fbx);
            else
                m_openWarnings << tr("missing file: %1").arg(mx::verbatim(fbx));
        }
        // The item is looked up through the selected row.
        auto* it = dynamic_cast<Item_anim*>(itemOf(selectedRow()));
        if (!it) {
            mxTrace("nullptr anim\n");
            continue;
        }
        // Only for a missing file are the paths and names set here.
        if (missing) {
            // Kept for the next save: the file may come back.
            it->m_fbxPath = fbx;
            it->m_fbxName = e.fbxName;
            it->m_animName = e.animName;
        }
        // A binding to a 3D item that was left out is kept on the item as its name alone, since no
        // row of that name exists to bind to.
        const bool boundToLeftOut =
            std::any_of(held().d3.begin(), held().d3.end(), [&](const auto& h) { return h.second.itemname == e.itemMesh; });
        if (!e.itemMesh.empty() && boundToLeftOut) {
            // The 3D item it is bound to was left out: the binding stays for when it is read.
            it->m_itemMesh = e.itemMesh;
        } else if (!e.itemMesh.empty()) {
            // Bound only to a 3D item of that name; another name is ignored.
            attrShowUI(it);
            // Otherwise the panel is pointed at this animation and its handler binds the 3D item
            // by name.
            m_attr.onCurrentAnimChanged(local(e.itemMesh));
        }
        if (!e.headNode.empty())
            onAnimUpdateHead(e.headNode);
        applyTriggers(it, e.triggers, e.present);
        // physical is set only when its key is present.
        if (e.present.has("physical"))
            it->setPhysical(e.physical);
    }
}
