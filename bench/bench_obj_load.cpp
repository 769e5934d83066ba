// Reads one generated OBJ of about a million triangles (positions, texture coordinates and
// normals) with the editor's two readers - ObjMesh::loadObj (one mesh, polygons kept) and the
// import path ResourceManager::loadObj (one triangulated mesh per group) - and with Assimp's OBJ
// importer, taking turns in one run. Prints min and median times, the ratios against Assimp, and
// each reader's peak memory, measured in a fresh child process per reader (this program started
// again with --peak), as the growth of the resident high-water mark over the child's start.
// Usage: bench_obj_load [grid side, default 708] [repeats, default 5]
//        [only: "single", "import" or "assimp", for profiling one side]
#include "core/ObjMesh.h"
#include "core/ResourceManager.h"

#include "bench/BenchStats.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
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

/// Reads path once with the named reader; returns the face count (0 on failure).
std::size_t readOnce(const std::string& reader, const std::string& path)
{
    if (reader == "single") {
        ObjMesh mesh;
        return mesh.loadObj(path.c_str()) ? mesh.m_faces.size() : 0;
    }
    if (reader == "import") {
        ResourceManager resources;
        std::vector<ObjMesh*> meshes;
        std::size_t faces = 0;
        if (resources.loadObj(path, false, meshes))
            for (ObjMesh* m : meshes)
                faces += m->m_faces.size();
        for (ObjMesh* m : meshes)
            delete m;
        return faces;
    }
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    std::size_t faces = 0;
    if (scene)
        for (unsigned i = 0; i < scene->mNumMeshes; ++i)
            faces += scene->mMeshes[i]->mNumFaces;
    return faces;
}

/// Child side of the memory measure: prints the growth of the high-water mark in kB.
int peakChild(const std::string& reader, const std::string& path)
{
    // Load the readers' code and Assimp's importer table before taking the start value.
    { Assimp::Importer warm; }
    ObjMesh warm;
    const long before = benchstats::statusKb("VmRSS");
    if (readOnce(reader, path) == 0)
        return 1;
    const long peak = benchstats::statusKb("VmHWM");
    std::printf("PEAK %ld\n", peak - before);
    return 0;
}

/// Runs this program again as "--peak reader path" and returns the kB it reported (-1 on failure).
long peakOf(const char* self, const std::string& reader, const std::string& path)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl(self, self, "--peak", reader.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::size_t at = out.rfind("PEAK ");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos)
        return -1;
    return std::atol(out.c_str() + at + 5);
}


} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--peak") == 0)
        return peakChild(argv[2], argv[3]);

    const benchstats::LoadReport load;
    const int side = argc > 1 ? std::max(3, std::atoi(argv[1])) : 708;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string only = argc > 3 ? argv[3] : "";
    const char* readers[] = {"single", "import", "assimp"};

    std::string tmpl = (fs::temp_directory_path() / "bench_obj-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = tmpl + "/grid.obj";
    writeGrid(path, side);
    const long long triangles = 2LL * (side - 1) * (side - 1);
    std::printf("file: %s, %.1f MB, %lld triangles\n", path.c_str(), fs::file_size(path) / 1e6, triangles);
    std::fflush(stdout);

    // The readers print their own summaries; the figures follow at the end.
    std::vector<double> times[3];
    std::size_t faces[3] = {0, 0, 0};
    for (int r = 0; r < repeats; ++r)
        for (int i = 0; i < 3; ++i) {
            if (!only.empty() && only != readers[i])
                continue;
            const auto t0 = std::chrono::steady_clock::now();
            faces[i] = readOnce(readers[i], path);
            times[i].push_back(seconds(t0));
            if (faces[i] == 0) {
                std::fprintf(stderr, "%s reader failed\n", readers[i]);
                return 1;
            }
        }
    long peaks[3] = {-1, -1, -1};
    if (only.empty())
        for (int i = 0; i < 3; ++i)
            peaks[i] = peakOf("/proc/self/exe", readers[i], path);
    fs::remove_all(tmpl);

    std::printf("\nbench_obj_load: %lld triangles, %d rounds taking turns\n", triangles, repeats);
    std::printf("  %-36s %9s %9s %12s\n", "reader", "min s", "median s", "peak MB");
    const char* labels[] = {"ObjMesh::loadObj", "import (ResourceManager::loadObj)", "Assimp ReadFile"};
    for (int i = 0; i < 3; ++i)
        if (!times[i].empty())
            std::printf("  %-36s %9.3f %9.3f %12.1f   (%zu faces)\n", labels[i],
                        benchstats::minimum(times[i]), benchstats::median(times[i]),
                        peaks[i] / 1024.0, faces[i]);
    if (only.empty()) {
        const double a = benchstats::minimum(times[2]);
        for (int i = 0; i < 2; ++i)
            std::printf("  %-36s time min %.3f, median %.3f; peak memory %.3f\n",
                        (std::string(labels[i]) + " / Assimp:").c_str(),
                        benchstats::minimum(times[i]) / a,
                        benchstats::median(times[i]) / benchstats::median(times[2]),
                        peaks[2] > 0 ? double(peaks[i]) / double(peaks[2]) : 0.0);
    }
    return 0;
}
