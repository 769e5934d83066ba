// The Pack button on a 300-frame 2D sticker project against its PNG floor, side by side in one run.
//
// Ours is what the window runs: PackController::pack(PackType_Auto, clean, "demo"), on a thread of
// its own as the window runs it, on a project of
// one 2D item whose series has 300 frames of 256 x 256, in a temporary root whose data folder is a
// copy of the shipped runtime's (templates, scripts, the archiver on PATH): atlases, descriptors,
// scripts, the zip and both bundles. The floor decodes the same frames one after another, trims
// them, places them on the shelves of 2048 x 2048 atlases and writes the atlases as PNG. The two
// run alternately; min, median and the ratio are printed, ours with WebP atlases and, with "etc",
// with ETC textures (etcpack from the runtime's bins). Then the resident memory of the process
// before the first pack, after all packs and after the idle release of the editor. Beside the
// wall times: the CPU time (user and system, this process's threads plus the programs it ran,
// getrusage) and the peak of the resident set above its level at the start of each run. Last, the
// series grows to 1000 frames and ours and the floor run once more each, with the same figures.
//
// bench_pack2d [ROUNDS (5)] [webp|etc|both (both)]
#include "bench/BenchStats.h"
#include "core/GLNode.h"
#include "core/ImageBuffer.h"
#include "core/Item.h"
#include "core/MainDataHolder.h"
#include "core/ObjMesh.h"
#include "pack/PackController.h"
#include "pack/PackMemory.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int kFrames = 300;
constexpr int kLargeFrames = 1000;
constexpr int kSide = 256;
constexpr int kAtlas = 2048;

// Frame i of the sticker: a wobbling, shaded blob with a soft outline, a striped ribbon and
// sparkles on a transparent background, bottom row first as ImageBuffer keeps it.
ImageBuffer stickerFrame(int i)
{
    ImageBuffer img;
    img.create(kSide, kSide, 4);
    const double t = i * 2.0 * M_PI / kFrames;
    const double cx = 128 + 30 * std::sin(t), cy = 120 + 20 * std::cos(2 * t);
    const double radius = 70 + 25 * std::sin(3 * t);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const double dx = x - cx, dy = y - cy;
            const double angle = std::atan2(dy, dx);
            const double edge = radius * (1 + 0.15 * std::sin(5 * angle + 4 * t));
            const double d = std::sqrt(dx * dx + dy * dy);
            double a = std::clamp((edge - d) / 2.0, 0.0, 1.0);
            double r = 0.9 - 0.4 * d / edge, g = 0.5 + 0.4 * std::sin(angle * 3 + t), b = 0.3 + 0.5 * dy / edge;
            // A ribbon across the blob and a few sparkles outside it.
            if (std::abs(dy - 0.4 * dx - 10 * std::sin(t)) < 12 && d < edge * 1.3) {
                a = std::max(a, 0.85);
                const bool stripe = (x / 6 + i / 10) % 2 == 0;
                r = stripe ? 1.0 : 0.2;
                g = stripe ? 0.9 : 0.2;
                b = stripe ? 0.2 : 0.8;
            }
            const int sx = (x + i * 3) % 40 - 20, sy = (y + i * 5) % 46 - 23;
            if (d > edge * 1.1 && std::abs(sx) + std::abs(sy) < 4) {
                a = 1.0;
                r = g = b = 1.0;
            }
            unsigned char* p = img.data.data() + (static_cast<std::size_t>(y) * kSide + x) * 4;
            if (a <= 0)
                continue;  // fully transparent pixels stay 0, as drawing programs export them
            p[0] = static_cast<unsigned char>(255 * std::clamp(b, 0.0, 1.0));
            p[1] = static_cast<unsigned char>(255 * std::clamp(g, 0.0, 1.0));
            p[2] = static_cast<unsigned char>(255 * std::clamp(r, 0.0, 1.0));
            p[3] = static_cast<unsigned char>(255 * a);
        }
    }
    return img;
}

struct Placed
{
    int frame;
    int atlas, left, bottom;
    int minX, minY, maxX, maxY;
};

// Reads the frames, trims them to their opaque pixels and composes the atlases: each frame's
// block is floor8(width) + 8 by floor8(height) + 8 pixels with the last column and row repeated,
// followed by an 8-pixel empty gutter; shelves of the tallest frames first.
std::vector<ImageBuffer> composeAtlases(const std::vector<std::string>& framePaths)
{
    std::vector<ImageBuffer> frames(framePaths.size());
    std::vector<Placed> placed;
    for (std::size_t f = 0; f < framePaths.size(); ++f) {
        if (!frames[f].imread(framePaths[f])) {
            std::fprintf(stderr, "cannot read %s\n", framePaths[f].c_str());
            std::exit(1);
        }
        const ImageBuffer& img = frames[f];
        Placed p{static_cast<int>(f), 0, 0, 0, img.width, img.height, -1, -1};
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (img.data[(static_cast<std::size_t>(y) * img.width + x) * 4 + 3]) {
                    p.minX = std::min(p.minX, x);
                    p.minY = std::min(p.minY, y);
                    p.maxX = std::max(p.maxX, x);
                    p.maxY = std::max(p.maxY, y);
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
    std::vector<ImageBuffer> atlases(static_cast<std::size_t>(atlas) + 1);
    for (ImageBuffer& a : atlases)
        a.create(kAtlas, kAtlas, 4);
    for (const Placed& p : placed) {
        const ImageBuffer& img = frames[static_cast<std::size_t>(p.frame)];
        ImageBuffer& dst = atlases[static_cast<std::size_t>(p.atlas)];
        const int bw = cellW(p) - 8, bh = cellH(p) - 8;
        for (int r = 0; r < bh; ++r) {
            const int sy = std::min(p.minY + r, p.maxY);
            for (int c = 0; c < bw; ++c) {
                const int sx = std::min(p.minX + c, p.maxX);
                std::copy_n(img.data.data() + (static_cast<std::size_t>(sy) * img.width + sx) * 4, 4,
                            dst.data.data() + (static_cast<std::size_t>(p.bottom + r) * kAtlas + p.left + c) * 4);
            }
        }
    }
    return atlases;
}

double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

/// The floor: frames decoded, trimmed and composed one after another, atlases written as PNG.
bool pngFloor(const std::vector<std::string>& framePaths, const fs::path& folder)
{
    const std::vector<ImageBuffer> atlases = composeAtlases(framePaths);
    for (std::size_t i = 0; i < atlases.size(); ++i)
        if (!atlases[i].imwrite((folder / ("bigtex_" + std::to_string(i) + ".png")).string()))
            return false;
    return true;
}

/// Resident memory of this process in MB.
double residentMb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

/// Runs f with the console quiet (the pack prints its traces).
template <typename F>
auto quietly(F f)
{
    std::fflush(stdout);
    const int saved = ::dup(1), devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    auto result = f();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    ::close(devNull);
    return result;
}

/// A field of /proc/self/status in MB.
double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0.0;
}

double cpuSeconds(bool childrenOnly = false)
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        if (childrenOnly && who == RUSAGE_SELF)
            continue;
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
    return total;
}

/// What one run cost: wall and CPU seconds, and how far the resident set rose above its level at
/// the start (MB; the peak is reset before the run).
struct Cost
{
    double wall = 0, cpu = 0, children = 0, peakMb = 0, hwmMb = 0;
};

template <typename F>
Cost measured(F f)
{
    if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", c);
        std::fclose(c);
    }
    const double rss = statusMb("VmRSS:"), cpu = cpuSeconds(), children = cpuSeconds(true);
    const auto start = std::chrono::steady_clock::now();
    f();
    Cost c;
    c.wall = seconds(start);
    c.cpu = cpuSeconds() - cpu;
    c.children = cpuSeconds(true) - children;
    c.hwmMb = statusMb("VmHWM:");
    c.peakMb = c.hwmMb - rss;
    return c;
}

/// FNV-1a of a file's bytes: compares the bundles of two builds.
std::uint64_t fileDigest(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::uint64_t h = 1469598103934665603ull;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i)
            h = (h ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    }
    return h;
}

/// The digest of every file the pack left in the project's out folder (names and bytes, in name
/// order): the bundle itself carries the files' times, these do not, but for the time stamp line
/// that starts script.js ("//<milliseconds>"), left out.
std::uint64_t outDigest(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::uint64_t h = 1469598103934665603ull;
    for (const fs::path& file : files) {
        for (unsigned char c : fs::relative(file, folder).string())
            h = (h ^ c) * 1099511628211ull;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.filename() == "script.js" && bytes.rfind("//", 0) == 0)
            bytes.erase(0, std::min(bytes.size(), bytes.find('\n') + 1));
        for (unsigned char c : bytes)
            h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

struct Series
{
    std::vector<double> ours, floor, oursCpu, oursChildren, floorCpu, oursPeak, floorPeak;
    std::uintmax_t bundleBytes = 0;
    std::uint64_t digest = 0, outFiles = 0;

    void add(const Cost& o, const Cost& f)
    {
        ours.push_back(o.wall);
        floor.push_back(f.wall);
        oursCpu.push_back(o.cpu);
        oursChildren.push_back(o.children);
        floorCpu.push_back(f.cpu);
        oursPeak.push_back(o.peakMb);
        floorPeak.push_back(f.peakMb);
    }

    void print(const char* name, const char* goal) const
    {
        using benchstats::median;
        using benchstats::minimum;
        std::printf("Pack button, %s: min %.3f s  median %.3f s   (bundle %ju bytes, digest %016llx; out folder %016llx)\n",
                    name, minimum(ours), median(ours), bundleBytes, static_cast<unsigned long long>(digest),
                    static_cast<unsigned long long>(outFiles));
        std::printf("PNG floor:       min %.3f s  median %.3f s\n", minimum(floor), median(floor));
        std::printf("ratio %s / floor: median %.2fx  min %.2fx  (goal <= %s)\n", name, median(ours) / median(floor),
                    minimum(ours) / minimum(floor), goal);
        std::printf("  CPU (self plus children), medians: ours %.2f s, floor %.2f s: %.2fx (goal <= 1.5x)\n",
                    median(oursCpu), median(floorCpu), median(oursCpu) / median(floorCpu));
        std::printf("  of ours, the programs the pack ran (the ETC tool, the archiver): %.2f s\n", median(oursChildren));
        std::printf("  peak resident set above the start, medians: ours %.0f MB, floor %.0f MB\n", median(oursPeak),
                    median(floorPeak));
    }
};

} // namespace

int main(int argc, char** argv)
{
    const std::string loadAtStart = benchstats::loadLine();
    std::printf("%s at the start\n", loadAtStart.c_str());
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string modes = argc > 2 ? argv[2] : "both";
    QCoreApplication app(argc, argv);
    // The editor's heap settings, so that the memory figures are the window's.
    mxpack::configureHeap();

    const fs::path root = fs::temp_directory_path() / ("bench_pack2d_" + std::to_string(::getpid()));
    const fs::path frames = root / "Projects/demo/res/sticker";
    fs::create_directories(frames);
    fs::create_directories(root / "Projects/demo/out");
    fs::create_directories(root / "floor");
    fs::create_directories(root / "bins");
    fs::copy(std::string(MX_RUNTIME_DIR) + "/data", root / "data", fs::copy_options::recursive);
    fs::create_symlink(MX_ETCPACK_PATH, root / "bins/etcpack");
    std::vector<std::string> framePaths;
    auto writeFrames = [&](int count) {
        for (int i = int(framePaths.size()); i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "sticker_%05d.png", i);
            framePaths.push_back((frames / name).string());
            if (!stickerFrame(i).imwrite(framePaths.back()))
                return false;
        }
        return true;
    };
    if (!writeFrames(kFrames))
        return 1;

    auto holder = MainDataHolder::getInstance();
    holder->m_rootPath = root.string();
    holder->m_dataPath = (root / "data").string();
    holder->m_projectsPath = (root / "Projects").string();
    holder->m_projectName = "demo";
    holder->m_template = "default";
    holder->m_templatesPath = holder->m_dataPath + "/tools/templates";
    holder->m_templatePath = holder->m_templatesPath + "/default";
    holder->m_3dScriptPath = holder->m_dataPath + "/tools/3d_template/3d_script.js";
    holder->m_projectType = ProjectType_2D3D;
    holder->m_bundleType = BundleType_notAvix;
    holder->m_useCache = false;
    std::list<GLNode> nodes;
    nodes.emplace_back();
    auto* quad = new ObjMesh();
    quad->setNode(&nodes.back());
    auto* item = new Item_2d();
    item->setType(ItemType_2d);
    item->setName("sticker");
    item->setTexPath(framePaths.front());
    item->setQuad(quad);
    holder->m_lst_items.push_back(item);
    PackController::setWarningHandler([](const QString& title, const QString& text) {
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
    });

    const fs::path bundle = root / "Projects/demo/build/iOS/demo_debug.bundle";
    auto packOnce = [&](int format) {
        holder->m_textureFormat = format;
        PackResult result;
        bool ok = false;
        const Cost cost = measured([&] {
            // The window runs each pack on a thread of its own beside it.
            std::thread job([&] { ok = quietly([&] { return PackController::pack(PackType_Auto, true, "demo", &result); }); });
            job.join();
        });
        if (!ok || !fs::is_regular_file(bundle)) {
            std::fprintf(stderr, "the pack failed: %s\n", result.error.toUtf8().constData());
            std::exit(1);
        }
        // BENCH_PACK2D_KEEP=<folder>: the out folder of each frame count and format is copied there.
        if (const char* keep = std::getenv("BENCH_PACK2D_KEEP")) {
            const fs::path copy = fs::path(keep) / (std::to_string(framePaths.size()) + (format ? "_etc" : "_webp"));
            std::error_code ec;
            fs::remove_all(copy, ec);
            fs::create_directories(copy);
            fs::copy(root / "Projects/demo/out", copy, fs::copy_options::recursive);
        }
        return cost;
    };
    auto floorOnce = [&] {
        bool ok = false;
        const Cost cost = measured([&] { ok = pngFloor(framePaths, root / "floor"); });
        if (!ok)
            std::exit(1);
        return cost;
    };

    std::vector<int> formats;
    if (modes == "webp" || modes == "both")
        formats.push_back(0);
    if (modes == "etc" || modes == "both")
        formats.push_back(1);
    const double before = residentMb();
    int packs = 0;
    std::vector<Series> series(formats.size());
    for (int r = -1; r < rounds; ++r) {  // round -1 warms the page cache and is not counted
        for (std::size_t m = 0; m < formats.size(); ++m) {
            const Cost floor = floorOnce();
            const Cost ours = packOnce(formats[m]);
            ++packs;
            series[m].bundleBytes = fs::file_size(bundle);
            series[m].digest = fileDigest(bundle);
            series[m].outFiles = outDigest(root / "Projects/demo/out");
            if (r < 0)
                continue;
            series[m].add(ours, floor);
            std::printf("round %d %s: pack %.3f s (CPU %.2f s)  png floor %.3f s (CPU %.2f s)\n", r + 1,
                        formats[m] ? "etc " : "webp", ours.wall, ours.cpu, floor.wall, floor.cpu);
            std::fflush(stdout);
        }
    }
    const double afterPacks = residentMb();
    mxpack::releaseIdleMemory();
    const double afterIdle = residentMb();

    // Where a pack's time goes: the build stage (atlases, descriptors, scripts) and the zip stage
    // (the archive and both bundles), each timed on its own.
    for (int format : formats) {
        holder->m_textureFormat = format;
        std::vector<double> build, zip;
        for (int r = 0; r < 2; ++r) {
            auto start = std::chrono::steady_clock::now();
            quietly([&] { return PackController::pack(PackType_Step1, true, "demo"); });
            build.push_back(seconds(start));
            start = std::chrono::steady_clock::now();
            quietly([&] { return PackController::pack(PackType_Step2, false, "demo"); });
            zip.push_back(seconds(start));
        }
        std::printf("stages, %s: build min %.3f s, zip min %.3f s\n", format ? "ETC " : "WebP",
                    benchstats::minimum(build), benchstats::minimum(zip));
    }

    std::printf("%d frames %dx%d, %u cores\n", kFrames, kSide, kSide, std::thread::hardware_concurrency());
    for (std::size_t m = 0; m < formats.size(); ++m)
        series[m].print(formats[m] ? "ETC " : "WebP", formats[m] ? "1.5x" : "1.2x");
    std::printf("resident memory: %.0f MB before the first pack, %.0f MB after %d packs (%.2fx), "
                "%.0f MB after the idle release (%.2fx; goal <= 1.3x)\n",
                before, afterPacks, packs, afterPacks / before, afterIdle, afterIdle / before);
    std::fflush(stdout);

    // The large project: the series grows to 1000 frames; the floor and ours once each per format
    // (the frames were just written, so the page cache holds them).
    if (!writeFrames(kLargeFrames))
        return 1;
    std::printf("\n%d frames %dx%d, one run each (%s):\n", kLargeFrames, kSide, kSide, benchstats::loadLine().c_str());
    for (std::size_t m = 0; m < formats.size(); ++m) {
        Series large;
        const Cost ours = packOnce(formats[m]);
        large.bundleBytes = fs::file_size(bundle);
        large.digest = fileDigest(bundle);
        large.outFiles = outDigest(root / "Projects/demo/out");
        large.add(ours, floorOnce());
        large.print(formats[m] ? "ETC " : "WebP", formats[m] ? "1.5x" : "1.2x");
        std::printf("  peak resident set in the pack: %.0f MB, %.0f MB above the %.0f MB before the first pack "
                    "(goal <= 300 MB above)\n", ours.hwmMb, ours.hwmMb - before, before);
    }
    rusage children{};
    getrusage(RUSAGE_CHILDREN, &children);
    std::printf("largest resident set of a program the packs ran: %.0f MB\n", double(children.ru_maxrss) / 1024.0);
    std::printf("%s at the end (%s at the start)\n", benchstats::loadLine().c_str(), loadAtStart.c_str());

    for (Item* it : holder->m_lst_items)
        delete it;
    holder->m_lst_items.clear();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
