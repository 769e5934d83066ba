// Converts a mesh with its blend shapes into the SDK binary mesh file and saves it, as a pack does:
// cold (after the editor's idle release), right after a pack ended, and warm (within one pack),
// side by side in one run; compares the warm time with the floor of merely writing the same
// number of bytes to disk.
// Without arguments: a generated 100,000-triangle grid with 46 blend shapes. With an FBX file
// (the face of tools/fixtures/heavy_scenes.py): its largest mesh and blend-shape targets as the
// editor imports them, in the editor's 56 blend-shape slots.
//   bench_convert [face.fbx] [runs (15)]

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "bench/BenchStats.h"
#include "core/Item.h"
#include "core/ObjMesh.h"
#include "import/CFinalFormat.h"
#include "import/ConvertBlendshape.h"
#include "import/FBXLoader.h"
#include "pack/PackMemory.h"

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


/// The largest mesh of an FBX file with its targets as offsets from it; false when none.
bool loadFace(const std::string &path, Item_3d &item, int &shapes, std::vector<Vec3f> &positions)
{
    std::fflush(stdout);
    const int saved = ::dup(1), savedErr = ::dup(2), null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<ObjMesh *> best;
    {
        FBXLoader loader(path);
        for (FbxNodeRef node : loader.m_meshNodes) {
            std::vector<ObjMesh *> made;
            loader.convertMesh(node, made, true);
            if (!made.empty() && (best.empty() || made[0]->m_vertices.size() > best[0]->m_vertices.size()))
                best.swap(made);
            for (ObjMesh *m : made)
                delete m;
        }
    }
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::dup2(savedErr, 2);
    ::close(saved);
    ::close(savedErr);
    ::close(null);
    if (best.empty())
        return false;
    item.setMesh(best[0]);
    const int targets = int(best.size()) - 1;
    shapes = std::max(56, targets);
    item.m_blendShapes.assign(size_t(shapes), nullptr);
    const size_t n = best[0]->m_vertices.size();
    positions.assign(best[0]->m_vertices.begin(), best[0]->m_vertices.end());
    positions.resize(n * size_t(shapes + 1));
    for (int k = 1; k <= targets; ++k)
        for (size_t v = 0; v < n; ++v)
            positions[size_t(k) * n + v] = best[size_t(k)]->m_vertices[v] - best[0]->m_vertices[v];
    for (size_t k = 1; k < best.size(); ++k)
        delete best[k];
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    const std::string loadAtStart = benchstats::loadLine();
    // The editor's heap settings: what the conversion finds depends on them.
    mxpack::configureHeap();
    Item_3d item;
    int shapes = 46;
    std::vector<Vec3f> positions;
    const std::string source = argc > 1 ? argv[1] : "";
    if (!source.empty()) {
        if (!loadFace(source, item, shapes, positions)) {
            std::fprintf(stderr, "no mesh in %s\n", source.c_str());
            return 1;
        }
    } else {
        const int w = 250, h = 200;
        item.setMesh(makeGrid(w, h));
        item.m_blendShapes.assign(shapes, nullptr);
        const ObjMesh &grid = *item.m_mesh;
        const size_t n = grid.m_vertices.size();
        // Each blend shape moves a band of the face (about a fifth of the vertices).
        positions = grid.m_vertices;
        positions.resize(n * (shapes + 1));
        for (int k = 1; k <= shapes; ++k) {
            const float centre = float(k) / shapes;
            for (size_t v = 0; v < n; ++v) {
                const float d = grid.m_vertices[v].y - centre;
                if (std::fabs(d) < 0.1f)
                    positions[k * n + v] = Vec3f(0.01f * k * (0.1f - std::fabs(d)), 0.02f, -0.01f);
            }
        }
    }
    const ObjMesh &mesh = *item.m_mesh;
    const size_t n = mesh.m_vertices.size();
    const size_t triangles = mesh.m_faces.size();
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
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    // The three states a pack's conversion meets in the editor: cold (the editor has idled since
    // the last pack and handed the memory back), repeated (a pack has just ended: the heaps'
    // free memory is gone, the kept working memory stays) and warm (a conversion of the same
    // pack has just run).
    std::vector<double> cold, repeated, warm, floors;
    std::uintmax_t bytes = 0;
    auto convert = [&](std::vector<double> *times) {
        CFinalFormat format;
        mxpack::packStarted();
        const auto t0 = Clock::now();
        ConvertBlendshape(format, &item, shapes, positions, {}, 7, settings);
        const bool ok = format.Save(out, shapes);
        const auto t1 = Clock::now();
        mxpack::packEnded();
        if (!ok) {
            std::fprintf(stderr, "saving failed\n");
            std::exit(1);
        }
        if (times)
            times->push_back(seconds(t0, t1));
    };
    auto convertWarm = [&](std::vector<double> *times) {
        // Inside one pack: no pack end between this conversion and the one before.
        CFinalFormat format;
        const auto t0 = Clock::now();
        ConvertBlendshape(format, &item, shapes, positions, {}, 7, settings);
        const bool ok = format.Save(out, shapes);
        const auto t1 = Clock::now();
        if (!ok)
            std::exit(1);
        if (times)
            times->push_back(seconds(t0, t1));
    };
    // Round 0 warms the page cache and the files to replace up and is not counted.
    for (int r = -1; r < runs; ++r) {
        const bool counted = r >= 0;
        mxpack::releaseIdleMemory();
        convert(counted ? &cold : nullptr);
        convert(counted ? &repeated : nullptr);
        mxpack::packStarted();
        convertWarm(counted ? &warm : nullptr);
        mxpack::packEnded();
        bytes = std::filesystem::file_size(out + ".bin") + std::filesystem::file_size(out + ".json");

        // The floor: the same number of bytes written to a file.
        std::vector<char> blob(bytes, 'x');
        const auto f0 = Clock::now();
        {
            std::ofstream file((dir / "floor.bin").string(), std::ios::binary | std::ios::trunc);
            file.write(blob.data(), static_cast<std::streamsize>(blob.size()));
        }
        const auto f1 = Clock::now();
        if (counted)
            floors.push_back(seconds(f0, f1));
    }
    std::fflush(stdout);
    ::dup2(savedOut, 1);
    ::close(savedOut);
    ::close(devNull);
    std::filesystem::remove_all(dir);

    using benchstats::median;
    using benchstats::minimum;
    std::printf("%s at the end (%s at the start)\n", benchstats::loadLine().c_str(), loadAtStart.c_str());
    std::printf("mesh: %zu triangles, %zu vertices, %d blend shapes; output %ju bytes\n",
                 triangles, n, shapes, bytes);
    std::printf("ConvertBlendshape + Save, %d runs each:\n", runs);
    std::printf("  warm (within a pack):       min %.3f s, median %.3f s = %.0f triangles/s\n", minimum(warm),
                median(warm), triangles / minimum(warm));
    std::printf("  repeated pack (just ended): min %.3f s, median %.3f s\n", minimum(repeated), median(repeated));
    std::printf("  cold (after the idle release): min %.3f s, median %.3f s\n", minimum(cold), median(cold));
    std::printf("ratio repeated / warm: %.2fx (mins), %.2fx (medians; goal <= 1.3: %s)\n",
                minimum(repeated) / minimum(warm), median(repeated) / median(warm),
                median(repeated) / median(warm) <= 1.3 ? "meets" : "MISSES");
    std::printf("ratio cold / warm:     %.2fx (mins), %.2fx (medians)\n", minimum(cold) / minimum(warm),
                median(cold) / median(warm));
    std::printf("floor (write %ju bytes): min %.4f s, median %.4f s\n", bytes, minimum(floors), median(floors));
    std::printf("ratio warm / floor: %.1f (mins), %.1f (medians; goal <= 20: %s)\n", minimum(warm) / minimum(floors),
                median(warm) / median(floors), median(warm) / median(floors) <= 20 ? "meets" : "MISSES");
    return 0;
}
