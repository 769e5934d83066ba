#include "import/Tasks.h"

#include "platform/os/Cancel.h"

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

#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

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

    /// Runs work once on each thread idle now, each on its own thread; returns when they have.
    void runOnIdleThreads(const std::function<void()> &work)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_idle == 0 || m_each)
            return;
        m_each = &work;
        m_eachLeft = m_idle;
        ++m_eachRound;
        m_wake.notify_all();
        m_eachDone.wait(lock, [this] { return m_eachLeft == 0; });
        m_each = nullptr;
    }

private:
    ThreadPool() = default;

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        unsigned eachSeen = m_eachRound;
        for (;;) {
            ++m_idle;
            const auto eachDue = [&] { return m_each && eachSeen != m_eachRound && m_eachLeft > 0; };
            m_wake.wait(lock, [&] { return m_stop || !m_queue.empty() || eachDue(); });
            --m_idle;
            if (eachDue()) {
                // Once a round, before any task: the caller waits for it.
                eachSeen = m_eachRound;
                const std::function<void()> *work = m_each;
                lock.unlock();
                try {
                    (*work)();
                } catch (...) {
                    // Nothing to report it to: the caller only asked each thread to run it.
                }
                lock.lock();
                if (--m_eachLeft == 0)
                    m_eachDone.notify_all();
                continue;
            }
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
    // runOnIdleThreads: the work of the round, the threads still to run it, the round's number.
    std::condition_variable m_eachDone;
    const std::function<void()> *m_each = nullptr;
    size_t m_eachLeft = 0;
    unsigned m_eachRound = 0;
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

void runOnIdlePoolThreads(const std::function<void()> &work)
{
    ThreadPool::instance().runOnIdleThreads(work);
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

namespace {

/// The blocks the import heap's reserve is held in.
constexpr size_t kReserveBlockBytes = size_t(1) << 20;
/// The most the reserve holds (a face of 60,000 triangles and 50 shapes imports in about 60 MB):
/// a pack runs beside it.
constexpr size_t kReserveMaxBlocks = 96;

/// The thread of runOnImportHeap: one task at a time, kept until the process ends.
class ImportHeapThread
{
public:
    static ImportHeapThread &instance()
    {
        // Never destroyed: the thread is detached and may still be waiting when statics go.
        static ImportHeapThread *const thread = [] {
            auto *t = new ImportHeapThread;
            made().store(t);
            return t;
        }();
        return *thread;
    }

    /// The thread if it has been made, else null.
    static std::atomic<ImportHeapThread *> &made()
    {
        static std::atomic<ImportHeapThread *> thread{nullptr};
        return thread;
    }

    /// Runs work on the thread and waits for it; false (work not run) when the thread could not be
    /// started, or with waitForTurn false when another caller's work is running. Unless
    /// keepReserve, the reserve is freed first: the work is about to use that memory.
    bool run(const std::function<void()> &work, bool waitForTurn, bool keepReserve)
    {
        if (!started())
            return false;
        // The work answers to the caller's request to stop.
        const mx::CancelFlag *const cancel = mx::CancelScope::current();
        const std::function<void()> scoped = [&] {
            const mx::CancelScope scope(cancel);
            if (!keepReserve)
                freeReserve();
            work();
        };
        // One caller at a time.
        std::unique_lock<std::mutex> caller(m_callerMutex, std::defer_lock);
        if (waitForTurn)
            caller.lock();
        else if (!caller.try_lock())
            return false;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_work = &scoped;
        m_done = false;
        m_error = nullptr;
        m_wake.notify_one();
        m_finished.wait(lock, [this] { return m_done; });
        m_work = nullptr;
        if (m_error)
            std::rethrow_exception(std::exchange(m_error, nullptr));
        return true;
    }

    /// False in a process forked from the one that started the thread (it has no such thread).
    bool started() const { return m_started && getpid() == m_pid; }
    bool onThread() const { return started() && std::this_thread::get_id() == m_id; }

    /// On the thread: takes the heap's free memory that is still faulted in as blocks in use.
    void holdReserve()
    {
        if (!m_reserve.empty())
            return;
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        std::vector<unsigned char> resident(kReserveBlockBytes / page + 1);
        while (m_reserve.size() < kReserveMaxBlocks) {
            void *block = std::malloc(kReserveBlockBytes);
            if (!block)
                break;
            // The whole pages inside the block: all of them faulted in, or the free memory that
            // was kept is used up.
            const uintptr_t start = reinterpret_cast<uintptr_t>(block);
            const uintptr_t first = (start + page - 1) & ~uintptr_t(page - 1);
            const uintptr_t last = (start + kReserveBlockBytes) & ~uintptr_t(page - 1);
            const size_t pages = (last - first) / page;
            bool kept = mincore(reinterpret_cast<void *>(first), last - first, resident.data()) == 0;
            for (size_t i = 0; kept && i < pages; ++i)
                kept = (resident[i] & 1) != 0;
            if (!kept) {
                std::free(block);
                break;
            }
            m_reserve.push_back(block);
        }
    }

    /// On the thread: frees the reserve's blocks.
    void freeReserve()
    {
        for (void *block : m_reserve)
            std::free(block);
        m_reserve.clear();
    }

private:
    ImportHeapThread()
    {
        m_reserve.reserve(kReserveMaxBlocks);
        try {
            std::thread thread([this] { loop(); });
            m_id = thread.get_id();
            m_pid = getpid();
            thread.detach();
            m_started = true;
        } catch (const std::system_error &) {
            m_started = false;
        }
    }

    void loop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_work != nullptr && !m_done; });
            const std::function<void()> *work = m_work;
            std::exception_ptr error;
            lock.unlock();
            try {
                (*work)();
            } catch (...) {
                error = std::current_exception();
            }
            lock.lock();
            m_error = error;
            m_done = true;
            m_finished.notify_all();
        }
    }

    std::mutex m_callerMutex;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_finished;
    const std::function<void()> *m_work = nullptr;
    std::exception_ptr m_error;
    bool m_done = true;
    bool m_started = false;
    std::thread::id m_id;
    pid_t m_pid = 0;
    std::vector<void *> m_reserve;  // touched on the thread only
};

} // namespace

void runOnImportHeap(const std::function<void()> &work)
{
    ImportHeapThread &thread = ImportHeapThread::instance();
    if (thread.onThread()) {
        thread.freeReserve();
        work();
    } else if (!thread.run(work, true, false)) {
        work();
    }
}

bool runOnIdleImportHeap(const std::function<void()> &work)
{
    ImportHeapThread *const thread = ImportHeapThread::made().load();
    if (!thread || !thread->started())
        return false;
    if (thread->onThread()) {
        thread->freeReserve();
        work();
        return true;
    }
    return thread->run(work, false, false);
}

bool holdImportHeapReserve()
{
    ImportHeapThread *const thread = ImportHeapThread::made().load();
    if (!thread || !thread->started())
        return false;
    if (thread->onThread())
        return false;  // the work running there uses the heap
    return thread->run([thread] { thread->holdReserve(); }, false, true);
}
