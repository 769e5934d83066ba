// Reads one generated OBJ of about a million triangles (positions, texture coordinates and
// normals) with ObjMesh::loadObj and with Assimp's OBJ importer, and prints both times and the
// ratio ours / Assimp. Usage: bench_obj_load [grid side, default 708] [repeats, default 3]
// [only: "ours" or "assimp", for profiling one side]
#include "core/ObjMesh.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

/// A wavy n x n vertex grid as (n-1)^2 * 2 triangles with v/vt/vn corners.
void writeGrid(const std::string& path, int n)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "# generated grid %d x %d\n", n, n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01, 0.05 * std::sin(x * 0.1) * std::cos(y * 0.1));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "vt %.6f %.6f\n", x / double(n - 1), y / double(n - 1));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "vn %.6f %.6f %.6f\n", -0.1 * std::cos(x * 0.1), 0.1 * std::sin(y * 0.1), 0.99);
    std::fprintf(f, "g grid\n");
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
            std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, b, b, b, d, d, d);
            std::fprintf(f, "f %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a, d, d, d, c, c, c);
        }
    std::fclose(f);
}

} // namespace

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::max(3, std::atoi(argv[1])) : 708;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string only = argc > 3 ? argv[3] : "";
    const bool runOurs = only != "assimp";
    const bool runAssimp = only != "ours";

    std::string tmpl = (fs::temp_directory_path() / "bench_obj-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = tmpl + "/grid.obj";
    writeGrid(path, side);
    const long long triangles = 2LL * (side - 1) * (side - 1);
    std::printf("file: %s, %.1f MB, %lld triangles\n", path.c_str(), fs::file_size(path) / 1e6, triangles);

    // The readers print their own summaries; keep them out of the figures' lines.
    double ours = 1e30, theirs = 1e30;
    std::size_t ourFaces = 0, theirFaces = 0;
    for (int r = 0; r < repeats; ++r) {
        if (runOurs) {
            ObjMesh mesh;
            const auto t0 = std::chrono::steady_clock::now();
            if (!mesh.loadObj(path.c_str())) {
                std::fprintf(stderr, "ObjMesh::loadObj failed\n");
                return 1;
            }
            ours = std::min(ours, seconds(t0));
            ourFaces = mesh.m_faces.size();
        }
        if (runAssimp) {
            Assimp::Importer importer;
            const auto t0 = std::chrono::steady_clock::now();
            const aiScene* scene = importer.ReadFile(path, 0);
            if (!scene) {
                std::fprintf(stderr, "Assimp failed: %s\n", importer.GetErrorString());
                return 1;
            }
            theirs = std::min(theirs, seconds(t0));
            theirFaces = 0;
            for (unsigned i = 0; i < scene->mNumMeshes; ++i)
                theirFaces += scene->mMeshes[i]->mNumFaces;
        }
    }
    fs::remove_all(tmpl);

    std::printf("\nbench_obj_load (best of %d)\n", repeats);
    std::printf("  ObjMesh::loadObj : %8.3f s  (%zu faces)\n", ours, ourFaces);
    std::printf("  Assimp ReadFile  : %8.3f s  (%zu faces)\n", theirs, theirFaces);
    std::printf("  ratio ours/assimp: %8.3f\n", ours / theirs);
    return 0;
}
