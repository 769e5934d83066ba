#include "import/Tasks.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

/// Threads kept for the whole process and shared by every task group: starting a thread costs more
/// than many of the blocks it would run, and a kept thread keeps its heap warm. A thread is added
/// when a task finds none idle (at most kMaxPoolThreads); they end when the process does.
class ThreadPool
{
public:
    static constexpr size_t kMaxPoolThreads = 16;

    struct Item
    {
        std::shared_ptr<TaskGroup::State> group;
        std::function<void()> task;
    };

    static ThreadPool &instance()
    {
        static ThreadPool pool;
        return pool;
    }

    ~ThreadPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    void submit(Item item)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_queue.push_back(std::move(item));
        if (m_queue.size() > m_idle && m_threads.size() < kMaxPoolThreads) {
            try {
                m_threads.emplace_back([this] { loop(); });
            } catch (const std::system_error &) {
                // No new thread: the queued task waits for a busy one or for its group's wait().
            }
        }
        m_wake.notify_one();
    }

    /// Takes a queued task of group out of the queue; false when it has none queued.
    bool take(const TaskGroup::State *group, Item &out)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto it = m_queue.begin(); it != m_queue.end(); ++it)
            if (it->group.get() == group) {
                out = std::move(*it);
                m_queue.erase(it);
                return true;
            }
        return false;
    }

    static void execute(Item &item);

private:
    ThreadPool() = default;

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            ++m_idle;
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            --m_idle;
            if (m_queue.empty())
                return;  // stopping
            Item item = std::move(m_queue.front());
            m_queue.pop_front();
            lock.unlock();
            execute(item);
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Item> m_queue;
    std::vector<std::thread> m_threads;
    size_t m_idle = 0;
    bool m_stop = false;
};

} // namespace

struct TaskGroup::State
{
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
    std::exception_ptr error;
};

void ThreadPool::execute(Item &item)
{
    std::exception_ptr error;
    try {
        item.task();
    } catch (...) {
        error = std::current_exception();
    }
    item.task = nullptr;  // what the task holds goes before its group hears it is done
    TaskGroup::State &g = *item.group;
    std::lock_guard<std::mutex> lock(g.mutex);
    if (error && !g.error)
        g.error = error;
    if (--g.pending == 0)
        g.done.notify_all();
}

TaskGroup::TaskGroup() : m_state(std::make_shared<State>()) {}

TaskGroup::~TaskGroup()
{
    try {
        wait();
    } catch (...) {
        // An error nobody waited for is dropped with its group.
    }
}

void TaskGroup::run(std::function<void()> task)
{
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        ++m_state->pending;
    }
    ThreadPool::instance().submit(ThreadPool::Item{m_state, std::move(task)});
}

void TaskGroup::wait()
{
    // Tasks no pool thread has taken yet are run here, so a wait never depends on a free thread.
    ThreadPool::Item item;
    while (ThreadPool::instance().take(m_state.get(), item))
        ThreadPool::execute(item);
    std::unique_lock<std::mutex> lock(m_state->mutex);
    m_state->done.wait(lock, [this] { return m_state->pending == 0; });
    if (m_state->error)
        std::rethrow_exception(std::exchange(m_state->error, nullptr));
}

void parallelRanges(int count, int threads, int minBlock,
                    const std::function<void(int first, int last)> &body)
{
    threads = std::min(std::max(1, threads), count / std::max(1, minBlock));
    if (threads <= 1) {
        if (count > 0)
            body(0, count);
        return;
    }
    const int blockCount = threads * 4;
    std::atomic<int> next{0};
    std::atomic<bool> failed{false};
    const auto run = [&]() {
        try {
            for (int b = next++; b < blockCount && !failed; b = next++) {
                const int first = static_cast<int>(static_cast<long long>(count) * b / blockCount);
                const int last = static_cast<int>(static_cast<long long>(count) * (b + 1) / blockCount);
                body(first, last);
            }
        } catch (...) {
            failed = true;
            throw;
        }
    };
    TaskGroup group;
    for (int t = 1; t < threads; ++t)
        group.run(run);
    std::exception_ptr error;
    try {
        run();
    } catch (...) {
        error = std::current_exception();
    }
    group.wait();  // rethrows a helper's error
    if (error)
        std::rethrow_exception(error);
}
