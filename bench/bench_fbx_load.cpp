// FBX import against bare Assimp, ours and the peer alternately in one run, min / median / ratio.
//   body: FBXLoader (scene + meshes + skin weights + animation export and packing) against
//         Assimp's ReadFile plus a walk of its animation (every node's global matrix per frame).
//   face: FBXLoader (scene + base meshes + blend-shape target meshes, as the editor's mesh import
//         makes them) against Assimp's ReadFile.
//   memory (face): the bytes a loader holds after the import against the bytes of its own meshes
//         and sparse shape deltas, and the growth of the resident set to its peak during a whole
//         import in a child process against Assimp's.
// The heavy scenes come from tools/fixtures/heavy_scenes.py (Blender):
//   blender -b --factory-startup --python tools/fixtures/heavy_scenes.py -- DIR face body
//   bench_fbx_load DIR/body.fbx DIR/face.fbx [runs]
// Without Blender, bench/gen_face_fbx.py writes a face of the same layout (binary FBX):
//   python3 bench/gen_face_fbx.py DIR/face.fbx
// Without arguments it measures Assimp's animation_with_skeleton.fbx as the body and no face.
// For a profiler: bench_fbx_load --ours FACE [runs [threads]] runs only our face import under the
// editor's heap (no Assimp, no child processes), e.g. under valgrind --tool=callgrind with one
// run; threads 1 shows the import with no worker threads to spread over.
// The headline figure is the user's sequence: a pack (the window's PackController::pack of a
// small 2D sticker project, on a thread of its own) before every import, the import on a thread of
// its own as the window runs it, against the same import right after another import (warm), and
// Assimp's import in both states, all alternating in one child process under the editor's heap;
// Assimp runs on the same terms as ours everywhere: on the import heap's thread (import/Tasks.h),
// where our import reads the scene and makes the meshes, with the heap that thread keeps;
// beside them, our import after a pack whose end hands the heaps' free memory back (malloc_trim).
// bench_fbx_load --window FACE [rounds (9)] measures it in the real window: per round the Pack
// button on a 2D sticker project, the face imported with the 3D page's mesh button right after
// it, its row deleted, and the face imported again (warm), medians and the ratio (goal <= 1.3).
// bench_fbx_load --sequence FACE [runs] measures the user's sequence alone. Beside the times it prints
// our import's minor page faults and times per step (reading the scene, making the meshes, freeing
// them) after a pack and warm, and the resident set right after a pack.
// bench_fbx_load --hash FILE prints a hash of every mesh the face import makes (positions,
// normals, tangents, texture coordinates, faces, boxes): the same before and after a change to
// the import's speed.
// The face import runs under several heap settings, the editor's own (mxpack::configureHeap, as
// the editor calls it at start) among them, each in a child process.
// On glibc's default heap the body figures depend on what the process freed before: large blocks
// come fresh from the system (and are faulted in page by page) until freeing one raises the mmap
// threshold. The body runs in this process after every face measure (each in a child forked
// before this process has made its worker threads: a forked child has none and would run all
// of the loader's parallel work on one thread); its first figures are those of a cold heap.
#include "core/GLNode.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "import/FBXLoader.h"
#include "pack/PackController.h"
#include "import/TangentSpace.h"
#include "import/Tasks.h"
#include "pack/PackMemory.h"
#include "platform/os/KeptPool.h"

#include "BenchDisplay.h"
#include "BenchEditor.h"
#include "BenchStats.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <QCoreApplication>

#include <fcntl.h>
#include <signal.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The loader traces to the console; keep that out of the measurement.
struct QuietConsole
{
    int out = dup(1), err = dup(2);
    QuietConsole()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~QuietConsole()
    {
        std::fflush(stdout);
        std::fflush(stderr);
        dup2(out, 1);
        dup2(err, 2);
        close(out);
        close(err);
    }
};

struct Stats
{
    double min = 0, median = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return Stats{v.front(), v[v.size() / 2]};
}

double timed(const std::function<void()>& f)
{
    const auto t0 = Clock::now();
    f();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

/// "goal <= 1.30: meets" for a figure and the most it may be.
std::string goal(double figure, double limit)
{
    char text[64];
    std::snprintf(text, sizeof text, "goal <= %.2f: %s", limit, figure <= limit ? "meets" : "MISSES");
    return text;
}

void report(const char* goal, double limit, const std::vector<double>& ours, const std::vector<double>& peer)
{
    const Stats a = stats(ours), b = stats(peer);
    std::printf("%s\n  ours: min %.1f ms, median %.1f ms\n  peer: min %.1f ms, median %.1f ms\n"
                "  ratio (medians): %.2f (%s), (mins): %.2f\n",
                goal, a.min, a.median, b.min, b.median, a.median / b.median, ::goal(a.median / b.median, limit).c_str(),
                a.min / b.min);
    std::fflush(stdout);
}

const aiScene* readWithAssimp(Assimp::Importer& importer, const std::string& path)
{
    const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
    if (!scene) {
        std::fprintf(stderr, "Assimp cannot read %s: %s\n", path.c_str(), importer.GetErrorString());
        std::exit(1);
    }
    return scene;
}

// Assimp's animation walk: per frame of the first animation, every channel's keys interpolated
// into its node's local matrix, then every node's global matrix from its parent's.
double assimpAnimationWalk(const aiScene* scene)
{
    if (!scene->mNumAnimations)
        return 0;
    const aiAnimation* anim = scene->mAnimations[0];
    std::vector<const aiNode*> order;
    std::vector<int> parent;
    std::map<std::string, int> index;
    std::vector<std::pair<const aiNode*, int>> stack{{scene->mRootNode, -1}};
    while (!stack.empty()) {
        auto [n, p] = stack.back();
        stack.pop_back();
        index[n->mName.C_Str()] = int(order.size());
        parent.push_back(p);
        order.push_back(n);
        for (unsigned i = 0; i < n->mNumChildren; ++i)
            stack.push_back({n->mChildren[i], int(order.size()) - 1});
    }
    std::vector<int> channelNode(anim->mNumChannels, -1);
    for (unsigned c = 0; c < anim->mNumChannels; ++c) {
        auto it = index.find(anim->mChannels[c]->mNodeName.C_Str());
        if (it != index.end())
            channelNode[c] = it->second;
    }
    const double tps = anim->mTicksPerSecond > 0 ? anim->mTicksPerSecond : 30.0;
    const int frames = std::max(1, int(anim->mDuration / tps * 30.0 + 0.5) + 1);
    std::vector<aiMatrix4x4> local(order.size()), global(order.size());
    double sink = 0;
    auto findKey = [](const auto* keys, unsigned count, double t) {
        unsigned i = 0;
        while (i + 1 < count && keys[i + 1].mTime <= t)
            ++i;
        return i;
    };
    for (int f = 0; f < frames; ++f) {
        const double t = f * tps / 30.0;
        for (size_t i = 0; i < order.size(); ++i)
            local[i] = order[i]->mTransformation;
        for (unsigned c = 0; c < anim->mNumChannels; ++c) {
            if (channelNode[c] < 0)
                continue;
            const aiNodeAnim* ch = anim->mChannels[c];
            aiVector3D pos(0, 0, 0), scl(1, 1, 1);
            aiQuaternion rot;
            if (ch->mNumPositionKeys) {
                const unsigned i = findKey(ch->mPositionKeys, ch->mNumPositionKeys, t);
                const unsigned j = std::min(i + 1, ch->mNumPositionKeys - 1);
                const double span = ch->mPositionKeys[j].mTime - ch->mPositionKeys[i].mTime;
                const float w = span > 0 ? float((t - ch->mPositionKeys[i].mTime) / span) : 0.0f;
                pos = ch->mPositionKeys[i].mValue + (ch->mPositionKeys[j].mValue - ch->mPositionKeys[i].mValue) * w;
            }
            if (ch->mNumRotationKeys) {
                const unsigned i = findKey(ch->mRotationKeys, ch->mNumRotationKeys, t);
                const unsigned j = std::min(i + 1, ch->mNumRotationKeys - 1);
                const double span = ch->mRotationKeys[j].mTime - ch->mRotationKeys[i].mTime;
                const float w = span > 0 ? float((t - ch->mRotationKeys[i].mTime) / span) : 0.0f;
                aiQuaternion::Interpolate(rot, ch->mRotationKeys[i].mValue, ch->mRotationKeys[j].mValue, w);
            }
            if (ch->mNumScalingKeys) {
                const unsigned i = findKey(ch->mScalingKeys, ch->mNumScalingKeys, t);
                scl = ch->mScalingKeys[i].mValue;
            }
            local[size_t(channelNode[c])] = aiMatrix4x4(scl, rot, pos);
        }
        for (size_t i = 0; i < order.size(); ++i)
            global[i] = parent[i] < 0 ? local[i] : global[size_t(parent[i])] * local[i];
        for (const aiMatrix4x4& g : global)
            sink += g.a4;
    }
    return sink;
}

volatile double g_sink = 0;

// The editor's mesh import: every mesh node's base mesh and blend-shape target meshes.
void ourMeshImport(FBXLoader& loader, std::vector<ObjMesh*>& meshes)
{
    for (const auto& entry : loader.m_nodeByName)
        loader.convertMesh(entry.second, meshes, true);
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

/// The minor page faults and milliseconds of the last face import's steps: reading the scene,
/// making the meshes, freeing them.
struct ImportSteps
{
    long faults[3] = {0, 0, 0};
    double ms[3] = {0, 0, 0};
};
ImportSteps g_lastSteps;

// A whole face import: the loader, then every mesh with its targets (freed afterwards).
void ourFaceImport(const std::string& path)
{
    QuietConsole quiet;
    ImportSteps steps;
    long f = minorFaults();
    auto t = Clock::now();
    const auto step = [&](int i) {
        const long now = minorFaults();
        const auto at = Clock::now();
        steps.faults[i] = now - f;
        steps.ms[i] = std::chrono::duration<double, std::milli>(at - t).count();
        f = now;
        t = at;
    };
    {
        FBXLoader loader(path);
        step(0);
        std::vector<ObjMesh*> meshes;
        ourMeshImport(loader, meshes);
        step(1);
        for (ObjMesh* m : meshes)
            delete m;
    }
    step(2);
    g_lastSteps = steps;
}

/// Assimp's import on the same terms as ours: on the import heap's thread (import/Tasks.h), whose
/// heap the window keeps between imports and holds through a pack, as our scene's reading and
/// meshes' making run there.
void assimpImport(const std::string& path)
{
    runOnImportHeap([&path] {
        Assimp::Importer importer;
        readWithAssimp(importer, path);
    });
}

void ourBodyImport(const std::string& path)
{
    FBXLoader loader(path);
    std::vector<ObjMesh*> meshes;
    loader.getMeshes(meshes, true);
    for (FbxNodeRef node : loader.m_meshNodes) {
        std::vector<float> s0, s1, w0, w1;
        loader.getSkinWeights(node, s0, s1, w0, w1);
    }
    std::vector<std::string> takes;
    loader.getAnimStackNames(takes);
    int frames = 0, bones = 0, root = 0;
    std::vector<float> keys, binds, rotations, scales, locals, floats;
    std::vector<std::shared_ptr<BoneInfo>> records;
    std::vector<std::uint16_t> halves;
    loader.exportAnimation(takes.front(), frames, bones, "", {}, keys, binds, root, rotations, scales, records, locals);
    loader.packAnimation(keys, rotations, scales, bones, frames, halves, floats);
    g_sink = g_sink + double(keys.size());
    for (ObjMesh* m : meshes)
        delete m;
}

void benchBody(const std::string& path, int runs)
{
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        peer.push_back(timed([&] {
            Assimp::Importer importer;
            g_sink = g_sink + assimpAnimationWalk(readWithAssimp(importer, path));
        }));
        ours.push_back(timed([&] {
            QuietConsole quiet;
            ourBodyImport(path);
        }));
    }
    report(("body " + path + ": import + skin weights + animation export / Assimp import + animation walk").c_str(), 1.3,
           ours, peer);
}

// The medians of a face measure (milliseconds).
struct FaceFigures
{
    double ours = -1, peer = -1;
};

FaceFigures benchFace(const std::string& path, int runs)
{
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        peer.push_back(timed([&] { assimpImport(path); }));
        ours.push_back(timed([&] { ourFaceImport(path); }));
    }
    report(("face " + path + ": import with blend-shape meshes / Assimp import").c_str(), 1.2, ours, peer);
    return FaceFigures{stats(ours).median, stats(peer).median};
}

size_t heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return mi.uordblks + mi.hblkhd;
}

// The bytes of the loader's own meshes and of the moved points of its shape targets (a float
// position and an index per moved point).
size_t meshBytes(const FBXLoader& loader)
{
    size_t bytes = 0;
    for (FbxNodeRef node : loader.m_meshNodes) {
        const mxfbx::Mesh& m = *node->mesh();
        bytes += m.controlPoints.size() * sizeof(mxfbx::Vec3d) + m.cornerControlPoint.size() * sizeof(int) +
                 m.cornerNormal.size() * sizeof(mxfbx::Vec3d) + m.cornerUV.size() * sizeof(mxfbx::Vec2d) +
                 m.cornerTangent.size() * sizeof(mxfbx::Vec3d) + m.triangleMaterial.size() * sizeof(int);
        for (const mxfbx::BlendShape& s : m.blendShapes)
            for (const mxfbx::BlendShapeChannel& c : s.channels)
                for (const mxfbx::ShapeTarget& t : c.targets)
                    bytes += t.movedCount() * (3 * sizeof(float) + sizeof(int));
    }
    return bytes;
}

// The growth of the resident set of a child process running f, from its start to its peak, in
// kilobytes: the child resets its peak (clear_refs 5) and reports the high-water mark.
long childPeakKb(const std::function<void()>& f)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
            std::fputs("5", c);
            std::fclose(c);
        }
        const long start = benchstats::statusKb("VmRSS");
        f();
        const long grown = benchstats::statusKb("VmHWM") - start;
        if (write(fds[1], &grown, sizeof grown) != sizeof grown)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    long grown = -1;
    if (read(fds[0], &grown, sizeof grown) != sizeof grown)
        grown = -1;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return grown;
}

void benchMemory(const std::string& path, int runs)
{
    // Measured in a child, like everything of ours before the face figures: the loader's worker
    // threads must not exist yet when the children are forked (a child has none of them).
    size_t sizes[2] = {0, 0};
    int fds[2];
    if (pipe(fds) != 0)
        return;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        size_t held = 0, own = 0;
        {
            QuietConsole quiet;
            const size_t before = heapInUse();
            auto loader = std::make_unique<FBXLoader>(path);
            std::vector<ObjMesh*> meshes;
            ourMeshImport(*loader, meshes);
            for (ObjMesh* m : meshes)
                delete m;
            held = heapInUse() - before;
            own = meshBytes(*loader);
        }
        const size_t out[2] = {held, own};
        if (write(fds[1], out, sizeof out) != sizeof out)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    if (read(fds[0], sizes, sizeof sizes) != sizeof sizes)
        sizes[0] = sizes[1] = 0;
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const size_t held = sizes[0], own = sizes[1];
    std::printf("memory %s: the loader holds %.1f MB, its meshes and sparse shape deltas %.1f MB: ratio %.2f (%s)\n",
                path.c_str(), held / 1e6, own / 1e6, double(held) / double(own),
                goal(double(held) / double(own), 1.2).c_str());
    std::vector<double> ours, peer;
    for (int i = 0; i < runs; ++i) {
        peer.push_back(double(childPeakKb([&] { assimpImport(path); })) / 1024.0);
        ours.push_back(double(childPeakKb([&] { ourFaceImport(path); })) / 1024.0);
    }
    const Stats a = stats(ours), b = stats(peer);
    std::printf("peak memory of a whole face import (growth of a fresh child's resident set): ours %.1f MB, Assimp %.1f MB (medians): "
                "ratio %.2f (%s)\n",
                a.median, b.median, a.median / b.median, goal(a.median / b.median, 1.0).c_str());
}

// The face import, ours and Assimp alternately, in a fresh child process whose heap is first set
// up by setUp (every setting starts from the same small heap); the medians come back to the parent.

FaceFigures faceUnderHeap(const char* name, const std::function<void()>& setUp, const std::string& path, int runs)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    std::printf("\nheap: %s\n", name);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        setUp();
        const FaceFigures f = benchFace(path, runs);
        if (write(fds[1], &f, sizeof f) != sizeof f)
            _exit(1);
        _exit(0);
    }
    close(fds[1]);
    FaceFigures f;
    if (read(fds[0], &f, sizeof f) != sizeof f)
        f = FaceFigures{};
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return f;
}

/// Writes frames sticker frames of 256 x 256 (a disc that moves and grows) into folder as
/// sticker_00000.png...; the first one's path.
std::string writeStickerFrames(const std::filesystem::path& folder, int frames)
{
    std::string first;
    for (int i = 0; i < frames; ++i) {
        ImageBuffer img;
        img.create(256, 256, 4);
        const int cx = 128 + (i * 7) % 40 - 20, r = 60 + (i * 5) % 30;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                const int dx = x - cx, dy = y - 128;
                if (dx * dx + dy * dy > r * r)
                    continue;
                unsigned char* p = img.data.data() + (size_t(y) * 256 + size_t(x)) * 4;
                p[0] = static_cast<unsigned char>(x + i);
                p[1] = static_cast<unsigned char>(y * 2);
                p[2] = static_cast<unsigned char>((x ^ y) + 3 * i);
                p[3] = 255;
            }
        char name[32];
        std::snprintf(name, sizeof name, "sticker_%05d.png", i);
        const std::string path = (folder / name).string();
        if (!img.imwrite(path)) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            std::exit(1);
        }
        if (i == 0)
            first = path;
    }
    return first;
}

/// A project of one 2D sticker item whose series has kStickerFrames frames of 256 x 256, in a
/// temporary root whose data folder is a copy of the shipped runtime's: what the window's Pack
/// button packs (atlases, descriptors, scripts, the zip and both bundles).
class StickerProject
{
public:
    static constexpr int kStickerFrames = 60;

    StickerProject()
        : m_root(std::filesystem::temp_directory_path() / ("bench_fbx_load_" + std::to_string(::getpid())))
    {
        namespace fs = std::filesystem;
        const fs::path frames = m_root / "Projects/demo/res/sticker";
        fs::create_directories(frames);
        fs::create_directories(m_root / "Projects/demo/out");
        fs::copy(std::string(MX_RUNTIME_DIR) + "/data", m_root / "data", fs::copy_options::recursive);
        const std::string first = writeStickerFrames(frames, kStickerFrames);
        auto holder = MainDataHolder::getInstance();
        holder->m_rootPath = m_root.string();
        holder->m_dataPath = (m_root / "data").string();
        holder->m_projectsPath = (m_root / "Projects").string();
        holder->m_projectName = "demo";
        holder->m_template = "default";
        holder->m_templatesPath = holder->m_dataPath + "/tools/templates";
        holder->m_templatePath = holder->m_templatesPath + "/default";
        holder->m_3dScriptPath = holder->m_dataPath + "/tools/3d_template/3d_script.js";
        holder->m_projectType = ProjectType_2D3D;
        holder->m_bundleType = BundleType_notAvix;
        holder->m_useCache = false;
        holder->m_textureFormat = 0;
        m_nodes.emplace_back();
        auto* quad = new ObjMesh();
        quad->setNode(&m_nodes.back());
        auto* item = new Item_2d();
        item->setType(ItemType_2d);
        item->setName("sticker");
        item->setTexPath(first);
        item->setQuad(quad);
        holder->m_lst_items.push_back(item);
        PackController::setWarningHandler([](const QString& title, const QString& text) {
            std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
        });
    }
    ~StickerProject()
    {
        auto holder = MainDataHolder::getInstance();
        for (Item* it : holder->m_lst_items)
            delete it;
        holder->m_lst_items.clear();
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    StickerProject(const StickerProject&) = delete;
    StickerProject& operator=(const StickerProject&) = delete;

    /// The Pack button: the build and zip stages on a thread of their own, as the window runs them.
    void pack()
    {
        bool ok = false;
        std::thread job([&] {
            QuietConsole quiet;
            ok = PackController::pack(PackType_Auto, true, "demo");
        });
        job.join();
        if (!ok) {
            std::fprintf(stderr, "the pack failed\n");
            std::exit(1);
        }
    }

private:
    std::filesystem::path m_root;
    std::list<GLNode> m_nodes;
};

long g_lastFaults = 0;

/// Runs f on a thread of its own (the window reads a file on a worker thread) and times it; the
/// process's minor page faults meanwhile go to g_lastFaults.
double timedOnThread(const std::function<void()>& f)
{
    double ms = 0;
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    std::thread job([&] { ms = timed(f); });
    job.join();
    getrusage(RUSAGE_SELF, &after);
    g_lastFaults = after.ru_minflt - before.ru_minflt;
    return ms;
}

/// The user's sequence in a child process under the editor's heap: per round, a pack then our
/// import, our import again (warm), a pack then Assimp's import, Assimp's again (warm).
void benchAfterEveryPack(const std::string& path, int runs)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid != 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        return;
    }
    static int argc = 1;
    static char name[] = "bench_fbx_load";
    static char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    mxpack::configureHeap();
    double packMs = 0;
    {
        StickerProject project;
        std::vector<double> oursAfter, oursWarm, peerAfter, peerWarm, packs, oursTrimmed, faultsAfter, faultsWarm;
        // Per state (after a pack, warm) and step (scene, meshes, freeing): faults and times.
        std::vector<double> stepFaults[2][3], stepMs[2][3];
        // The resident set right after a pack (before the import), megabytes.
        std::vector<double> idleAfterPack;
        // Round 0 fills the page cache and the out folder; it is not counted.
        for (int i = -1; i < runs; ++i) {
            const double p0 = timed([&] { project.pack(); });
            const long idleKb = benchstats::statusKb("VmRSS");
            const double a = timedOnThread([&] { ourFaceImport(path); });
            const long faultsA = g_lastFaults;
            const ImportSteps stepsA = g_lastSteps;
            const double b = timedOnThread([&] { ourFaceImport(path); });
            const long faultsB = g_lastFaults;
            const ImportSteps stepsB = g_lastSteps;
            const double p1 = timed([&] { project.pack(); });
            const double c = timedOnThread([&] { assimpImport(path); });
            const double d = timedOnThread([&] { assimpImport(path); });
            // For comparison: a pack whose end hands the heaps' free memory back at once.
            project.pack();
            malloc_trim(0);
            const double e = timedOnThread([&] { ourFaceImport(path); });
            if (i < 0)
                continue;
            oursTrimmed.push_back(e);
            idleAfterPack.push_back(double(idleKb) / 1024.0);
            for (int k = 0; k < 3; ++k) {
                stepFaults[0][k].push_back(double(stepsA.faults[k]));
                stepFaults[1][k].push_back(double(stepsB.faults[k]));
                stepMs[0][k].push_back(stepsA.ms[k]);
                stepMs[1][k].push_back(stepsB.ms[k]);
            }
            faultsAfter.push_back(double(faultsA));
            faultsWarm.push_back(double(faultsB));
            packs.push_back(p0);
            packs.push_back(p1);
            oursAfter.push_back(a);
            oursWarm.push_back(b);
            peerAfter.push_back(c);
            peerWarm.push_back(d);
        }
        // The editor idle after a pack: the pack's end and the idle release have handed back what
        // they hand back; the kept pool stays.
        project.pack();
        mxpack::releaseIdleMemory();
        const double idleReleasedMb = double(benchstats::statusKb("VmRSS")) / 1024.0;
        const mx::KeptPoolStats pool = mx::keptPoolStats();
        packMs = stats(packs).median;
        const Stats oa = stats(oursAfter), ow = stats(oursWarm), pa = stats(peerAfter), pw = stats(peerWarm);
        std::printf("\nface %s, the user's sequence under the editor's heap (%d rounds; a pack of %d frames, median %.0f ms, "
                    "before every import marked 'after a pack'; imports on a thread of their own):\n",
                    path.c_str(), runs, StickerProject::kStickerFrames, packMs);
        std::printf("  ours after a pack:    min %.1f ms, median %.1f ms\n", oa.min, oa.median);
        std::printf("  ours warm:            min %.1f ms, median %.1f ms\n", ow.min, ow.median);
        std::printf("  Assimp after a pack:  min %.1f ms, median %.1f ms\n", pa.min, pa.median);
        std::printf("  Assimp warm:          min %.1f ms, median %.1f ms\n", pw.min, pw.median);
        const Stats ot = stats(oursTrimmed);
        std::printf("  ours after a pack and malloc_trim(0) (the heaps handed back at the pack's end): min %.1f ms, "
                    "median %.1f ms\n", ot.min, ot.median);
        std::printf("  minor page faults of our import (medians): %.0f after a pack, %.0f warm\n", stats(faultsAfter).median,
                    stats(faultsWarm).median);
        std::printf("  resident set right after a pack: min %.1f MB, median %.1f MB\n", stats(idleAfterPack).min,
                    stats(idleAfterPack).median);
        std::printf("  resident set idle after a pack (after the idle release): %.1f MB, of which the kept pool %.1f MB "
                    "(cap %.0f MB)\n", idleReleasedMb, double(pool.kept) / 1048576.0, double(mx::keptPoolCap()) / 1048576.0);
        for (int state = 0; state < 2; ++state)
            std::printf("  steps of our import %s (medians): scene %.1f ms, %.0f faults; meshes %.1f ms, %.0f faults; "
                        "freeing %.1f ms, %.0f faults\n",
                        state == 0 ? "after a pack" : "warm", stats(stepMs[state][0]).median,
                        stats(stepFaults[state][0]).median, stats(stepMs[state][1]).median, stats(stepFaults[state][1]).median,
                        stats(stepMs[state][2]).median, stats(stepFaults[state][2]).median);
        std::printf("  ours after a pack / ours warm: %.2f (medians; %s), %.2f (mins)\n", oa.median / ow.median,
                    goal(oa.median / ow.median, 1.3).c_str(), oa.min / ow.min);
        std::printf("  ours / Assimp after a pack: %.2f (medians; %s), %.2f (mins); warm: %.2f (medians; %s), %.2f (mins)\n",
                    oa.median / pa.median, goal(oa.median / pa.median, 0.3).c_str(), oa.min / pa.min,
                    ow.median / pw.median, goal(ow.median / pw.median, 0.3).c_str(), ow.min / pw.min);
        std::fflush(stdout);
    }
    _exit(0);
}

/// The user's sequence in the real window (a process of its own): a 2D&3D project with a sticker
/// item of StickerProject's frames; per round the Pack button, the face imported into a new 3D
/// item with the mesh button right after it, its row deleted (its scene leaves the cache), the
/// face imported again (warm: right after another import) and that row deleted too. The first
/// round fills the page cache and is not counted.
int windowSequence(int argc, char** argv, const std::string& face, int rounds)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / ("bench_fbx_load_window_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* folder : {"log", "Projects", "art"})
        fs::create_directories(root / folder);
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root / "data", fs::copy_options::recursive);
    fs::current_path(root);
    const std::string first = writeStickerFrames(root / "art", StickerProject::kStickerFrames);
    const int status = benchwindow::withEditor(argc, argv, [&](MxEditor& editor, benchwindow::SilentPrompt& prompt) {
        using namespace benchwindow;
        if (!editor.createProject(ProjectType_2D3D, "demo") || (waitMs(300), !addSeries2d(editor, first)))
            return 1;
        const fs::path project = MainDataHolder::getInstance()->projectFolder();
        const fs::path bundle = project / "build/iOS/demo_debug.bundle";
        std::vector<double> afterPack, warm, packs;
        for (int r = -1; r < rounds; ++r) {
            fs::remove(bundle);
            const double p = timed([&] { editor.onPackBundle(0); });
            QTreeWidgetItem* row = nullptr;
            const double a = timed([&] { row = importInto3d(editor, prompt, face); });
            if (!fs::is_regular_file(bundle) || !row) {
                std::fprintf(stderr, "the pack or the import failed\n");
                return 1;
            }
            deleteRow(editor, row);
            const double b = timed([&] { row = importInto3d(editor, prompt, face); });
            if (!row)
                return 1;
            deleteRow(editor, row);
            if (r < 0)
                continue;
            packs.push_back(p);
            afterPack.push_back(a);
            warm.push_back(b);
            std::fprintf(figures(), "  round %d: Pack button %.0f ms; import right after it %.1f ms, warm %.1f ms\n", r + 1, p,
                         a, b);
            std::fflush(figures());
        }
        const Stats pa = stats(afterPack), w = stats(warm);
        const double ratio = pa.median / w.median;
        std::fprintf(figures(), "face %s in the window, %d rounds (Pack button median %.0f ms):\n", face.c_str(), rounds,
                     stats(packs).median);
        std::fprintf(figures(), "  import right after the Pack button: min %.1f ms, median %.1f ms\n", pa.min, pa.median);
        std::fprintf(figures(), "  import right after another import:  min %.1f ms, median %.1f ms\n", w.min, w.median);
        std::fprintf(figures(), "  after the Pack button / warm: %.2f (medians; goal <= 1.30: %s), %.2f (mins)\n", ratio,
                     ratio <= 1.3 ? "meets" : "MISSES", pa.min / w.min);
        return 0;
    });
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(root, ec);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && std::strcmp(argv[1], "--window-run") == 0)
        return windowSequence(argc, argv, argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 9);
    if (argc > 2 && std::strcmp(argv[1], "--window") == 0) {
        const benchstats::LoadReport load;
        const pid_t xvfb = benchdisplay::startXvfb();
        benchdisplay::ensureRuntimeDir("bench_fbx_load");
        const int failed = benchwindow::runChild({"--window-run", std::filesystem::absolute(argv[2]).string(),
                                                  argc > 3 ? argv[3] : "9"});
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        return failed;
    }
    // MX_BENCH_NO_POOL=1: large work arrays from the heap instead of the kept pool, for comparison.
    if (const char* noPool = std::getenv("MX_BENCH_NO_POOL"); noPool && *noPool && *noPool != '0') {
        mx::setKeptPoolEnabled(false);
        std::printf("(the kept pool is off: MX_BENCH_NO_POOL)\n");
    }
    if (argc > 2 && std::strcmp(argv[1], "--hash") == 0) {
        std::uint64_t h = 1469598103934665603ull;
        const auto add = [&h](const void* data, size_t size) {
            for (size_t i = 0; i < size; ++i)
                h = (h ^ static_cast<const unsigned char*>(data)[i]) * 1099511628211ull;
        };
        std::vector<ObjMesh*> meshes;
        {
            QuietConsole quiet;
            FBXLoader loader(argv[2]);
            ourMeshImport(loader, meshes);
        }
        for (const ObjMesh* m : meshes) {
            add(m->m_vertices.data(), m->m_vertices.size() * sizeof(Vec3f));
            add(m->m_normals.data(), m->m_normals.size() * sizeof(Vec3f));
            add(m->m_tangents.data(), m->m_tangents.size() * sizeof(Vec3f));
            add(m->m_texcoords.data(), m->m_texcoords.size() * sizeof(Vec2f));
            for (const ObjFace& f : m->m_faces) {
                const int head[3] = {f.count, f.material, f.hidden ? 1 : 0};
                add(head, sizeof head);
                for (int c = 0; c < f.count; ++c) {
                    const int corner[3] = {f.vertex[c], f.normal[c], f.texcoord[c]};
                    add(corner, sizeof corner);
                }
            }
            add(&m->m_bbMin, sizeof m->m_bbMin);
            add(&m->m_bbMax, sizeof m->m_bbMax);
            delete m;
        }
        std::printf("%zu meshes, hash %016llx\n", meshes.size(), static_cast<unsigned long long>(h));
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--ours") == 0) {
        mxpack::configureHeap();
        const int n = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
        if (argc > 4)
            setTangentSpaceThreads(std::max(1, std::atoi(argv[4])));
        std::vector<double> ours;
        for (int i = 0; i < n; ++i)
            ours.push_back(timed([&] { ourFaceImport(argv[2]); }));
        const Stats a = stats(ours);
        std::printf("face %s, ours only under the editor's heap: min %.1f ms, median %.1f ms\n", argv[2], a.min, a.median);
        return 0;
    }
    if (argc > 2 && std::strcmp(argv[1], "--sequence") == 0) {
        const benchstats::LoadReport load;
        benchAfterEveryPack(argv[2], argc > 3 ? std::max(1, std::atoi(argv[3])) : 7);
        return 0;
    }
    const std::string body = argc > 1 ? argv[1] : "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";
    const std::string face = argc > 2 ? argv[2] : "";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
    const benchstats::LoadReport load;
    std::printf("%d runs each, ours and Assimp alternately; glibc's default heap\n", runs);
    // Memory first, while this process's heap is still small (children inherit it).
    if (!face.empty())
        benchMemory(face, std::max(3, runs / 2));
    if (!face.empty()) {
        // The face import under each heap setting, each in a child that starts from the heap as it
        // is now. The editor's own set-up comes from the editor's code, once fresh and once after
        // a pack has run (and ended).
        const FaceFigures plain = faceUnderHeap("glibc's default", [] {}, face, runs);
        const FaceFigures kept = faceUnderHeap("everything kept (trim and mmap thresholds 256 MB)", [] {
            mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
            mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        }, face, runs);
        const FaceFigures trimmed = faceUnderHeap("every free top above 2 MB given back (trim threshold 2 MB, mmap 256 MB)", [] {
            mallopt(M_TRIM_THRESHOLD, 2 * 1024 * 1024);
            mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
        }, face, runs);
        const FaceFigures editor = faceUnderHeap("the editor's (mxpack::configureHeap)", [] { mxpack::configureHeap(); }, face, runs);
        const double best = std::min({plain.ours, kept.ours, trimmed.ours});
        std::printf("\nface import under the editor's heap (medians): %.1f ms; best other setting %.1f ms: ratio %.2f "
                    "(%s); against Assimp under the same heap %.2f (%s)\n",
                    editor.ours, best, editor.ours / best, goal(editor.ours / best, 1.2).c_str(), editor.ours / editor.peer,
                    goal(editor.ours / editor.peer, 0.3).c_str());
        benchAfterEveryPack(face, runs);
    }
    benchBody(body, runs);
    std::printf("\nbody under the editor's heap:\n");
    mxpack::configureHeap();
    benchBody(body, runs);
    return 0;
}
