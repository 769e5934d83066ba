// The kept pool of work arrays: a dropped block is kept and taken again, within a cap; takers on
// different threads never share a block; the project's close hands the kept blocks back; under
// the address sanitizer a write past what was asked for is reported as on the heap.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/os/KeptPool.h"

#include <sys/mman.h>
#include <unistd.h>

namespace {

constexpr std::size_t kMB = std::size_t(1) << 20;

class KeptPoolTest : public ::testing::Test
{
protected:
    void SetUp() override { mx::releaseKeptPool(); }
    void TearDown() override { mx::releaseKeptPool(); }
};

TEST_F(KeptPoolTest, ADroppedBlockIsKeptAndTakenAgainUntilTheRelease)
{
    const void *first = nullptr;
    {
        mx::KeptVector<int> v(kMB);  // 4 MB
        v[0] = 7;
        first = v.data();
        EXPECT_GE(mx::keptPoolStats().lent, 4 * kMB);
    }
    EXPECT_GE(mx::keptPoolStats().kept, 4 * kMB);
    {
        // A slightly smaller array takes the kept block; its values are its own.
        mx::KeptVector<int> w(kMB - 100, 3);
        EXPECT_EQ(w.data(), first);
        EXPECT_EQ(w[0], 3);
        EXPECT_EQ(mx::keptPoolStats().kept, 0u);
    }
    {
        // A small array does not hold on to a large kept block.
        mx::KeptVector<char> small(128 * 1024);
        EXPECT_NE(static_cast<const void *>(small.data()), first);
    }
    mx::releaseKeptPool();
    EXPECT_EQ(mx::keptPoolStats().kept, 0u);
    EXPECT_EQ(mx::keptPoolStats().lent, 0u);
}

/// Whether the page at p is mapped in this process (msync refuses an unmapped address).
bool mapped(const void *p)
{
    const auto page = reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(sysconf(_SC_PAGESIZE) - 1);
    return msync(reinterpret_cast<void *>(page), 1, MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST_F(KeptPoolTest, ABlockLentBeforeTheReleaseGoesBackToTheSystemWhenDropped)
{
    // The closed project's mesh still holds its array when the project's close releases the
    // pool; dropped afterwards, the array is not kept for the next project.
    const void *old = nullptr;
    {
        mx::KeptVector<char> held(8 * kMB, 1);
        old = held.data();
        mx::releaseKeptPool();
        EXPECT_TRUE(mapped(old));
    }
    EXPECT_EQ(mx::keptPoolStats().kept, 0u);
    EXPECT_EQ(mx::keptPoolStats().lent, 0u);
    EXPECT_FALSE(mapped(old));
    {
        // What is lent after the release is kept again.
        mx::KeptVector<char> next(8 * kMB, 2);
    }
    EXPECT_GE(mx::keptPoolStats().kept, 8 * kMB);
}

TEST_F(KeptPoolTest, WhatIsKeptStaysWithinTheCap)
{
    const std::size_t cap = mx::keptPoolCap();
    EXPECT_GE(cap, mx::kKeptPoolFloorBytes);
    {
        // More lent out at once than the floor raises the cap to what was used, within the ceiling.
        std::vector<mx::KeptVector<char>> blocks;
        for (int i = 0; i < 30; ++i)
            blocks.emplace_back(5 * kMB);
        EXPECT_GE(mx::keptPoolCap(), 150 * kMB);
    }
    EXPECT_LE(mx::keptPoolStats().kept, mx::keptPoolCap());
    EXPECT_LE(mx::keptPoolCap(), mx::kKeptPoolCeilingBytes);
    {
        // A block above the ceiling is never kept.
        mx::KeptVector<char> huge(mx::kKeptPoolCeilingBytes + kMB);
        huge.back() = 1;
    }
    EXPECT_LE(mx::keptPoolStats().kept, mx::kKeptPoolCeilingBytes);
}

TEST_F(KeptPoolTest, TakersOnDifferentThreadsNeverShareABlock)
{
    constexpr int kThreads = 8, kRounds = 40;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &clashes] {
            for (int r = 0; r < kRounds; ++r) {
                mx::KeptVector<std::uint32_t> v(std::size_t(64 + (r % 5) * 40) * 1024, std::uint32_t(t * 1000 + r));
                std::this_thread::yield();
                for (const std::uint32_t x : v)
                    if (x != std::uint32_t(t * 1000 + r)) {
                        ++clashes;
                        break;
                    }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
    EXPECT_EQ(mx::keptPoolStats().lent, 0u);
}

#ifdef MX_KEPT_POOL_ASAN
TEST_F(KeptPoolTest, AWritePastTheAskedSizeOrAfterTheDropIsReported)
{
    // The block is rounded up to whole units: the bytes beyond the ask are poisoned.
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(mx::keptTake(100000));
            volatile char *beyond = p + 100000;
            *beyond = 1;
        },
        "use-after-poison|heap-buffer-overflow");
    EXPECT_DEATH(
        {
            char *p = static_cast<char *>(mx::keptTake(100000));
            mx::keptGive(p, 100000);
            volatile char *gone = p;
            *gone = 1;
        },
        "use-after-poison|heap-use-after-free");
}
#endif

} // namespace
