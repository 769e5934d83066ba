#include "platform/os/ProcessRunner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace mxos {

namespace {

using Clock = std::chrono::steady_clock;

/// A descriptor closed when it goes out of scope.
class Fd
{
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }

private:
    int m_fd = -1;
};

/// Reads what the pipe holds now into out; false once the writer has closed it (or on an error).
bool drain(int fd, std::string &out)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            out.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        return false;
    }
}

/// A descriptor that becomes readable when the child ends (-1 where the system has none).
int childEndFd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd >= 0 ? static_cast<int>(fd) : -1;
#else
    (void)pid;
    return -1;
#endif
}

/// The exit code of a reaped child, Crashed for one a signal ended.
int exitCodeOf(int status)
{
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return ProcessRunner::Crashed;
}

} // namespace

ProcessResult ProcessRunner::run(const std::string& program, const std::vector<std::string>& args,
                                 const std::string& workingDir, int timeoutMs)
{
    ProcessResult result;
    if (program.empty()) {
        result.exitCode = FailedToStart;
        return result;
    }

    // The program is started directly with the list (no shell sees the arguments), and without
    // copying the editor's memory map: a forked copy would mark every page of the editor
    // copy-on-write, and each page the editor writes afterwards (a conversion's kept buffers, the
    // next import's) would fault once more.
    std::vector<char *> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char *>(program.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);

    int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        result.exitCode = FailedToStart;
        result.stdErr = std::strerror(errno);
        return result;
    }
    Fd outRead(outPipe[0]), outWrite(outPipe[1]);
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        result.exitCode = FailedToStart;
        result.stdErr = std::strerror(errno);
        return result;
    }
    Fd errRead(errPipe[0]), errWrite(errPipe[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());
    // The child starts with the default signal dispositions and an empty mask, whatever the
    // calling thread blocks.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = 0;
    // A name without a slash is looked up on PATH.
    const int started = program.find('/') == std::string::npos
                            ? ::posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                            : ::posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (started != 0) {
        result.exitCode = FailedToStart;
        result.stdErr = std::strerror(started);
        return result;
    }
    outWrite.reset();
    errWrite.reset();
    ::fcntl(outRead.get(), F_SETFL, ::fcntl(outRead.get(), F_GETFL) | O_NONBLOCK);
    ::fcntl(errRead.get(), F_SETFL, ::fcntl(errRead.get(), F_GETFL) | O_NONBLOCK);
    Fd ended(childEndFd(pid));

    const bool limited = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    bool outOpen = true, errOpen = true, timedOut = false;
    int status = 0;
    bool reaped = false;
    while (!reaped) {
        // The child may end with its output still open elsewhere (a program it started): its end,
        // not the pipes' closing, finishes the run.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            status = 0;
            reaped = true;
            result.exitCode = Crashed;
            break;
        }
        int waitMs = -1;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) {
                timedOut = true;
                break;
            }
            waitMs = static_cast<int>(std::min<long long>(left, 1 << 30));
        }
        pollfd fds[3];
        nfds_t count = 0;
        if (outOpen)
            fds[count++] = {outRead.get(), POLLIN, 0};
        if (errOpen)
            fds[count++] = {errRead.get(), POLLIN, 0};
        if (ended.get() >= 0)
            fds[count++] = {ended.get(), POLLIN, 0};
        // Without a descriptor for the child's end, it is looked for every few milliseconds once
        // its output is closed.
        if (ended.get() < 0 && !outOpen && !errOpen)
            waitMs = waitMs < 0 ? 5 : std::min(waitMs, 5);
        if (count > 0) {
            const int ready = ::poll(fds, count, waitMs);
            if (ready < 0 && errno != EINTR)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::max(waitMs, 1)));
        }
        if (outOpen)
            outOpen = drain(outRead.get(), result.stdOut);
        if (errOpen)
            errOpen = drain(errRead.get(), result.stdErr);
    }
    if (timedOut) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        result.exitCode = TimedOut;
    } else if (result.exitCode != Crashed) {
        result.exitCode = exitCodeOf(status);
    }
    // What the program wrote before it ended (or was killed).
    if (outOpen)
        drain(outRead.get(), result.stdOut);
    if (errOpen)
        drain(errRead.get(), result.stdErr);
    return result;
}

int ProcessRunner::exec(const std::string& program, const std::vector<std::string>& args,
                        const std::string& workingDir, int timeoutMs)
{
    return run(program, args, workingDir, timeoutMs).exitCode;
}

} // namespace mxos
