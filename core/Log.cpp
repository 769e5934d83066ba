/*
 * Formats printf-style text and routes it to one of two places. Console traces and warnings go
 * through a single locked channel that either hands the text to an installed sink or writes it to
 * stdout. Info entries go to one process-wide log file guarded by its own mutex. Both states are
 * function-local statics, built on first use. TraceCapture installs a sink that appends to a
 * shared buffer and puts the previous sink back when it is destroyed; Timer prints its lap lines
 * through the same console channel.
 */
#include "core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

#include "core/Helpers.h"
#include "platform/os/HostInfo.h"
#include "platform/os/Reason.h"

namespace {

// The process-wide log file; closed when the process exits.
struct LogState
{
    std::mutex mutex;
    std::FILE* file = nullptr;
    // logInfo writes only while this is 0 or 1, so the default lets entries through.
    int level = 1;

    ~LogState()
    {
        if (file)
            std::fclose(file);
    }
};

LogState& logState()
{
    // Built on the first call; its destructor closes any file still open when the process exits.
    static LogState state;
    return state;
}

// Returns the text after the last '/' or '\\': "src\\core/Log.cpp" gives "Log.cpp", and a path
// ending in a separator gives an empty string.
const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

// The console channel: stdout unless a sink is installed.
struct TraceState
{
    std::mutex mutex;
    TraceSink sink;
};

TraceState& traceState()
{
    static TraceState state;
    return state;
}

// Hands text to the sink, or prints it on stdout between the given colour codes (empty: none),
// flushing stdout when asked.
int writeTrace(const std::string& given, const std::string& colourOn, const std::string& colourOff,
               bool flush)
{
    // A reason carried in the text reads as its English line on the console.
    const std::string text = mx::holdsReason(given) ? mx::plainText(given) : given;
    TraceState& t = traceState();
    std::lock_guard<std::mutex> lock(t.mutex);
    // The sink runs with the channel mutex still held, which is why a sink must never trace.
    if (t.sink) {
        t.sink(text);
        // The count is the text length whether a sink or stdout received it; colour codes are
        // never counted.
        return static_cast<int>(text.size());
    }
    if (!colourOn.empty())
        std::fputs(colourOn.c_str(), stdout);
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (!colourOff.empty())
        std::fputs(colourOff.c_str(), stdout);
    if (flush)
        std::fflush(stdout);
    return static_cast<int>(text.size());
}

} // namespace

int mxTrace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vstringFormat(format, args);
    va_end(args);
    return writeTrace(text, std::string(), std::string(), false);
}

TraceSink setTraceSink(TraceSink sink)
{
    TraceState& t = traceState();
    std::lock_guard<std::mutex> lock(t.mutex);
    // After the swap the parameter holds the old sink, which becomes the return value.
    std::swap(t.sink, sink);
    return sink;
}

struct TraceCapture::Shared
{
    std::mutex mutex;
    std::string text;
};

TraceCapture::TraceCapture()
    : m_shared(std::make_shared<Shared>())
{
    // The lambda keeps its own reference to the buffer, so the buffer lives as long as the
    // installed sink does, even after this object ends.
    std::shared_ptr<Shared> shared = m_shared;
    m_previous = setTraceSink([shared](const std::string& text) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->text += text;
    });
}

TraceCapture::~TraceCapture()
{
    // When captures are destroyed in the reverse order of their creation, each one brings back the
    // sink that was active before it.
    setTraceSink(std::move(m_previous));
}

std::string TraceCapture::text() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->text;
}

void TraceCapture::clear()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->text.clear();
}

int printWarning(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::string text = vstringFormat(format, args);
    va_end(args);
    return writeTrace(text, mxos::consoleColour(mxos::ConsoleColour::Yellow),
                      mxos::consoleColour(mxos::ConsoleColour::Default), true);
}

bool openLogFile(const char* path)
{
    LogState& s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
    // The old file is already closed at this point, so a null or empty path leaves no log file
    // open.
    if (!path || !*path)
        return false;
    s.file = std::fopen(toSlashPath(path).c_str(), "w");
    return s.file != nullptr;
}

void closeLogFile()
{
    LogState& s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
}

void setLogLevel(int level)
{
    LogState& s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.level = level;
}

int logLevel()
{
    LogState& s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.level;
}

int logInfo(const char* file, int line, const char* time, const char* format, ...)
{
    LogState& s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Returns before formatting anything, so a skipped entry costs only the lock.
    if (!s.file || s.level > 1)
        return 0;
    const int prefix = std::fprintf(s.file, "[info][%s:%d][%s]: ", baseName(file ? file : ""),
                                    line, time ? time : "");
    va_list args;
    va_start(args, format);
    std::string text = vstringFormat(format, args);
    va_end(args);
    if (mx::holdsReason(text))
        text = mx::plainText(text);
    const int body = static_cast<int>(std::fwrite(text.data(), 1, text.size(), s.file));
    std::fflush(s.file);
    // The total counts the prefix characters and the message bytes together.
    return prefix + body;
}

Timer::Timer(const mx::Clock& clock)
    : m_clock(&clock), m_start(clock.nowNs()), m_last(m_start)
{
}

void Timer::setName(const std::string& name)
{
    m_name = name;
}

std::int64_t Timer::print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_message = vstringFormat(format, args);
    va_end(args);
    const std::int64_t now = m_clock->nowNs();
    // Durations in single precision, as the lap line has always shown them.
    const float lap = static_cast<float>(now - m_last) / 1e9f;
    const float total = static_cast<float>(now - m_start) / 1e9f;
    mxTrace("%s[D=%.5fs, S=%.5fs] %s\n", m_name.c_str(), static_cast<double>(lap),
            static_cast<double>(total), m_message.c_str());
    // The next lap is measured from this reading.
    m_last = now;
    return now;
}
