#pragma once

// The memory a pack works in. The mesh conversion keeps its working memory from call to call, so
// a repeated pack does not fault it in again; the editor hands it back, with what the heap keeps
// free, once no pack has run for a while. While a pack runs, worker threads' heaps return what they
// free at once; between packs the heaps keep it for the next import.

#include <cstddef>
#include <utility>
#include <vector>

namespace mxpack {

/// The editor's heap settings: large blocks come from the heap and stay there between the
/// conversions of one pack and between imports; while a pack runs, free memory above some
/// megabytes at the top of any heap, the worker threads' included, goes back to the system.
/// Called once at start-up.
void configureHeap();

/// A pack starts: the idle release waits until it has ended. What the last import freed on the
/// import heap (import/Tasks.h, runOnImportHeap) is held for the next import meanwhile
/// (holdImportHeapReserve): neither the pack's trimming nor the release at its end hands it back.
void packStarted();
/// A pack has ended: the heaps' free memory goes back to the system now if it is more than the
/// next import needs (a few tens of MB stay for it); the rest and the conversion's kept working
/// memory once the editor has been idle for idleReleaseDelayMs() (a pack started meanwhile
/// postpones it). Without a running event loop nothing is scheduled.
void packEnded();

/// While one lives, what a thread frees stays in its heap for its next blocks: the atlases of a
/// pass are composed and encoded one after another on a few threads, and each encoder reuses the
/// pages of the one before rather than faulting as many new ones in. The caller bounds what those
/// threads keep. When the last one ends, the free tops of the threads' heaps go back to the
/// system (sweepThreadHeaps), and the heaps' other free memory too if it is more than a few tens
/// of MB (as at a pack's end). Nests; only with the editor's heap settings.
class ReusedThreadMemory
{
public:
    ReusedThreadMemory();
    ~ReusedThreadMemory();
    ReusedThreadMemory(const ReusedThreadMemory &) = delete;
    ReusedThreadMemory &operator=(const ReusedThreadMemory &) = delete;
};

/// Gives the free memory of every heap back to the system now: malloc_trim's share, and the free
/// top of the heaps of the calling thread and of threads that have ended, which only a free in
/// that heap returns.
void releaseThreadHeaps();
/// Gives back the free top of the heaps of the calling thread and of threads that have ended
/// beyond the present trim threshold (releaseThreadHeaps without malloc_trim's share).
void sweepThreadHeaps();

/// Gives the whole pages inside [p, p + bytes) back to the system, for a block about to be freed
/// that a heap keeping what it frees would hold on to.
void releasePages(void *p, std::size_t bytes);
/// releasePages for many blocks at once: where the system takes many ranges in one call, the
/// other threads' address caches are flushed once for all of them rather than once per block.
void releasePagesTogether(const std::vector<std::pair<void *, std::size_t>> &blocks);

/// Hands everything kept for the next pack back to the system now, the free tops of the threads'
/// heaps and the import heap's reserve and free top included (unless an import runs there), except
/// the kept pool of the imports' and conversions' work arrays (platform/os/KeptPool.h): it stays,
/// within its cap, until the project closes. Every heap of a thread that has ended is swept, and
/// each heap swept gives back its writable part above what it holds to the end; huge pages are
/// turned off for the threads' heaps.
void releaseIdleMemory();

/// The project closes: the work memory kept for its imports and conversions goes back to the
/// system now, the conversion's kept working memory and the kept pool's blocks; blocks its
/// meshes still hold go back when they are dropped.
void releaseProjectMemory();

/// How long after the last pack the kept memory goes back (milliseconds); tests shorten it.
int idleReleaseDelayMs();
void setIdleReleaseDelayMs(int ms);

/// True while working memory is kept for the next pack (set by packEnded, cleared by the
/// release).
bool memoryKept();

} // namespace mxpack
