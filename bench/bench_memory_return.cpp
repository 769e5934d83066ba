// Memory that comes back: the real main window through a long working sequence, against a fresh
// editor that opened the same project. The sequence, in one process:
//   1. a 2D&3D project, a face with its blend shapes imported into a 3D item with the 3D page's
//      mesh button (FACE.fbx, e.g. 50 shape keys from bench/gen_face_fbx.py);
//   2. the Pack button ROUNDS times;
//   3. a copy of the face imported into a second 3D item, whose row is then deleted;
//   4. a 2D project (one item of 300 sticker frames, made beforehand by this program in a
//      process of its own) opened;
//   5. the Pack button ROUNDS times;
//   6. the editor left idle until its idle release has run (its own delay, a few seconds more).
// The window's resident set (VmRSS) is printed after each step with what the kept pool of work
// arrays lends and keeps. The peer: a fresh editor (a process of its own, before and after the
// sequence) that opens the 2D project and idles as long; the goal is the sequence's resident set
// after the idle release within +10 MB of the fresh editor's (their mean). The window needs a
// display: without one a private Xvfb is started.
//
//   bench_memory_return FACE.fbx [ROUNDS (10)]
#include "bench/BenchDisplay.h"
#include "bench/BenchEditor.h"
#include "bench/BenchStats.h"
#include "core/ImageBuffer.h"
#include "core/MainDataHolder.h"
#include "platform/os/KeptPool.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <malloc.h>
#include <signal.h>

namespace {

using namespace benchwindow;

constexpr int kStickerFrames = 300;
constexpr int kStickerSide = 256;
constexpr const char* k2dProject = "sticker";
/// The goal: the sequence's resident set after the idle release at most this much above a fresh
/// editor's with the same project open.
constexpr double kGoalMb = 10.0;

/// Sticker frame i: a ring whose radius and colour move with i on a transparent background.
ImageBuffer ringFrame(int i)
{
    ImageBuffer img;
    img.create(kStickerSide, kStickerSide, 4);
    const double radius = 40 + 60 * (0.5 + 0.5 * std::sin(i * 0.07));
    for (int y = 0; y < kStickerSide; ++y)
        for (int x = 0; x < kStickerSide; ++x) {
            const double d = std::hypot(x - 128.0, y - 128.0);
            if (std::abs(d - radius) > 14)
                continue;
            unsigned char* p = img.data.data() + (static_cast<std::size_t>(y) * kStickerSide + x) * 4;
            p[0] = static_cast<unsigned char>((x * 3 + i) & 255);
            p[1] = static_cast<unsigned char>((y * 2 + 3 * i) & 255);
            p[2] = static_cast<unsigned char>(255 - (i & 127));
            p[3] = 255;
        }
    return img;
}

/// "412.3 MB (anonymous 380.1 MB, files 32.2 MB; heap 120.0 MB in use, 3.1 MB free; pool: 31.0 MB
/// lent, 96.0 MB kept; 30 threads)"
std::string residentLine()
{
    const mx::KeptPoolStats pool = mx::keptPoolStats();
    const struct mallinfo2 heap = mallinfo2();
    char text[280];
    std::snprintf(text, sizeof text,
                  "%.1f MB (anonymous %.1f MB, files %.1f MB; heap %.1f MB in use, %.1f MB free; pool: %.1f MB lent, "
                  "%.1f MB kept; %.0f threads)",
                  statusMb("VmRSS:"), statusMb("RssAnon:"), statusMb("RssFile:"),
                  double(heap.uordblks + heap.hblkhd) / 1048576.0, double(heap.fordblks) / 1048576.0,
                  double(pool.lent) / 1048576.0, double(pool.kept) / 1048576.0, statusMb("Threads:") * 1024.0);
    return text;
}

void step(const char* what)
{
    std::fprintf(figures(), "  %-58s %s\n", what, residentLine().c_str());
    std::fflush(figures());
}

std::string projectFile(const char* name)
{
    return (fs::current_path() / "Projects" / name / (std::string(name) + ".mxproj")).string();
}

/// Makes the 2D project: one 2D item whose series has the sticker's frames, saved.
int make2d(MxEditor& editor)
{
    for (int i = 0; i < kStickerFrames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "art/ring_%05d.png", i);
        if (!ringFrame(i).imwrite(name))
            return 1;
    }
    if (!editor.createProject(ProjectType_2D3D, k2dProject))
        return 1;
    waitMs(300);
    if (!addSeries2d(editor, (fs::current_path() / "art/ring_00000.png").string()))
        return 1;
    return editor.treeController().saveProject() ? 0 : 1;
}

/// Notes the resident set of a run (kind "fresh" or "sequence") for the verdict.
void note(const char* kind)
{
    // MX_BENCH_SMAPS=DIR: the mappings of the process at the end, for finding what it holds.
    if (const char* dir = std::getenv("MX_BENCH_SMAPS"); dir && *dir)
    {
        const std::string base = (fs::path(dir) / (std::string(kind) + "_" + std::to_string(::getpid()))).string();
        std::ifstream smaps("/proc/self/smaps");
        std::ofstream(base + ".smaps") << smaps.rdbuf();
        if (std::FILE* heaps = std::fopen((base + ".heaps").c_str(), "w")) {
            malloc_info(0, heaps);
            std::fclose(heaps);
        }
        std::ofstream threads(base + ".threads");
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            threads << task.path().filename().string() << ' ' << comm.rdbuf();
        }
    }
    std::ofstream out(fs::current_path() / "resident.txt", std::ios::app);
    out << kind << ' ' << statusMb("VmRSS:") << ' ' << statusMb("RssAnon:") << '\n';
}

/// The editor idle until its idle release has run (its delay and two seconds more).
void idle()
{
    waitMs(mxpack::idleReleaseDelayMs() + 2000);
}

/// Presses the Pack button rounds times; false when a pack made no bundle.
bool packs(MxEditor& editor, const char* name, int rounds)
{
    const fs::path project = MainDataHolder::getInstance()->projectFolder();
    const fs::path bundle = project / "build/iOS" / (std::string(name) + "_debug.bundle");
    std::uint64_t digest = 0;
    bool same = true;
    for (int r = 0; r < rounds; ++r) {
        Cost cost;
        if (!packOnce([&] { editor.onPackBundle(0); }, bundle, project / "out", r > 0, cost, digest, same))
            return false;
    }
    return true;
}

int runSequence(MxEditor& editor, SilentPrompt& prompt, const std::string& face, int rounds)
{
    std::fprintf(figures(), "the long sequence (%s):\n", benchstats::loadLine().c_str());
    step("the editor started");
    if (!editor.createProject(ProjectType_2D3D, "face"))
        return 1;
    waitMs(300);
    if (!importInto3d(editor, prompt, face)) {
        std::fprintf(stderr, "the import gave no mesh\n");
        return 1;
    }
    waitMs(300);
    step("1. the face imported");
    if (!packs(editor, "face", rounds))
        return 1;
    step("2. packed (the 3D project)");
    const fs::path copy = fs::current_path() / "art/face_copy.fbx";
    fs::copy_file(face, copy, fs::copy_options::overwrite_existing);
    QTreeWidgetItem* second = importInto3d(editor, prompt, copy.string());
    if (!second)
        return 1;
    waitMs(300);
    step("3. a copy imported into a second item");
    deleteRow(editor, second);
    waitMs(300);
    step("   its row deleted");
    editor.treeController().saveProject();
    if (!editor.openProject(projectFile(k2dProject)))
        return 1;
    waitMs(300);
    step("4. the 2D project opened");
    if (!packs(editor, k2dProject, rounds))
        return 1;
    step("5. packed (the 2D project)");
    idle();
    step("6. after the idle release");
    note("sequence");
    return 0;
}

int runFresh(MxEditor& editor)
{
    if (!editor.openProject(projectFile(k2dProject)))
        return 1;
    waitMs(300);
    idle();
    std::fprintf(figures(), "a fresh editor, the 2D project opened, idle as long (%s): %s\n", benchstats::loadLine().c_str(),
                 residentLine().c_str());
    note("fresh");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--make2d") == 0)
        return withEditor(argc, argv, [](MxEditor& editor, SilentPrompt&) { return make2d(editor); });
    if (argc >= 3 && std::strcmp(argv[1], "--fresh") == 0)
        return withEditor(argc, argv, [](MxEditor& editor, SilentPrompt&) { return runFresh(editor); });
    if (argc >= 4 && std::strcmp(argv[1], "--sequence") == 0) {
        const std::string face = argv[2];
        const int rounds = std::max(1, std::atoi(argv[3]));
        return withEditor(argc, argv, [&](MxEditor& editor, SilentPrompt& prompt) {
            return runSequence(editor, prompt, face, rounds);
        });
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_memory_return FACE.fbx [ROUNDS (10)]\n");
        return 2;
    }
    const benchstats::LoadReport load;
    const std::string face = fs::absolute(argv[1]).string();
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    const pid_t xvfb = benchdisplay::startXvfb();
    benchdisplay::ensureRuntimeDir("bench_memory_return");

    // Every process works in one copy of the runtime folder.
    const fs::path root = fs::temp_directory_path() / ("bench_memory_return_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* folder : {"log", "Projects", "art"})
        fs::create_directories(root / folder);
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root / "data", fs::copy_options::recursive);
    fs::current_path(root);
    const std::string rootText = root.string();

    // Each run prints its own figures and notes its resident set in resident.txt.
    int failed = runChild({"--make2d", rootText});
    if (!failed)
        failed = runChild({"--fresh", rootText}) || runChild({"--sequence", face, std::to_string(rounds)})
                 || runChild({"--fresh", rootText});
    std::vector<double> fresh, freshAnon;
    double sequence = -1, sequenceAnon = -1;
    std::ifstream noted(root / "resident.txt");
    std::string kind;
    double mb = 0, anon = 0;
    while (noted >> kind >> mb >> anon) {
        if (kind == "fresh") {
            fresh.push_back(mb);
            freshAnon.push_back(anon);
        } else {
            sequence = mb;
            sequenceAnon = anon;
        }
    }
    if (failed || fresh.empty() || sequence < 0) {
        std::printf("a run failed\n");
        failed = 1;
    } else {
        const double peer = benchstats::mean(fresh);
        std::printf("after the idle release: the sequence %.1f MB, a fresh editor %.1f MB (mean of %zu): %+.1f MB "
                    "(goal <= +%.0f MB: %s)\n",
                    sequence, peer, fresh.size(), sequence - peer, kGoalMb,
                    sequence - peer <= kGoalMb ? "meets" : "MISSES");
        // The rest is pages of the programs' and libraries' files the sequence ran (an import,
        // packs), which the fresh editor never touched.
        std::printf("  of it anonymous memory: the sequence %.1f MB, a fresh editor %.1f MB: %+.1f MB\n", sequenceAnon,
                    benchstats::mean(freshAnon), sequenceAnon - benchstats::mean(freshAnon));
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(root, ec);
    return failed;
}
