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

/// Runs body(first, last) over blocks of [0, count) on up to `threads` threads (the calling thread
/// included), at least minBlock items per thread. Blocks must touch disjoint data, so the result is
/// that of one pass in any order. An exception in a block (out of memory) is rethrown here once
/// every thread has stopped.
void parallelRanges(int count, int threads, int minBlock,
                    const std::function<void(int first, int last)> &body);
