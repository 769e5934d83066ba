#include "pack/PackMemory.h"

#include "import/TangentSpace.h"
#include "import/Tasks.h"
#include "platform/os/HugePages.h"
#include "platform/os/KeptPool.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <system_error>
#include <thread>
#include <vector>
#include <mutex>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

std::atomic<int> g_running{0};
std::atomic<bool> g_kept{false};
std::atomic<int> g_delayMs{30000};
std::atomic<bool> g_heapConfigured{false};
std::mutex g_reusedMutex;
int g_reused = 0;

// Free memory above this at the top of a heap goes back to the system while a pack runs. Each
// thread that ran a job (a frame decode, an atlas encode) keeps a heap of its own whose free top
// only this returns (malloc_trim leaves it), and there are as many heaps as threads ran at once:
// a few MB kept on each of a 2D pack's dozen heaps added up to a hundred MB held from one pack to
// the next, which the next pack's threads, taking other heaps, did not reuse. The import after a
// pack has its own heap and reserve (holdImportHeapReserve); the stretches where threads reuse
// what they free set their own threshold (ReusedThreadMemory).
constexpr int kPackTrimThreshold = 1024 * 1024;
// The trim threshold of the idle release's sweep of the threads' heaps: no more than the block a
// sweep frees (kTrimmingFreeBytes), so that every heap swept keeps only the top's pad. A few MB
// each added up to tens of MB kept while the editor was idle, with twenty and more heaps.
constexpr int kIdleSweepThreshold = 256 * 1024;
// Outside packs the heaps keep what they free: an import frees and allocates its large blocks
// again (the scene, then its meshes, then the next import), and giving them back each time made
// every import fault its memory in anew.
constexpr int kIdleTrimThreshold = 256 * 1024 * 1024;
// Blocks below this come from the heap: a conversion's streams, an atlas's pixels and an
// encoder's planes.
constexpr int kHeapBlockThreshold = 256 * 1024 * 1024;
// At a pack's end the heaps keep up to this much free memory for the import or pack that comes
// next (the user packs, then imports a mesh): handed back, it would be faulted in again page by
// page. More than this goes back at once; the rest with the idle release.
constexpr std::size_t kKeptFreeBytes = 64 * 1024 * 1024;
// A free of at least 64 kB makes a heap give back the free memory at its top.
constexpr std::size_t kTrimmingFreeBytes = 256 * 1024;

/// The trim threshold for the present state.
int trimThreshold()
{
    if (g_reused > 0)
        return kIdleTrimThreshold;
    return g_running.load() > 0 ? kPackTrimThreshold : kIdleTrimThreshold;
}

/// Allocates and frees a block of kTrimmingFreeBytes on the calling thread's heap, written so
/// that the pair is not left out by the compiler.
void freeTrimmingBlock(void *block)
{
    if (!block)
        return;
    static_cast<volatile unsigned char *>(block)[0] = 1;
    std::free(block);
}

/// The end of the writable part of each thread's heap, by the heap's start.
using HeapEnds = std::map<std::uintptr_t, std::uintptr_t>;

HeapEnds threadHeapEnds()
{
    HeapEnds ends;
    mx::forEachThreadHeap([&ends](std::uintptr_t start, std::size_t, std::uintptr_t writableEnd) { ends[start] = writableEnd; });
    return ends;
}

/// Frees block, which the calling thread has just allocated in its heap, and gives back every page
/// of that heap's writable part above what the heap holds. The heap's free top only covers what
/// the heap last grew to: where a huge page was faulted in across the top's end, its part beyond
/// stays resident after the top is handed back, however often. So a block reaching the end of
/// the writable part is allocated and freed first: the top grows over that part, and handing it
/// back releases all of it (the advice for huge pages withdrawn, nothing is faulted in meanwhile
/// but the page at the block's end). ends: threadHeapEnds().
void freeToHeapEnd(void *block, const HeapEnds &ends)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(block);
    auto heap = ends.upper_bound(at);
    if (block && heap != ends.begin()) {
        --heap;
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        // Within the heap's writable part; a heap holding blocks above this one may not fit the
        // block, which then comes from a heap of its own that goes as it is freed.
        if (at < heap->second)
            freeTrimmingBlock(std::malloc(heap->second - at + page));
    }
    freeTrimmingBlock(block);
}

/// Gives the heaps' free memory back to the system (malloc_trim) if they hold more than
/// kKeptFreeBytes free; less stays for the next import or pack.
void releaseFreeAboveKept()
{
    const struct mallinfo2 info = mallinfo2();
    if (info.fordblks > kKeptFreeBytes)
        malloc_trim(0);
}

/// The single-shot timer of the idle release, living on the application's thread.
QTimer *idleTimer()
{
    static QTimer *timer = [] {
        auto *t = new QTimer(QCoreApplication::instance());
        t->setSingleShot(true);
        QObject::connect(t, &QTimer::timeout, [] {
            if (g_running.load() == 0)
                mxpack::releaseIdleMemory();
        });
        return t;
    }();
    return timer;
}

/// The whole pages inside [p, p + bytes) (empty when there are none).
iovec wholePages(const void *p, std::size_t bytes)
{
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    iovec range{};
    if (p && last > first) {
        range.iov_base = reinterpret_cast<void *>(first);
        range.iov_len = last - first;
    }
    return range;
}

/// This process as process_madvise names it (a pidfd, opened once and closed on exec), or -1.
int selfForAdvice()
{
#if defined(SYS_pidfd_open) && defined(SYS_process_madvise)
    static const int fd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(getpid()), 0u));
    return fd;
#else
    return -1;
#endif
}

} // namespace

void mxpack::configureHeap()
{
    // Large blocks (a mesh's streams, an atlas) come from the heap rather than from fresh
    // mappings: the conversions of one pack reuse their pages instead of faulting new ones in.
    std::lock_guard<std::mutex> lock(g_reusedMutex);
    mallopt(M_MMAP_THRESHOLD, kHeapBlockThreshold);
    // The trim threshold is low only while a pack runs (packStarted, packEnded), outside the
    // stretches where threads reuse what they free (ReusedThreadMemory).
    mallopt(M_TRIM_THRESHOLD, trimThreshold());
    g_heapConfigured.store(true);
}

void mxpack::packStarted()
{
    // What the last import freed stays held on the import heap for the next import: the pack's
    // trimming and the release at its end leave it alone.
    if (g_heapConfigured.load())
        holdImportHeapReserve();
    std::lock_guard<std::mutex> lock(g_reusedMutex);
    ++g_running;
    if (g_heapConfigured.load())
        mallopt(M_TRIM_THRESHOLD, trimThreshold());
}

void mxpack::packEnded()
{
    {
        std::lock_guard<std::mutex> lock(g_reusedMutex);
        --g_running;
        if (g_heapConfigured.load())
            mallopt(M_TRIM_THRESHOLD, trimThreshold());
    }
    // What the heaps hold free (decoded frames, atlases, the worker threads' buffers) goes now if
    // it is much; blocks still in use, the conversion's working memory among them, stay.
    releaseFreeAboveKept();
    g_kept.store(true);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // (Re)starts the idle timer on the application's thread, whichever thread the pack ran on.
    QMetaObject::invokeMethod(app, [] { idleTimer()->start(g_delayMs.load()); }, Qt::QueuedConnection);
}

mxpack::ReusedThreadMemory::ReusedThreadMemory()
{
    std::lock_guard<std::mutex> lock(g_reusedMutex);
    if (g_reused++ == 0 && g_heapConfigured.load())
        mallopt(M_TRIM_THRESHOLD, trimThreshold());
}

mxpack::ReusedThreadMemory::~ReusedThreadMemory()
{
    {
        std::lock_guard<std::mutex> lock(g_reusedMutex);
        if (--g_reused > 0 || !g_heapConfigured.load())
            return;
        mallopt(M_TRIM_THRESHOLD, trimThreshold());
    }
    sweepThreadHeaps();
    releaseFreeAboveKept();
}

void mxpack::releaseThreadHeaps()
{
    sweepThreadHeaps();
    malloc_trim(0);
}

namespace {

/// The number of heaps the process's allocator has made (they are never unmade); 0 when it
/// cannot say.
std::size_t heapCount()
{
    char *text = nullptr;
    std::size_t size = 0;
    std::FILE *report = open_memstream(&text, &size);
    if (!report)
        return 0;
    malloc_info(0, report);
    std::fclose(report);
    std::size_t count = 0;
    for (const char *at = text; at && (at = std::strstr(at, "<heap nr=")); ++at)
        ++count;
    std::free(text);
    return count;
}

/// sweepThreadHeaps. With ends (the idle release), every heap no thread holds is swept to the end
/// of its writable part (freeToHeapEnd): sweepers are added until a heap is made for one, rather
/// than twice as many as cores.
void sweepThreadHeapsWith(const HeapEnds *ends)
{
    const bool everyHeap = ends != nullptr;
    // A thread that ends leaves its heap on a list for the next thread to start; a thread takes
    // one heap from it. Threads started together take one each, free a block there (which gives
    // back the heap's free top under the trim threshold) and end; twice as many as cores covers
    // the heaps a pass's threads and its encoders' threads leave, but not always the heaps of
    // every thread that ended since the last sweep.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t batch = 2 * cores;
    // The allocator makes at most eight heaps a core: more sweepers would share them.
    const std::size_t most = everyHeap ? 8 * cores : batch;
    const std::size_t heapsBefore = everyHeap ? heapCount() : 0;
    std::mutex mutex;
    std::condition_variable change;
    std::size_t in = 0;
    bool done = false;
    std::vector<std::thread> sweepers;
    bool more = true;
    while (more && sweepers.size() < most) {
        const std::size_t target = std::min(most, sweepers.size() + batch);
        while (sweepers.size() < target) {
            try {
                sweepers.emplace_back([&] {
                    void *block = std::malloc(kTrimmingFreeBytes);
                    std::unique_lock<std::mutex> lock(mutex);
                    ++in;
                    change.notify_all();
                    // Every sweeper holds its heap until all have taken one.
                    change.wait(lock, [&] { return done; });
                    lock.unlock();
                    if (ends)
                        freeToHeapEnd(block, *ends);
                    else
                        freeTrimmingBlock(block);
                });
            } catch (const std::system_error &) {
                // No more threads: those started sweep what they hold.
                more = false;
                break;
            }
        }
        std::unique_lock<std::mutex> lock(mutex);
        change.wait(lock, [&] { return in == sweepers.size(); });
        lock.unlock();
        // A heap made for a sweeper: every heap no thread held is held by a sweeper now.
        if (!everyHeap || heapCount() > heapsBefore)
            more = false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    change.notify_all();
    for (std::thread &t : sweepers)
        t.join();
    freeTrimmingBlock(std::malloc(kTrimmingFreeBytes));
}

} // namespace

void mxpack::sweepThreadHeaps()
{
    sweepThreadHeapsWith(nullptr);
}

void mxpack::releasePages(void *p, std::size_t bytes)
{
    const iovec range = wholePages(p, bytes);
    if (range.iov_len > 0)
        madvise(range.iov_base, range.iov_len, MADV_DONTNEED);
}

void mxpack::releasePagesTogether(const std::vector<std::pair<void *, std::size_t>> &blocks)
{
    std::vector<iovec> ranges;
    for (const auto &block : blocks) {
        const iovec range = wholePages(block.first, block.second);
        if (range.iov_len > 0)
            ranges.push_back(range);
    }
    std::size_t done = 0;
#if defined(SYS_process_madvise)
    // Many ranges a call where the system takes MADV_DONTNEED for the calling process through
    // process_madvise (Linux 6.13 on), else one call each.
    constexpr std::size_t kRangesPerCall = 512;  // below the system's IOV_MAX of 1024
    const int self = selfForAdvice();
    while (self >= 0 && done < ranges.size()) {
        const std::size_t n = std::min(kRangesPerCall, ranges.size() - done);
        std::size_t bytes = 0;
        for (std::size_t i = done; i < done + n; ++i)
            bytes += ranges[i].iov_len;
        const long advised = syscall(SYS_process_madvise, self, ranges.data() + done, n, MADV_DONTNEED, 0u);
        if (advised < 0 || static_cast<std::size_t>(advised) != bytes)
            break;  // refused or cut short: the rest (again) one by one
        done += n;
    }
#endif
    for (std::size_t i = done; i < ranges.size(); ++i)
        madvise(ranges[i].iov_base, ranges[i].iov_len, MADV_DONTNEED);
}

void mxpack::releaseIdleMemory()
{
    releaseTangentSpaceMemory();
    bool swept = false;
    {
        std::lock_guard<std::mutex> lock(g_reusedMutex);
        // A pack or a stretch of reused thread memory that started meanwhile sets its own.
        if (g_heapConfigured.load() && g_running.load() == 0 && g_reused == 0) {
            mallopt(M_TRIM_THRESHOLD, kIdleSweepThreshold);
            swept = true;
        }
    }
    if (swept) {
        // Idle heaps want no huge pages (a system with them always on gives every heap the
        // advice).
        mx::withdrawHugePagesFromThreadHeaps();
        const HeapEnds ends = threadHeapEnds();
        sweepThreadHeapsWith(&ends);
        // The heaps of the task groups' threads, which live on idle (those running a task are
        // passed over), and the import heap's reserve and free top (skipped while an import runs
        // there).
        runOnIdlePoolThreads([&ends] { freeToHeapEnd(std::malloc(kTrimmingFreeBytes), ends); });
        runOnIdleImportHeap([&ends] { freeToHeapEnd(std::malloc(kTrimmingFreeBytes), ends); });
        std::lock_guard<std::mutex> lock(g_reusedMutex);
        mallopt(M_TRIM_THRESHOLD, trimThreshold());
    }
    malloc_trim(0);
    g_kept.store(false);
}

void mxpack::releaseProjectMemory()
{
    releaseTangentSpaceMemory();
    mx::releaseKeptPool();
}

int mxpack::idleReleaseDelayMs()
{
    return g_delayMs.load();
}

void mxpack::setIdleReleaseDelayMs(int ms)
{
    g_delayMs.store(ms < 0 ? 0 : ms);
}

bool mxpack::memoryKept()
{
    return g_kept.load();
}
