#pragma once

// The memory a pack works in. The mesh conversion keeps its working memory from call to call, so
// a repeated pack does not fault it in again; the editor hands it back, with what the heap keeps
// free, once no pack has run for a while. While a pack runs, worker threads' heaps return what they
// free at once; between packs the heaps keep it for the next import.

namespace mxpack {

/// The editor's heap settings: large blocks come from the heap and stay there between the
/// conversions of one pack and between imports; while a pack runs, free memory above a few
/// megabytes at the top of any heap, the worker threads' included, goes back to the system.
/// Called once at start-up.
void configureHeap();

/// A pack starts: the idle release waits until it has ended.
void packStarted();
/// A pack has ended: the heap's free memory goes back to the system now; the conversion's kept
/// working memory once the editor has been idle for idleReleaseDelayMs() (a pack started
/// meanwhile postpones it). Without a running event loop nothing is scheduled.
void packEnded();

/// While one lives, blocks of a few megabytes and more get mappings of their own that go back to
/// the system when freed: the atlases of a pass are encoded several at once, each encoder's
/// working memory is freed before the next atlas starts, and a heap would keep the largest such
/// sum reached by any mix of threads. Nests; only with the editor's heap settings.
class MappedLargeBlocks
{
public:
    MappedLargeBlocks();
    ~MappedLargeBlocks();
    MappedLargeBlocks(const MappedLargeBlocks &) = delete;
    MappedLargeBlocks &operator=(const MappedLargeBlocks &) = delete;
};

/// Hands everything kept for the next pack back to the system now, except the kept pool of the
/// imports' and conversions' work arrays (platform/os/KeptPool.h): it stays, within its cap, until
/// the project closes.
void releaseIdleMemory();

/// How long after the last pack the kept memory goes back (milliseconds); tests shorten it.
int idleReleaseDelayMs();
void setIdleReleaseDelayMs(int ms);

/// True while working memory is kept for the next pack (set by packEnded, cleared by the
/// release).
bool memoryKept();

} // namespace mxpack
