#include "import/FBXLoader.h"
#include "platform/os/Reason.h"

#include "core/Helpers.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "core/Log.h"
#include "core/ProjectReads.h"
#include "import/TangentSpace.h"
#include "import/Tasks.h"

#include <assimp/version.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <mutex>

FBXLoader::FBXLoader(const std::string& path)
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (!initSdk()) {
        mxTrace("Can not startup FBX loader!\n");
        return;
    }
    if (!loadScene(path)) {
        mxTrace("Can not load FBX file!\n");
        return;
    }
    std::string dir, name, ext;
    splitPath(path, dir, name, ext);
    m_dir = dir;
    m_path = path;
    m_name = name;
    collectMeshNodes();
}

FBXLoader::~FBXLoader()
{
    // The split maps and the scene (with every node, mesh and cluster) go with their owners.
    m_splitMaps.clear();
    m_scene.reset();
}

void FBXLoader::appendError(const std::string& line)
{
    if (!m_error.empty())
        m_error += "\n";
    m_error += line;
}

bool FBXLoader::initSdk()
{
    // The scene layer needs no start-up of its own; the banner names the importer underneath.
    std::fprintf(stderr, "FBX scene layer over Assimp %u.%u.%u\n", aiGetVersionMajor(), aiGetVersionMinor(),
                 aiGetVersionRevision());
    return true;
}

namespace {

/// The scene layer reads an FBX file and the caches and textures it names through the project's
/// door: a name inside a file from elsewhere is outside input like any other.
void readThroughTheProjectDoor()
{
    static std::once_flag once;
    std::call_once(once, [] {
        mxfbx::FileAccess access;
        // Each file under the cap of what it is read as, whatever its name; the door's reason
        // names the file and why it was not read.
        access.read = [](const std::string& path, mxfbx::FileRole role, std::string& bytes, std::string& error) {
            const mx::ReadKind kind = role == mxfbx::FileRole::Scene ? mx::ReadKind::Fbx : mx::ReadKind::VertexCache;
            std::string why;
            if (mx::readProjectFile(path, &bytes, &why, mx::readCapOf(kind)))
                return true;
            error = why.empty() ? mx::Reason(mx::reasons::CannotOpenFile).arg(path).carried() : why;
            return false;
        };
        access.isFile = [](const std::string& path) { return mx::isReadableProjectFile(path); };
        mxfbx::setFileAccess(std::move(access));
    });
}

} // namespace

bool FBXLoader::loadScene(const std::string& path)
{
    readThroughTheProjectDoor();
    std::string error;
    // Import, axis and unit conversion and triangulation all happen in the scene layer.
    // The geometry's arrays decode on the process's worker threads.
    const auto workers = [](const std::function<void()>& worker) {
        TaskGroup group;
        for (int t = 1; t < tangentSpaceThreads(); ++t)
            group.run(worker);
        worker();
        group.wait();
    };
    // The file's bytes, its node tree and the scene are made on the import heap, which keeps
    // what the previous import freed even across a pack.
    runOnImportHeap([&] { m_scene = mxfbx::Scene::load(toSlashPath(path), error, workers); });
    if (!m_scene) {
        // The reason alone: the texts that show it name the file once.
        appendError(error);
        std::fprintf(stderr, "Error: %s\n", mx::plainText(error).c_str());
        return false;
    }
    m_takeNames.clear();
    for (const mxfbx::AnimStack& s : m_scene->stacks())
        m_takeNames.push_back(s.name);
    m_frameTime = m_scene->frameDuration();
    buildBoneMap();
    return true;
}

void FBXLoader::collectMeshNodes()
{
    m_meshNodes.clear();
    m_nodeByName.clear();
    m_nodeTexture.clear();
    m_missingTextures.clear();
    if (!m_scene)
        return;
    for (FbxNodeRef node : m_scene->nodes()) {
        if (node->kind() != mxfbx::NodeKind::Mesh || !node->mesh())
            continue;
        m_meshNodes.push_back(node);
        m_nodeByName[node->name()] = node;
        std::vector<std::string> textures;
        getNodeTextures(node, textures);
        if (!textures.empty())
            m_nodeTexture[node] = textures.front();
        for (const mxfbx::Material& m : node->materials())
            for (const std::string& missing : m.missingFiles)
                if (std::find(m_missingTextures.begin(), m_missingTextures.end(), missing) == m_missingTextures.end()) {
                    std::fprintf(stderr, "Texture not found: %s\n", missing.c_str());
                    m_missingTextures.push_back(missing);
                }
        mxTrace("Node: %s\n", node->name().c_str());
    }
}

void FBXLoader::getNodeMaterials(FbxNodeRef node, std::vector<const mxfbx::Material*>& materials) const
{
    if (!node)
        return;
    for (const mxfbx::Material& m : node->materials())
        materials.push_back(&m);
}

void FBXLoader::getNodeTextures(FbxNodeRef node, std::vector<std::string>& textures) const
{
    std::vector<const mxfbx::Material*> materials;
    getNodeMaterials(node, materials);
    for (const mxfbx::Material* m : materials)
        for (const std::string& file : m->diffuseFiles)
            textures.push_back(file);
}

FbxNodeRef FBXLoader::getMeshNode(const std::string& name) const
{
    auto it = m_nodeByName.find(name);
    return it == m_nodeByName.end() ? nullptr : it->second;
}

void FBXLoader::getAnimStackNames(std::vector<std::string>& names) const
{
    if (m_takeNames.empty()) {
        names.push_back("no animation");
        return;
    }
    names.insert(names.end(), m_takeNames.begin(), m_takeNames.end());
}

const SplitVertexMap* FBXLoader::splitMap(FbxNodeRef node) const
{
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    auto it = m_splitMaps.find(node);
    return it == m_splitMaps.end() ? nullptr : it->second.get();
}

bool FBXLoader::isAvixProject() const
{
    return MainDataHolder::getInstance()->m_projectType == ProjectType_Avix;
}

bool FBXLoader::isAvixAnimProject() const
{
    auto holder = MainDataHolder::getInstance();
    return holder->m_projectType == ProjectType_Avix && holder->m_bundleType == BundleType_anim;
}
