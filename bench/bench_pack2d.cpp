// The Pack button of the real main window on a 2D sticker project (one 2D item whose series
// has 300 and then 1000 frames of 256 x 256) against two floors made on one thread from the same
// frames, side by side and alternating in one run:
//   - the PNG floor: every frame read with OpenCV, trimmed to its opaque pixels, pasted into
//     atlases of the same layout as the pack's (shelves of 2048 x 2048, tallest frames first,
//     8-pixel cells with the last column and row repeated, each page cropped to the height and
//     width its cells use, as the pack's pages are), the atlases written as PNG at OpenCV's
//     default level;
//   - the WebP floor: the same cropped atlases written with libwebp at the pack's settings (quality 75,
//     method 3, exact, lossless unfiltered alpha) on one thread;
//   - for ETC projects, the PNG floor plus Debian's etc1tool on each of its atlases.
// Ours is what the user meets: the window's Pack button (MxEditor::onPackBundle: the project
// saved, the copies refreshed, the build and zip stages beside the window). Each side's wall
// time and CPU time (this process's threads plus the programs it ran, getrusage), and the peak of
// the resident set during each pack above the window's (the project open, before the first
// pack). Each frame count and texture format runs in a process of its own (this program again
// with --window); the digest of the out folder after every pack shows the bundles' bytes. The
// window needs a display: without one a private Xvfb is started.
//
// bench_pack2d [ROUNDS (5)] [webp|etc|both (both)] [300|1000|both (both)]
// Single rounds vary by a tenth and more on a shared virtual machine: the medians are of five.
#include "bench/BenchDisplay.h"
#include "bench/BenchStats.h"
#include "bench/BenchEditor.h"
#include "bench/StickerFrame.h"
#include "core/ImageBuffer.h"
#include "core/MainDataHolder.h"
#include "core/gui/Prompt.h"
#include "pack/PackMemory.h"
#include "tree/TreeViewController.h"

#include <QApplication>
#include <QTreeWidget>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <webp/encode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using namespace benchwindow;
using benchframes::stickerFrame;

constexpr int kFrames = benchframes::kStickerPeriod;
constexpr int kLargeFrames = 1000;
constexpr int kSide = benchframes::kStickerSide;
constexpr int kAtlas = 2048;

struct Placed
{
    int frame;
    int atlas, left, bottom;
    int minX, minY, maxX, maxY;
};

/// The floor's atlases: every frame read with OpenCV (BGRA) and trimmed to its opaque pixels;
/// each frame's block is floor8(width) + 8 by floor8(height) + 8 pixels with the last column and
/// row repeated, followed by an 8-pixel empty gutter; shelves of the tallest frames first. Each
/// page is cropped to the cells placed on it (the last page of a series is mostly short), as the
/// pack crops its pages.
std::vector<cv::Mat> composeAtlases(const std::vector<std::string>& framePaths)
{
    std::vector<cv::Mat> frames(framePaths.size());
    std::vector<Placed> placed;
    for (std::size_t f = 0; f < framePaths.size(); ++f) {
        frames[f] = cv::imread(framePaths[f], cv::IMREAD_UNCHANGED);
        if (frames[f].empty() || frames[f].channels() != 4) {
            std::fprintf(stderr, "cannot read %s as BGRA\n", framePaths[f].c_str());
            std::exit(1);
        }
        const cv::Mat& img = frames[f];
        Placed p{static_cast<int>(f), 0, 0, 0, img.cols, img.rows, -1, -1};
        for (int y = 0; y < img.rows; ++y) {
            const unsigned char* row = img.ptr<unsigned char>(y);
            for (int x = 0; x < img.cols; ++x)
                if (row[x * 4 + 3]) {
                    p.minX = std::min(p.minX, x);
                    p.minY = std::min(p.minY, y);
                    p.maxX = std::max(p.maxX, x);
                    p.maxY = std::max(p.maxY, y);
                }
        }
        if (p.maxX < 0)
            p.minX = p.minY = p.maxX = p.maxY = 0;
        placed.push_back(p);
    }
    auto cellW = [](const Placed& p) { return ((p.maxX - p.minX + 1) & ~7) + 16; };
    auto cellH = [](const Placed& p) { return ((p.maxY - p.minY + 1) & ~7) + 16; };
    std::stable_sort(placed.begin(), placed.end(), [&](const Placed& a, const Placed& b) { return cellH(a) > cellH(b); });
    int atlas = 0, x = 0, shelf = 0, shelfHeight = 0;
    for (Placed& p : placed) {
        if (x + cellW(p) > kAtlas) {
            x = 0;
            shelf += shelfHeight;
            shelfHeight = 0;
        }
        if (shelf + cellH(p) > kAtlas) {
            ++atlas;
            x = shelf = shelfHeight = 0;
        }
        p.atlas = atlas;
        p.left = x;
        p.bottom = shelf;
        x += cellW(p);
        shelfHeight = std::max(shelfHeight, cellH(p));
    }
    // Each page is as wide and as tall as the cells placed on it, as the pack's pages are.
    std::vector<cv::Size> used(static_cast<std::size_t>(atlas) + 1, cv::Size(0, 0));
    for (const Placed& p : placed) {
        cv::Size& size = used[static_cast<std::size_t>(p.atlas)];
        size.width = std::max(size.width, p.left + cellW(p));
        size.height = std::max(size.height, p.bottom + cellH(p));
    }
    std::vector<cv::Mat> atlases(used.size());
    for (std::size_t i = 0; i < used.size(); ++i)
        atlases[i] = cv::Mat::zeros(std::max(1, used[i].height), std::max(1, used[i].width), CV_8UC4);
    for (const Placed& p : placed) {
        const cv::Mat& img = frames[static_cast<std::size_t>(p.frame)];
        cv::Mat& dst = atlases[static_cast<std::size_t>(p.atlas)];
        const int bw = cellW(p) - 8, bh = cellH(p) - 8;
        for (int r = 0; r < bh; ++r) {
            const unsigned char* src = img.ptr<unsigned char>(std::min(p.minY + r, p.maxY));
            unsigned char* out = dst.ptr<unsigned char>(p.bottom + r) + static_cast<std::size_t>(p.left) * 4;
            const int inside = std::min(bw, p.maxX - p.minX + 1);
            std::memcpy(out, src + static_cast<std::size_t>(p.minX) * 4, static_cast<std::size_t>(inside) * 4);
            for (int c = inside; c < bw; ++c)
                std::memcpy(out + static_cast<std::size_t>(c) * 4, src + static_cast<std::size_t>(p.maxX) * 4, 4);
        }
    }
    return atlases;
}

/// The PNG floor: the atlases written as PNG at OpenCV's default level; their paths.
std::vector<std::string> pngFloor(const std::vector<std::string>& framePaths, const fs::path& folder)
{
    const std::vector<cv::Mat> atlases = composeAtlases(framePaths);
    std::vector<std::string> written;
    for (std::size_t i = 0; i < atlases.size(); ++i) {
        written.push_back((folder / ("bigtex_" + std::to_string(i) + ".png")).string());
        if (!cv::imwrite(written.back(), atlases[i])) {
            std::fprintf(stderr, "cannot write %s\n", written.back().c_str());
            std::exit(1);
        }
    }
    return written;
}

int collectWebp(const uint8_t* data, size_t size, const WebPPicture* picture)
{
    auto* out = static_cast<std::vector<unsigned char>*>(picture->custom_ptr);
    out->insert(out->end(), data, data + size);
    return 1;
}

/// The WebP floor: the atlases written with libwebp at the pack's settings, on one thread.
void webpFloor(const std::vector<std::string>& framePaths, const fs::path& folder)
{
    const std::vector<cv::Mat> atlases = composeAtlases(framePaths);
    for (std::size_t i = 0; i < atlases.size(); ++i) {
        WebPConfig config;
        WebPConfigInit(&config);
        config.quality = 75;
        config.method = 3;
        config.exact = 1;
        config.alpha_compression = 1;
        config.alpha_filtering = 0;
        config.alpha_quality = 100;
        config.thread_level = 0;
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.width = atlases[i].cols;
        picture.height = atlases[i].rows;
        picture.use_argb = 0;
        std::vector<unsigned char> bytes;
        WebPPictureImportBGRA(&picture, atlases[i].ptr<uint8_t>(0), static_cast<int>(atlases[i].step));
        picture.writer = collectWebp;
        picture.custom_ptr = &bytes;
        const bool ok = WebPEncode(&config, &picture);
        WebPPictureFree(&picture);
        std::ofstream file(folder / ("bigtex_" + std::to_string(i) + ".webp"), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!ok || !file) {
            std::fprintf(stderr, "the WebP floor could not write atlas %zu\n", i);
            std::exit(1);
        }
    }
}

/// Runs etc1tool on every atlas of the PNG floor, one after another.
void etc1toolOn(const std::vector<std::string>& atlases)
{
    for (const std::string& png : atlases) {
        const std::string pkm = png.substr(0, png.size() - 4) + ".pkm";
        char* argv[] = {const_cast<char*>("etc1tool"), const_cast<char*>(png.c_str()), const_cast<char*>("--encode"),
                        const_cast<char*>("-o"), const_cast<char*>(pkm.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "etc1tool", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (rc != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "etc1tool failed on %s (install it: scripts/install-deps.sh)\n", png.c_str());
            std::exit(1);
        }
    }
}

/// One process: the window with a project of `frames` sticker frames in texture format
/// `format` (0 WebP, 1 ETC), the floors and the Pack button alternately, rounds times (and once
/// more first, not counted: the page cache and the out folder).
int runWindow(int argc, char** argv, int frames, int format, int rounds)
{
    const fs::path root = fs::temp_directory_path() / ("bench_pack2d_" + std::to_string(::getpid()));
    fs::remove_all(root);
    for (const char* folder : {"log", "Projects", "bins", "art", "floor"})
        fs::create_directories(root / folder);
    fs::copy(fs::path(MX_RUNTIME_DIR) / "data", root / "data", fs::copy_options::recursive);
    fs::create_symlink(MX_ETCPACK_PATH, root / "bins/etcpack");
    fs::current_path(root);
    for (int i = 0; i < frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "sticker_%05d.png", i);
        if (!stickerFrame(i).imwrite((root / "art" / name).string()))
            return 1;
    }

    // The editor as app/main.cpp sets it up.
    const int status = withEditor(argc, argv, [&](MxEditor& editor, SilentPrompt&) {
        if (!editor.createProject(ProjectType_2D3D, "demo")) {
            std::fprintf(stderr, "the project could not be made\n");
            return 1;
        }
        waitMs(300);
        if (!addSeries2d(editor, (root / "art/sticker_00000.png").string())) {
            std::fprintf(stderr, "no 2D row\n");
            return 1;
        }
        if (format == 1)
            editor.form()->actionEtc->trigger();
        else
            editor.form()->actionWebp->trigger();
        waitMs(500);
        int status = 0;
        const fs::path project = MainDataHolder::getInstance()->projectFolder();
        // The floors read the frames the project holds: the copies the window made.
        std::vector<std::string> framePaths;
        for (int i = 0; i < frames; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "sticker_%05d.png", i);
            framePaths.push_back((project / "res" / name).string());
            if (!fs::is_regular_file(framePaths.back())) {
                std::fprintf(stderr, "the project holds no %s\n", framePaths.back().c_str());
                return 1;
            }
        }
        const fs::path bundle = project / "build/iOS/demo_debug.bundle";
        const double window = statusMb("VmRSS:");
        std::vector<double> ours, oursCpu, oursChildren, oursPeak, png, pngCpu, webp, webpCpu, etc, etcCpu;
        std::uint64_t outDigestSeen = 0;
        bool sameDigest = true;
        const char* name = format ? "ETC " : "WebP";
        for (int r = -1; r < rounds; ++r) {
            std::vector<std::string> pngAtlases;
            const Cost p = measured([&] { pngAtlases = pngFloor(framePaths, root / "floor"); });
            Cost second;
            if (format == 1)
                second = measured([&] { etc1toolOn(pngAtlases); });
            else
                second = measured([&] { webpFloor(framePaths, root / "floor"); });
            // What the floors freed goes back: the peak above the window is the pack's alone.
            malloc_trim(0);
            Cost o;
            if (!packOnce([&] { editor.onPackBundle(0); }, bundle, project / "out", r >= 0, o, outDigestSeen,
                          sameDigest)) {
                status = 1;
                break;
            }
            if (r < 0)
                continue;
            ours.push_back(o.wall);
            oursCpu.push_back(o.cpu);
            oursChildren.push_back(o.children);
            oursPeak.push_back(o.hwmMb - window);
            png.push_back(p.wall);
            pngCpu.push_back(p.cpu);
            (format == 1 ? etc : webp).push_back(second.wall);
            (format == 1 ? etcCpu : webpCpu).push_back(second.cpu);
            std::fprintf(figures(), "  round %d %s: Pack button %.3f s (CPU %.2f s, of it programs %.2f s, peak +%.0f MB); PNG floor "
                        "%.3f s (CPU %.2f s); %s %.3f s (CPU %.2f s)\n",
                        r + 1, name, o.wall, o.cpu, o.children, o.hwmMb - window, p.wall, p.cpu,
                        format == 1 ? "etc1tool on its atlases" : "WebP floor", second.wall, second.cpu);
            std::fflush(figures());
        }
        if (status == 0 && !ours.empty()) {
            using benchstats::median;
            using benchstats::minimum;
            std::fprintf(figures(), "%d frames %dx%d, %s, %d rounds; the window %.0f MB before the packs\n", frames, kSide, kSide,
                        name, rounds, window);
            std::fprintf(figures(), "  Pack button:  wall min %.3f s, median %.3f s; CPU median %.2f s (programs %.2f s)\n",
                        minimum(ours), median(ours), median(oursCpu), median(oursChildren));
            std::fprintf(figures(), "  PNG floor:    wall min %.3f s, median %.3f s; CPU median %.2f s\n", minimum(png), median(png),
                        median(pngCpu));
            if (format == 1)
                std::fprintf(figures(), "  etc1tool on the PNG floor's atlases: wall median %.3f s; CPU median %.2f s\n",
                            median(etc), median(etcCpu));
            else
                std::fprintf(figures(), "  WebP floor:   wall min %.3f s, median %.3f s; CPU median %.2f s\n", minimum(webp),
                            median(webp), median(webpCpu));
            auto verdict = [](bool ok) { return ok ? "meets" : "MISSES"; };
            const double wallRatio = median(ours) / median(png);
            std::fprintf(figures(), "  wall, Pack button / PNG floor: median %.2fx (goal <= 1.00: %s), min %.2fx\n", wallRatio,
                        verdict(wallRatio <= 1.0), minimum(ours) / minimum(png));
            const double cpuRatio = median(oursCpu) / (format == 1 ? median(pngCpu) + median(etcCpu) : median(webpCpu));
            std::fprintf(figures(), "  CPU, Pack button / %s: %.2fx (medians; goal <= 1.30: %s)\n",
                        format == 1 ? "(PNG floor + etc1tool)" : "WebP floor", cpuRatio, verdict(cpuRatio <= 1.3));
            const double largestPeak = *std::max_element(oursPeak.begin(), oursPeak.end());
            std::fprintf(figures(), "  peak resident set in a pack above the window: median %.0f MB, largest %.0f MB (goal at %d "
                        "frames: <= 300 MB%s)\n",
                        median(oursPeak), largestPeak, kLargeFrames,
                        frames == kLargeFrames ? (largestPeak <= 300 ? ": meets" : ": MISSES") : "");
            std::fprintf(figures(), "  out folder digest %016llx%s; bundle %ju bytes\n", static_cast<unsigned long long>(outDigestSeen),
                        sameDigest ? ", the same after every pack" : ", CHANGED between packs",
                        static_cast<std::uintmax_t>(fs::file_size(bundle)));
            std::fflush(figures());
        }
        return status;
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
        return runWindow(argc, argv, std::atoi(argv[2]), std::atoi(argv[3]), std::max(1, std::atoi(argv[4])));
    const benchstats::LoadReport load;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string modes = argc > 2 ? argv[2] : "both";
    const std::string sizes = argc > 3 ? argv[3] : "both";
    const pid_t xvfb = benchdisplay::startXvfb();
    benchdisplay::ensureRuntimeDir("bench_pack2d");
    std::vector<int> formats;
    if (modes == "webp" || modes == "both")
        formats.push_back(0);
    if (modes == "etc" || modes == "both")
        formats.push_back(1);
    int failed = 0;
    for (int frames : {kFrames, kLargeFrames}) {
        if (sizes != "both" && sizes != std::to_string(frames))
            continue;
        for (int format : formats) {
            std::printf("\n%s\n", benchstats::loadLine().c_str());
            if (runChild({"--window", std::to_string(frames), std::to_string(format), std::to_string(rounds)}) != 0) {
                std::printf("the run of %d frames (%s) failed\n", frames, format ? "ETC" : "WebP");
                failed = 1;
            }
        }
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return failed;
}
