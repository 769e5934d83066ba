#include "pack/PackMemory.h"

#include "import/TangentSpace.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <mutex>
#include <malloc.h>

namespace {

std::atomic<int> g_running{0};
std::atomic<bool> g_kept{false};
std::atomic<int> g_delayMs{30000};
std::atomic<bool> g_heapConfigured{false};
std::mutex g_mappedMutex;
int g_mapped = 0;

// Free memory above this at the top of a heap goes back to the system while a pack runs. Each
// thread that ran a job (a frame decode, an atlas encode) keeps a heap of its own whose free top
// only this returns (malloc_trim leaves it), and there are as many heaps as threads ran at once: a
// few MB each would add up to tens of MB kept after every pack.
constexpr int kPackTrimThreshold = 2 * 1024 * 1024;
// Outside packs the heaps keep what they free: an import frees and allocates its large blocks
// again (the scene, then its meshes, then the next import), and giving them back each time made
// every import fault its memory in anew.
constexpr int kIdleTrimThreshold = 256 * 1024 * 1024;
// Blocks from this size up are mapped on their own while large blocks are mapped (an atlas's
// pixels and an encoder's planes; a frame of 256 x 256 stays on the heap); otherwise not below
// this, which keeps a conversion's streams on the heap.
constexpr int kMappedBlockThreshold = 4 * 1024 * 1024;
constexpr int kHeapBlockThreshold = 256 * 1024 * 1024;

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

} // namespace

void mxpack::configureHeap()
{
    // Large blocks (a mesh's streams, an atlas) come from the heap rather than from fresh
    // mappings: the conversions of one pack reuse their pages instead of faulting new ones in.
    {
        std::lock_guard<std::mutex> lock(g_mappedMutex);
        mallopt(M_MMAP_THRESHOLD, g_mapped > 0 ? kMappedBlockThreshold : kHeapBlockThreshold);
    }
    // The trim threshold is low only while a pack runs (packStarted, packEnded).
    mallopt(M_TRIM_THRESHOLD, g_running.load() > 0 ? kPackTrimThreshold : kIdleTrimThreshold);
    g_heapConfigured.store(true);
}

void mxpack::packStarted()
{
    if (g_running++ == 0 && g_heapConfigured.load())
        mallopt(M_TRIM_THRESHOLD, kPackTrimThreshold);
}

void mxpack::packEnded()
{
    const bool last = --g_running == 0;
    // What the heaps hold free (decoded frames, atlases, the worker threads' buffers) goes now;
    // blocks still in use, the conversion's working memory among them, stay.
    malloc_trim(0);
    if (last && g_heapConfigured.load())
        mallopt(M_TRIM_THRESHOLD, kIdleTrimThreshold);
    g_kept.store(true);
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return;
    // (Re)starts the idle timer on the application's thread, whichever thread the pack ran on.
    QMetaObject::invokeMethod(app, [] { idleTimer()->start(g_delayMs.load()); }, Qt::QueuedConnection);
}

mxpack::MappedLargeBlocks::MappedLargeBlocks()
{
    std::lock_guard<std::mutex> lock(g_mappedMutex);
    if (g_mapped++ == 0 && g_heapConfigured.load())
        mallopt(M_MMAP_THRESHOLD, kMappedBlockThreshold);
}

mxpack::MappedLargeBlocks::~MappedLargeBlocks()
{
    std::lock_guard<std::mutex> lock(g_mappedMutex);
    if (--g_mapped == 0 && g_heapConfigured.load())
        mallopt(M_MMAP_THRESHOLD, kHeapBlockThreshold);
}

void mxpack::releaseIdleMemory()
{
    releaseTangentSpaceMemory();
    malloc_trim(0);
    g_kept.store(false);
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
