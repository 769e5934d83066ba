// The kept threads the conversion spreads its work over: every block is run once, errors reach the
// caller, and groups waiting inside other groups' tasks finish even when every thread is busy.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

#include "import/Tasks.h"

namespace {

TEST(ConvertTasks, EveryItemIsCoveredOnce)
{
    struct Case
    {
        int count, threads, minBlock;
    };
    const Case cases[] = {
        {0, 4, 1},       // nothing to do
        {1, 8, 1},       // fewer items than threads
        {10, 1, 1},      // one thread: one block on the caller
        {1000, 3, 1},    // blocks of uneven size
        {1000, 8, 400},  // the block minimum leaves two threads
        {100003, 16, 64},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, " << c.threads << " threads");
        std::vector<std::atomic<int>> seen(static_cast<size_t>(c.count));
        std::atomic<int> badRanges{0};
        parallelRanges(c.count, c.threads, c.minBlock, [&](int first, int last) {
            if (first < 0 || last > c.count || first >= last)
                ++badRanges;
            for (int i = first; i < last; ++i)
                ++seen[static_cast<size_t>(i)];
        });
        EXPECT_EQ(badRanges.load(), 0);
        int wrong = 0;
        for (const std::atomic<int> &s : seen)
            wrong += s.load() != 1;
        EXPECT_EQ(wrong, 0) << "items not covered exactly once";
    }
}

TEST(ConvertTasks, ErrorsReachTheCallerAfterEveryBlockStopped)
{
    std::atomic<int> running{0};
    std::atomic<bool> thrown{false};
    EXPECT_THROW(parallelRanges(64, 4, 1,
                                [&](int first, int) {
                                    ++running;
                                    if (first == 0) {
                                        thrown = true;
                                        --running;
                                        throw std::runtime_error("block failed");
                                    }
                                    --running;
                                }),
                 std::runtime_error);
    EXPECT_EQ(running.load(), 0) << "a block still ran when the error was rethrown";

    TaskGroup group;
    group.run([] { throw std::runtime_error("task failed"); });
    group.run([] {});
    EXPECT_THROW(group.wait(), std::runtime_error);
    EXPECT_NO_THROW(group.wait()) << "an error is rethrown once";
}

TEST(ConvertTasks, NestedGroupsFinishWhenEveryThreadIsBusy)
{
    // More outer tasks than the pool has threads, each waiting on inner blocks of its own: the
    // inner blocks must be run by their waiting caller when no thread is free.
    std::atomic<long long> sum{0};
    TaskGroup outer;
    for (int t = 0; t < 40; ++t)
        outer.run([&sum] {
            parallelRanges(2000, 8, 1, [&sum](int first, int last) {
                for (int i = first; i < last; ++i)
                    sum += i;
            });
        });
    outer.wait();
    EXPECT_EQ(sum.load(), 40LL * (1999LL * 2000 / 2));
}

} // namespace
