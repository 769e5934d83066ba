#pragma once

// A display for the benchmarks that build the main window: a private Xvfb when there is none.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace benchdisplay {

/// Starts Xvfb on a free display number when there is no display; returns its pid (0: none).
inline pid_t startXvfb()
{
    namespace fs = std::filesystem;
    if (const char* d = std::getenv("DISPLAY"); d && *d)
        return 0;
    for (int n = 110; n < 140; ++n) {
        if (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
            continue;
        const std::string display = ":" + std::to_string(n);
        std::vector<std::string> args = {"Xvfb", display, "-screen", "0", "1600x1000x24", "-nolisten", "tcp"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int rc = posix_spawnp(&pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return 0;
        for (int i = 0; i < 50 && !fs::exists("/tmp/.X11-unix/X" + std::to_string(n)); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        setenv("DISPLAY", display.c_str(), 1);
        return pid;
    }
    return 0;
}

/// Gives the process a private XDG_RUNTIME_DIR when it has none (Qt asks for one); named after
/// the program.
inline void ensureRuntimeDir(const std::string& program)
{
    namespace fs = std::filesystem;
    if (std::getenv("XDG_RUNTIME_DIR"))
        return;
    static fs::path runtime;
    runtime = fs::temp_directory_path() / (program + "_xdg_" + std::to_string(getpid()));
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    // The folder goes with the program that made it.
    std::atexit([] {
        std::error_code ec;
        fs::remove_all(runtime, ec);
    });
}

/// Runs run (which starts the window's process) with a display and a runtime folder: a private
/// Xvfb when there is none, ended afterwards. program names the runtime folder. run's result.
template <typename Run>
int inOwnDisplay(const std::string& program, Run run)
{
    const pid_t xvfb = startXvfb();
    ensureRuntimeDir(program);
    const int result = run();
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return result;
}

} // namespace benchdisplay
