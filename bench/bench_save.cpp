// A save of the real main window (Save Project) on a project whose res/ holds a 100 MB OBJ file
// imported into a 3D item, against the same save of the same project with a grid of a few cells in
// that file's place: a save
// writes the project file and its record of what the user agreed to read, and reads no mesh.
// Prints each round, the medians of both sides, the ratio of the save's CPU time on the window's
// thread (goal <= 1.10; the wall times beside it), how much further the resident set peaks during
// the save with the large mesh (goal <= +10 MB), and the resident set after the saves. The two
// projects take turns, each opened before its saves (an open reads its meshes; the saves after it
// do not). The window needs a display: without one a private Xvfb is started.
//
//   bench_save [MB (100)] [ROUNDS (5)] [SAVES PER ROUND (11)]
#include "bench/BenchDisplay.h"
#include "bench/BenchEditor.h"
#include "bench/BenchStats.h"
#include "core/MainDataHolder.h"
#include "pack/PackMemory.h"
#include "tree/TreeViewController.h"

#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace {

using namespace benchwindow;

/// The CPU time of the calling thread so far.
double threadCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

/// Writes an OBJ file of about mb megabytes: a grid of vertices with texture coordinates, two
/// triangles a cell, one material.
void writeGrid(const fs::path& file, int mb)
{
    // A cell costs about 131 bytes (a vertex, its coordinates and two faces).
    const int n = std::max(4, static_cast<int>(std::sqrt(double(mb) * 1048576.0 / 131.0)));
    std::FILE* f = std::fopen(file.c_str(), "w");
    std::fprintf(f, "mtllib grid.mtl\no grid\n");
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            std::fprintf(f, "v %.5f %.5f %.5f\nvt %.5f %.5f\n", x / double(n), y / double(n), 0.001 * ((x * 7 + y * 3) % 11),
                         x / double(n - 1), y / double(n - 1));
    std::fprintf(f, "usemtl skin\n");
    for (int y = 0; y + 1 < n; ++y)
        for (int x = 0; x + 1 < n; ++x) {
            const int a = y * n + x + 1, b = a + 1, c = a + n, d = c + 1;
            std::fprintf(f, "f %d/%d %d/%d %d/%d\nf %d/%d %d/%d %d/%d\n", a, a, b, b, d, d, a, a, d, d, c, c);
        }
    std::fclose(f);
    std::ofstream(file.parent_path() / "grid.mtl") << "newmtl skin\nKd 1 1 1\n";
}

/// A small OBJ file of one textured triangle.
void writeSmall(const fs::path& file)
{
    std::ofstream(file) << "o small\nv 0 0 0\nv 1 0 0\nv 1 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nf 1/1 2/2 3/3\n";
}

/// Makes project name with two 3D items, one of a small mesh and one of a grid of about gridMb
/// megabytes (0: a grid of a few cells), both in its res/ folder, and saves it; its project file,
/// empty when it failed. The two projects differ in the size of the grid alone.
std::string makeProject(MxEditor& editor, SilentPrompt& prompt, const std::string& name, int gridMb)
{
    if (!editor.createProject(ProjectType_2D3D, name))
        return std::string();
    waitMs(300);
    const fs::path project = MainDataHolder::getInstance()->projectFolder();
    writeSmall(project / "res/small.obj");
    writeGrid(project / "res/grid.obj", gridMb);
    if (!importInto3d(editor, prompt, (project / "res/small.obj").string()) ||
        !importInto3d(editor, prompt, (project / "res/grid.obj").string()))
        return std::string();
    if (!editor.treeController().saveProject())
        return std::string();
    return (project / (name + ".mxproj")).string();
}

int runWindow(int argc, char** argv, int mb, int rounds, int saves)
{
    const fs::path root = fs::temp_directory_path() / ("bench_save_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* folder : {"log", "Projects"})
        fs::create_directories(root / folder);
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root / "data", fs::copy_options::recursive);
    fs::current_path(root);
    const int status = withEditor(argc, argv, [&](MxEditor& editor, SilentPrompt& prompt) {
        const std::string plain = makeProject(editor, prompt, "plain", 0);
        const std::string big = makeProject(editor, prompt, "big", mb);
        if (plain.empty() || big.empty()) {
            std::fprintf(stderr, "the projects could not be made\n");
            return 1;
        }
        std::fprintf(figures(), "the large mesh: %.1f MB\n",
                     double(fs::file_size(fs::path(big).parent_path() / "res/grid.obj")) / 1048576.0);
        TreeViewController& tree = editor.treeController();
        std::vector<double> plainWall, bigWall, plainCpu, bigCpu, plainPeak, bigPeak, plainRss, bigRss;
        // The saves of the open project: each save's wall time, the CPU time of the window's thread
        // (which runs the save; the software GL's threads and other programs do not count) and how
        // far the resident set rose above where it stood when the save began.
        auto saveRound = [&](const std::string& file, std::vector<double>& wall, std::vector<double>& cpu,
                             std::vector<double>& peak, std::vector<double>& rss) {
            if (!editor.openProject(file)) {
                std::fprintf(stderr, "%s could not be opened\n", file.c_str());
                return false;
            }
            waitMs(300);
            mxpack::releaseIdleMemory();
            for (int s = 0; s <= saves; ++s) {
                const double before = statusMb("VmRSS:");
                const double cpuBefore = threadCpuSeconds();
                bool saved = false;
                const Cost c = measured([&] { saved = tree.saveProject(); });
                const double cpuUsed = threadCpuSeconds() - cpuBefore;
                if (!saved) {
                    std::fprintf(stderr, "the save failed\n");
                    return false;
                }
                if (s == 0)
                    continue;  // the first save after the open writes the record anew
                wall.push_back(c.wall);
                cpu.push_back(cpuUsed);
                peak.push_back(c.hwmMb - before);
            }
            rss.push_back(statusMb("VmRSS:"));
            return true;
        };
        using benchstats::median;
        using benchstats::minimum;
        for (int r = 0; r < rounds; ++r) {
            const std::size_t p0 = plainWall.size(), b0 = bigWall.size();
            if (!saveRound(plain, plainWall, plainCpu, plainPeak, plainRss) ||
                !saveRound(big, bigWall, bigCpu, bigPeak, bigRss))
                return 1;
            const auto part = [](const std::vector<double>& v, std::size_t from) {
                return std::vector<double>(v.begin() + static_cast<std::ptrdiff_t>(from), v.end());
            };
            std::fprintf(figures(),
                         "  round %d: save without the mesh %.4f s (CPU %.4f s, peak +%.1f MB), with it %.4f s (CPU %.4f s, "
                         "peak +%.1f MB)\n",
                         r + 1, median(part(plainWall, p0)), median(part(plainCpu, p0)), median(part(plainPeak, p0)),
                         median(part(bigWall, b0)), median(part(bigCpu, b0)), median(part(bigPeak, b0)));
            std::fflush(figures());
        }
        const double ratio = median(bigCpu) / median(plainCpu);
        const double extra = median(bigPeak) - median(plainPeak);
        std::fprintf(figures(),
                     "save without the mesh: wall min %.4f s, median %.4f s; CPU median %.4f s; peak above the start "
                     "+%.1f MB (median)\n",
                     minimum(plainWall), median(plainWall), median(plainCpu), median(plainPeak));
        std::fprintf(figures(),
                     "save with the %d MB mesh: wall min %.4f s, median %.4f s; CPU median %.4f s; peak above the start "
                     "+%.1f MB (median)\n",
                     mb, minimum(bigWall), median(bigWall), median(bigCpu), median(bigPeak));
        std::fprintf(figures(), "ratio with / without, the save's CPU time: median %.2fx (goal <= 1.10: %s)\n", ratio,
                     ratio <= 1.10 ? "meets" : "MISSES");
        std::fprintf(figures(), "ratio with / without, wall: median %.2fx, min %.2fx (the machine's load weighs on these)\n",
                     median(bigWall) / median(plainWall), minimum(bigWall) / minimum(plainWall));
        std::fprintf(figures(), "peak further with the mesh: %+.1f MB (goal <= +10 MB: %s)\n", extra,
                     extra <= 10.0 ? "meets" : "MISSES");
        std::fprintf(figures(), "resident set after the saves: without the mesh %.0f MB, with it %.0f MB (medians)\n",
                     median(plainRss), median(bigRss));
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
    if (argc >= 5 && std::strcmp(argv[1], "--window") == 0)
        return runWindow(argc, argv, std::max(1, std::atoi(argv[2])), std::max(1, std::atoi(argv[3])),
                         std::max(1, std::atoi(argv[4])));
    const benchstats::LoadReport load;
    const int mb = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const int saves = argc > 3 ? std::max(1, std::atoi(argv[3])) : 11;
    return benchdisplay::inOwnDisplay("bench_save", [&] {
        return runChild({"--window", std::to_string(mb), std::to_string(rounds), std::to_string(saves)});
    });
}
