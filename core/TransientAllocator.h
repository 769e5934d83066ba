#pragma once

#include <cstddef>
#include <new>

#include <sys/mman.h>

/// An allocator for large short-lived arrays (what a draw uploads and lets go): blocks of 64 kB
/// and more are fresh mappings, returned to the system when freed, whatever the heap keeps of
/// what it frees (the editor's heap keeps it for the next import). Smaller blocks come from the
/// heap.
template <class T>
struct TransientAllocator
{
    using value_type = T;
    static constexpr std::size_t kMappedBytes = 64 * 1024;

    TransientAllocator() = default;
    template <class U>
    TransientAllocator(const TransientAllocator<U> &) noexcept
    {
    }

    T *allocate(std::size_t n)
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes)
            return static_cast<T *>(::operator new(bytes));
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        return static_cast<T *>(p);
    }
    void deallocate(T *p, std::size_t n) noexcept
    {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < kMappedBytes)
            ::operator delete(p);
        else
            munmap(p, bytes);
    }
    template <class U>
    bool operator==(const TransientAllocator<U> &) const noexcept
    {
        return true;
    }
    template <class U>
    bool operator!=(const TransientAllocator<U> &) const noexcept
    {
        return false;
    }
};
