#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

// The process-wide count of running animation-export threads. Each export thread raises it when
// it starts and lowers it when it ends (see ExportRunningGuard); waiters poll it until it is zero.
// Changes and reads go through the helpers below, which take exportRunningMutex().

/// Number of animation-export threads started and not yet finished.
extern std::atomic<std::uint16_t> exportRunningCount;

/// The one mutex that guards every change and every read of exportRunningCount.
std::mutex& exportRunningMutex();

/// Raises the count by one under the mutex; returns the new count.
std::uint16_t incrementExportRunningCount();
/// Lowers the count by one under the mutex (never below zero); returns the new count.
std::uint16_t decrementExportRunningCount();
/// Reads the count under the mutex.
std::uint16_t readExportRunningCount();

/// Counts one export thread for its lifetime: raises the count on construction, lowers it on
/// destruction.
class ExportRunningGuard
{
public:
    ExportRunningGuard() { incrementExportRunningCount(); }
    ~ExportRunningGuard() { decrementExportRunningCount(); }
    ExportRunningGuard(const ExportRunningGuard&) = delete;
    ExportRunningGuard& operator=(const ExportRunningGuard&) = delete;
};
