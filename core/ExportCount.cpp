/*
 * Defines the export-thread counter and its mutex. Each helper holds the mutex for its whole read
 * and write, so increments and decrements made through the helpers cannot interleave, and a
 * decrement stops at zero.
 */
#include "core/ExportCount.h"

std::atomic<std::uint16_t> exportRunningCount{0};

std::mutex& exportRunningMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::uint16_t incrementExportRunningCount()
{
    std::lock_guard<std::mutex> lock(exportRunningMutex());
    const std::uint16_t n = static_cast<std::uint16_t>(exportRunningCount.load() + 1);
    exportRunningCount.store(n);
    return n;
}

std::uint16_t decrementExportRunningCount()
{
    std::lock_guard<std::mutex> lock(exportRunningMutex());
    std::uint16_t n = exportRunningCount.load();
    if (n > 0)
        --n;
    exportRunningCount.store(n);
    return n;
}

std::uint16_t readExportRunningCount()
{
    std::lock_guard<std::mutex> lock(exportRunningMutex());
    return exportRunningCount.load();
}
