// Loading bundles beside the window against loading them on it. First it prints what writing
// fresh memory costs the machine (making a large picture's texture pays that, slow where pages
// are slow to come, as in virtual machines: the preview makes such textures beside the window's
// thread). For each generated bundle of up to 1 MiB (the hostile rows of the preview's tests and
// their benign twins) it prints the time the window's thread is held: making the item from the
// whole bundle there (mxCreateItemFromPackage, the old way) against only making it from a bundle
// prepared on a worker thread (mxCreateItemFromPrepared), and the slowest of the first 10 frames
// (for pictures larger than a frame sends, also of the 60 frames after them, drawn 60 a second
// while the pictures reach the GL, and the frame the item first showed on); then the memory the
// item holds against its budget (16 times the bundle's bytes, or 64 MB when that is more) plus its
// pictures (and 1 MiB for the item itself). For the rows that fill the budget's floor, the time a
// worker takes to read the bundle ("prepare") must stay under half a second. Last, a large bundle of atlases written by our packer (the pixels of one 4096 x 4096
// atlas) is loaded while the window's thread draws frames: the longest the window waited between
// two frames, against the time the old way held it.
// Usage (a display is needed for the GL context): xvfb-run bench_tavo_load [part of a bundle's description]
#include "bench/BenchStats.h"
#include "core/ImageBuffer.h"
#include "pack/AtlasPacker.h"
#include "pack/PackContext.h"
#include "pack/PackSteps.h"
#include "tavo/BudgetBundles.h"
#include "tavo/TavoMemory.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace tavotest;

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kWindowBudget = 0.25;  // seconds the window's thread may be held
constexpr double kDecodeBudget = 0.5;   // seconds a worker may take to read a bundle under the floor
constexpr long long kPerByte = 16;
constexpr long long kFloor = 64LL << 20;
constexpr long long kItemBase = 1LL << 20;  // an item's own bookkeeping and its idle script engine

double seconds(Clock::time_point from)
{
    return std::chrono::duration<double>(Clock::now() - from).count();
}

void drainMessages(std::string* last = nullptr)
{
    char buf[1024];
    while (mxTakeMessage(buf, sizeof buf) > 0)
        if (last)
            *last = buf;
}

double drawFrames(const Rgba& face, int item, int count)
{
    double slowest = 0;
    for (int f = 0; f < count; ++f) {
        Rgba out = face;
        const auto start = Clock::now();
        mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, out.px.data(), MX_FORMAT_RGBA_BUFFER, out.px.data(), out.width,
                        out.height, f, &item, 1);
        slowest = std::max(slowest, seconds(start));
    }
    return slowest;
}

/// Frames drawn as the preview draws them (60 a second) after the first ten: a large picture
/// reaches the GL over several of them (its texture made beside the window's thread, its rows
/// sent a few megabytes a frame). The slowest of them and the first that showed the item.
struct Later
{
    double slowest = 0;
    int shownAt = -1;
};

Later drawLater(const Rgba& face, int item, int from, int count)
{
    Later later;
    for (int f = from; f < from + count; ++f) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        Rgba out = face;
        const auto start = Clock::now();
        mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, out.px.data(), MX_FORMAT_RGBA_BUFFER, out.px.data(), out.width,
                        out.height, f, &item, 1);
        later.slowest = std::max(later.slowest, seconds(start));
        double cx = 0, cy = 0;
        if (later.shownAt < 0 && changed(face, out, cx, cy) > 20)
            later.shownAt = f;
    }
    return later;
}

struct Input
{
    std::string what;
    MadeBundle bundle;
    /// Decoded, it takes nearly the whole budget of a small bundle: reading it on the worker must
    /// stay well under a second.
    bool atFloor = false;
};

/// A 2D bundle of the largest atlases the packer's atlas pass composes and encodes (it keeps them
/// under 2048 pixels a side): four of them, the pixels of one 4096 x 4096 atlas, each drawn by a
/// node of its own.
MadeBundle packedAtlasBundle()
{
    const std::filesystem::path root = std::filesystem::temp_directory_path() / "bench_tavo_load";
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "out");
    AtlasPass pass;
    for (int i = 0; i < 4; ++i) {
        auto image = std::make_shared<ImageBuffer>();
        image->create(2040, 2040, 4, nullptr);
        for (std::size_t p = 0; p < image->data.size(); p += 4) {
            const std::size_t x = p / 4 % 2040, y = p / 4 / 2040;
            image->data[p] = static_cast<unsigned char>((x * 7) ^ (y * 3) ^ static_cast<std::size_t>(i * 50));
            image->data[p + 1] = static_cast<unsigned char>(y / 8);
            image->data[p + 2] = static_cast<unsigned char>(x / 8);
            image->data[p + 3] = 255;
        }
        TexRect r;
        r.path = "photo" + std::to_string(i);
        r.image = image;
        r.trimToOpaque(true);
        pass.rects.push_back(r);
    }
    PackContext context;
    context.root = root.string();
    if (!mxpack::runAtlasPass(context, pass, AtlasKind::Flat2d, (root / "out").string()).ok || pass.names.empty())
        return {};
    auto read = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    };
    Files files = {{"2d_bigtex_desc.json", read(root / "out" / "2d_bigtex_desc.json")}};
    std::string nodes = "[";
    long long pixels = 0;
    for (std::size_t a = 0; a < pass.names.size(); ++a) {
        files.push_back({pass.names[a], read(root / "out" / pass.names[a])});
        nodes += (a ? "," : "") + chainNode("photo" + std::to_string(a), {}, static_cast<int>(a), "infinite", 40);
        pixels += 4LL * pass.sizes[a].first * pass.sizes[a].second;
        std::printf("packer's atlas %s: %d x %d, %zu bytes\n", pass.names[a].c_str(), pass.sizes[a].first,
                    pass.sizes[a].second, files.back().second.size());
    }
    files.push_back({"2d_desc.json", nodes + "]"});
    std::filesystem::remove_all(root);
    return archive(files, true, pixels);
}

} // namespace

int main(int argc, char** argv)
{
    // An argument keeps only the bundles whose description holds it (and leaves the large one out).
    const std::string only = argc > 1 ? argv[1] : "";
    const std::string loadAtStart = benchstats::loadLine();
    const Rgba messi = loadPicture("messi5.jpg");
    // (the tracker finds the face over a few frames)
    if (messi.width == 0 || !feedUntilTracked(messi)) {
        std::fprintf(stderr, "opencv-doc's messi5.jpg is needed\n");
        return 1;
    }
    std::vector<float> lm(MX_LANDMARK_FLOATS);
    if (!mxGetFaceInfo(0, "landmarks", lm.data(), MX_LANDMARK_FLOATS)) {
        std::fprintf(stderr, "no face found on messi5.jpg\n");
        return 1;
    }
    mxTestSimulateFaces(1, nullptr, lm.data());
    {
        // The GL context and the layer's own shaders are made on the first frame, once a process.
        const MadeBundle warm = triggerChains(1, 0);
        const int item = mxCreateItemFromPackage(warm.bytes.data(), static_cast<int>(warm.bytes.size()));
        drawFrames(messi, item, 1);
        mxDestroyItem(item);
    }

    const std::size_t mib = 1u << 20;
    {
        // What first touching fresh memory costs this machine, against writing it again: the GL
        // clears a texture's memory when it makes it, so a large picture's first frame pays this.
        const std::size_t bytes = 64 * mib;
        std::unique_ptr<unsigned char[]> fresh(new unsigned char[bytes]);
        auto start = Clock::now();
        std::memset(fresh.get(), 1, bytes);
        const double first = seconds(start);
        start = Clock::now();
        std::transform(fresh.get(), fresh.get() + bytes, fresh.get(), [](unsigned char c) {
            return static_cast<unsigned char>(c + 1);
        });
        const double again = seconds(start);
        std::printf("this machine writes 64 MiB of fresh memory in %.3f s, adds 1 to each of its bytes in %.4f s%s\n",
                    first, again, fresh[0] + fresh[bytes - 1] == 4 ? "" : " (misread)");
    }
    std::vector<Input> inputs = {
        {"trigger chains: 100k names over 100k nodes", bareChains(100000)},
        {"trigger chains: 4,000 nodes naming each other", triggerChains(4000, 1)},
        {"twin: trigger chains over 100 nodes", triggerChains(100, 1)},
        {"2,000 one-triangle drawcalls, two 256 KiB shader texts",
         meshBundle({2000, 3, 0, 256 * 1024 - 8 - 4096, false, true}), true},
        {"twin: 2,000 one-triangle drawcalls", meshBundle({2000, 12, 0, 0, true, true})},
        {"one vertex stream listed under 64 names", meshBundle({1, 200000, 64, 0, false, true})},
        {"twin: one stream under two names", meshBundle({1, 300, 2, 0, true, true})},
        {"1.4 million empty 2D nodes", emptyNodes(1390000)},
        {"twin: 1,000 2D nodes", triggerChains(1000, 0)},
        {"four 4096 x 4096 pictures", pictures(4, 4096)},
        {"twin: four 256 x 256 pictures", pictures(4, 256)},
        {"60 script texts of 4 MiB", scripts(60, 4 * mib - 64)},
        {"twin: 3 script texts of 1 KB", scripts(3, 1000)},
        // The worst a small bundle may ask for: what the floor of the budget lets it decode.
        {"under the floor: 15 script texts of 4 MiB", scripts(15, 4 * mib - 64), true},
        {"under the floor: a held pose of 200 bones x 9,000 frames", heldPoseBundle(200, 9000), true},
    };
    std::printf("\n%-56s %9s %9s %9s %9s %9s %7s %10s %10s\n", "bundle", "bytes", "old(s)", "prepare", "window",
                "frame10", "ratio", "held(MB)", "allowed");
    bool ok = true;
    for (const Input& in : inputs) {
        const std::string& bytes = in.bundle.bytes;
        if (!only.empty() && in.what.find(only) == std::string::npos)
            continue;
        if (bytes.size() > mib) {
            std::printf("%-56s larger than 1 MiB: left out\n", in.what.c_str());
            continue;
        }
        // The old way: the whole load on the window's thread.
        auto start = Clock::now();
        const int old = mxCreateItemFromPackage(bytes.data(), static_cast<int>(bytes.size()));
        const double oldSeconds = seconds(start);
        if (old)
            mxDestroyItem(old);
        drainMessages();
        // Beside the window: prepared on a worker, made here.
        const long long before = static_cast<long long>(allocatedBytes());
        start = Clock::now();
        const int ticket = std::async(std::launch::async, [&] {
                               return mxPreparePackage(bytes.data(), static_cast<int>(bytes.size()));
                           }).get();
        const double prepare = seconds(start);
        start = Clock::now();
        const int item = ticket ? mxCreateItemFromPrepared(ticket) : 0;
        const double window = seconds(start);
        const long long held = static_cast<long long>(allocatedBytes()) - before;
        const long long allowed =
            std::max(kPerByte * static_cast<long long>(bytes.size()), kFloor) + in.bundle.pictureBytes + kItemBase;
        const double frames = item ? drawFrames(messi, item, 10) : 0.0;
        // Pictures larger than a frame's bytes: the frames until all of them are on the GL.
        const bool large = item && in.bundle.pictureBytes > (8LL << 20);
        const Later later = large ? drawLater(messi, item, 10, 60) : Later{};
        std::string reason;
        drainMessages(&reason);
        const bool within = window <= kWindowBudget && frames <= kWindowBudget && (!item || held <= allowed)
                            && later.slowest <= kWindowBudget && (!large || later.shownAt >= 0)
                            && (!in.atFloor || (item && prepare <= kDecodeBudget));
        ok = ok && within;
        std::printf("%-56s %9zu %9.3f %9.3f %9.4f %9.4f %7.1f %10.1f %10.1f %s\n", in.what.c_str(), bytes.size(),
                    oldSeconds, prepare, window, frames, oldSeconds / std::max(window, 1e-6), held / 1048576.0,
                    allowed / 1048576.0, within ? (item ? "ok" : "refused") : "OVER");
        if (!item)
            std::printf("    %s\n", reason.c_str());
        if (large)
            std::printf("    frames 10 to 69 at 60 a second: the slowest %.4f s; the item showed from frame %d\n",
                        later.slowest, later.shownAt);
        if (item)
            mxDestroyItem(item);
    }

    if (!only.empty())
        return ok ? 0 : 2;
    // A large legitimate bundle loads while the window draws.
    const MadeBundle big = packedAtlasBundle();
    if (big.bytes.empty()) {
        std::fprintf(stderr, "the packer wrote no atlas\n");
        return 1;
    }
    // (Each call makes a different bundle: its nodes' corners vary.)
    const MadeBundle small = triggerChains(20, 0);
    const int sticker = mxCreateItemFromPackage(small.bytes.data(), static_cast<int>(small.bytes.size()));
    auto start = Clock::now();
    const int old = mxCreateItemFromPackage(big.bytes.data(), static_cast<int>(big.bytes.size()));
    const double oldSeconds = seconds(start);
    mxDestroyItem(old);
    std::atomic<bool> ready{false};
    start = Clock::now();
    auto prepared = std::async(std::launch::async, [&] {
        const int t = mxPreparePackage(big.bytes.data(), static_cast<int>(big.bytes.size()));
        ready = true;
        return t;
    });
    int painted = 0;
    double longestGap = 0;
    while (!ready) {
        longestGap = std::max(longestGap, drawFrames(messi, sticker, 1));
        ++painted;
    }
    const int ticket = prepared.get();
    const double prepare = seconds(start);
    start = Clock::now();
    const int item = ticket ? mxCreateItemFromPrepared(ticket) : 0;
    const double window = seconds(start);
    const double first = item ? drawFrames(messi, item, 1) : 0.0;
    const double next = item ? drawFrames(messi, item, 9) : 0.0;
    const Later later = item ? drawLater(messi, item, 10, 60) : Later{};
    std::printf("\nlarge atlas bundle (%zu bytes): old way held the window %.3f s; beside it the window drew %d "
                "frames while the bundle was read (%.3f s), the longest %.4f s; making the item %.4f s, its first "
                "frame %.4f s, the next 9 at most %.4f s, the 60 after them (60 a second) at most %.4f s, the item "
                "showed from frame %d; ratio old / longest wait %.1f\n",
                big.bytes.size(), oldSeconds, painted, prepare, longestGap, window, first, next, later.slowest,
                later.shownAt, oldSeconds / std::max(std::max(longestGap, window), 1e-6));
    const bool bigOk = item && painted > 0 && longestGap <= kWindowBudget && window <= kWindowBudget
                       && first <= kWindowBudget && next <= kWindowBudget && later.slowest <= kWindowBudget
                       && later.shownAt >= 0;
    std::printf("large bundle: %s\n", bigOk ? "ok" : "OVER");
    std::printf("%s at the end (%s at the start)\n", benchstats::loadLine().c_str(), loadAtStart.c_str());
    return ok && bigOk ? 0 : 2;
}
