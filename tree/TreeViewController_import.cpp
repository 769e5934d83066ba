// Mesh import (OBJ/FBX into a 3D item and its sub-mesh rows) and animation import with the
// background frame export.
#include "tree/TreeViewController.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <functional>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <rapidjson/document.h>

#include "core/ExportCount.h"
#include "core/Helpers.h"
#include "core/Item.h"
#include "platform/io/JsonParse.h"
#include "core/MainDataHolder.h"
#include "core/ProjectReads.h"
#include "core/ObjMesh.h"
#include "core/gui/Prompt.h"
#include "core/gui/ReasonText.h"
#include "core/ResourceManager.h"
#include "core/SafeWrite.h"
#include "core/gui/StatusBarController.h"
#include "import/FBXLoader.h"
#include "tree/ImportGates.h"
#include "tree/LongTask.h"
#include "platform/os/Cancel.h"
#include "platform/os/StepGate.h"
#include "platform/os/Reason.h"
#include "tree/ProjectCopies.h"
#include "views/SceneContorller.h"
#include "core/Log.h"

namespace {

constexpr int kBlendShapeCount = 56;
constexpr int kSegmentCount = 9;

/// Guards the project bone-name list where import and export threads rebuild or read it.
std::mutex& boneNamesMutex()
{
    static std::mutex mutex;
    return mutex;
}

/// Polls the running-export count until it is zero; message (a reason; may be empty) goes to the
/// status bar and the console at every round.
void waitForExports(const std::string& message, int intervalMs)
{
    while (readExportRunningCount() != 0) {
        if (!message.empty()) {
            StatusBarController::instance()->showMessage(message, 500);
            mxTrace("%s\n", mx::plainText(message).c_str());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs));
    }
}

bool isAvixProject()
{
    return (MainDataHolder::getInstance()->m_projectType & ProjectType_Avix) != 0;
}

bool isOneOf(int value, std::initializer_list<int> set)
{
    return std::find(set.begin(), set.end(), value) != set.end();
}

/// Avix projects: the bone-name list by the component category (empty list and a category
/// without its own skeleton: the template's bone map; hair, hat, animation, decoration and
/// camera: the file's bones). Caller holds boneNamesMutex().
void settleAvixBoneNames(FBXLoader& loader)
{
    auto holder = MainDataHolder::getInstance();
    const int c = holder->m_bundleType;
    if (holder->m_boneNames.empty() && !isOneOf(c, {0, 5, 6, 8}))
        TreeViewController::loadAvixBoneMap();
    else if (isOneOf(c, {0, 4, 5, 6, 8}))
        loader.getBoneNames(holder->m_boneNames);
}

/// Gives the project its own copy of a file an import reads (a mesh with the files beside it),
/// under a name no other file of the project has. The item keeps naming the original until the
/// project is saved.
void copyToResources(ProjectCopies& copies, const std::string& src, ProjectCopies::Kind kind)
{
    std::string error;
    copies.own(src, kind, &error, false);
    if (!error.empty())
        mxTrace("can not copy %s into the project: %s\n", src.c_str(), error.c_str());
}

/// A sub-mesh name usable as an item (and later file) name: unsafe characters become '_'.
std::string safeItemName(const std::string& name)
{
    if (isSafeFileName(name))
        return name;
    std::string out;
    for (char ch : name) {
        const unsigned char u = static_cast<unsigned char>(ch);
        const bool bad = u < 0x20 || u == 0x7f || std::string("/\\:*?\"<>|").find(ch) != std::string::npos;
        out += bad ? '_' : ch;
    }
    std::string::size_type p;
    while ((p = out.find("..")) != std::string::npos)
        out.replace(p, 2, "_");
    if (out.empty() || out == ".")
        out = "mesh";
    mxTrace("mesh name %s renamed to %s\n", name.c_str(), out.c_str());
    return out;
}

/// The loader for key: a cached one (reuseAny: even one whose load failed), else one read from
/// path on a worker thread and cached. then (may be empty) runs on the worker thread after a good
/// load and locks the loader itself. waitFirst (a reason; may be empty): the worker first waits for running animation exports, showing
/// that text. Null, with the reason in why, when another long job runs or the job failed.
/// cancelled (may be null): the user may cancel the job; then it is set, the result is null and a
/// loader read meanwhile is not kept.
std::shared_ptr<FBXLoader> acquireLoader(const std::string& key, const std::string& path, bool reuseAny,
                                         const std::function<void(FBXLoader&, mx::TaskProgress&)>& then,
                                         const std::string& waitFirst, std::string& why, bool* cancelled = nullptr)
{
    auto res = ResourceManager::getInstance();
    std::shared_ptr<FBXLoader> loader = res->getLoader(key);
    if (loader && !reuseAny && loader->m_name.empty())
        loader.reset();
    const bool cached = loader != nullptr;
    const std::string reading = QCoreApplication::translate("TreeViewController", "Reading FBX file").toStdString();
    const bool ran = mx::runLongTask(reading, [&](mx::TaskProgress& progress) {
        if (!waitFirst.empty() && readExportRunningCount() != 0) {
            progress.set(waitFirst, 0);
            while (readExportRunningCount() != 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            progress.set(reading, 0);
        }
        if (!loader)
            loader = std::make_shared<FBXLoader>(path);
        if (then && !loader->m_name.empty() && !mx::cancelRequested())
            then(*loader, progress);
    }, &why, cancelled);
    if (!ran)
        why = mx::Reason(mx::reasons::ImportBusy);
    if (ran && cancelled && *cancelled) {
        why = mx::Reason(mx::reasons::Cancelled);
        return nullptr;
    }
    if (!ran || !loader)
        return nullptr;
    if (!cached) {
        res->putLoader(key, loader, path);
        if (loader->m_name.empty()) {
            mxTrace("fbx load failed: %s\n", loader->error().c_str());
            StatusBarController::instance()->showMessage(
                QCoreApplication::translate("TreeViewController", "Can not load FBX file: %1").arg(mx::verbatim(path)).toStdString(), 3000);
        }
    }
    return loader;
}

/// Deletes meshes on a thread of their own: a cancelled import ends at once, however much it
/// had read (the meshes are plain data no one else refers to).
void deleteBeside(std::vector<ObjMesh*> meshes)
{
    if (meshes.empty())
        return;
    std::thread([meshes = std::move(meshes)]() {
        for (ObjMesh* m : meshes)
            delete m;
    }).detach();
}

/// The skin weights of every mesh node of an animation file, made on a worker thread.
struct SkinWeights
{
    /// SKEL0, SKEL1, WEIGHT0, WEIGHT1 by node name.
    std::map<std::string, std::array<std::shared_ptr<NamedArray>, 4>> nodes;
    /// The blend-shape target count of the last node, when asked for; -1 otherwise.
    std::int32_t expressionCount = -1;
    std::string firstTake;
};

/// Settles the bone names (Avix projects) and reads the skin weights of every mesh node by them
/// (worker thread).
void readSkinWeights(FBXLoader& loader, bool countExpressions, SkinWeights& out, mx::TaskProgress& progress)
{
    std::lock_guard<std::recursive_mutex> lock(loader.mutex());
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> boneLock(boneNamesMutex());
        if (isAvixProject())
            settleAvixBoneNames(loader);
        names = MainDataHolder::getInstance()->m_boneNames;
    }
    const std::string stage = QCoreApplication::translate("TreeViewController", "Reading skin weights").toStdString();
    const std::size_t count = loader.m_nodeByName.size();
    std::size_t done = 0;
    for (const auto& entry : loader.m_nodeByName) {
        if (mx::cancelRequested())
            return;
        progress.set(stage, 40 + static_cast<int>(60 * done++ / std::max<std::size_t>(count, 1)));
        FbxNodeRef node = entry.second;
        // The weights follow the vertices of the node's extraction; extract once when the
        // loader has not done so yet (a loader made for the animation only).
        if (!loader.splitMap(node)) {
            std::vector<ObjMesh*> tmp;
            loader.convertMesh(node, tmp, true, false);
            for (ObjMesh* m : tmp)
                delete m;
        }
        auto& arrays = out.nodes[entry.first];
        arrays = {std::make_shared<NamedArray>("SKEL0", 4), std::make_shared<NamedArray>("SKEL1", 4),
                  std::make_shared<NamedArray>("WEIGHT0", 4), std::make_shared<NamedArray>("WEIGHT1", 4)};
        loader.getSkinWeightsForBones(node, names, *arrays[0], *arrays[1], *arrays[2], *arrays[3]);
        if (countExpressions)
            out.expressionCount = static_cast<std::int32_t>(loader.shapeTargetCount(node));
    }
    std::vector<std::string> takes;
    loader.getAnimStackNames(takes);
    out.firstTake = takes.empty() ? std::string("no animation") : takes.front();
}

/// The meshes a file gives: base meshes in file order and, for FBX, the blend-shape target meshes
/// of each base mesh, made with it in one pass.
struct ImportedMeshes
{
    std::vector<ObjMesh*> meshes;
    std::map<ObjMesh*, std::vector<ObjMesh*>> targets;
    std::vector<std::string> missingTextures;
    /// The files the meshes name that are there but were not read (an OBJ's material library
    /// over its cap), each with the reason.
    std::vector<mx::LeftOutRead> unread;
    std::string failure;
    /// The user cancelled the import: nothing was read.
    bool cancelled = false;
    /// The project's copy of the file was asked for (ProjectCopies::own ran for it).
    bool copied = false;

    void dropTargets()
    {
        for (auto& entry : targets)
            for (ObjMesh* m : entry.second)
                delete m;
        targets.clear();
    }
    void dropAll()
    {
        for (ObjMesh* m : meshes)
            delete m;
        meshes.clear();
        dropTargets();
    }
    /// dropAll(), the deleting done beside (see deleteBeside).
    void discard()
    {
        std::vector<ObjMesh*> all;
        all.swap(meshes);
        for (auto& entry : targets)
            all.insert(all.end(), entry.second.begin(), entry.second.end());
        targets.clear();
        deleteBeside(std::move(all));
    }
    bool usable() const
    {
        return std::any_of(meshes.begin(), meshes.end(), [](ObjMesh* m) {
            return m && !m->m_vertices.empty() && !m->m_texcoords.empty();
        });
    }
};

/// Converts every mesh node of a loaded file with its blend-shape targets (worker thread).
void convertFbxMeshes(FBXLoader& loader, ImportedMeshes& out, mx::TaskProgress& progress)
{
    const std::string stage = QCoreApplication::translate("TreeViewController", "Converting meshes").toStdString();
    progress.set(stage, 40);
    std::lock_guard<std::recursive_mutex> lock(loader.mutex());
    const std::size_t count = loader.m_nodeByName.size();
    std::size_t done = 0;
    for (const auto& entry : loader.m_nodeByName) {
        if (mx::cancelRequested())
            return;
        // Reading is the first 40%, the conversion the rest.
        progress.set(stage, 40 + static_cast<int>(60 * done++ / std::max<std::size_t>(count, 1)));
        std::vector<ObjMesh*> made;
        loader.convertMesh(entry.second, made, true);
        if (made.empty())
            continue;
        out.meshes.push_back(made.front());
        out.targets[made.front()].assign(made.begin() + 1, made.end());
    }
    out.missingTextures = loader.m_missingTextures;
}

/// Reads the meshes of an OBJ or FBX file on a worker thread; the item's FBX name is set for an
/// FBX file. out.failure says why nothing could be read. then (may be empty) runs on the worker
/// after a good read. With cancellable the user may cancel the reading and what then does
/// (out.cancelled; nothing read, and what then made is the caller's to take back).
void readMeshFile(const std::string& path, const std::string& base, const std::string& ext, Item_3d& item,
                  bool cancellable, const std::function<void(mx::TaskProgress&)>& then, ImportedMeshes& out)
{
    const std::string lx = TreeViewController::toLowerCopy(ext);
    if (lx.find(".obj") != std::string::npos) {
        // An OBJ has no loader: its sub-meshes take no blend shapes of a cached FBX file.
        item.m_fbxName.clear();
        // A large file (or a large concave polygon in it) takes a while: read it beside the window.
        const std::string reading =
            QCoreApplication::translate("TreeViewController", "Reading OBJ file").toStdString();
        bool read = false;
        std::string why, unreadWhy;
        const bool ran = mx::runLongTask(reading, [&](mx::TaskProgress& progress) {
            mx::passStepGate(mx::importgate::ReadingObj);
            read = ResourceManager::getInstance()->loadObj(path, false, out.meshes, &unreadWhy, &out.unread);
            if (read && then && !mx::cancelRequested())
                then(progress);
            if (mx::cancelRequested())
                out.discard();
        }, &why, cancellable ? &out.cancelled : nullptr);
        if (out.cancelled) {
            out.discard();
            return;
        }
        if (!ran || !why.empty()) {
            out.dropAll();
            out.failure = ran ? why : mx::Reason(mx::reasons::ImportBusy).carried();
            return;
        }
        if (!read) {
            StatusBarController::instance()->showMessage(
                QCoreApplication::translate("TreeViewController", "Can not read mesh file: %1").arg(mx::verbatim(path)).toStdString(), 3000);
            // The door's reason (over the cap, a pipe, a folder) says more than that it failed.
            out.failure = unreadWhy.empty() ? mx::Reason(mx::reasons::ImportNotObj).carried() : unreadWhy;
        }
        return;
    }
    if (lx.find(".fbx") == std::string::npos) {
        out.failure = mx::Reason(mx::reasons::ImportWrongType);
        return;
    }
    // Two files of one base name (from different folders) each get a loader of their own.
    (void)base;
    const std::string key = ResourceManager::getInstance()->loaderNameFor(path);
    item.m_fbxName = key;
    std::string why;
    std::shared_ptr<FBXLoader> loader = acquireLoader(
        key, path, false,
        [&out, &then](FBXLoader& l, mx::TaskProgress& p) {
            convertFbxMeshes(l, out, p);
            if (then && !mx::cancelRequested())
                then(p);
            if (mx::cancelRequested())
                out.discard();
        },
        mx::Reason(mx::reasons::ExportingAnimation).carried(), why, cancellable ? &out.cancelled : nullptr);
    if (out.cancelled) {
        out.discard();
        return;
    }
    if (!why.empty() || !loader || loader->m_name.empty()) {
        out.dropAll();
        out.failure = !why.empty() ? why
                      : loader && !loader->error().empty() ? loader->error()
                                                            : mx::Reason(mx::reasons::ImportNotFbx).carried();
        return;
    }
}

/// Blend shapes beside an OBJ file: <prefix>bs1..bs56 with in-between segments <prefix>bsK_S.
struct BlendShapeFiles
{
    std::vector<std::vector<ObjMesh*>> entries = std::vector<std::vector<ObjMesh*>>(kBlendShapeCount);
    std::vector<std::vector<std::pair<int, int>>> segments =
        std::vector<std::vector<std::pair<int, int>>>(kBlendShapeCount);
    std::set<ObjMesh*> used;
    /// The files read, whose times the resource manager records on the GUI thread.
    std::vector<std::string> files;

    /// Reads the files beside base (worker thread); gives up when the work is asked to stop.
    void load(const std::string& dir, const std::string& base, const std::string& ext);
    /// Deletes the meshes that found no slot.
    void dropUnused()
    {
        for (auto& entry : entries)
            for (ObjMesh* m : entry)
                if (!used.count(m))
                    delete m;
    }
    /// Deletes every mesh read (none has found a slot yet), beside (see deleteBeside).
    void discard()
    {
        std::vector<ObjMesh*> all;
        for (auto& entry : entries) {
            all.insert(all.end(), entry.begin(), entry.end());
            entry.clear();
        }
        used.clear();
        files.clear();
        deleteBeside(std::move(all));
    }
};

void BlendShapeFiles::load(const std::string& d, const std::string& b, const std::string& x)
{
    if (b.find("bs0") == std::string::npos || b.size() < 3)
        return;
    auto res = ResourceManager::getInstance();
    mxTrace("load blendshape\n");
    const std::string prefix = b.substr(0, b.size() - 3);
    for (int k = 1; k <= kBlendShapeCount && !mx::cancelRequested(); ++k) {
        const std::string fileName = prefix + "bs" + intToString(k) + x;
        const std::string f = joinPath(d, fileName);
        mxTrace("bspath %d :%s\n", k - 1, f.c_str());
        if (!fileExists(f)) {
            mxTrace("blendshape bs%d.obj not exist\n", k);
            continue;
        }
        mxTrace("blendshape exist\n");
        res->loadObj(f, false, entries[k - 1]);
        files.push_back(f);
        for (int s = 1; s <= kSegmentCount && !mx::cancelRequested(); ++s) {
            const std::string sf = joinPath(d, prefix + "bs" + intToString(k) + "_" + intToString(s) + x);
            if (!fileExists(sf))
                continue;
            mxTrace("blendshape seg %d exist\n", s);
            entries.emplace_back();
            res->loadObj(sf, false, entries.back());
            segments[k - 1].emplace_back(static_cast<int>(entries.size()) - 1, s);
        }
    }
}

/// The texture of a new sub-mesh item: its first face's material texture (copied into the
/// project when the project is on this machine), else the white picture.
void setSubMeshTexture(Item_3d& v, const ObjMesh& mesh)
{
    auto res = ResourceManager::getInstance();
    std::string tex;
    if (!mesh.m_materials.empty() && !mesh.m_faces.empty()) {
        const int m = mesh.m_faces.front().material;
        if (m >= 0 && m < static_cast<int>(mesh.m_materials.size()))
            tex = mesh.m_materials[m].texture;
    }
    if (tex.empty()) {
        v.setTexPath("./data/ref/white.png");
        v.setTexName("white.png");
        return;
    }
    std::string td, tb, tx;
    splitPath(tex, td, tb, tx);
    // The reader resolved the material's texture beside the material file: the file itself, which
    // the mesh's copy in res/ brings along (in its subfolder). A texture that is nowhere stays
    // named as the material file wrote it (the import names it among the missing textures),
    // unless the project's res/ holds one of its name.
    const std::string inRes = joinPath(res->m_resFolder, tb + tx);
    if (fileExists(tex) && !mx::mayRead(tex)) {
        // A picture the user did not let the editor read: the item does not take its name either
        // (a save would make the entry name it, and the next open hold the whole entry back).
        v.setTexPath("./data/ref/white.png");
        v.setTexName("white.png");
        return;
    }
    if (fileExists(tex)) {
        v.setTexPath(tex);
        res->recordFileTime(tex);
    } else if (!res->m_resFolder.empty() && fileExists(inRes)) {
        v.setTexPath(inRes);
    } else {
        v.setTexPath(tex);
    }
    v.setTexName(tb + tx);
}

/// The FBX part of a new sub-mesh item when a loader is cached under the item's FBX name: its
/// blend-shape targets (made with the mesh, or made now), vertex-cache frames and node textures.
void setSubMeshFromFbx(Item_3d& v, ObjMesh* mesh, ImportedMeshes& imported, bool facepup)
{
    auto res = ResourceManager::getInstance();
    std::shared_ptr<FBXLoader> loader = v.m_fbxName.empty() ? nullptr : res->getLoader(v.m_fbxName);
    if (!loader)
        return;
    std::lock_guard<std::recursive_mutex> lock(loader->mutex());
    FbxNodeRef node = loader->getMeshNode(v.m_nodeName);
    if (!node)
        return;
    std::vector<ObjMesh*> shapes;
    auto made = imported.targets.find(mesh);
    if (made != imported.targets.end()) {
        shapes = std::move(made->second);
        imported.targets.erase(made);
    } else {
        loader->getBlendShapeMeshes(node, shapes, true);
    }
    for (ObjMesh* old : v.m_blendShapes)
        delete old;
    v.m_blendShapes.assign(facepup ? shapes.size() : std::max<size_t>(kBlendShapeCount, v.m_blendShapes.size()), nullptr);
    if (facepup)
        v.m_segmentChains.resize(shapes.size());
    for (size_t j = 0; j < shapes.size(); ++j) {
        if (j < v.m_blendShapes.size())
            v.m_blendShapes[j] = shapes[j];
        else
            delete shapes[j];
    }
    loader->getVertexCacheMeshes(node, v.m_cacheFrames);
    std::vector<std::string> textures;
    loader->getNodeTextures(node, textures);
    for (const std::string& t : textures) {
        std::string td, tb, tx;
        splitPath(t, td, tb, tx);
        v.m_fbxTextures.push_back(tb);
        v.setTexPath(t);
        v.setTexName(tb + tx);
        // A mesh of several materials keeps each material's own texture.
        if (mesh->m_materials.size() <= 1)
            mesh->loadTexture(t.c_str());
        else
            res->addTex(t);
    }
}

/// Blend shapes of an OBJ import: sub-mesh index of meshCount takes slot j's mesh when the slot's
/// file has as many groups.
void setSubMeshFromObjShapes(Item_3d& v, BlendShapeFiles& files, std::size_t meshCount, int index)
{
    std::set<ObjMesh*> old(v.m_blendShapes.begin(), v.m_blendShapes.end());
    for (ObjMesh* m : old)
        delete m;
    v.m_segmentChains = files.segments;
    v.m_blendShapes.assign(files.entries.size(), nullptr);
    for (size_t j = 0; j < files.entries.size(); ++j) {
        if (files.entries[j].size() == meshCount) {
            v.m_blendShapes[j] = files.entries[j][index];
            files.used.insert(files.entries[j][index]);
        }
    }
}

/// Names the textures a file refers to but that were found nowhere.
/// Names the textures an import did without: those not found, and those not read (outside the
/// project's folder and not agreed to, or reached by a link out of it).
void warnMissingTextures(QWidget* parent, const std::vector<std::string>& missing,
                         const std::vector<std::string>& leftOut)
{
    if (missing.empty() && leftOut.empty())
        return;
    QString text;
    auto list = [&text](const QString& head, const std::vector<std::string>& lines, QString (*shown)(const std::string&)) {
        if (lines.empty())
            return;
        text += (text.isEmpty() ? QString() : QStringLiteral("\n\n")) + head;
        for (const std::string& t : lines)
            text += "\n" + shown(t);
    };
    // The missing files by their paths; those not read by the door's reasons (which name them).
    list(QCoreApplication::translate("TreeViewController", "These textures were not found; the meshes using them are imported without texture:"),
         missing, [](const std::string& path) { return mx::verbatim(path); });
    list(QCoreApplication::translate("TreeViewController", "These files were not read; the meshes using them are imported without them:"),
         leftOut, [](const std::string& why) { return mx::reasonArg(why); });
    Prompt::instance().warn(parent, QCoreApplication::translate("TreeViewController", "Missing textures"), text,
                            QCoreApplication::translate("TreeViewController", "OK"));
}

/// Says in the status bar that the user's cancel stopped the import and nothing changed.
void tellImportCancelled(const std::string& path)
{
    mxTrace("import cancelled: %s\n", path.c_str());
    StatusBarController::instance()->showMessage(
        QCoreApplication::translate("TreeViewController", "Import cancelled; the project is as it was")
            .toStdString(),
        5000);
}

/// What failed, why and the file: withFile ("...: %1\n%2") translated with the reason and the
/// file, or alone ("...: %1") with the reason when it names the file itself (the door's do).
QString failureText(const char* withFile, const char* alone, const std::string& why, const std::string& path)
{
    const QString reason = mx::reasonArg(why);
    if (mx::reasonNamesFile(why, path))
        return QCoreApplication::translate("TreeViewController", alone).arg(reason);
    return QCoreApplication::translate("TreeViewController", withFile).arg(reason, mx::verbatim(path));
}

/// Says that nothing was imported from path, and why.
void warnImportFailed(QWidget* parent, const std::string& path, std::string failure)
{
    if (failure.empty())
        failure = mx::Reason(mx::reasons::ImportNoMesh);
    mxTrace("mesh import failed: %s: %s\n", path.c_str(), failure.c_str());
    Prompt::instance().warn(parent, QCoreApplication::translate("TreeViewController", "Warning!"),
                            failureText(QT_TRANSLATE_NOOP("TreeViewController", "The mesh could not be imported: %1\n%2"),
                                        QT_TRANSLATE_NOOP("TreeViewController", "The mesh could not be imported: %1"),
                                        failure, path));
}

/// Samples and packs one pair's animation into its item (holds the loader's mutex throughout,
/// so two exports on one loader never overlap). Returns why the export failed, empty when it did not.
std::string exportOnePair(const AnimPair& pair)
{
    if (!pair.loader || !pair.item || pair.item->getType() != ItemType_anim)
        return std::string();
    auto* item = static_cast<Item_anim*>(pair.item);
    auto holder = MainDataHolder::getInstance();
    std::vector<std::string> names;
    {
        std::lock_guard<std::mutex> lock(boneNamesMutex());
        names = holder->m_boneNames;
    }
    FBXLoader& loader = *pair.loader;
    std::lock_guard<std::recursive_mutex> lock(loader.mutex());
    item->m_keyMatrices.clear();
    item->m_bindMatrices.clear();
    item->m_keyRotations.clear();
    item->m_keyScales.clear();
    item->m_bones.clear();
    item->m_localMatrices.clear();
    item->m_frameCount = 0;
    item->m_boneCount = 0;
    item->m_rootBone = 0;
    const bool ok = loader.exportAnimation(item->m_animName, item->m_frameCount, item->m_boneCount,
                                           isAvixProject() ? "Head_M" : "", names, item->m_keyMatrices,
                                           item->m_bindMatrices, item->m_rootBone, item->m_keyRotations,
                                           item->m_keyScales, item->m_bones, item->m_localMatrices);
    loader.packAnimation(item->m_keyMatrices, item->m_keyRotations, item->m_keyScales,
                         item->m_boneCount, item->m_frameCount, item->m_halfKeys, item->m_floatKeys);
    if (ok)
        return std::string();
    // The export's own reason is the last line of the loader's error text.
    const std::string& all = loader.error();
    const std::string why = all.substr(all.find_last_of('\n') == std::string::npos ? 0 : all.find_last_of('\n') + 1);
    return mx::Reason(mx::reasons::Within)
        .arg(item->m_fbxPath)
        .argCarried(why.empty() ? mx::Reason(mx::reasons::AnimationNotSampled).carried() : why);
}

/// The end of every export thread: the status (queued to the GUI thread; a failed export names
/// its file and cause), a pause, and the count lowered as the last action.
void finishExportThread(const std::string& failure = std::string())
{
    std::shared_ptr<StatusBarController> bar = StatusBarController::instance();
    if (!failure.empty()) {
        const std::string text = QCoreApplication::translate("TreeViewController", "Animation export failed: %1")
                                     .arg(mx::reasonArg(failure))
                                     .toStdString();
        mxTrace("%s\n", text.c_str());
        QMetaObject::invokeMethod(
            bar.get(), [bar, text]() { bar->showMessage(text, 10000); }, Qt::QueuedConnection);
    } else {
        QMetaObject::invokeMethod(
            bar.get(), [bar]() { bar->showMessage(QCoreApplication::translate("TreeViewController", "Export Frames").toStdString(), 500); }, Qt::QueuedConnection);
    }
    mxTrace("Export Frames\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    decrementExportRunningCount();
}

/// The texture, parameters, FBX parts and OBJ blend shapes of the new sub-mesh item v made from
/// the index-th of the imported meshes.
void setSubMeshParts(Item_3d& v, ObjMesh& mesh, ImportedMeshes& imported, BlendShapeFiles& shapeFiles, int index)
{
    auto holder = MainDataHolder::getInstance();
    setSubMeshTexture(v, mesh);
    v.m_params = holder->m_modelParams;
    setSubMeshFromFbx(v, &mesh, imported, holder->m_template.find("facepup") != std::string::npos);
    for (TemplateParam& p : v.m_params) {
        if (p.m_isTex) {
            p.m_strValue = v.getTexName();
            p.m_texPath = v.getTexPath();
        }
    }
    v.rebuildParamIndex();
    if (v.m_fbxName.empty())
        setSubMeshFromObjShapes(v, shapeFiles, imported.meshes.size(), index);
}

/// A 3D item that takes a mesh file, at the origin and unscaled.
void placeAsMeshFile(Item_3d& u)
{
    u.setNodeType(Item3dNodeType_file);
    u.setScale(1.0f, 1.0f, 1.0f);
    u.setPosition(0.0f, 0.0f, 0.0f);
    u.setRotation(0.0f, 0.0f, 0.0f);
}

/// The sub-mesh item of parent u made from the index-th imported mesh, named name.
Item_3d* newSubMeshItem(Item_3d& u, ObjMesh& mesh, const std::string& name, ImportedMeshes& imported,
                        BlendShapeFiles& shapeFiles, int index)
{
    auto* v = static_cast<Item_3d*>(MainDataHolder::getInstance()->createItem(ItemType_3d));
    v->setNodeType(Item3dNodeType_subMesh);
    v->setName(name);
    v->setMesh(&mesh);  // the placeholder mesh of the new item goes
    v->m_fbxName = u.m_fbxName;
    v->m_nodeName = mesh.getName();
    v->m_parent = &u;
    u.m_children.push_back(v);
    setSubMeshParts(*v, mesh, imported, shapeFiles, index);
    return v;
}

} // namespace

std::vector<std::string> TreeViewController::notHeld(const std::vector<std::string>& textures,
                                                     const std::string& mesh) const
{
    std::vector<std::string> out;
    for (const std::string& t : textures) {
        const std::filesystem::path name(toSlashPath(t));
        const std::filesystem::path beside = std::filesystem::path(toSlashPath(mesh)).parent_path() / name;
        const ProjectConsent& consent = ProjectConsent::instance();
        if (!consent.isHeld(name.lexically_normal().string()) && !consent.isHeld(beside.lexically_normal().string()))
            out.push_back(t);
    }
    return out;
}

std::string TreeViewController::toLowerCopy(const std::string& text)
{
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// ---- mesh import ---------------------------------------------------------------------------------

std::string TreeViewController::chooseMeshFile(const std::string& path)
{
    auto holder = MainDataHolder::getInstance();
    std::string h = path;
    if (h.empty()) {
        const std::string start = joinPath(holder->m_rootPath, g_projectsDir + holder->m_projectName + "/res/");
        const QString chosen = Prompt::instance().openFileName(
            tree(), tr("Select Mesh"), QString::fromLocal8Bit(start.c_str()),
            QStringLiteral("allfiles (*.fbx *.obj)"));
        h = chosen.toLocal8Bit().toStdString();
    }
    if (!h.empty() && !m_reading) {
        // The user chose this mesh: it is read with the files it brings (an OBJ's material files
        // and the textures they name in its folder or below).
        ProjectConsent::instance().agreeToChosenMesh(h);
    }
    return h;
}

void TreeViewController::importMeshFile(std::string path)
{
    mxTrace("on3dMeshChanged begin\n");
    if (mx::longTaskRunning()) {
        mx::tellLongTaskRunning();
        return;
    }
    const std::string h = chooseMeshFile(path);
    if (h.empty()) {
        showSelectedItem();
        return;
    }
    QTreeWidgetItem* r = nullptr;
    auto* u = static_cast<Item_3d*>(selectedItemOfType(ItemType_3d, &r));
    if (!u)
        return;
    mxTrace("new mesh path:%s\n", h.c_str());
    std::string d, b, x;
    splitPath(h, d, b, x);

    ImportedMeshes imported;
    BlendShapeFiles shapeFiles;
    ProjectCopies& copies = ProjectCopies::current();
    const std::string oldFbxName = u->m_fbxName;
    // After a good read, still beside the window: the blend-shape files and the project's copy
    // of the file (only of a file that gives something to import).
    const std::string converting =
        QCoreApplication::translate("TreeViewController", "Converting meshes").toStdString();
    const auto convert = [&](mx::TaskProgress& progress) {
        if (!imported.usable())
            return;
        progress.set(converting, std::max(progress.percent(), 50));
        mx::passStepGate(mx::importgate::Converting);
        shapeFiles.load(d, b, x);
        if (!mx::cancelRequested()) {
            progress.set(converting, 90);
            mx::passStepGate(mx::importgate::Copying);
            imported.copied = true;
            copyToResources(copies, h, ProjectCopies::Kind::Mesh);
            // What the file names is learnt now, beside the window, so that a save reads no mesh
            // (a project being opened learnt it before its question).
            if (!m_reading && !mx::cancelRequested())
                ProjectConsent::instance().learnMesh(h);
        }
        // A cancelled import takes back what it made while still beside the window; what a
        // cancel arriving after this leaves is taken back below.
        if (mx::cancelRequested()) {
            if (imported.copied)
                copies.undoLastCopy();
            imported.copied = false;
            shapeFiles.discard();
            imported.discard();
        }
    };
    // A project being read imports its meshes as part of the opening: only the user's own
    // imports can be cancelled.
    readMeshFile(h, b, x, *u, !m_reading, convert, imported);
    if (imported.cancelled) {
        // Nothing of the import stays: no meshes, no copy in res/.
        if (imported.copied)
            copies.undoLastCopy();
        imported.discard();
        shapeFiles.discard();
        u->m_fbxName = oldFbxName;
        tellImportCancelled(h);
        showSelectedItem();
        return;
    }
    // What the user left out at the open is no news; what the door did not read at an import of
    // the user's is named with the missing textures.
    std::vector<mx::LeftOutRead> leftOut = m_reading ? std::vector<mx::LeftOutRead>() : mx::takeLeftOutReads();
    // What the door noted already is named once; a material library over its cap is news even
    // while a project opens.
    for (const mx::LeftOutRead& r : imported.unread)
        if (std::none_of(leftOut.begin(), leftOut.end(), [&](const mx::LeftOutRead& l) { return l.path == r.path; }))
            leftOut.push_back(r);
    warnMissingTextures(tree(), notHeld(imported.missingTextures, h), mx::linesOf(leftOut));
    if (!imported.usable()) {
        // The item stays as it was, so the import can be tried again with another file.
        imported.dropAll();
        shapeFiles.dropUnused();
        u->m_fbxName = oldFbxName;
        warnImportFailed(tree(), h, imported.failure);
        showSelectedItem();
        return;
    }
    for (const std::string& f : shapeFiles.files)
        ResourceManager::getInstance()->recordFileTime(f);

    mxTrace("add node to scene\n");
    placeAsMeshFile(*u);

    const std::vector<ObjMesh*>& meshes = imported.meshes;
    for (int i = static_cast<int>(meshes.size()) - 1; i >= 0; --i) {
        ObjMesh* mesh = meshes[i];
        if (!mesh || mesh->m_vertices.empty() || mesh->m_texcoords.empty()) {
            delete mesh;
            continue;
        }
        mxTrace("add node %s to scene begin\n", mesh->getName().c_str());
        std::string itemName = safeItemName(mesh->getName());
        // A name an entry held back keeps is in use: the sub-mesh takes another.
        if (ProjectConsent::instance().isHeldName(itemName))
            itemName = makeUniqueName(itemName);

        auto* row = new QTreeWidgetItem();
        row->setText(0, QString::fromLocal8Bit(itemName.c_str()));
        r->addChild(row);
        Item_3d* v = newSubMeshItem(*u, *mesh, itemName, imported, shapeFiles, i);
        mxTrace("fbx load finish\n");
        m_itemMap[row] = v;
        sceneController().attachItemToParent(u, v);
        selectOnly(row);
    }
    // Blend-shape meshes that found no slot, and the targets of meshes that were not usable.
    imported.dropTargets();
    shapeFiles.dropUnused();

    if (ObjMesh* own = u->getMesh())
        own->setVisible(false);
    u->setObjName(b);
    u->setObjPath(h);
    if (QTreeWidget* t = tree())
        t->expandAll();
    mxTrace("sync begin\n");
    sceneController().clearSelection();
    if (ObjMesh* own = u->getMesh())
        own->setName(u->getName());
    mxTrace("sync end\n");
    m_modified = true;
    showSelectedItem();
}

// ---- animation import ----------------------------------------------------------------------------

void TreeViewController::importAnimationFile(std::string path, bool startNow)
{
    if (mx::longTaskRunning()) {
        mx::tellLongTaskRunning();
        return;
    }
    auto holder = MainDataHolder::getInstance();
    if (startNow)
        waitForExports(mx::Reason(mx::reasons::WaitingPreviousExport).carried(), 500);
    std::string h = path;
    if (h.empty()) {
        const QString start = startNow
            ? QString::fromLocal8Bit(joinPath(holder->m_rootPath, g_projectsDir + holder->m_projectName + "/res/").c_str())
            : QString();
        const QString chosen = Prompt::instance().openFileName(
            tree(), tr("Select FBX"), start, QStringLiteral("allfiles (*.fbx)"));
        h = chosen.toLocal8Bit().toStdString();
    }
    if (h.empty()) {
        showSelectedItem();
        return;
    }
    if (!m_reading)
        ProjectConsent::instance().agreeToChosenFile(h);
    auto* item = static_cast<Item_anim*>(selectedItemOfType(ItemType_anim));
    if (!item)
        return;
    mxTrace("new fbx path:%s\n", h.c_str());
    std::string d, b, x;
    splitPath(h, d, b, x);
    const std::string key = ResourceManager::getInstance()->loaderNameFor(h);
    // A project being opened keeps naming its file even when the file cannot be read now.
    if (!startNow) {
        item->m_fbxName = key;
        item->m_fbxPath = h;
    }

    const bool facepup = holder->m_template.find("facepup") != std::string::npos;
    SkinWeights weights;
    std::string why;
    bool cancelled = false;
    std::shared_ptr<FBXLoader> loader = acquireLoader(
        key, h, !startNow,
        [&weights, startNow, facepup](FBXLoader& l, mx::TaskProgress& p) { readSkinWeights(l, startNow && facepup, weights, p); },
        std::string(), why, startNow && !m_reading ? &cancelled : nullptr);
    if (cancelled) {
        tellImportCancelled(h);
        showSelectedItem();
        return;
    }
    if (!why.empty() || !loader || loader->m_name.empty()) {
        // Nothing to sample: the user learns which file failed and why; a chosen file leaves the item as it was.
        if (why.empty())
            why = !loader || loader->error().empty() ? mx::Reason(mx::reasons::ImportNotFbx).carried() : loader->error();
        mxTrace("animation import failed: %s: %s\n", h.c_str(), why.c_str());
        showWarning(tree(), tr("Warning!"),
                    failureText(QT_TRANSLATE_NOOP("TreeViewController", "The animation could not be imported: %1\n%2"),
                                QT_TRANSLATE_NOOP("TreeViewController", "The animation could not be imported: %1"),
                                why, h));
        showSelectedItem();
        return;
    }
    item->m_fbxName = key;
    item->m_fbxPath = h;
    for (auto& [name, arrays] : weights.nodes) {
        item->m_skel0[name] = arrays[0];
        item->m_skel1[name] = arrays[1];
        item->m_weight0[name] = arrays[2];
        item->m_weight1[name] = arrays[3];
    }
    if (weights.expressionCount >= 0)
        item->m_expressionCount = weights.expressionCount;
    item->m_animName = weights.firstTake;

    if (startNow) {
        incrementExportRunningCount();  // before the launch, so that no waiter misses it
        std::thread(&TreeViewController::exportAnimPairThread, AnimPair{loader, item}).detach();
    } else {
        m_animQueue.push_back(new AnimPair{loader, item});
    }
    mxTrace("load fbx end\n");
    m_modified = true;
    showSelectedItem();
}

void TreeViewController::startQueuedExport()
{
    std::vector<AnimPair> pairs;
    for (const AnimPair* p : m_animQueue)
        if (p)
            pairs.push_back(*p);
    incrementExportRunningCount();
    std::thread(&TreeViewController::exportAnimQueueThread, std::move(pairs)).detach();
}

void TreeViewController::exportAnimPairThread(AnimPair pair)
{
    std::string failure;
    {
        AnimPair own = std::move(pair);
        if (own.loader && isAvixProject()) {
            std::lock_guard<std::recursive_mutex> lock(own.loader->mutex());
            std::lock_guard<std::mutex> boneLock(boneNamesMutex());
            settleAvixBoneNames(*own.loader);
        }
        failure = exportOnePair(own);
    }  // the thread's loader reference goes before the count is lowered
    finishExportThread(failure);
}

void TreeViewController::exportAnimQueueThread(std::vector<AnimPair> pairs)
{
    std::string failure;
    {
        std::vector<AnimPair> own = std::move(pairs);
        auto holder = MainDataHolder::getInstance();
        const bool avix = isAvixProject();
        if (avix) {
            std::lock_guard<std::mutex> boneLock(boneNamesMutex());
            if (holder->m_boneNames.empty() && !isOneOf(holder->m_bundleType, {0, 6}))
                loadAvixBoneMap();
        }
        for (const AnimPair& p : own) {
            if (avix && p.loader && isOneOf(holder->m_bundleType, {0, 4, 5, 6, 8})) {
                std::lock_guard<std::recursive_mutex> lock(p.loader->mutex());
                std::lock_guard<std::mutex> boneLock(boneNamesMutex());
                p.loader->getBoneNames(holder->m_boneNames);
            }
            const std::string why = exportOnePair(p);
            if (!why.empty())
                failure += (failure.empty() ? "" : "; ") + why;
        }
    }
    finishExportThread(failure);
}

void TreeViewController::loadAvixBoneMap()
{
    auto holder = MainDataHolder::getInstance();
    holder->m_boneNames.clear();
    const char* folder = "/";
    switch (holder->m_bodyType) {
    case BodyType_Male: folder = "/male/"; break;
    case BodyType_Female: folder = "/female/"; break;
    case BodyType_MaleArt: folder = "/maleArt/"; break;
    case BodyType_FemaleArt: folder = "/femaleArt/"; break;
    default: break;
    }
    const std::string path = joinPath(holder->m_rootPath, "data/tools/avix_template") + folder + "boneMap.json";
    std::vector<char> bytes;
    if (!readFileBytes(path, bytes))
        return;
    rapidjson::Document doc;
    const rapidjson::ParseResult parsed = mx::parseJson(bytes.data(), bytes.size(), doc);
    if (!parsed) {
        mxTrace("%s: %s\n", path.c_str(), mx::jsonErrorText(parsed).c_str());
        return;
    }
    if (!doc.IsObject())
        return;
    for (auto m = doc.MemberBegin(); m != doc.MemberEnd(); ++m) {
        if (!m->name.IsString())
            continue;
        mxTrace("Bone: %s\n", m->name.GetString());
        holder->m_boneNames.emplace_back(m->name.GetString(), m->name.GetStringLength());
    }
}

Item* TreeViewController::selectedItemOfType(int type, QTreeWidgetItem** rowOut)
{
    QTreeWidgetItem* r = selectedRow();
    if (!r) {
        attrShowUI(nullptr);
        return nullptr;
    }
    Item* selected = itemOf(r);
    if (!selected || selected->getType() != type) {
        showSelectedItem();
        return nullptr;
    }
    if (rowOut)
        *rowOut = r;
    return selected;
}
