#pragma once

// Large arrays that are written whole right after they are allocated (an import's blend-shape
// meshes, a pack's position blocks) often land on memory the heap has just handed back to the
// system; the first write then faults every 4 kB page in on its own. Advised memory is faulted in
// 2 MB at a time where the system has transparent huge pages enabled for advised memory; elsewhere
// the advice does nothing.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

// Under the address sanitizer the heap is the sanitizer's own: its blocks carry no glibc chunk words.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MX_HEAP_INSTRUMENTED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MX_HEAP_INSTRUMENTED)
#define MX_HEAP_INSTRUMENTED 1
#endif

namespace mx {

/// madvise's request to make a range of huge pages at once (Linux 6.1 on).
#ifdef MADV_COLLAPSE
constexpr int kCollapse = MADV_COLLAPSE;
#else
constexpr int kCollapse = 25;
#endif

/// The size of a huge page on the systems the editor runs on.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

/// Advises huge pages for the whole 2 MB units inside [p, p + bytes). Use it only for memory that
/// is about to be written whole: a huge page is resident in full once one byte of it is written.
inline void adviseHugePages(const void *p, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    const std::uintptr_t last = (start + bytes) & ~std::uintptr_t(kHugePageBytes - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);  // a hint; failure changes nothing
    // Memory the heap reuses after handing it back keeps its small-page tables, and a fault there
    // maps a small page whatever the advice: the range is made of huge pages now instead (its
    // contents kept). Systems without it refuse, which changes nothing.
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, kCollapse);
#else
    (void)p;
    (void)bytes;
#endif
}

/// Faults in the whole pages inside [p, p + bytes) for writing, in one call, contents kept: for a
/// large block about to be written whole. Blocks under kPopulateBytes are left to fault as they
/// are written; systems before Linux 5.14 refuse, which changes nothing.
constexpr std::size_t kPopulateBytes = std::size_t(256) << 10;
inline void populateForWriting(const void *p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr int populate = MADV_POPULATE_WRITE;
#else
    constexpr int populate = 23;
#endif
    if (bytes < kPopulateBytes)
        return;
    const std::uintptr_t page = 4096;
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t first = (start + page - 1) & ~(page - 1);
    const std::uintptr_t last = (start + bytes) & ~(page - 1);
    if (last > first)
        madvise(reinterpret_cast<void *>(first), last - first, populate);
}

/// Calls each(start, bytes, writableEnd) for every heap of the process's threads (glibc's arenas
/// other than the main one): its range and the end of its part that can be written. With glibc
/// each such heap is one range of 64 MB aligned to its size, written from its start (rw-p) and
/// reserved up to its end (---p); other mappings (thread stacks start with their guard) do not
/// take that shape. Elsewhere, and under the address sanitizer (whose heap is
/// its own), there are none. Reads /proc/self/maps: about a millisecond.
template <class Each>
void forEachThreadHeap(Each each)
{
#if defined(__GLIBC__) && !defined(MX_HEAP_INSTRUMENTED)
    constexpr std::uintptr_t kThreadHeapBytes = std::uintptr_t(64) << 20;
    std::FILE *maps = std::fopen("/proc/self/maps", "re");
    if (!maps)
        return;
    struct Range
    {
        std::uintptr_t start, end;
        bool writable, reserved, anonymous;
    };
    std::vector<Range> ranges;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long start = 0, end = 0, offset = 0, inode = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line, "%llx-%llx %7s %llx %*s %llu %n", &start, &end, perms, &offset, &inode, &pathAt) < 5)
            continue;
        const bool named = pathAt > 0 && line[pathAt] != '\0' && line[pathAt] != '\n';
        ranges.push_back({std::uintptr_t(start), std::uintptr_t(end), std::strncmp(perms, "rw-p", 4) == 0,
                          std::strncmp(perms, "---p", 4) == 0, inode == 0 && !named});
        // A line longer than the buffer: the rest of it is skipped.
        while (!std::strchr(line, '\n') && std::fgets(line, sizeof line, maps)) {
        }
    }
    std::fclose(maps);
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range &r = ranges[i];
        if (!r.anonymous || !r.writable || (r.start & (kThreadHeapBytes - 1)) != 0 || r.end - r.start > kThreadHeapBytes)
            continue;
        const std::uintptr_t heapEnd = r.start + kThreadHeapBytes;
        const bool whole = r.end == heapEnd;
        const bool reservedRest = i + 1 < ranges.size() && ranges[i + 1].anonymous && ranges[i + 1].reserved &&
                                  ranges[i + 1].start == r.end && ranges[i + 1].end == heapEnd;
        if (whole || reservedRest)
            each(r.start, std::size_t(kThreadHeapBytes), r.end);
    }
#else
    (void)each;
#endif
}

/// Turns huge pages off for the heaps of the process's threads, for a stretch where they only keep
/// what they hold (a system with huge pages always on allows them everywhere). While a heap allows
/// them, the system goes on making huge pages of any 2 MB of it that has a page in use, long after
/// the heap handed the rest back: a thread's emptied heap, its bookkeeping a few kB at its start,
/// came back to 2 MB resident. Huge pages made already stay until their memory is handed back.
inline void withdrawHugePagesFromThreadHeaps()
{
#ifdef MADV_NOHUGEPAGE
    forEachThreadHeap([](std::uintptr_t start, std::size_t bytes, std::uintptr_t) {
        madvise(reinterpret_cast<void *>(start), bytes, MADV_NOHUGEPAGE);  // a hint
    });
#endif
}

/// A block of memory about to be written whole: its start and size in bytes.
using FreshBlock = std::pair<const void *, std::size_t>;

/// The block a vector's capacity spans.
template <class T, class A>
FreshBlock capacityOf(const std::vector<T, A> &v)
{
    return FreshBlock(v.data(), v.capacity() * sizeof(T));
}

/// Advises huge pages for blocks about to be written whole, taken together: blocks that follow
/// one another in memory (a heap hands out blocks allocated in a row one after the other, a few
/// bytes of bookkeeping apart) make one range, so many blocks smaller than a huge page are faulted
/// in 2 MB at a time too.
inline void adviseHugePages(std::vector<FreshBlock> blocks)
{
    // Blocks closer than this are taken as one range (the heap's bookkeeping between them is
    // written anyway).
    constexpr std::uintptr_t kJoinGap = 64;
    std::sort(blocks.begin(), blocks.end(), [](const FreshBlock &a, const FreshBlock &b) { return a.first < b.first; });
    std::uintptr_t start = 0, end = 0;
    for (const FreshBlock &block : blocks) {
        const std::uintptr_t b = reinterpret_cast<std::uintptr_t>(block.first), e = b + block.second;
        if (block.second == 0)
            continue;
        if (end != 0 && b >= end && b - end <= kJoinGap) {
            end = std::max(end, e);
            continue;
        }
        if (end > start)
            adviseHugePages(reinterpret_cast<const void *>(start), end - start);
        start = b;
        end = e;
    }
    if (end > start)
        adviseHugePages(reinterpret_cast<const void *>(start), end - start);
}

/// Makes room for n entries in an empty vector about to be filled whole, with huge pages.
template <class T, class A>
void reserveFresh(std::vector<T, A> &v, std::size_t n)
{
    v.reserve(n);
    adviseHugePages(v.data(), v.capacity() * sizeof(T));
}

} // namespace mx
