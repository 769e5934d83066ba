// Times programs from their start to their first mapped top-level window on the X display named
// by DISPLAY (a private virtual one: any window mapped there is taken as the program's). The
// programs take turns, each started afresh every round and ended once its window is mapped.
// Prints min and median wall time and the median CPU time to the window per program, and the
// ratios of the later ones to the first; then the same for the time until the program is quiet
// (its window up and no more work going on).
// Usage: bench_startup_watch ROUNDS PROGRAM_A PROGRAM_B ...  (each run from its own folder)
#include <X11/Xlib.h>

#include "../BenchStats.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

/// CPU seconds (user + system, all threads) the process has used so far; -1 when unknown.
double cpuSeconds(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return -1.0;
    char buf[1024];
    const std::size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = 0;
    // Fields after the command name (which ends with the last ')'): state is field 3,
    // utime 14 and stime 15.
    const char* p = std::strrchr(buf, ')');
    unsigned long long utime = 0, stime = 0;
    if (!p || std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime, &stime) != 2)
        return -1.0;
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

/// How a program is quiet: over this many seconds it uses at most kQuietCpu seconds of CPU.
constexpr double kQuietSpell = 0.5;
constexpr double kQuietCpu = 0.02;

/// Watches the process after its window is up until it is quiet (see kQuietSpell) and returns the
/// seconds from t0 to the start of its first quiet spell, or -1 when it is never quiet before
/// timeout.
double timeToQuiet(pid_t pid, Clock::time_point t0, double timeout)
{
    std::vector<std::pair<double, double>> samples;  // (seconds since t0, CPU seconds)
    for (;;) {
        const double now = std::chrono::duration<double>(Clock::now() - t0).count();
        const double cpu = cpuSeconds(pid);
        if (cpu < 0 || now > timeout)
            return -1.0;
        samples.emplace_back(now, cpu);
        // The first sample at least a spell back: the spell from it to now used this much CPU.
        for (auto it = samples.rbegin(); it != samples.rend(); ++it)
            if (now - it->first >= kQuietSpell) {
                if (cpu - it->second <= kQuietCpu)
                    return it->first;
                break;
            }
        usleep(10000);
    }
}

/// Starts program (from its folder) and returns the seconds to the first mapped window, or -1;
/// cpu receives the CPU seconds the program had used by then, quiet the seconds until it went
/// quiet after that (-1 when it did not).
double timeToFirstMap(Display* dpy, const std::string& program, double timeout, double& cpu, double& quiet)
{
    XSync(dpy, True);   // forget earlier events
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string::size_type slash = program.rfind('/');
        if (slash != std::string::npos && chdir(program.substr(0, slash + 1).c_str()) != 0)
            _exit(126);
        // The programs' own messages are not part of the figures.
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, STDOUT_FILENO);
            dup2(null, STDERR_FILENO);
        }
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    double result = -1.0;
    pollfd pfd{ConnectionNumber(dpy), POLLIN, 0};
    while (result < 0) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - t0).count();
        if (elapsed > timeout)
            break;
        while (XPending(dpy) > 0) {
            XEvent e;
            XNextEvent(dpy, &e);
            if (e.type == MapNotify && !e.xmap.override_redirect) {
                result = std::chrono::duration<double>(Clock::now() - t0).count();
                cpu = cpuSeconds(pid);
                break;
            }
        }
        if (result < 0)
            poll(&pfd, 1, 5);
        int status = 0;
        if (result < 0 && waitpid(pid, &status, WNOHANG) == pid) {
            std::fprintf(stderr, "%s ended before showing a window\n", program.c_str());
            return -1.0;
        }
    }
    quiet = result < 0 ? -1.0 : timeToQuiet(pid, t0, timeout);
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return result;
        usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return result;
}


} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ROUNDS PROGRAM...\n", argv[0]);
        return 2;
    }
    const int rounds = std::max(1, std::atoi(argv[1]));
    std::vector<std::string> programs(argv + 2, argv + argc);
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "no X display\n");
        return 1;
    }
    XSelectInput(dpy, DefaultRootWindow(dpy), SubstructureNotifyMask);
    std::vector<std::vector<double>> times(programs.size()), cpus(programs.size()), quiets(programs.size());
    for (int r = 0; r < rounds; ++r)
        for (std::size_t i = 0; i < programs.size(); ++i) {
            double cpu = -1.0, quiet = -1.0;
            const double t = timeToFirstMap(dpy, programs[i], 60.0, cpu, quiet);
            if (t < 0) {
                std::fprintf(stderr, "%s showed no window\n", programs[i].c_str());
                return 1;
            }
            if (quiet < 0) {
                std::fprintf(stderr, "%s was not quiet within a minute\n", programs[i].c_str());
                return 1;
            }
            times[i].push_back(t);
            cpus[i].push_back(cpu);
            quiets[i].push_back(quiet);
        }
    std::printf("\ntime to the first mapped window, %d rounds taking turns\n", rounds);
    std::printf("  %-50s %9s %9s %11s\n", "program", "min s", "median s", "median cpu s");
    for (std::size_t i = 0; i < programs.size(); ++i)
        std::printf("  %-50s %9.3f %9.3f %11.3f\n", programs[i].c_str(),
                    benchstats::minimum(times[i]), benchstats::median(times[i]), benchstats::median(cpus[i]));
    for (std::size_t i = 1; i < programs.size(); ++i)
        std::printf("  ratio %s / %s: min %.2f, median %.2f\n", programs[i].c_str(), programs[0].c_str(),
                    benchstats::minimum(times[i]) /
                        benchstats::minimum(times[0]),
                    benchstats::median(times[i]) / benchstats::median(times[0]));
    for (std::size_t i = 1; i < programs.size(); ++i)
        std::printf("  CPU time to the window (less sensitive to other load), median ratio: %.2f\n",
                    benchstats::median(cpus[i]) / benchstats::median(cpus[0]));
    std::printf("\ntime until quiet (from the start to the first %.1f s using at most %.0f ms of CPU)\n",
                kQuietSpell, kQuietCpu * 1000);
    std::printf("  %-50s %9s %9s\n", "program", "min s", "median s");
    for (std::size_t i = 0; i < programs.size(); ++i)
        std::printf("  %-50s %9.3f %9.3f\n", programs[i].c_str(), benchstats::minimum(quiets[i]),
                    benchstats::median(quiets[i]));
    for (std::size_t i = 1; i < programs.size(); ++i)
        std::printf("  ratio %s / %s: min %.2f, median %.2f (goal <= 1.5: %s)\n", programs[i].c_str(),
                    programs[0].c_str(), benchstats::minimum(quiets[i]) / benchstats::minimum(quiets[0]),
                    benchstats::median(quiets[i]) / benchstats::median(quiets[0]),
                    benchstats::median(quiets[i]) / benchstats::median(quiets[0]) <= 1.5 ? "meets" : "MISSES");
    XCloseDisplay(dpy);
    return 0;
}
