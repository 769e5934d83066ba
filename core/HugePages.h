#pragma once

// Large arrays that are written whole right after they are allocated (an import's blend-shape
// meshes, a pack's position blocks) often land on memory the heap has just handed back to the
// system; the first write then faults every 4 kB page in on its own. Advised memory is faulted in
// 2 MB at a time where the system has transparent huge pages enabled for advised memory; elsewhere
// the advice does nothing.

#include <cstddef>
#include <cstdint>

#include <sys/mman.h>

namespace mx {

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
#else
    (void)p;
    (void)bytes;
#endif
}

} // namespace mx
