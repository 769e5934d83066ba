#include "core/Log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

#include "core/Helpers.h"
#include "platform/os/HostInfo.h"

namespace {

// The process-wide log file; closed when the process exits.
struct LogState
{
    std::mutex mutex;
    std::FILE* file = nullptr;
    int level = 1;

    ~LogState()
    {
        if (file)
            std::fclose(file);
    }
};

LogState& logState()
{
    static LogState state;
    return state;
}

const char* baseName(const char* path)
{
    const char* name = path;
    for (const char* p = path; *p; ++p) {
        if (*p == '/' || *p == '\\')
            name = p + 1;
    }
    return name;
}

} // namespace

int printWarning(const char* format, ...)
{
    std::fputs(mxos::consoleColour(mxos::ConsoleColour::Yellow).c_str(), stdout);
    va_list args;
    va_start(args, format);
    const int n = std::vprintf(format, args);
    va_end(args);
    std::fputs(mxos::consoleColour(mxos::ConsoleColour::Default).c_str(), stdout);
    std::fflush(stdout);
    return n;
}

bool openLogFile(const char* path)
{
    LogState& s = logState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.file) {
        std::fclose(s.file);
        s.file = nullptr;
    }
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
    if (!s.file || s.level > 1)
        return 0;
    const int prefix = std::fprintf(s.file, "[info][%s:%d][%s]: ", baseName(file ? file : ""),
                                    line, time ? time : "");
    va_list args;
    va_start(args, format);
    const int body = std::vfprintf(s.file, format, args);
    va_end(args);
    std::fflush(s.file);
    return prefix + body;
}

Timer::Timer()
    : m_start(Clock::now()), m_last(m_start)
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
    const Clock::time_point now = Clock::now();
    const float lap = std::chrono::duration<float>(now - m_last).count();
    const float total = std::chrono::duration<float>(now - m_start).count();
    std::printf("%s[D=%.5fs, S=%.5fs] %s\n", m_name.c_str(), static_cast<double>(lap),
                static_cast<double>(total), m_message.c_str());
    m_last = now;
    return std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch()).count();
}
