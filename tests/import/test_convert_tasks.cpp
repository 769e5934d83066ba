// The kept threads the conversion spreads its work over: every block is run once, errors reach the
// caller, and groups waiting inside other groups' tasks finish even when every thread is busy; a
// sweep reaches every idle thread once and waits for none that is busy.
// The import heap's thread: one kept thread for every caller, the caller's errors and requests to
// stop carried across, and the calls that must not wait (a timer on the window's thread) not
// waiting for an import running there.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "import/Tasks.h"
#include "platform/os/Cancel.h"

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

TEST(ConvertTasks, IdleThreadsEachRunTheSweepOnceAndBusyOnesAreNotWaitedFor)
{
    // Threads of the pool, started by a group of tasks that overlap (the waiting caller may run
    // some of them itself).
    const std::thread::id caller = std::this_thread::get_id();
    std::mutex mutex;
    std::set<std::thread::id> pool;
    {
        TaskGroup group;
        for (int i = 0; i < 4; ++i)
            group.run([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                std::lock_guard<std::mutex> lock(mutex);
                if (std::this_thread::get_id() != caller)
                    pool.insert(std::this_thread::get_id());
            });
        group.wait();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // back to waiting for tasks

    // One of them is held busy: the sweep passes it over instead of waiting for it.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<std::thread::id> busyId;
    TaskGroup busy;
    busy.run([&] {
        busyId.set_value(std::this_thread::get_id());
        released.wait();
    });
    const std::thread::id held = busyId.get_future().get();

    std::vector<std::thread::id> ran;
    runOnIdlePoolThreads([&] {
        std::lock_guard<std::mutex> lock(mutex);
        ran.push_back(std::this_thread::get_id());
    });
    release.set_value();
    busy.wait();

    const std::set<std::thread::id> once(ran.begin(), ran.end());
    EXPECT_EQ(once.size(), ran.size()) << "a thread ran the sweep twice";
    EXPECT_EQ(once.count(caller), 0u);
    EXPECT_EQ(once.count(held), 0u);
    for (const std::thread::id &id : pool) {
        if (id == held)
            continue;
        EXPECT_EQ(once.count(id), 1u) << "an idle pool thread was passed over";
    }
}

TEST(ImportHeap, WorkRunsOnOneKeptThreadWithTheCallersErrorsAndStopRequest)
{
    std::vector<std::thread::id> ran;
    for (int i = 0; i < 3; ++i)
        std::thread([&ran] { runOnImportHeap([&ran] { ran.push_back(std::this_thread::get_id()); }); }).join();
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0], ran[1]) << "every caller's work runs on the same thread";
    EXPECT_EQ(ran[0], ran[2]);
    EXPECT_NE(ran[0], std::this_thread::get_id());

    // Work that calls in again runs at once where it is (waiting for itself would never end).
    std::thread::id inner;
    runOnImportHeap([&inner] { runOnImportHeap([&inner] { inner = std::this_thread::get_id(); }); });
    EXPECT_EQ(inner, ran[0]);

    EXPECT_THROW(runOnImportHeap([] { throw std::runtime_error("cannot read"); }), std::runtime_error);
    EXPECT_NO_THROW(runOnImportHeap([] {})) << "an error does not stay behind for the next caller";

    mx::CancelFlag flag;
    flag.cancel();
    bool seen = false;
    {
        const mx::CancelScope scope(&flag);
        runOnImportHeap([&seen] { seen = mx::cancelRequested(); });
    }
    EXPECT_TRUE(seen) << "the work does not see the caller's request to stop";
    runOnImportHeap([&seen] { seen = mx::cancelRequested(); });
    EXPECT_FALSE(seen) << "a request to stop outlives its caller's scope";
}

TEST(ImportHeap, CallsThatMustNotWaitSkipWhileAnImportRuns)
{
    runOnImportHeap([] {});  // the thread exists
    std::mutex mutex;
    std::condition_variable changed;
    bool running = false, release = false;
    std::thread import([&] {
        runOnImportHeap([&] {
            std::unique_lock<std::mutex> lock(mutex);
            running = true;
            changed.notify_all();
            changed.wait(lock, [&] { return release; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return running; });
    }
    // Both return at once rather than waiting for the import; a call that did wait would hang here.
    auto skipped = std::async(std::launch::async, [] {
        bool ran = false;
        const bool idle = runOnIdleImportHeap([&ran] { ran = true; });
        return !idle && !ran && !holdImportHeapReserve();
    });
    const bool returned = skipped.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    import.join();
    ASSERT_TRUE(returned) << "a call waited for the import running on the import heap";
    EXPECT_TRUE(skipped.get());

    bool ran = false;
    EXPECT_TRUE(runOnIdleImportHeap([&ran] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(ImportHeap, WorkAfterAHeldReserveGetsWholeWritableMemory)
{
    // An import's memory freed, held as the reserve while a pack runs, then used by the next
    // import: every byte written and read back (the address sanitizer reports any block handed out
    // twice or still held).
    const auto import = [] {
        std::vector<std::unique_ptr<std::vector<char>>> blocks;
        runOnImportHeap([&blocks] {
            for (int i = 0; i < 24; ++i)
                blocks.push_back(std::make_unique<std::vector<char>>(std::size_t(1) << 20, char(i)));
        });
        for (std::size_t i = 0; i < blocks.size(); ++i)
            for (char c : *blocks[i])
                if (c != char(i))
                    return false;
        return true;
    };
    EXPECT_TRUE(import());
    holdImportHeapReserve();
    holdImportHeapReserve();  // held already: nothing more
    EXPECT_TRUE(import());
    holdImportHeapReserve();
    EXPECT_TRUE(runOnIdleImportHeap([] {}));  // frees it
    EXPECT_TRUE(import());
}

} // namespace

