/*
 * Exercises ProcessRunner and the host queries: exit codes, verbatim arguments, captured streams
 * and working folder, closed input, timeouts, background children, caller memory not turned
 * copy-on-write, and distinct start-failure and crash codes, then host name, IPv4 addresses, video
 * devices read from a fake device folder and console colours. exec returns only a code, while run
 * returns a ProcessResult with exitCode, stdOut and stdErr and takes an optional working folder
 * and a timeout. Tests that need files make their own TempRoot.
 */
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/os/HostInfo.h"
#include "platform/os/ProcessRunner.h"
#include "support/TempRoot.h"

namespace fs = std::filesystem;
using mxos::ProcessRunner;

namespace {

TEST(ProcessRunner, ReturnsTheExitCode)
{
    // Each program with its arguments and the code exec must return; 255 checks the top of the
    // 8-bit exit range comes back as is.
    struct Case { std::string program; std::vector<std::string> args; int expected; };
    const std::vector<Case> cases = {
        {"true", {}, 0},
        {"false", {}, 1},
        {"/bin/sh", {"-c", "exit 7"}, 7},
        {"/bin/sh", {"-c", "exit 255"}, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProcessRunner::exec(c.program, c.args), c.expected) << c.program;
}

TEST(ProcessRunner, PassesArgumentsUntouched)
{
    // Everything a shell would expand, split or interpret reaches the program verbatim.
    const std::vector<std::string> args = {
        "%s|", "with space", "\"double\"", "'single'", "$(echo hi)", "`id`", "*", "a;b&&c|d",
        "back\\slash", "", "$HOME", "\xE4\xB8\xAD\xE6\x96\x87", "line\nbreak"};
    // printf takes "%s|" as its format and reuses it for every later argument, so each prints
    // followed by "|", and the empty one prints just "|".
    const mxos::ProcessResult r = ProcessRunner::run("printf", args);
    ASSERT_EQ(r.exitCode, 0) << r.stdErr;
    std::string expected;
    // Starts at 1 because args[0] is the format, which is not printed itself.
    for (std::size_t i = 1; i < args.size(); ++i)
        expected += args[i] + "|";
    EXPECT_EQ(r.stdOut, expected);
}

TEST(ProcessRunner, CapturesBothStreamsAndUsesTheWorkingFolder)
{
    mxtest::TempRoot root;
    const mxos::ProcessResult r =
        ProcessRunner::run("/bin/sh", {"-c", "pwd; echo oops >&2; exit 3"}, root.path());
    EXPECT_EQ(r.exitCode, 3);
    // canonical resolves links in the temporary root's path, so it matches the physical folder
    // that pwd prints.
    EXPECT_EQ(r.stdOut, fs::canonical(root.path()).string() + "\n");
    EXPECT_EQ(r.stdErr, "oops\n");
    EXPECT_FALSE(r.succeeded());

    // Large output does not block the child.
    const mxos::ProcessResult big =
        ProcessRunner::run("/bin/sh", {"-c", "i=0; while [ $i -lt 20000 ]; do echo 0123456789; i=$((i+1)); done"});
    EXPECT_EQ(big.exitCode, 0);
    EXPECT_EQ(big.stdOut.size(), 20000u * 11u);
}

TEST(ProcessRunner, StdinIsClosed)
{
    // A program that reads its input must not wait for the caller's terminal.
    const mxos::ProcessResult r = ProcessRunner::run("cat", {}, std::string(), 5000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdOut, "");
}

TEST(ProcessRunner, TimeoutKillsTheProgram)
{
    const auto start = std::chrono::steady_clock::now();
    const mxos::ProcessResult r =
        ProcessRunner::run("/bin/sh", {"-c", "echo started; exec sleep 30"}, std::string(), 300);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.exitCode, ProcessRunner::TimedOut);
    EXPECT_EQ(r.stdOut, "started\n");  // output before the kill is kept
    // Well under the 30 s sleep, so the run returned near its timeout.
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(ProcessRunner, ARunEndsWithTheProgramNotWithWhatItLeftRunning)
{
    // The program ends at once; a program it started in the background still holds its output.
    const auto start = std::chrono::steady_clock::now();
    const mxos::ProcessResult r =
        ProcessRunner::run("/bin/sh", {"-c", "sleep 20 & echo done"}, std::string(), 15000);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.stdOut, "done\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// Minor page faults of this process so far, from getrusage.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

TEST(ProcessRunner, TheCallersMemoryStaysWritable)
{
    // Starting a program must not make the caller's pages copy-on-write: every page the editor
    // wrote again after a pack would fault once more.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = 4096;
    // 4096 private anonymous pages, each written once by touch(1) before the program starts.
    void* block = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto* bytes = static_cast<volatile unsigned char*>(block);
    const auto touch = [&](unsigned char value) {
        for (std::size_t i = 0; i < pages; ++i)
            bytes[i * page] = value;
    };
    touch(1);
    ASSERT_EQ(ProcessRunner::exec("true", {}), 0);
    const long before = minorFaults();
    touch(2);
    // Fewer than 512 faults: pages left copy-on-write after the start would each fault once more.
    EXPECT_LT(minorFaults() - before, static_cast<long>(pages / 8));
    munmap(block, pages * page);
}

TEST(ProcessRunner, StartFailuresAndCrashesAreDistinct)
{
    mxtest::TempRoot root;
    const std::string notExecutable = root.write("script.sh", "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(ProcessRunner::exec("/no/such/program", {}), ProcessRunner::FailedToStart);
    EXPECT_EQ(ProcessRunner::exec("mx-no-such-program-on-path", {}), ProcessRunner::FailedToStart);
    EXPECT_EQ(ProcessRunner::exec("", {}), ProcessRunner::FailedToStart);
    EXPECT_EQ(ProcessRunner::exec(notExecutable, {}), ProcessRunner::FailedToStart);
    // A working folder that does not exist counts as a start failure, not as an exit code.
    EXPECT_EQ(ProcessRunner::exec("true", {}, root.file("missing-folder")), ProcessRunner::FailedToStart);
    // The shell kills itself with SIGKILL; ending by a signal is reported as Crashed.
    EXPECT_EQ(ProcessRunner::exec("/bin/sh", {"-c", "kill -9 $$"}), ProcessRunner::Crashed);
    EXPECT_NE(ProcessRunner::FailedToStart, ProcessRunner::TimedOut);
}

TEST(HostInfo, HostNameAndAddresses)
{
    std::string expected(256, '\0');
    // One byte less than the buffer keeps a NUL after the name, where resize then cuts.
    ASSERT_EQ(gethostname(expected.data(), expected.size() - 1), 0);
    expected.resize(expected.find('\0'));
    EXPECT_EQ(mxos::hostName(), expected);

    const std::vector<std::string> ips = mxos::ipv4Addresses();
    ASSERT_FALSE(ips.empty());
    // One to three digits per part; values above 255 are not rejected.
    const std::regex dotted(R"(\d{1,3}\.\d{1,3}\.\d{1,3}\.\d{1,3})");
    for (const std::string& ip : ips)
        EXPECT_TRUE(std::regex_match(ip, dotted)) << ip;
}

TEST(HostInfo, VideoDevicesSortedByIndex)
{
    mxtest::TempRoot root;
    root.write("video10/name", "USB Camera B\n");
    root.write("video2/name", "Integrated Webcam\n");
    root.write("video0/name", "Virtual Cam\n");
    root.write("vbi0/name", "not a video node\n");
    root.write("video1/other", "no name file\n");
    const std::vector<mxos::VideoDevice> devices = mxos::videoDevices(root.path());
    // vbi0 is left out and video1 is kept without a name file; the order is numeric, so video10
    // comes after video2.
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0].index, 0);
    EXPECT_EQ(devices[1].index, 1);
    EXPECT_EQ(devices[1].name, "video1");  // falls back to the node name
    EXPECT_EQ(devices[2].index, 2);
    EXPECT_EQ(devices[3].index, 10);
    const std::vector<std::string> expected = {"Virtual Cam", "video1", "Integrated Webcam", "USB Camera B"};
    EXPECT_EQ(mxos::videoDeviceNames(root.path()), expected);
    // A missing folder gives an empty list.
    EXPECT_TRUE(mxos::videoDevices(root.file("missing")).empty());
}

TEST(HostInfo, ColoursOnlyOnATerminal)
{
    // Holds both on a terminal and with output piped: the colour text is empty exactly when stdout
    // is no terminal.
    EXPECT_EQ(mxos::consoleColour(mxos::ConsoleColour::Yellow).empty(), !mxos::stdoutIsTerminal());
}

} // namespace
