#pragma once

// Work spread over threads kept for the whole process: task groups and ranges split into blocks.

#include <functional>
#include <memory>

/// Tasks run on threads kept for the process (one is added when a task finds none idle). wait()
/// runs the group's tasks no thread has taken yet itself, so it never waits for a free thread.
class TaskGroup
{
public:
    TaskGroup();
    /// Waits for the group's tasks; an error nobody waited for is dropped.
    ~TaskGroup();
    TaskGroup(const TaskGroup &) = delete;
    TaskGroup &operator=(const TaskGroup &) = delete;

    void run(std::function<void()> task);
    /// Returns when every task run so far has ended; rethrows the first exception one threw.
    void wait();

    struct State;

private:
    std::shared_ptr<State> m_state;
};

/// Runs work once on each of the task groups' threads that is idle now, on that thread (in its
/// own heap), and returns when they have; threads running a task are passed over. For handing back
/// the free memory each thread's heap holds, which only a free on that heap returns.
void runOnIdlePoolThreads(const std::function<void()> &work);

/// Runs body(first, last) over blocks of [0, count) on up to `threads` threads (the calling thread
/// included), at least minBlock items per thread. Blocks must touch disjoint data, so the result is
/// that of one pass in any order. An exception in a block (out of memory) is rethrown here once
/// every thread has stopped.
void parallelRanges(int count, int threads, int minBlock,
                    const std::function<void(int first, int last)> &body);

/// Runs work on a thread kept for the process that does nothing else, and returns when it has
/// returned (rethrowing what it threw). The blocks work allocates come from that thread's heap,
/// which no other thread takes over: an import's large results made there find the memory the
/// previous import's results freed still faulted in. A heap of a thread that has ended goes to
/// the next thread to start, and a pack started after an import would otherwise take the import's
/// heap and hand its free memory back to the system while it runs. Runs work on the calling
/// thread when no such thread can be started, and when called from work itself.
void runOnImportHeap(const std::function<void()> &work);
/// runOnImportHeap when its thread has been started (an import has run) and no other work runs
/// on it; false otherwise, without running work and without waiting.
bool runOnIdleImportHeap(const std::function<void()> &work);

/// Holds what the import heap has free and still faulted in as blocks in use, up to 96 MB,
/// until the next work on it (which frees them first, to use that memory): while held, handing
/// the heaps' free memory back to the system (malloc_trim) leaves it alone and it does not count
/// as free. For a pack about to start. False when no import has run or another work runs on it.
bool holdImportHeapReserve();
