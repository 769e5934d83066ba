#pragma once

// What the benchmarks that press the main window's buttons share: a prompt that answers without a
// person, the cost of one run (wall, CPU with the programs it ran, peak resident set), the digest
// of a pack's out folder, and this program run again in a process of its own.

#include "core/gui/Prompt.h"

#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchwindow {

namespace fs = std::filesystem;

/// Where a window run's figures go: the editor traces to stdout, which quietConsole() sends to
/// /dev/null once the figures have a stream of their own.
inline std::FILE*& figures()
{
    static std::FILE* stream = stdout;
    return stream;
}

inline void quietConsole()
{
    std::fflush(stdout);
    figures() = fdopen(::dup(1), "w");
    const int devNull = ::open("/dev/null", O_WRONLY);
    ::dup2(devNull, 1);
    ::close(devNull);
}

/// Runs the event loop for ms milliseconds (the window's set-up timers, its painting).
inline void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Answers every question of the window without a person: the pack's outcome and warnings are
/// printed to stderr, which the benchmark leaves quiet.
class SilentPrompt final : public Prompt
{
public:
    /// The file every file dialog chooses (empty: cancelled).
    QString file;
    QString openFileName(QWidget*, const QString&, const QString&, const QString&) override { return file; }
    QString text(QWidget*, const QString&, const QString&, const QString&, bool* ok) override
    {
        if (ok)
            *ok = false;
        return QString();
    }

protected:
    int showBox(QWidget*, QMessageBox::Icon, const QString& title, const QString& text, const QStringList&,
                int defaultIndex, int) override
    {
        std::fprintf(stderr, "%s: %s\n", title.toUtf8().constData(), text.toUtf8().constData());
        return defaultIndex;
    }
    QMessageBox::StandardButton showStandardBox(QWidget*, QMessageBox::Icon, const QString&, const QString&,
                                                QMessageBox::StandardButtons,
                                                QMessageBox::StandardButton defaultButton) override
    {
        return defaultButton;
    }
};

inline double seconds(std::chrono::steady_clock::time_point from)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
}

/// A field of /proc/self/status in MB.
inline double statusMb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::atof(line.c_str() + std::strlen(field)) / 1024.0;
    return 0.0;
}

inline double cpuSeconds(bool childrenOnly = false)
{
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        if (childrenOnly && who == RUSAGE_SELF)
            continue;
        rusage u{};
        getrusage(who, &u);
        total += double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    }
    return total;
}

/// What one run cost: wall and CPU seconds (self plus children; children alone) and the peak of
/// the resident set (MB; the peak is reset before the run).
struct Cost
{
    double wall = 0, cpu = 0, children = 0, hwmMb = 0;
};

template <typename F>
Cost measured(F f)
{
    if (std::FILE* c = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", c);
        std::fclose(c);
    }
    const double cpu = cpuSeconds(), children = cpuSeconds(true);
    const auto start = std::chrono::steady_clock::now();
    f();
    Cost c;
    c.wall = seconds(start);
    c.cpu = cpuSeconds() - cpu;
    c.children = cpuSeconds(true) - children;
    c.hwmMb = statusMb("VmHWM:");
    return c;
}

/// The digest of every file the pack left in the project's out folder (names and bytes, in name
/// order): the bundle itself carries the files' times, these do not, but for the time stamp line
/// that starts script.js ("//<milliseconds>"), left out.
inline std::uint64_t outDigest(const fs::path& folder)
{
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::uint64_t h = 1469598103934665603ull;
    for (const fs::path& file : files) {
        for (unsigned char c : fs::relative(file, folder).string())
            h = (h ^ c) * 1099511628211ull;
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (file.filename() == "script.js" && bytes.rfind("//", 0) == 0)
            bytes.erase(0, std::min(bytes.size(), bytes.find('\n') + 1));
        for (unsigned char c : bytes)
            h = (h ^ c) * 1099511628211ull;
    }
    return h;
}

/// One press of the Pack button (press) with the bundle removed first: its cost in cost, false
/// (said on stderr) when no bundle was made. The digest of out/ is compared with the last pack's
/// (digestSeen); sameDigest turns false when a counted pack changed it.
template <typename Press>
bool packOnce(Press press, const fs::path& bundle, const fs::path& out, bool counted, Cost& cost,
              std::uint64_t& digestSeen, bool& sameDigest)
{
    fs::remove(bundle);
    cost = measured(press);
    if (!fs::is_regular_file(bundle)) {
        std::fprintf(stderr, "the pack made no bundle\n");
        return false;
    }
    const std::uint64_t digest = outDigest(out);
    if (counted && digest != digestSeen)
        sameDigest = false;
    digestSeen = digest;
    return true;
}

/// Runs this program again with args, its output beside this one's; its exit status.
inline int runChild(const std::vector<std::string>& args)
{
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str())};
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    std::fflush(stdout);
    const int rc = posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

} // namespace benchwindow
