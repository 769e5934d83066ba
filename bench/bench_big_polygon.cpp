// Reads OBJ files that hold one large concave face (a comb: 4 corners a tooth) through the import
// path ResourceManager::loadObj, and through Assimp's OBJ importer with its triangulation step,
// taking turns in one run. Prints min and median times per size and the ratio against Assimp.
// Assimp's triangulation takes time in the square of the corner count or worse, so it is run only
// up to a size (the second argument).
// Then, for the largest face, the share of the import that is triangulation: the import against
// the cut of the same corners alone (vrk::triangulateSimplePolygon, the floor of any import of the
// face), in turns; the goal is a share of at least 0.5. The machine's load is printed at the start
// and at the end.
// Beside each size from the second on: how much the doubling of the corners cost (median over
// median), its slope (log2 of that), and what n log n allows for that doubling; from 256k corners
// on, a doubling meets the goal when it costs at most 1.25 times what n log n allows (the
// slack is for memory that falls out of the caches as the face grows, which no algorithm avoids).
// Every import runs under the editor's heap settings and starts from memory handed back to the
// system, as a face imported into a fresh project does: with memory kept from the repeat before,
// the sizes whose blocks a heap keeps would be measured warm and the larger ones cold, and a
// doubling across that line would show the system's fresh pages rather than the import's growth.
// Usage: bench_big_polygon [largest corner count, default 8192002 (4k to 8M corners)]
//        [largest for Assimp, default 16002] [repeats, default 5]
#include "core/ObjMesh.h"
#include "core/PolygonTriangulation.h"
#include "core/ResourceManager.h"
#include "pack/PackMemory.h"
#include "platform/os/KeptPool.h"

#include "bench/BenchStats.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

/// Hands back what the heaps and the import's kept pool hold free, so that the next import
/// starts as the first one after the editor started would.
void startCold()
{
    mxpack::releaseThreadHeaps();
    mx::releaseKeptPool();
}

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// One face of 4 * teeth + 2 corners: a strip with `teeth` teeth of 1 x 4, counter-clockwise.
void writeComb(const std::string& path, int teeth)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "g comb\nv 0 0 0\nv %d 0 0\n", 2 * teeth);
    for (int t = teeth - 1; t >= 0; --t)
        std::fprintf(f, "v %d 1 0\nv %d 1 0\nv %d 5 0\nv %d 5 0\n", 2 * t + 2, 2 * t + 1, 2 * t + 1, 2 * t);
    std::fprintf(f, "f");
    for (int k = 1; k <= 4 * teeth + 2; ++k)
        std::fprintf(f, " %d", k);
    std::fprintf(f, "\n");
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 8192002;
    const int largestPeer = argc > 2 ? std::atoi(argv[2]) : 16002;
    const int repeats = argc > 3 ? std::atoi(argv[3]) : 5;
    // The heap as the editor sets it up at start.
    mxpack::configureHeap();
    const fs::path dir = fs::temp_directory_path() / "mx_bench_big_polygon";
    fs::create_directories(dir);
    const benchstats::LoadReport load;
    std::printf("%9s %12s %12s %12s %12s %8s   %s\n", "corners", "ours min", "ours median", "assimp min",
                "assimp med.", "ratio", "doubling: cost, slope, n log n allows");
    int largestTeeth = 0;
    double lastMedian = 0;
    for (int teeth = 1000; 4 * teeth + 2 <= largest; teeth *= 2) {
        largestTeeth = teeth;
        const int corners = 4 * teeth + 2;
        const std::string path = (dir / ("comb" + std::to_string(corners) + ".obj")).string();
        writeComb(path, teeth);
        std::vector<double> ours, peer;
        std::size_t triangles = 0;
        for (int r = 0; r < repeats; ++r) {
            startCold();
            auto t0 = std::chrono::steady_clock::now();
            std::vector<ObjMesh*> meshes;
            ResourceManager::getInstance()->loadObj(path, false, meshes);
            ours.push_back(seconds(t0));
            triangles = meshes.empty() ? 0 : meshes.front()->m_faces.size();
            for (ObjMesh* m : meshes)
                delete m;
            if (corners <= largestPeer) {
                t0 = std::chrono::steady_clock::now();
                Assimp::Importer importer;
                const aiScene* scene = importer.ReadFile(path, aiProcess_Triangulate);
                peer.push_back(seconds(t0));
                if (!scene)
                    std::fprintf(stderr, "assimp: %s\n", importer.GetErrorString());
            }
        }
        if (triangles != std::size_t(4 * teeth))
            std::fprintf(stderr, "ours gave %zu triangles, not %d\n", triangles, 4 * teeth);
        if (peer.empty())
            std::printf("%9d %12.4f %12.4f %12s %12s %8s", 4 * teeth + 2, benchstats::minimum(ours),
                        benchstats::median(ours), "-", "-", "-");
        else
            std::printf("%9d %12.4f %12.4f %12.4f %12.4f %8.2f", 4 * teeth + 2, benchstats::minimum(ours),
                        benchstats::median(ours), benchstats::minimum(peer), benchstats::median(peer),
                        benchstats::median(ours) / benchstats::median(peer));
        const double median = benchstats::median(ours);
        if (lastMedian > 0) {
            const double cost = median / lastMedian;
            const double n = corners, half = 2.0 * teeth + 2;
            const double allowed = n * std::log2(n) / (half * std::log2(half));
            std::printf("   x%.2f, slope %.2f, n log n x%.2f", cost, std::log2(cost), allowed);
            if (corners > 256 * 1024)
                std::printf(" (goal <= x%.2f: %s)", 1.25 * allowed, cost <= 1.25 * allowed ? "meets" : "MISSES");
        }
        lastMedian = median;
        std::printf("\n");
        std::fflush(stdout);
        fs::remove(path);
    }

    if (largestTeeth > 0) {
        const int teeth = largestTeeth;
        const std::string path = (dir / "share.obj").string();
        writeComb(path, teeth);
        // The same corners as the file's, in the plane the import cuts them in.
        std::vector<vrk::PolygonPoint> corners;
        corners.push_back({0, 0});
        corners.push_back({double(2 * teeth), 0});
        for (int t = teeth - 1; t >= 0; --t) {
            corners.push_back({double(2 * t + 2), 1});
            corners.push_back({double(2 * t + 1), 1});
            corners.push_back({double(2 * t + 1), 5});
            corners.push_back({double(2 * t), 5});
        }
        std::vector<double> import, cut;
        const int turns = std::max(repeats, 5);
        for (int r = 0; r < turns; ++r) {
            startCold();
            auto t0 = std::chrono::steady_clock::now();
            std::vector<ObjMesh*> meshes;
            ResourceManager::getInstance()->loadObj(path, false, meshes);
            import.push_back(seconds(t0));
            for (ObjMesh* m : meshes)
                delete m;
            startCold();
            t0 = std::chrono::steady_clock::now();
            std::vector<int> tris;
            if (!vrk::triangulateSimplePolygon(corners, tris))
                std::fprintf(stderr, "the cut alone failed\n");
            cut.push_back(seconds(t0));
        }
        const double share = benchstats::median(cut) / benchstats::median(import);
        std::printf("\nshare of triangulation in the import of %d corners (goal >= 0.50: %s)\n", 4 * teeth + 2,
                    share >= 0.5 ? "meets" : "MISSES");
        std::printf("%14s %12s %12s %12s %12s %8s\n", "", "import min", "import med.", "cut min", "cut median",
                    "share");
        std::printf("%14s %12.4f %12.4f %12.4f %12.4f %8.2f\n", "", benchstats::minimum(import),
                    benchstats::median(import), benchstats::minimum(cut), benchstats::median(cut),
                    benchstats::median(cut) / benchstats::median(import));
        fs::remove(path);
    }
    fs::remove_all(dir);
    return 0;
}
