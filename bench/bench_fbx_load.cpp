// Loads animation_with_skeleton.fbx through FBXLoader (scene, meshes, skin weights) and through a
// bare Assimp ReadFile in one run, and prints the median times and their ratio (goal: at most 1.5).
// Both are measured twice: with glibc's default heap trimming (each load regrows the heap page by
// page, which is costly on virtual machines) and with the heap kept between loads.
#include "core/ObjMesh.h"
#include "import/FBXLoader.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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

struct Figures
{
    double ours, peer, opened, extracted, weighted;
};

Figures measure(const std::string& path, int runs)
{
    using clock = std::chrono::steady_clock;
    std::vector<double> ours, peer, opened, extracted, weighted;
    for (int i = 0; i < runs; ++i) {
        {
            const auto t0 = clock::now();
            Assimp::Importer importer;
            const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
            if (!scene) {
                std::fprintf(stderr, "Assimp cannot read %s\n", path.c_str());
                std::exit(1);
            }
            peer.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
        }
        {
            QuietConsole quiet;
            const auto t0 = clock::now();
            FBXLoader loader(path);
            const auto t1 = clock::now();
            std::vector<ObjMesh*> meshes;
            loader.getMeshes(meshes, true);
            const auto t2 = clock::now();
            for (FbxNodeRef node : loader.m_meshNodes) {
                std::vector<float> s0, s1, w0, w1;
                loader.getSkinWeights(node, s0, s1, w0, w1);
            }
            const auto t3 = clock::now();
            for (ObjMesh* m : meshes)
                delete m;
            ours.push_back(std::chrono::duration<double, std::milli>(clock::now() - t0).count());
            opened.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            extracted.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
            weighted.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
        }
    }
    return Figures{median(ours), median(peer), median(opened), median(extracted), median(weighted)};
}

void print(const char* title, const Figures& f)
{
    std::printf("%s\n", title);
    std::printf("  FBXLoader (scene + meshes + skin weights): %.2f ms (load %.2f, meshes %.2f, skin weights %.2f)\n", f.ours,
                f.opened, f.extracted, f.weighted);
    std::printf("  Assimp ReadFile (triangulate):             %.2f ms\n", f.peer);
    std::printf("  ratio: %.2f (goal <= 1.5)\n", f.ours / f.peer);
}

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : "/usr/share/assimp/models/FBX/animation_with_skeleton.fbx";
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 31;
    std::printf("file: %s, %d runs each, medians\n", path.c_str(), runs);
    print("default allocator (freed memory goes back to the system between loads):", measure(path, runs));
    // The editor keeps freed memory in its heap (see main): this is the figure that counts there.
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    print("heap kept between loads, as the editor runs:", measure(path, runs));
    return 0;
}
