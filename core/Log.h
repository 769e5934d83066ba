#pragma once

#include <chrono>
#include <cstdint>
#include <string>

// Console warnings, the process-wide log file and a stopwatch.

/// Prints a printf-formatted warning on stdout, in yellow when stdout is a terminal.
/// Returns the number of characters of the text (colour codes not counted).
int printWarning(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Closes the current log file, then opens path for writing (truncated). True when it opened;
/// on failure no log file is open. The file is closed at process exit.
bool openLogFile(const char* path);
/// Closes the log file if one is open.
void closeLogFile();
/// Entries are written only while the level is 0 or 1 (the initial level is 1).
void setLogLevel(int level);
int logLevel();

/// Writes one entry "[info][<file name>:<line>][<time>]: <message>" and flushes it. The folder
/// part of file is dropped. Returns the number of characters written, 0 when nothing was
/// written (no log file open or the level above 1). Safe to call from several threads.
int logInfo(const char* file, int line, const char* time, const char* format, ...)
    __attribute__((format(printf, 4, 5)));

/// Logs with the caller's source file, line and compile time.
#define MX_LOG_INFO(...) ::logInfo(__FILE__, __LINE__, __TIME__, __VA_ARGS__)

/// A stopwatch that prints lap lines "<name>[D=<since last>s, S=<since start>s] <message>".
class Timer
{
public:
    Timer();

    /// Sets the prefix of every lap line (empty clears it).
    void setName(const std::string& name);
    /// Prints one lap line with the formatted message and starts the next lap. Returns the new
    /// lap reading: nanoseconds on the steady clock.
    std::int64_t print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// The last formatted message.
    const std::string& message() const { return m_message; }

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start;
    Clock::time_point m_last;
    std::string m_name;
    std::string m_message;
};
