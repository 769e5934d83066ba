// The window's memory after a 3D import: three edit views (front, left, free, as in the main
// window) show an empty scene, a face-sized mesh is read (the editor's OBJ reader, a wavy grid
// with texture coordinates and normals) and attached, and the views repaint it for two seconds
// at the views' upper rate. Prints the growth of the resident memory over the idle views against
// the mesh's own arrays (every vector of the ObjMesh, by capacity) and the ratio, for the views
// drawing from GL buffers (ours) and from memory with the wire in immediate mode (the earlier
// drawing), each run in a fresh child process (this program with --child), in turns; then the
// growth once every view has rendered its pick image (a click).
// Needs a display: run under xvfb-run (the software GL of the virtual server).
// Usage: bench_mesh_memory [rounds, default 3] [triangle counts..., default 60000 240000]
// MESH_MEMORY_TRACE=1 prints where a child's growth arises (reading, first frames, heap);
// MESH_MEMORY_COLD=1 leaves out the warm-up mesh (the driver then builds its programs after the
// import).
#include "core/ObjMesh.h"
#include "core/gui/ObjMeshBuffers.h"
#include "pack/PackMemory.h"
#include "views/BaseMeshViewer.h"

#include "bench/BenchStats.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

/// OBJ text of a wavy n x n vertex grid as (n-1)^2 * 2 triangles with v/vt/vn corners.
std::string gridObj(int n)
{
    std::string text;
    text.reserve(static_cast<std::size_t>(n) * n * 120);
    char line[256];
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", x * 0.01, y * 0.01,
                          0.05 * std::sin(x * 0.1) * std::cos(y * 0.1));
            text += line;
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::snprintf(line, sizeof line, "vt %.6f %.6f\n", x / double(n - 1), y / double(n - 1));
            text += line;
        }
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            std::snprintf(line, sizeof line, "vn %.6f %.6f %.6f\n", -0.1 * std::cos(x * 0.1),
                          0.1 * std::sin(y * 0.1), 0.99);
            text += line;
        }
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
            std::snprintf(line, sizeof line, "f %d/%d/%d %d/%d/%d %d/%d/%d\nf %d/%d/%d %d/%d/%d %d/%d/%d\n", a, a, a,
                          b, b, b, d, d, d, a, a, a, d, d, d, c, c, c);
            text += line;
        }
    return text;
}

template <class T>
std::size_t bytesOf(const std::vector<T> &v)
{
    return v.capacity() * sizeof(T);
}

template <class T>
std::size_t bytesOfNested(const std::vector<std::vector<T>> &v)
{
    std::size_t sum = bytesOf(v);
    for (const auto &inner : v)
        sum += bytesOf(inner);
    return sum;
}

/// The mesh's own arrays: every vector of its model data, by capacity (the per-material triangle
/// arrays that drawing from memory derives are counted apart, in drawArrayBytes).
std::size_t meshArrayBytes(const ObjMesh &m)
{
    return bytesOf(m.m_vertices) + bytesOf(m.m_normals) + bytesOf(m.m_tangents) + bytesOf(m.m_colors)
           + bytesOf(m.m_faceNormals) + bytesOf(m.m_texcoords) + bytesOf(m.m_faces) + bytesOf(m.m_materials)
           + bytesOf(m.m_selectionFlags) + bytesOf(m.m_vertHandles);
}

std::size_t drawArrayBytes(const ObjMesh &m)
{
    return bytesOfNested(m.m_vaPositions) + bytesOfNested(m.m_vaNormals) + bytesOfNested(m.m_vaTexcoords)
           + bytesOfNested(m.m_vaColors);
}

/// Runs the event loop for ms milliseconds, asking every view for a frame every 20 ms.
void drawFor(QApplication &app, const std::vector<BaseMeshViewer *> &views, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        for (BaseMeshViewer *v : views)
            v->update();
        const qint64 until = clock.elapsed() + 20;
        while (clock.elapsed() < until)
            app.processEvents(QEventLoop::AllEvents, 5);
    }
}

/// Child: one import into the views; prints "RESULT growth_kB arrays_bytes frames peak_growth_kB".
int child(int argc, char **argv, bool buffers, int triangles)
{
    mxpack::configureHeap(); // as the editor starts
    QApplication app(argc, argv);
    setObjMeshBufferDrawing(buffers);
    const int n = static_cast<int>(std::lround(std::sqrt(triangles / 2.0))) + 1;
    const std::string text = gridObj(n); // held to the end: not part of the growth

    QWidget window;
    auto *layout = new QHBoxLayout(&window);
    std::vector<BaseMeshViewer *> views;
    for (int i = 0; i < 3; ++i) {
        auto *view = new BaseMeshViewer(&window);
        view->m_viewIndex = i;
        view->m_viewKind = 1000 + i;
        layout->addWidget(view);
        views.push_back(view);
    }
    window.resize(1500, 500);
    window.show();
    drawFor(app, views, 500);
    if (!std::getenv("MESH_MEMORY_COLD")) {
        // The editor's views show its reference models before any import: the driver has made
        // the programs of lit, textured faces and of the wire. A small mesh drawn the same way
        // does that here.
        const std::string small = gridObj(32);
        auto *warm = new ObjMesh();
        warm->loadObjFromMemory(small.data(), small.size(), "warm.obj");
        BaseMeshViewer::attachMesh(warm);
        for (BaseMeshViewer *v : views)
            v->fitSceneInView();
        drawFor(app, views, 500);
        BaseMeshViewer::detachMesh(warm);
        delete warm;
    }
    drawFor(app, views, 500); // the idle window, its driver loaded and its frames drawn
    const long before = benchstats::statusKb("VmRSS");
    const long hwmBefore = benchstats::statusKb("VmHWM");

    auto *mesh = new ObjMesh();
    if (!mesh->loadObjFromMemory(text.data(), text.size(), "face.obj")) {
        std::fprintf(stderr, "the grid was not read\n");
        return 1;
    }
    const long loaded = benchstats::statusKb("VmRSS");
    const struct mallinfo2 heapLoaded = mallinfo2();
    BaseMeshViewer::attachMesh(mesh);
    for (BaseMeshViewer *v : views)
        v->fitSceneInView();
    drawFor(app, views, 100);
    const long firstFrames = benchstats::statusKb("VmRSS");
    if (std::getenv("MESH_MEMORY_TRACE")) {
        const struct mallinfo2 heap = mallinfo2();
        std::fprintf(stderr,
                     "read %+ld kB, first frames %+ld kB (heap in use %+ld kB, heap size %+ld kB, mapped %+ld kB), "
                     "uploads %d, sharing %d\n",
                     loaded - before, firstFrames - loaded, (long(heap.uordblks) - long(heapLoaded.uordblks)) / 1024,
                     (long(heap.arena) - long(heapLoaded.arena)) / 1024,
                     (long(heap.hblkhd) - long(heapLoaded.hblkhd)) / 1024, objMeshBufferUploads(*mesh),
                     views[1]->isSharing() ? 1 : 0);
    }
    int framesBefore = 0;
    for (BaseMeshViewer *v : views)
        framesBefore += v->paintCount();
    drawFor(app, views, 2000);
    int frames = -framesBefore;
    for (BaseMeshViewer *v : views)
        frames += v->paintCount();
    const long after = benchstats::statusKb("VmRSS");
    const long hwm = benchstats::statusKb("VmHWM");
    // A click in each view renders its pick image.
    for (BaseMeshViewer *v : views)
        v->pickImage();
    app.processEvents();
    const long picked = benchstats::statusKb("VmRSS");
    std::printf("RESULT %ld %zu %d %ld %d %zu %ld\n", after - before, meshArrayBytes(*mesh), frames,
                hwm - std::max(hwmBefore, before), mesh->faceCount(), drawArrayBytes(*mesh), picked - before);
    std::fflush(stdout);
    BaseMeshViewer::detachAll();
    delete mesh;
    return 0;
}

struct Result
{
    double growthMB = -1;
    double arraysMB = 0;
    int frames = 0;
    double peakMB = 0;
    int faces = 0;
    double drawArraysMB = 0;
    double pickedMB = 0;
};

/// Runs this program again as a child and reads its result.
Result runChild(const char *self, bool buffers, int triangles)
{
    Result r;
    int fds[2];
    if (pipe(fds) != 0)
        return r;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        const std::string count = std::to_string(triangles);
        execl(self, self, "--child", buffers ? "buffers" : "immediate", count.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, static_cast<std::size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::size_t at = out.find("RESULT ");
    if (at == std::string::npos)
        return r;
    long growth = 0, peak = 0, picked = 0;
    unsigned long long arrays = 0, drawArrays = 0;
    if (std::sscanf(out.c_str() + at, "RESULT %ld %llu %d %ld %d %llu %ld", &growth, &arrays, &r.frames, &peak,
                    &r.faces, &drawArrays, &picked) == 7) {
        r.pickedMB = picked / 1024.0;
        r.growthMB = growth / 1024.0;
        r.arraysMB = arrays / 1048576.0;
        r.drawArraysMB = drawArrays / 1048576.0;
        r.peakMB = peak / 1024.0;
    }
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child") == 0) {
        int qargc = 1;
        return child(qargc, argv, std::strcmp(argv[2], "buffers") == 0, std::atoi(argv[3]));
    }
    benchstats::LoadReport load;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    std::vector<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty())
        sizes = {60000, 240000};

    std::printf("window growth within 2 s of an import into the three edit views, against the mesh's own arrays\n");
    for (const int triangles : sizes) {
        std::vector<double> growth[2], ratio[2], peak[2], frames[2], picked[2];
        double arrays[2] = {0, 0};
        double drawArrays[2] = {0, 0};
        int faces = 0;
        for (int round = 0; round < rounds; ++round) {
            // Turns: ours first in even rounds, the earlier drawing first in odd ones.
            for (int k = 0; k < 2; ++k) {
                const bool buffers = (round + k) % 2 == 0;
                const Result r = runChild(argv[0], buffers, triangles);
                if (r.growthMB < -0.5 && r.arraysMB == 0) {
                    std::printf("  child failed (%s)\n", buffers ? "buffers" : "immediate");
                    continue;
                }
                const int side = buffers ? 0 : 1;
                growth[side].push_back(r.growthMB);
                ratio[side].push_back(r.growthMB / r.arraysMB);
                peak[side].push_back(r.peakMB);
                frames[side].push_back(r.frames);
                picked[side].push_back(r.pickedMB);
                arrays[side] = r.arraysMB;
                drawArrays[side] = r.drawArraysMB;
                faces = r.faces;
            }
        }
        std::printf("%d triangles (%s)\n", faces, benchstats::loadLine().c_str());
        const char *names[2] = {"buffers (ours)", "immediate (before)"};
        for (int side = 0; side < 2; ++side) {
            if (growth[side].empty())
                continue;
            std::printf("  %-19s arrays %6.1f MB  growth min %6.1f median %6.1f MB  ratio min %5.2f median %5.2f"
                        "  peak growth median %6.1f MB  frames median %.0f  (triangle arrays in memory %.1f MB)"
                        "  after a pick in each view: growth median %6.1f MB\n",
                        names[side], arrays[side], benchstats::minimum(growth[side]), benchstats::median(growth[side]),
                        benchstats::minimum(ratio[side]), benchstats::median(ratio[side]),
                        benchstats::median(peak[side]), benchstats::median(frames[side]), drawArrays[side],
                        benchstats::median(picked[side]));
        }
        if (!growth[0].empty() && !growth[1].empty())
            std::printf("  growth ours / before: median %.2f  (goal: ours at most 1.5x the mesh's arrays: %s)\n",
                        benchstats::median(growth[0]) / benchstats::median(growth[1]),
                        benchstats::median(ratio[0]) <= 1.5 ? "meets" : "MISSES");
        std::fflush(stdout);
    }
    return 0;
}
