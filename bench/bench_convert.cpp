// Converts a 100,000-triangle mesh with 46 blend shapes into the SDK binary mesh file and saves
// it; compares the time with the floor of merely writing the same number of bytes to disk.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

/// A wavy w x h grid of quads, two triangles each; each vertex has its own normal and texture
/// coordinate index, as meshes from the FBX import do after splitting.
ObjMesh *makeGrid(int w, int h)
{
    auto *m = new ObjMesh;
    m->setName("bench");
    for (int j = 0; j <= h; ++j)
        for (int i = 0; i <= w; ++i) {
            const float x = float(i) / w, y = float(j) / h;
            m->m_vertices.push_back(Vec3f(x, y, 0.05f * std::sin(12 * x) * std::cos(9 * y)));
            m->m_normals.push_back(Vec3f(0, 0, 1));
            m->m_texcoords.push_back(Vec2f(x, y));
        }
    const int row = w + 1;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const int a = j * row + i, b = a + 1, c = a + row + 1, d = a + row;
            ObjFace f1, f2;
            f1.count = f2.count = 3;
            const int t1[3] = {a, b, c}, t2[3] = {a, c, d};
            for (int k = 0; k < 3; ++k) {
                f1.vertex[k] = f1.normal[k] = f1.texcoord[k] = t1[k];
                f2.vertex[k] = f2.normal[k] = f2.texcoord[k] = t2[k];
            }
            f1.material = f2.material = 0;
            m->m_faces.push_back(f1);
            m->m_faces.push_back(f2);
        }
    m->m_materials.push_back(ObjMaterial());
    m->m_materials[0].texture = "textures/skin.png";
    m->updateBoundingBox();
    return m;
}

} // namespace

int main()
{
    const int w = 250, h = 200, shapes = 46;
    Item_3d item;
    item.setMesh(makeGrid(w, h));
    item.m_blendShapes.assign(shapes, nullptr);
    const ObjMesh &mesh = *item.m_mesh;
    const size_t n = mesh.m_vertices.size();
    const size_t triangles = mesh.m_faces.size();

    // Each blend shape moves a band of the face (about a fifth of the vertices).
    std::vector<Vec3f> positions(mesh.m_vertices);
    positions.resize(n * (shapes + 1));
    for (int k = 1; k <= shapes; ++k) {
        const float centre = float(k) / shapes;
        for (size_t v = 0; v < n; ++v) {
            const float d = mesh.m_vertices[v].y - centre;
            if (std::fabs(d) < 0.1f)
                positions[k * n + v] = Vec3f(0.01f * k * (0.1f - std::fabs(d)), 0.02f, -0.01f);
        }
    }
    ConvertSettings settings;
    settings.projectType = 2;
    settings.templateName = "default";

    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("mx_bench_convert_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string out = (dir / "avatar").string();

    // The conversion prints its traces; keep them out of the measurement.
    std::fflush(stdout);
    const int savedOut = ::dup(1);
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    const int runs = 5;
    double best = 1e30, bestFloor = 1e30;
    std::uintmax_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
        CFinalFormat format;
        const auto t0 = Clock::now();
        ConvertBlendshape(format, &item, shapes, positions, {}, 7, settings);
        const bool ok = format.Save(out, shapes);
        const auto t1 = Clock::now();
        if (!ok) {
            std::fprintf(stderr, "saving failed\n");
            return 1;
        }
        best = std::min(best, seconds(t0, t1));
        bytes = std::filesystem::file_size(out + ".bin") + std::filesystem::file_size(out + ".json");

        // The floor: the same number of bytes written to a file.
        std::vector<char> blob(bytes, 'x');
        const auto f0 = Clock::now();
        {
            std::ofstream file((dir / "floor.bin").string(), std::ios::binary | std::ios::trunc);
            file.write(blob.data(), static_cast<std::streamsize>(blob.size()));
        }
        const auto f1 = Clock::now();
        bestFloor = std::min(bestFloor, seconds(f0, f1));
    }
    std::fflush(stdout);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(devNull);
    std::filesystem::remove_all(dir);

    std::printf("mesh: %zu triangles, %zu vertices, %d blend shapes; output %ju bytes\n",
                 triangles, n, shapes, bytes);
    std::printf("ConvertBlendshape + Save: %.3f s (best of %d) = %.0f triangles/s\n", best,
                 runs, triangles / best);
    std::printf("floor (write %ju bytes): %.4f s\n", bytes, bestFloor);
    std::printf("ratio ours / floor: %.1f\n", best / bestFloor);
    return 0;
}
