#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Clock.h"

// Console traces and warnings, the process-wide log file and a stopwatch.

/// Receives every console trace (the whole formatted text of one call) in place of stdout.
using TraceSink = std::function<void(const std::string& text)>;

/// The one console channel: prints the printf-formatted text on stdout, or hands it to the
/// installed sink. Every console trace of the editor (printWarning, Timer::print and the plain
/// traces) goes through here. Returns the number of characters of the text. Safe to call from
/// several threads; a sink is called with the channel locked, so it must not trace itself.
int mxTrace(const char* format, ...) __attribute__((format(printf, 1, 2)));
/// Installs sink in place of stdout (an empty sink restores stdout); returns the previous one.
TraceSink setTraceSink(TraceSink sink);

/// Collects the console traces while it lives (tests read them with text()); the sink that was
/// installed before comes back when it ends.
class TraceCapture final
{
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    /// Everything traced since construction (or the last clear()).
    std::string text() const;
    void clear();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    TraceSink m_previous;
};

/// Prints a printf-formatted warning through the console channel, in yellow when stdout is a
/// terminal (a sink gets the plain text).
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
    /// Reads time from clock (not owned; the process's steady clock unless a test gives another).
    explicit Timer(const mx::Clock& clock = mx::Clock::steady());

    /// Sets the prefix of every lap line (empty clears it).
    void setName(const std::string& name);
    /// Prints one lap line with the formatted message and starts the next lap. Returns the new
    /// lap reading: nanoseconds on the steady clock.
    std::int64_t print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// The last formatted message.
    const std::string& message() const { return m_message; }

private:
    const mx::Clock* m_clock;
    std::int64_t m_start;  // nanoseconds on m_clock
    std::int64_t m_last;
    std::string m_name;
    std::string m_message;
};
