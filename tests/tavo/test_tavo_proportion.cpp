// Work in proportion to the bundle: a small bundle that asks for much work (trigger chains over
// every node, shader texts copied per drawcall, one stream under many names, millions of nodes,
// pictures at the pixel limit, megabytes of script text) is refused with the reason before the
// work is done, or loads and draws within bounds of time on the window's thread and of memory
// (16 times the bundle's bytes, or 64 MB when that is more, plus its pictures). Bundles are read
// beside the window as the preview does: prepared on a worker thread, the item made on the drawing
// thread.
#include "BudgetBundles.h"
#include "TavoMemory.h"
#include "platform/os/Reason.h"
#include "platform/tavo/Bundle.h"
#include "support/SeededCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks are reused soon, as without the sanitizer: what a row holds is what it keeps.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

using namespace tavotest;

namespace {

// The budget the preview documents: decoded meshes, animations, nodes and texts take at most 16
// times the bundle's bytes, or 64 MB when that is more; pictures come on top.
constexpr long long kPerByte = 16;
constexpr long long kFloor = 64LL << 20;

long long budget(const std::string& bundle)
{
    return std::max(kPerByte * static_cast<long long>(bundle.size()), kFloor);
}
// What an item holds besides its bundle (its bookkeeping, an idle script engine).
constexpr long long kItemSlack = 8LL << 20;
// Bounds of the window thread's time for making the item and for each of its first 10 frames:
// generous for a sanitizer build on two busy cores (the faults took 3 to 158 s in a Release
// build), and growing with what the bundle may decode, its budget (its shader texts are compiled
// on the first frame, its scripts when the item is made): 1 s for each 16 MB of it.
double allowedSeconds(const std::string& bundle)
{
    return 3.0 + 1.0 * static_cast<double>(budget(bundle) / kPerByte) / (1 << 20);
}

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string messages()
{
    std::string all;
    char buf[2048];
    while (mxTakeMessage(buf, sizeof buf) > 0)
        all += std::string(buf) + "\n";
    return all;
}

/// What loading a bundle as the preview does cost and gave.
struct Loaded
{
    int item = 0;
    std::string told;
    double prepareSeconds = 0;  // the worker's part: reading and decoding the bundle
    double createSeconds = 0;   // the window thread's part of making the item
    double slowestFrame = 0;    // of the first 10 frames
    int framesDrawn = 0;        // frames mxRenderItemsEx drew
    long long held = 0;         // memory the item holds once made
    long long peak = 0;         // the most memory the load and the frames took
    int magenta = 0;            // meshes' pixels on the frame that showed most of them
    int plain = 0;              // pixels of the plain atlases' colour on the frame that showed most
    int changedPixels = 0;      // pixels the frame that changed most changed
};

/// The colour of the generator's plain atlases (plainPng: red 150 to 153, green 40, blue 200).
bool isPlainAtlas(const unsigned char* p)
{
    return p[0] >= 148 && p[0] <= 155 && std::abs(p[1] - 40) <= 2 && std::abs(p[2] - 200) <= 2;
}

// Pixels that show that an item was drawn.
constexpr int kShown = 20;

/// Prepares the bundle on a worker thread, makes the item here and draws 10 frames on the face.
Loaded loadAndDraw(const std::string& bytes, const Rgba& frame, bool keep = false)
{
    Loaded out;
    messages();
    const long long before = static_cast<long long>(allocatedBytes());
    PeakMemory peak;
    auto start = std::chrono::steady_clock::now();
    const int ticket = std::async(std::launch::async, [&] {
                           return mxPreparePackage(bytes.data(), static_cast<int>(bytes.size()));
                       }).get();
    out.prepareSeconds = since(start);
    start = std::chrono::steady_clock::now();
    out.item = ticket ? mxCreateItemFromPrepared(ticket) : 0;
    out.createSeconds = since(start);
    out.held = static_cast<long long>(allocatedBytes()) - before;
    auto draw = [&](int f) {
        Rgba shown = frame;
        const auto begin = std::chrono::steady_clock::now();
        const int drawn = mxRenderItemsEx(MX_FORMAT_RGBA_BUFFER, shown.px.data(), MX_FORMAT_RGBA_BUFFER,
                                          shown.px.data(), shown.width, shown.height, f, &out.item, 1);
        out.slowestFrame = std::max(out.slowestFrame, since(begin));
        double cx = 0, cy = 0;
        out.magenta = std::max(out.magenta, countPixels(shown, isMagenta));
        out.plain = std::max(out.plain, countPixels(shown, isPlainAtlas));
        out.changedPixels = std::max(out.changedPixels, changed(frame, shown, cx, cy));
        return drawn;
    };
    for (int f = 0; out.item && f < 10; ++f)
        out.framesDrawn += draw(f);
    // A large picture's texture is made beside the drawing thread and its rows sent over several
    // frames: frames go on as the preview draws them (60 a second) until the item shows, for at
    // most 10 s, each held to the same bound.
    const auto drawing = std::chrono::steady_clock::now();
    for (int f = 10; out.item && out.changedPixels <= kShown && since(drawing) < 10.0; ++f) {
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
        draw(f);
    }
    out.peak = static_cast<long long>(peak.stop());
    out.told = messages();
    if (out.item && !keep) {
        mxDestroyItem(out.item);
        // What the layer made for the item, on its texture thread too, goes now: the next row
        // measures its own item, whenever that thread would have ended.
        mxReleaseContext();
    }
    return out;
}

/// Tests on one face: the landmarks tracked once on messi5.jpg, simulated on every frame after.
class TavoProportion : public MessiTest
{
protected:
    void SetUp() override
    {
        MessiTest::SetUp();
        ASSERT_TRUE(feedUntilTracked(*s_messi));
        std::vector<float> lm(MX_LANDMARK_FLOATS);
        ASSERT_EQ(mxGetFaceInfo(0, "landmarks", lm.data(), MX_LANDMARK_FLOATS), 1) << "no face on messi5.jpg";
        mxTestSimulateFaces(1, nullptr, lm.data());
    }

    void expectWithinBounds(const Loaded& l, const MadeBundle& b)
    {
        const long long own = budget(b.bytes) + b.pictureBytes;
        EXPECT_LT(l.createSeconds, allowedSeconds(b.bytes));
        EXPECT_LT(l.slowestFrame, allowedSeconds(b.bytes));
        EXPECT_LE(l.held, own + kItemSlack) << "bundle of " << b.bytes.size() << " bytes";
        // The software GL keeps a copy of each picture it was given, and the bundle's bytes are
        // read while they are held.
        EXPECT_LE(l.peak, own + b.pictureBytes + static_cast<long long>(b.bytes.size()) + 64LL * (1 << 20));
    }
};

struct Row
{
    const char* what;
    std::function<MadeBundle()> make;
    bool accepted;
    const char* reason;  // part of the refusal
    int magenta;         // at least this many mesh pixels drawn (accepted rows)
    int plain = 0;       // at least this many pixels of the plain atlases' colour drawn
};

TEST_F(TavoProportion, SmallBundlesAskingForMuchWorkAreRefusedOrStayInBoundsAndTheirTwinsLoadAndDraw)
{
    const std::size_t mib = 1u << 20;
    const Row rows[] = {
        {"trigger chains: 100k names over 100k nodes", [] { return bareChains(100000); }, false, "nodes, more than", 0},
        {"trigger chains: 4,000 names over 4,000 nodes, stored", [] { return triggerChains(4000, 1, false); }, true,
         nullptr, 0},
        {"twin: trigger chains over 100 nodes", [] { return triggerChains(100, 1); }, true, nullptr, 0},
        // (a shader is compiled on the window's thread: its length is bounded on its own)
        {"2,000 one-triangle drawcalls, two 3.9 MiB shader texts",
         [&] { return meshBundle({2000, 3, 0, 39 * mib / 10, false, true}); }, false, "more than a bundle file may", 0},
        {"2,000 one-triangle drawcalls, two shader texts of the most a shader may hold",
         [&] { return meshBundle({2000, 3, 0, 256 * 1024 - 8 - 4096, false, true}); }, true, nullptr, 20},
        {"the same stored", [&] { return meshBundle({2000, 3, 0, 256 * 1024 - 8 - 4096, false, false}); }, true,
         nullptr, 20},
        {"twin: 2,000 one-triangle drawcalls", [] { return meshBundle({2000, 12, 0, 0, true, true}); }, true, nullptr, 20},
        // (the names share one copy of the stream: its 3.2 MB are taken once)
        {"one vertex stream listed under 64 names", [] { return meshBundle({1, 200000, 64, 0, false, true}); }, true,
         nullptr, 0},
        {"the same stored", [] { return meshBundle({1, 200000, 64, 0, false, false}); }, true, nullptr, 0},
        {"twin: one stream under two names", [] { return meshBundle({1, 300, 2, 0, true, true}); }, true, nullptr, 20},
        {"1.4 million empty 2D nodes", [] { return emptyNodes(1390000); }, false, "nodes, more than", 0},
        {"twin: 1,000 2D nodes", [] { return triggerChains(1000, 0); }, true, nullptr, 0},
        {"four 4096 x 4096 pictures", [] { return pictures(4, 4096); }, true, nullptr, 0, 200},
        {"twin: four 256 x 256 pictures", [] { return pictures(4, 256); }, true, nullptr, 0, 200},
        {"60 script texts of 4 MiB", [&] { return scripts(60, 4 * mib - 64); }, false, "would take more than", 0},
        {"twin: 3 script texts of 1 KB", [] { return scripts(3, 1000); }, true, nullptr, 0},
        // The most a small bundle may make the preview decode: the floor of its budget.
        {"under the floor: 15 script texts of 4 MiB", [&] { return scripts(15, 4 * mib - 64); }, true, nullptr, 0},
        {"under the floor: a held pose of 200 bones x 9,000 frames", [] { return heldPoseBundle(200, 9000); }, true,
         nullptr, 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const MadeBundle b = row.make();
        const Loaded l = loadAndDraw(b.bytes, *s_messi);
        EXPECT_EQ(l.item > 0, row.accepted) << l.told;
        std::printf("%-60s %s: read in %.3f s, made in %.3f s, slowest frame %.3f s, holds %.1f MB\n", row.what,
                    l.item > 0 ? "loaded" : "refused", l.prepareSeconds, l.createSeconds, l.slowestFrame,
                    static_cast<double>(l.held) / (1 << 20));
        if (!row.accepted) {
            EXPECT_NE(l.told.find("the bundle is refused"), std::string::npos) << l.told;
            EXPECT_NE(l.told.find(row.reason), std::string::npos) << l.told;
            EXPECT_LE(l.peak, budget(b.bytes) + 64LL * (1 << 20));
            continue;
        }
        expectWithinBounds(l, b);
        EXPECT_EQ(l.framesDrawn, 10) << l.told;
        EXPECT_GT(l.changedPixels, kShown) << "the item is drawn";
        EXPECT_GE(l.magenta, row.magenta);
        EXPECT_GE(l.plain, row.plain) << "the pictures are drawn in their colour";
    }
}

TEST_F(TavoProportion, CreatingFromPackageAtOnceGivesTheItemPreparingGives)
{
    // The synchronous call and the two halves read the same bundle to the same pixels.
    const MadeBundle b = meshBundle({3, 3, 0, 0, true, true});
    const int direct = create(b.bytes);
    ASSERT_GT(direct, 0);
    const Rgba once = render(*s_messi, {direct}, 0);
    mxDestroyItem(direct);
    const Loaded l = loadAndDraw(b.bytes, *s_messi, true);
    ASSERT_GT(l.item, 0);
    const Rgba twice = render(*s_messi, {l.item}, 0);
    EXPECT_GT(countPixels(once, isMagenta), 20);
    EXPECT_EQ(countPixels(once, isMagenta), countPixels(twice, isMagenta));
    // A ticket is used once; a discarded or unknown one makes nothing.
    const int ticket = mxPreparePackage(b.bytes.data(), static_cast<int>(b.bytes.size()));
    ASSERT_GT(ticket, 0);
    EXPECT_EQ(mxDiscardPrepared(ticket), 1);
    EXPECT_EQ(mxDiscardPrepared(ticket), 0);
    EXPECT_EQ(mxCreateItemFromPrepared(ticket), 0);
    EXPECT_EQ(mxCreateItemFromPrepared(12345), 0);
    EXPECT_EQ(mxPreparePackage(nullptr, 10), 0);
    EXPECT_EQ(mxPreparePackage("PK", 0), 0);
}

TEST_F(TavoProportion, PreparingABundleNeverWaitsForAFrameBeingDrawn)
{
    // A bundle is read on a worker while the drawing thread draws frame after frame: it is ready
    // long before a slow load on the drawing thread would have let a frame through.
    const int sticker = create(triggerChains(50, 0).bytes);
    ASSERT_GT(sticker, 0);
    const MadeBundle big = pictures(4, 2048);
    std::atomic<bool> ready{false};
    auto prepared = std::async(std::launch::async, [&] {
        const int t = mxPreparePackage(big.bytes.data(), static_cast<int>(big.bytes.size()));
        ready = true;
        return t;
    });
    int frames = 0;
    while (!ready) {
        render(*s_messi, {sticker}, frames);
        ++frames;
    }
    const int ticket = prepared.get();
    ASSERT_GT(ticket, 0);
    EXPECT_GE(frames, 1) << "frames went on while the bundle was read";
    EXPECT_GT(mxCreateItemFromPrepared(ticket), 0);
}

/// Script texts of one letter (deflated), their bytes in all about total, and a file of random
/// bytes (which the reader does not decode) of noise bytes: a bundle whose own size the noise sets.
std::string lettersAndNoise(std::size_t total, std::size_t noise, std::size_t extra)
{
    const std::size_t piece = (4u << 20) - 4096;
    Files files;
    for (std::size_t done = 0, i = 0; done < total; done += piece, ++i)
        files.push_back({"s" + std::to_string(i) + ".js", std::string(std::min(piece, total - done), 'x')});
    files.push_back({"extra.js", std::string(4096 + extra, 'x')});
    std::mt19937 random(5);
    std::string bytes(noise, '\0');
    for (char& c : bytes)
        c = static_cast<char>(random());
    files.push_back({"noise.dat", bytes});
    return mxtest::zipArchive(files, true);
}

/// What the reader takes of the budget for a bundle (its own account), or -1 when it refuses it
/// (why then says why, in plain words).
long long taken(const std::string& zip, std::string& why)
{
    why.clear();
    const std::unique_ptr<tavo::Bundle> b = tavo::readBundle(zip.data(), zip.size(), why);
    why = mx::plainText(why);
    return b ? b->otherBytes : -1;
}

// The budget at and past its two edges: a bundle whose texts take exactly the larger of 64 MB and
// 16 times its own bytes is read, one byte more is refused and the reason names the bound that
// held. The reader's own account of what it took measures the texts.
TEST(TavoBudget, DecodedTextsTakeAtMostTheLargerOfTheFloorAndSixteenTimesTheBundle)
{
    const std::size_t mib = 1u << 20;
    std::string why;
    // Under the floor: a small bundle (its texts zip to a few hundred kilobytes).
    const long long first = taken(lettersAndNoise(60 * mib, 0, 0), why);
    ASSERT_GT(first, 0) << why;
    ASSERT_LT(first, kFloor);
    const std::size_t toFloor = static_cast<std::size_t>(kFloor - first);
    const std::string atFloor = lettersAndNoise(60 * mib, 0, toFloor);
    ASSERT_LT(kPerByte * static_cast<long long>(atFloor.size()), kFloor);
    EXPECT_EQ(taken(atFloor, why), kFloor) << why;
    EXPECT_EQ(taken(lettersAndNoise(60 * mib, 0, toFloor + 1), why), -1);
    EXPECT_NE(why.find("would take more than 64 MB"), std::string::npos) << why;

    // Over the floor: 5 MiB of noise makes the bundle's own bytes the bound (about 81 MiB). The
    // noise is cut so that the bundle keeps one size while its texts grow to the bound exactly.
    std::size_t noise = 5 * mib, extra = 0;
    std::string zip = lettersAndNoise(78 * mib, noise, extra);
    const std::size_t size = zip.size();
    for (int round = 0; round < 8; ++round) {
        const long long got = taken(zip, why);
        ASSERT_GT(got, 0) << why;
        extra += static_cast<std::size_t>(kPerByte * static_cast<long long>(size) - got);
        zip = lettersAndNoise(78 * mib, noise, extra);
        for (int fit = 0; fit < 8 && zip.size() != size; ++fit) {
            noise = noise + size - zip.size();
            zip = lettersAndNoise(78 * mib, noise, extra);
        }
        if (zip.size() == size && taken(zip, why) == kPerByte * static_cast<long long>(size))
            break;
    }
    ASSERT_EQ(zip.size(), size);
    ASSERT_GT(kPerByte * static_cast<long long>(size), kFloor);
    EXPECT_EQ(taken(zip, why), kPerByte * static_cast<long long>(size)) << why;
    std::string past = lettersAndNoise(78 * mib, noise, extra + 1);
    for (int fit = 0; fit < 8 && past.size() != size; ++fit) {
        noise = noise + size - past.size();
        past = lettersAndNoise(78 * mib, noise, extra + 1);
    }
    ASSERT_EQ(past.size(), size);
    EXPECT_EQ(taken(past, why), -1);
    EXPECT_NE(why.find("would take more than 16 times the bundle's " + std::to_string(size) + " bytes"),
              std::string::npos)
        << why;
}

/// A bundle that combines many parts, each at or near a limit, with names repeated across
/// nodes, trigger lists, drawcalls and stream names.
struct Combined
{
    int nodes = 0;
    int namesPerNode = 0;
    int drawcalls = 0;
    int streamNames = 0;
    int scripts = 0;
    std::size_t scriptBytes = 0;
    std::size_t shaderPad = 0;
    int pictures = 0;
    int side = 16;
    bool compress = true;
};

MadeBundle combinedBundle(const Combined& c)
{
    static const char* const pool[] = {"a", "a_fg", "a_fg_hnd", "m", "SKEL0", "chain"};
    std::vector<std::string> nodes;
    for (int i = 0; i < c.nodes; ++i) {
        std::vector<std::string> next;
        for (int k = 0; k < c.namesPerNode; ++k)
            next.push_back(pool[(i + k) % 6]);
        nodes.push_back(chainNode(pool[i % 6], next, c.pictures ? i % c.pictures : 0));
    }
    long long pictureBytes = 0;
    Files files = nodeFiles(nodes, std::max(1, c.pictures), c.side, pictureBytes);
    if (c.drawcalls) {
        MeshSpec m;
        m.drawcalls = c.drawcalls;
        m.streamNames = c.streamNames;
        m.shaderPad = c.shaderPad;
        m.name = pool[c.drawcalls % 6];
        for (auto& f : meshFiles(m))
            files.push_back(f);
    }
    for (int i = 0; i < c.scripts; ++i)
        files.push_back({std::string(pool[i % 6]) + std::to_string(i) + ".js", "//" + std::string(c.scriptBytes, 'x')});
    return archive(files, c.compress, pictureBytes);
}

TEST_F(TavoProportion, GeneratedBundlesCombiningLimitsStayInBoundsOrAreRefusedWithAReason)
{
    mxtest::checkSeeded(
        "combined limits",
        [this] {
            Combined c;
            c.nodes = *rc::gen::element(0, 40, 1000, 4096, 4097);
            c.namesPerNode = *rc::gen::inRange(0, 4);
            c.drawcalls = *rc::gen::element(0, 1, 300, 2000);
            c.streamNames = *rc::gen::element(0, 2, 64);
            c.scripts = *rc::gen::inRange(0, 4);
            c.scriptBytes = *rc::gen::element<std::size_t>(100, 200000, (4u << 20) - 16);
            c.shaderPad = *rc::gen::element<std::size_t>(0, 100000, 4000000);
            c.pictures = *rc::gen::inRange(0, 4);
            c.side = *rc::gen::element(16, 1024, 4096);
            c.compress = *rc::gen::arbitrary<bool>();
            const MadeBundle b = combinedBundle(c);
            const Loaded l = loadAndDraw(b.bytes, *s_messi);
            if (l.item == 0) {
                RC_ASSERT(l.told.find("the bundle is refused: ") != std::string::npos);
                return;
            }
            const long long own = budget(b.bytes) + b.pictureBytes;
            RC_ASSERT(l.createSeconds < allowedSeconds(b.bytes));
            RC_ASSERT(l.slowestFrame < allowedSeconds(b.bytes));
            RC_ASSERT(l.held <= own + kItemSlack);
            RC_ASSERT(l.framesDrawn == 10);
        },
        37, 12, 100);
}

} // namespace
