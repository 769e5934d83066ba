#pragma once

// Work memory kept between imports and conversions. The large work arrays of an FBX import and of
// a mesh conversion are made and dropped again each time; heap memory that is handed back to the
// system (after a pack, when the editor goes idle) has to be faulted in again a page at a time by
// the next import, and on a virtual machine a fresh page costs tens of microseconds. Blocks taken
// from this pool are mappings of their own that stay faulted in once written: a dropped block goes
// back to the pool, not to the system, up to a cap (keptPoolCap()), and the next import or
// conversion takes it again. releaseKeptPool() hands the kept blocks back (the project closes);
// a block lent before it and dropped after it goes back to the system, not to the pool (what the
// closed project's meshes held is not kept for the next one).
//
// A block is lent to one taker at a time; takers on different threads never share one. Under the
// address sanitizer the bytes of a block beyond what was asked for, and a whole block while it
// is kept, are poisoned, so overruns and use after the drop are reported as on the heap.

#include "platform/os/HugePages.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <system_error>
#include <new>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/mman.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MX_KEPT_POOL_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(MX_KEPT_POOL_ASAN)
#define MX_KEPT_POOL_ASAN 1
#endif
#ifdef MX_KEPT_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace mx {

/// Requests from this size up come from the pool; smaller ones from the heap.
constexpr std::size_t kKeptPoolMinBytes = std::size_t(64) << 10;
/// The pool keeps at least this much between imports: a face of 60,000 triangles and 50 shapes
/// works in about 60 MB of such arrays.
constexpr std::size_t kKeptPoolFloorBytes = std::size_t(96) << 20;
/// And never more than this, whatever an import used.
constexpr std::size_t kKeptPoolCeilingBytes = std::size_t(512) << 20;

/// What the pool holds: blocks lent out and kept, in bytes, and the most lent out at once since
/// the pool was last released.
struct KeptPoolStats
{
    std::size_t lent = 0;
    std::size_t kept = 0;
    std::size_t peakLent = 0;
};

namespace keptpool_detail {

/// Blocks are mapped in whole units of this size (a page in the pool's smallest class).
constexpr std::size_t kUnit = std::size_t(64) << 10;

inline void poison(const void *p, std::size_t bytes)
{
#ifdef MX_KEPT_POOL_ASAN
    ASAN_POISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

inline void unpoison(const void *p, std::size_t bytes)
{
#ifdef MX_KEPT_POOL_ASAN
    ASAN_UNPOISON_MEMORY_REGION(p, bytes);
#else
    (void)p;
    (void)bytes;
#endif
}

/// Faults the first bytes of a freshly mapped block in before it is lent: its taker writes it
/// whole at once, and the system zeroes every new page on the thread that first writes it, which
/// for the large arrays of a conversion right after a project's open was most of its time on one
/// thread. A large block is faulted in on several threads at once, a small one in one request
/// (cheaper than a fault per page); where the system cannot fault in a range on request, nothing is
/// done and the taker's writes fault it in as before.
inline void faultIn(void *p, std::size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    constexpr std::size_t kSlice = std::size_t(4) << 20;  // a few megabytes per thread at least
    char *const start = static_cast<char *>(p);
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t threads = std::min<std::size_t>(cores, bytes / kSlice);
    if (threads <= 1) {
        madvise(start, bytes, MADV_POPULATE_WRITE);
        return;
    }
    // Slices of whole 2 MB units, one per thread; the last takes the rest.
    const std::size_t slice = (bytes / threads + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
    std::vector<std::thread> helpers;
    helpers.reserve(threads);
    for (std::size_t at = 0; at < bytes; at += slice) {
        const std::size_t n = std::min(slice, bytes - at);
        try {
            helpers.emplace_back([start, at, n] { madvise(start + at, n, MADV_POPULATE_WRITE); });
        } catch (const std::system_error &) {
            madvise(start + at, n, MADV_POPULATE_WRITE);  // no thread to spare: this one does it
        }
    }
    for (std::thread &t : helpers)
        t.join();
#else
    (void)p;
    (void)bytes;
#endif
}

class Pool
{
public:
    /// A block of at least bytes (not zeroed), lent to the caller until give().
    void *take(std::size_t bytes)
    {
        const std::size_t want = roundUp(bytes);
        void *p = nullptr;
        std::size_t size = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The smallest kept block that fits, if it is not more than twice too large (a small
            // array must not hold on to a large block another array needs).
            auto it = m_free.lower_bound(want);
            if (it != m_free.end() && it->first <= 2 * want) {
                size = it->first;
                p = it->second;
                m_free.erase(it);
                m_stats.kept -= size;
            }
        }
        if (!p) {
            size = want;
            // No huge-page advice: on a virtual machine whose host takes back the memory its guest
            // frees, a fresh huge page may have to be faulted in by the host whole, and a block of
            // a few megabytes then took ten times as long as in small pages, now and then. A kept
            // block is faulted in once; what huge pages would save afterwards is little.
            p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                throw std::bad_alloc();
            faultIn(p, bytes);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_lent.emplace(p, Lent{size, m_generation});
            m_stats.lent += size;
            m_stats.peakLent = std::max(m_stats.peakLent, m_stats.lent);
        }
        unpoison(p, bytes);
        poison(static_cast<char *>(p) + bytes, size - bytes);
        return p;
    }

    /// Takes back a block from take(): kept for the next taker while the pool is under its cap
    /// and the block was lent since the last release, else handed back to the system. False when
    /// the block is not the pool's.
    bool give(void *p)
    {
        std::vector<std::pair<void *, std::size_t>> drop;
        std::size_t size = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            auto it = m_lent.find(p);
            if (it == m_lent.end())
                return false;
            size = it->second.size;
            const bool beforeRelease = it->second.generation != m_generation;
            m_lent.erase(it);
            m_stats.lent -= size;
            const std::size_t cap = capLocked();
            if (size > cap || beforeRelease) {
                drop.emplace_back(p, size);
            } else {
                // The largest kept blocks go first to make room: they are the likeliest to be
                // more than the next import needs.
                while (m_stats.kept + size > cap && !m_free.empty()) {
                    auto largest = std::prev(m_free.end());
                    drop.emplace_back(largest->second, largest->first);
                    m_stats.kept -= largest->first;
                    m_free.erase(largest);
                }
                m_free.emplace(size, p);
                m_stats.kept += size;
                poison(p, size);
            }
        }
        for (const auto &block : drop) {
            unpoison(block.first, block.second);  // the address may be mapped again later
            munmap(block.first, block.second);
        }
        return true;
    }

    /// Hands every kept block back to the system; blocks lent out stay lent, and go back to the
    /// system when dropped.
    void release()
    {
        std::multimap<std::size_t, void *> free;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_generation;
            free.swap(m_free);
            m_stats.kept = 0;
            m_stats.peakLent = m_stats.lent;
        }
        for (const auto &block : free) {
            unpoison(block.second, block.first);
            munmap(block.second, block.first);
        }
    }

    KeptPoolStats stats()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_stats;
    }

    std::size_t cap()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return capLocked();
    }

private:
    static std::size_t roundUp(std::size_t bytes)
    {
        return (std::max<std::size_t>(bytes, 1) + kUnit - 1) / kUnit * kUnit;
    }

    /// The larger of the floor and the most lent out at once (what the largest import or
    /// conversion so far worked in), within the ceiling.
    std::size_t capLocked() const
    {
        return std::min(kKeptPoolCeilingBytes, std::max(kKeptPoolFloorBytes, m_stats.peakLent));
    }

    /// A block lent out: its size and the release it was lent after.
    struct Lent
    {
        std::size_t size;
        unsigned generation;
    };

    std::mutex m_mutex;
    std::multimap<std::size_t, void *> m_free;  // by size
    std::unordered_map<void *, Lent> m_lent;
    unsigned m_generation = 0;  // releases so far
    KeptPoolStats m_stats;
};

inline std::atomic<bool> &enabled()
{
    static std::atomic<bool> on{true};
    return on;
}

inline Pool &pool()
{
    // Never destroyed: blocks may be given back by objects destroyed at exit.
    static Pool *const p = new Pool;
    return *p;
}

} // namespace keptpool_detail

/// A block of at least bytes from the pool (or the heap below kKeptPoolMinBytes); not zeroed.
inline void *keptTake(std::size_t bytes)
{
    if (bytes < kKeptPoolMinBytes || !keptpool_detail::enabled().load(std::memory_order_relaxed))
        return ::operator new(bytes);
    return keptpool_detail::pool().take(bytes);
}

/// Gives back a block from keptTake(bytes), with the same bytes.
inline void keptGive(void *p, std::size_t bytes)
{
    if (!p)
        return;
    if (bytes < kKeptPoolMinBytes || !keptpool_detail::pool().give(p))
        ::operator delete(p);
}

/// Whether large blocks come from the pool (the default) or from the heap; for measuring the
/// pool's effect. Blocks lent out before a change are given back where they came from.
inline void setKeptPoolEnabled(bool on)
{
    keptpool_detail::enabled().store(on);
    if (!on)
        keptpool_detail::pool().release();
}

inline bool keptPoolEnabled()
{
    return keptpool_detail::enabled().load();
}

/// Hands the kept blocks back to the system (the project closes); blocks in use stay, and go back
/// to the system rather than to the pool when dropped.
inline void releaseKeptPool()
{
    keptpool_detail::pool().release();
}

inline KeptPoolStats keptPoolStats()
{
    return keptpool_detail::pool().stats();
}

/// The most the pool keeps between takers.
inline std::size_t keptPoolCap()
{
    return keptpool_detail::pool().cap();
}

/// A standard allocator over the pool, for the large work arrays of imports and conversions.
template <class T>
struct KeptAllocator
{
    using value_type = T;
    KeptAllocator() noexcept = default;
    template <class U>
    KeptAllocator(const KeptAllocator<U> &) noexcept
    {
    }
    T *allocate(std::size_t n)
    {
        if (n > std::size_t(-1) / sizeof(T))
            throw std::bad_alloc();
        return static_cast<T *>(keptTake(n * sizeof(T)));
    }
    void deallocate(T *p, std::size_t n) noexcept { keptGive(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const KeptAllocator<U> &) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const KeptAllocator<U> &) const noexcept
    {
        return false;
    }
};

/// A vector whose storage comes from the kept pool.
template <class T>
using KeptVector = std::vector<T, KeptAllocator<T>>;

} // namespace mx
