#include <chrono>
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
    Timer timer;
    timer.setName("pack");
    testing::internal::CaptureStdout();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::int64_t first = timer.print("step %d", 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const std::int64_t second = timer.print("step %d", 2);
    const std::string longMessage(3000, 'm');
    timer.setName("");
    timer.print("%s", longMessage.c_str());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_GT(second, first);
    const std::regex line(R"(pack\[D=(\d+\.\d{5})s, S=(\d+\.\d{5})s\] step (\d)\n)");
    std::vector<double> d, s;
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it) {
        d.push_back(std::stod((*it)[1]));
        s.push_back(std::stod((*it)[2]));
    }
    ASSERT_EQ(d.size(), 2u) << out;
    EXPECT_GE(d[0], 0.059);
    EXPECT_GE(d[1], 0.029);
    EXPECT_LT(d[1], d[0]);            // the second lap counts from the first print only
    EXPECT_GE(s[1], 0.089);           // the total counts from construction
    EXPECT_NEAR(s[1], s[0] + d[1], 0.0001);
    // Long messages are printed whole.
    EXPECT_NE(out.find("] " + longMessage + "\n"), std::string::npos);
    EXPECT_EQ(timer.message(), longMessage);
}

} // namespace
