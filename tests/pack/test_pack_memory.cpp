// How packs write their atlases several at a time and what memory they leave behind.
#include "PackFixture.h"

#include "import/TangentSpace.h"
#include "pack/PackMemory.h"
#include "platform/os/HugePages.h"
#include "platform/os/KeptPool.h"
#include "platform/io/JsonParse.h"

#include <QCoreApplication>
#include <QTest>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include <sys/mman.h>

namespace fs = std::filesystem;

namespace {

/// A 1200 x 1200 frame of one colour: no two fit one atlas, so each frame gets an atlas of its
/// own, in frame order.
const unsigned char kColours[3][3] = {{200, 10, 10}, {10, 200, 10}, {10, 10, 200}};

} // namespace

class PackEncodeTest : public PackFixture
{
protected:
    std::string writeFrame(int index)
    {
        ImageBuffer img;
        img.create(1200, 1200, 4, nullptr);
        for (size_t i = 0; i < img.data.size(); i += 4) {
            img.data[i] = kColours[index][0];
            img.data[i + 1] = kColours[index][1];
            img.data[i + 2] = kColours[index][2];
            img.data[i + 3] = 255;
        }
        const std::string path = root.file("Projects/demo/res/big_0000" + std::to_string(index) + ".png");
        fs::create_directories(fs::path(path).parent_path());
        EXPECT_TRUE(img.imwrite(path));
        return path;
    }

    std::vector<std::string> listedAtlases()
    {
        rapidjson::Document doc;
        EXPECT_TRUE(mx::parseJson(out("2d_bigtex_desc.json"), doc));
        std::vector<std::string> names;
        if (doc.IsObject() && doc.HasMember("bigtexs"))
            for (const auto &name : doc["bigtexs"].GetArray())
                names.emplace_back(name.GetString());
        return names;
    }
};

// ETC atlases are converted several at a time; each keeps its own name, its own pixels and its
// own outcome, and a failed conversion is reported for that atlas alone.
TEST_F(PackEncodeTest, EtcAtlasesConvertedTogetherKeepTheirOwnFilesAndProblems)
{
    holder->m_textureFormat = 1;
    // A stand-in tool: the "KTX" is the PNG it was handed; the second atlas fails.
    root.write("bins/etcpack", "#!/bin/sh\nb=$(basename \"$1\" .png)\n"
                               "case \"$b\" in *_1) exit 3;; esac\ncp \"$1\" \"$2/$b.ktx\"\n");
    fs::permissions(root.file("bins/etcpack"), fs::perms::owner_all);
    const std::string first = writeFrame(0);
    writeFrame(1);
    writeFrame(2);
    add2d("big", first);

    ASSERT_TRUE(PackController::pack(PackType_Step1, true, "demo"));
    EXPECT_EQ(listedAtlases(), (std::vector<std::string>{"2d_bigtex_0.ktx", "2d_bigtex_1.png", "2d_bigtex_2.ktx"}));
    ASSERT_EQ(shownWarnings.size(), 1u);
    EXPECT_NE(shownWarnings[0].find("2d_bigtex_1.png"), std::string::npos) << shownWarnings[0];
    EXPECT_EQ(shownWarnings[0].find("2d_bigtex_0"), std::string::npos) << shownWarnings[0];
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/2d_bigtex_0.png")));
    EXPECT_FALSE(fs::exists(root.file("Projects/demo/out/2d_bigtex_2.png")));
    const std::string files[3] = {"2d_bigtex_0.ktx", "2d_bigtex_1.png", "2d_bigtex_2.ktx"};
    for (int i = 0; i < 3; ++i) {
        ImageBuffer atlas;
        ASSERT_TRUE(atlas.imread(root.file("Projects/demo/out/" + files[i]))) << files[i];
        // The frame's colour is in its atlas, and no other frame's.
        bool found[3] = {false, false, false};
        for (size_t p = 0; p + 3 < atlas.data.size(); p += 4)
            for (int c = 0; c < 3; ++c)
                if (atlas.data[p + 3] == 255 && atlas.data[p] == kColours[c][0] && atlas.data[p + 1] == kColours[c][1]
                    && atlas.data[p + 2] == kColours[c][2])
                    found[c] = true;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(found[c], c == i) << files[i] << " colour " << c;
    }
}

// WebP atlases are encoded several at a time, each on whichever thread is free for it: every
// atlas is written under its own name, holds its own frame and no other.
TEST_F(PackEncodeTest, WebpAtlasesEncodedTogetherKeepTheirOwnFrames)
{
    holder->m_textureFormat = 0;
    const std::string first = writeFrame(0);
    writeFrame(1);
    writeFrame(2);
    add2d("big", first);

    ASSERT_TRUE(PackController::pack(PackType_Step1, true, "demo"));
    const std::vector<std::string> files = {"2d_bigtex_0.webp", "2d_bigtex_1.webp", "2d_bigtex_2.webp"};
    EXPECT_EQ(listedAtlases(), files);
    for (const std::string &warning : shownWarnings)
        EXPECT_EQ(warning.find("bigtex"), std::string::npos) << warning;
    for (int i = 0; i < 3; ++i) {
        ImageBuffer atlas;
        ASSERT_TRUE(atlas.imread(root.file("Projects/demo/out/" + files[i]))) << files[i];
        // Lossy colour: a frame's pixels come back within a few steps of its colour.
        int near[3] = {0, 0, 0};
        for (size_t p = 0; p + 3 < atlas.data.size(); p += 4) {
            if (atlas.data[p + 3] != 255)
                continue;
            for (int c = 0; c < 3; ++c)
                if (std::abs(atlas.data[p] - kColours[c][0]) < 24 && std::abs(atlas.data[p + 1] - kColours[c][1]) < 24
                    && std::abs(atlas.data[p + 2] - kColours[c][2]) < 24)
                    ++near[c];
        }
        for (int c = 0; c < 3; ++c) {
            if (c == i)
                EXPECT_GT(near[c], 1000 * 1000) << files[i] << " colour " << c;
            else
                EXPECT_EQ(near[c], 0) << files[i] << " colour " << c;
        }
    }
}

// A pack keeps the working memory for the next pack; once no pack has run for the idle delay
// it goes back, and a pack still running holds it.
TEST_F(PackEncodeTest, KeptMemoryGoesBackWhenNoPackRuns)
{
    const int delay = mxpack::idleReleaseDelayMs();
    mxpack::setIdleReleaseDelayMs(0);
    add2d("sticker", writePng("Projects/demo/res/sticker_00000.png", 64, 64));

    ASSERT_TRUE(PackController::pack(PackType_Step1, true, "demo"));
    EXPECT_TRUE(mxpack::memoryKept());
    EXPECT_TRUE(QTest::qWaitFor([] { return !mxpack::memoryKept(); }, 5000));

    // Two packs overlap (an import's repack beside the window's): the first to end leaves the
    // memory to the one still running.
    mxpack::packStarted();
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, "demo"));
    QTest::qWait(50);
    EXPECT_TRUE(mxpack::memoryKept());
    mxpack::packEnded();
    EXPECT_TRUE(QTest::qWaitFor([] { return !mxpack::memoryKept(); }, 5000));
    mxpack::setIdleReleaseDelayMs(delay);
}

// The conversion's tangent frames keep their working memory from the kept pool for the next
// pack; the project's close hands it back with the pool, not only the idle release.
TEST(ProjectMemory, TheProjectsCloseGivesBackTheConversionsKeptMemory)
{
    mxpack::releaseProjectMemory();
    // A 200 x 200 grid of unit quads in z = 0: its work arrays come from the kept pool.
    struct Grid
    {
        int side = 200;
    } grid;
    TangentSpaceInterface cb;
    cb.getNumFaces = [](const TangentSpaceContext *c) {
        const int side = static_cast<const Grid *>(c->m_userData)->side;
        return side * side;
    };
    cb.getNumVerticesOfFace = [](const TangentSpaceContext *, int) { return 4; };
    cb.getPosition = [](const TangentSpaceContext *c, float out[3], int face, int corner) {
        const int side = static_cast<const Grid *>(c->m_userData)->side;
        out[0] = float(face % side + (corner == 1 || corner == 2));
        out[1] = float(face / side + (corner >= 2));
        out[2] = 0;
    };
    cb.getNormal = [](const TangentSpaceContext *, float out[3], int, int) {
        out[0] = out[1] = 0;
        out[2] = 1;
    };
    cb.getTexCoord = [](const TangentSpaceContext *c, float out[2], int face, int corner) {
        float p[3];
        c->m_interface->getPosition(c, p, face, corner);
        out[0] = p[0] / 200.0f;
        out[1] = p[1] / 200.0f;
    };
    cb.setTSpaceBasic = [](const TangentSpaceContext *, const float *, float, int, int) {};
    TangentSpaceContext context;
    context.m_interface = &cb;
    context.m_userData = &grid;
    ASSERT_EQ(computeTangentSpace(&context), 1);
    const mx::KeptPoolStats kept = mx::keptPoolStats();
    ASSERT_GT(kept.lent + kept.kept, 0u) << "the frames' working memory is kept for the next pack";

    mxpack::releaseProjectMemory();
    EXPECT_EQ(mx::keptPoolStats().lent, 0u);
    EXPECT_EQ(mx::keptPoolStats().kept, 0u);
}

#ifndef MX_HEAP_INSTRUMENTED
namespace {

/// The bytes of [start, end) that are resident.
std::size_t residentBytes(std::uintptr_t start, std::uintptr_t end)
{
    const std::size_t page = 4096;
    std::vector<unsigned char> present((end - start) / page);
    if (mincore(reinterpret_cast<void *>(start), end - start, present.data()) != 0)
        return 0;
    std::size_t bytes = 0;
    for (unsigned char p : present)
        bytes += (p & 1) ? page : 0;
    return bytes;
}

} // namespace
#endif

// A thread's heap gives back everything above what it holds at the idle release, a huge page
// the system made of its last 2 MB included: the heap's top reached only the first kilobytes of
// that page, and handing the top back left the rest resident (2 MB a heap, after every pass of
// atlases, whose threads' heaps are advised huge pages).
TEST(ProjectMemory, TheIdleReleaseGivesBackAThreadHeapsHugePagesBeyondItsTop)
{
#ifdef MX_HEAP_INSTRUMENTED
    GTEST_SKIP() << "the address sanitizer's heap is its own";
#else
    mxpack::configureHeap();  // the editor's heap settings, as it starts
    // A thread that worked in 8 MB of its heap and ended: its heap waits for the next thread.
    std::uintptr_t heap = 0;
    std::thread([&heap] {
        void *work = std::malloc(std::size_t(8) << 20);
        ASSERT_NE(work, nullptr);
        std::memset(work, 1, std::size_t(8) << 20);
        heap = reinterpret_cast<std::uintptr_t>(work) & ~((std::uintptr_t(64) << 20) - 1);
        std::free(work);
    }).join();
    std::uintptr_t writableEnd = 0;
    mx::forEachThreadHeap([&](std::uintptr_t start, std::size_t, std::uintptr_t end) {
        if (start == heap)
            writableEnd = end;
    });
    ASSERT_GE(writableEnd, heap + (std::uintptr_t(8) << 20)) << "the thread's heap was not found";
    mxpack::releaseIdleMemory();
    const std::size_t before = residentBytes(heap, writableEnd);
    ASSERT_LT(before, std::size_t(1) << 20) << "the idle release gives back the heap's free top";

    // Huge pages allowed on the heap (as a system with them always on allows them everywhere),
    // the system makes one of the heap's first 2 MB, of which the heap holds only its bookkeeping
    // (what the system does on its own a few seconds later, asked for now).
    madvise(reinterpret_cast<void *>(heap), std::size_t(64) << 20, MADV_HUGEPAGE);
    if (madvise(reinterpret_cast<void *>(heap), mx::kHugePageBytes, mx::kCollapse) != 0)
        GTEST_SKIP() << "this system makes no huge page on request";
    ASSERT_GE(residentBytes(heap, writableEnd), mx::kHugePageBytes);

    mxpack::releaseIdleMemory();
    // What the heap holds, and the pad a heap keeps at its top (128 kB).
    EXPECT_LE(residentBytes(heap, writableEnd), before + 256 * 1024);
    // Nor does the system make a huge page of the idle heap again.
    EXPECT_NE(madvise(reinterpret_cast<void *>(heap), mx::kHugePageBytes, mx::kCollapse), 0);
    EXPECT_LE(residentBytes(heap, writableEnd), before + 256 * 1024);
#endif
}

// A pack's end leaves the threads' heaps it used without megabytes of free memory on their tops:
// a 2D pack runs a dozen threads at once, each on a heap of its own that the next pack's threads
// need not take again, and a few MB left on each held a hundred MB from one pack to the next.
TEST_F(PackEncodeTest, APacksThreadHeapsHoldLittleOnceItEnds)
{
#ifdef MX_HEAP_INSTRUMENTED
    GTEST_SKIP() << "the address sanitizer's heap is its own";
#else
    mxpack::configureHeap();  // the editor's heap settings, as it starts
    holder->m_textureFormat = 0;
    const std::string first = writeFrame(0);
    writeFrame(1);
    writeFrame(2);
    add2d("big", first);
    auto heapsResident = [] {
        std::size_t bytes = 0;
        mx::forEachThreadHeap([&bytes](std::uintptr_t start, std::size_t, std::uintptr_t end) {
            bytes += residentBytes(start, end);
        });
        return bytes;
    };
    const std::size_t before = heapsResident();
    ASSERT_TRUE(PackController::pack(PackType_Step1, true, "demo"));
    ASSERT_EQ(listedAtlases().size(), 3u);
    // The atlases' colour and alpha coding took over 40 MB on five threads' heaps.
    EXPECT_LE(heapsResident(), before + (std::size_t(8) << 20));
#endif
}
