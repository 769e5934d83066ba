#pragma once

// The memory the process holds, as the allocator counts it (the sanitizer's own count in a
// sanitizer build), and the most it held while a test row ran.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's allocator interface (GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

namespace tavotest {

inline std::size_t allocatedBytes()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
#endif
}

/// The most memory the process held while it lived, above what it held at the start (sampled
/// every millisecond).
class PeakMemory
{
public:
    PeakMemory() : m_base(allocatedBytes()), m_peak(m_base)
    {
        m_thread = std::thread([this] {
            while (!m_done) {
                m_peak = std::max(m_peak.load(), allocatedBytes());
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    }
    ~PeakMemory() { stop(); }
    std::size_t stop()
    {
        if (m_thread.joinable()) {
            m_done = true;
            m_thread.join();
            m_peak = std::max(m_peak.load(), allocatedBytes());
        }
        return m_peak > m_base ? m_peak - m_base : 0;
    }

private:
    std::size_t m_base;
    std::atomic<std::size_t> m_peak;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

} // namespace tavotest
