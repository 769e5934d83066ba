#include <algorithm>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "support/TempRoot.h"

namespace {

// The log is process-wide: every test starts from a closed file at the default level.
class LogFile : public testing::Test
{
protected:
    void SetUp() override
    {
        closeLogFile();
        setLogLevel(1);
    }
    void TearDown() override
    {
        closeLogFile();
        setLogLevel(1);
    }
    mxtest::TempRoot root;
};

TEST_F(LogFile, WritesTheExactPrefixAndFlushesEachEntry)
{
    const std::string path = root.file("log.txt");
    ASSERT_TRUE(openLogFile(path.c_str()));
    const int line = __LINE__ + 1;
    const int n = MX_LOG_INFO("value %d of %s\n", 42, "x");
    const std::string expected =
        "[info][test_log.cpp:" + std::to_string(line) + "][" + __TIME__ + "]: value 42 of x\n";
    EXPECT_EQ(mxtest::TempRoot::read(path), expected);  // readable before the file is closed
    EXPECT_EQ(n, static_cast<int>(expected.size()));

    // The folder part of the source name is dropped, whichever separator it uses.
    logInfo("C:\\src\\core\\Item.cpp", 7, "01:02:03", "b\n");
    logInfo("/src/tree/Tree.cpp", 8, "01:02:03", "c\n");
    EXPECT_EQ(mxtest::TempRoot::read(path),
              expected + "[info][Item.cpp:7][01:02:03]: b\n[info][Tree.cpp:8][01:02:03]: c\n");
}

TEST_F(LogFile, LevelAboveOneSilencesTheFile)
{
    const std::string path = root.file("log.txt");
    EXPECT_EQ(logInfo("f.cpp", 1, "00:00:00", "before open\n"), 0);
    ASSERT_TRUE(openLogFile(path.c_str()));
    EXPECT_EQ(logLevel(), 1);
    setLogLevel(2);
    EXPECT_EQ(logInfo("f.cpp", 1, "00:00:00", "hidden\n"), 0);
    EXPECT_EQ(mxtest::TempRoot::read(path), "");
    setLogLevel(0);
    EXPECT_GT(logInfo("f.cpp", 2, "00:00:00", "shown\n"), 0);
    setLogLevel(1);
    EXPECT_GT(logInfo("f.cpp", 3, "00:00:00", "shown too\n"), 0);
    EXPECT_EQ(mxtest::TempRoot::read(path),
              "[info][f.cpp:2][00:00:00]: shown\n[info][f.cpp:3][00:00:00]: shown too\n");
}

TEST_F(LogFile, ReopeningClosesTheFirstAndTruncatesTheSecond)
{
    const std::string first = root.file("first.txt");
    const std::string second = root.write("second.txt", "old content\n");
    ASSERT_TRUE(openLogFile(first.c_str()));
    logInfo("a.cpp", 1, "t", "one\n");
    ASSERT_TRUE(openLogFile(second.c_str()));
    logInfo("a.cpp", 2, "t", "two\n");
    EXPECT_EQ(mxtest::TempRoot::read(first), "[info][a.cpp:1][t]: one\n");
    EXPECT_EQ(mxtest::TempRoot::read(second), "[info][a.cpp:2][t]: two\n");

    // A failed open leaves no log file open.
    EXPECT_FALSE(openLogFile(root.file("no/such/folder/log.txt").c_str()));
    EXPECT_EQ(logInfo("a.cpp", 3, "t", "lost\n"), 0);
    EXPECT_EQ(mxtest::TempRoot::read(second), "[info][a.cpp:2][t]: two\n");
}

TEST_F(LogFile, ConcurrentEntriesStayWhole)
{
    const std::string path = root.file("log.txt");
    ASSERT_TRUE(openLogFile(path.c_str()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                logInfo("w.cpp", t, "t", "entry %d\n", i);
        });
    for (std::thread& th : threads)
        th.join();
    const std::string text = mxtest::TempRoot::read(path);
    const std::regex entry(R"(\[info\]\[w\.cpp:\d\]\[t\]: entry \d+\n)");
    const auto begin = std::sregex_iterator(text.begin(), text.end(), entry);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 800);
}

TEST(PrintWarning, PrintsTheTextAndCountsIt)
{
    testing::internal::CaptureStdout();
    const int n = printWarning("index %d out of range\n", 12);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(n, 22);
    // Colour codes only reach a terminal; a redirected stdout gets the plain text.
    EXPECT_EQ(out, "index 12 out of range\n");
}

TEST(TimerLaps, LapMeasuresSinceLastPrintTotalSinceStart)
{
    mx::ManualClock clock;
    clock.advanceMs(5000);  // the clock's start is arbitrary; only differences count
    Timer timer(clock);
    timer.setName("pack");
    TraceCapture capture;
    clock.advanceMs(60);
    const std::int64_t first = timer.print("step %d", 1);
    clock.advanceMs(30);
    const std::int64_t second = timer.print("step %d", 2);
    EXPECT_EQ(first, clock.nowNs() - 30000000);
    EXPECT_EQ(second, clock.nowNs());
    // The second lap counts from the first print only; the total from construction.
    EXPECT_EQ(capture.text(), "pack[D=0.06000s, S=0.06000s] step 1\n"
                              "pack[D=0.03000s, S=0.09000s] step 2\n");

    // Long messages are printed whole; an empty name leaves the line without prefix.
    capture.clear();
    const std::string longMessage(3000, 'm');
    timer.setName("");
    timer.print("%s", longMessage.c_str());
    EXPECT_EQ(capture.text(), "[D=0.00000s, S=0.09000s] " + longMessage + "\n");
    EXPECT_EQ(timer.message(), longMessage);
}

TEST(TimerLaps, RunsOnTheSteadyClockByDefault)
{
    Timer timer;
    TraceCapture capture;
    const std::int64_t first = timer.print("a");
    const std::int64_t second = timer.print("b");
    EXPECT_GE(second, first);
    EXPECT_EQ(capture.text().substr(0, 3), "[D=");
}

TEST(Trace, EveryConsoleTraceReachesTheInstalledSink)
{
    {
        TraceCapture capture;
        EXPECT_EQ(mxTrace("value %d of %s\n", 42, "x"), 14);
        EXPECT_EQ(printWarning("index %d out of range\n", 12), 22);
        // Warnings reach a sink without colour codes.
        EXPECT_EQ(capture.text(), "value 42 of x\nindex 12 out of range\n");
        {
            // An inner capture takes the traces while it lives, then hands back to the outer.
            TraceCapture inner;
            mxTrace("inner\n");
            EXPECT_EQ(inner.text(), "inner\n");
        }
        mxTrace("outer\n");
        EXPECT_EQ(capture.text(), "value 42 of x\nindex 12 out of range\nouter\n");
    }
    // Without a sink the traces go to stdout again.
    testing::internal::CaptureStdout();
    mxTrace("to stdout %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "to stdout 1\n");
}

TEST(Trace, ConcurrentTracesStayWhole)
{
    TraceCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                mxTrace("thread %d entry %d\n", t, i);
        });
    for (std::thread& th : threads)
        th.join();
    const std::string text = capture.text();
    const std::regex entry(R"(thread \d entry \d+\n)");
    const auto begin = std::sregex_iterator(text.begin(), text.end(), entry);
    EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 800);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 800);
}

} // namespace
