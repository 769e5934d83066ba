// The JavaScript console against scripts whose work happens inside the engine's built-ins or our
// functions: each run ends within twice its limit with the reason in the output, the heap stays
// under its cap, the output stays readable and the console goes on working.
#include <algorithm>
#include <string>

#include <time.h>

#include "ScriptConsoleFixture.h"

namespace {

using ScriptConsoleBudgetTest = mxtest::ScriptConsoleFixture;

/// Seconds of this thread's processor time: the console runs scripts on the window's thread.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

TEST_F(ScriptConsoleBudgetTest, HostileScriptsEndWithinTheLimitWithTheReason)
{
    const std::string zip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    const int item = mxCreateItemFromPackage(zip.data(), static_cast<int>(zip.size()));
    ASSERT_GT(item, 0);
    const std::string h = std::to_string(item);
    const std::string time = "Script stopped: it ran longer than 0.3 s.";
    const std::string memory = "Script stopped: it needed more than 32 MB of memory.";
    const std::string time3s = "Script stopped: it ran longer than 3 s.";
    const std::string mb = "var s = 'x'; for (var i = 0; i < 20; ++i) s += s;";  // 1 MB
    struct Row
    {
        const char* what;
        std::string script;
        int limitMs;
        std::string expected;  // a line of the output
        std::string orElse = std::string();  // another line that may stand for it (none: empty)
    };
    const Row rows[] = {
        {"doubling a string 29 times", "var s = 'x'; for (var i = 0; i < 29; ++i) s += s; print(s.length);", 3000,
         memory},
        {"a backtracking regexp", "print(/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac'));", 300, time},
        {"the regexp's stop caught in a loop",
         "for (;;) { try { /(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac'); } catch (e) {} }", 300, time},
        {"join over a length of 2^32 - 1", "var a = []; a.length = 4294967295; print(a.join('').length);", 300, time},
        {"indexOf of a long needle", mb + " var n = s.slice(0, 1 << 19) + 'b'; print(s.indexOf(n));", 300, time},
        {"a loop of parameter calls", mb + " mxItemSetParams(" + h + ", 'big', s); for (;;) mxItemGetParams(" + h + ", 'big');",
         300, time},
        {"a sparse array to mxItemSetParamdv",
         "var a = []; a.length = 4294967295; print(mxItemSetParamdv(" + h + ", 'v', a));", 300, time},
        {"the preview handed 8 MB again and again",
         mb + " for (var i = 0; i < 3; ++i) s += s; for (var k = 0; k < 3000; ++k) mxItemSetParams(" + h + ", 'p' + k, s);",
         // Handing out 32 MB touches 32 MB of memory: a slow machine reaches the time first.
         3000, memory, time3s},
        {"printing 1 MB again and again", mb + " for (var k = 0; k < 3000; ++k) print(s);", 3000,
         "Output cut: the script printed more than 1 MB."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_dialog->setTimeLimit(std::chrono::milliseconds(row.limitMs));
        m_dialog->OnClearOutput();
        const double t0 = cpuSeconds();
        const std::string out = runAll(row.script);
        const double took = cpuSeconds() - t0;
        // The window is busy no longer than twice the limit (its processor time: on a loaded
        // machine the wall-clock limit comes after less of it).
        EXPECT_LT(took, 2 * row.limitMs / 1000.0);
        const bool said = out.find("\n" + row.expected + "\n") != std::string::npos ||
                          (!row.orElse.empty() && out.find("\n" + row.orElse + "\n") != std::string::npos);
        EXPECT_TRUE(said) << out.substr(0, 300);
        // The output holds at most about the 1 MB one run may print.
        EXPECT_LT(out.size(), (std::size_t(1) << 20) + 4096);
        // The console runs the next script.
        m_dialog->setTimeLimit(std::chrono::milliseconds(3000));
        EXPECT_EQ(runAll("print('next')"), "\n==========\nnext\n");
    }
    mxDestroyItem(item);
}

} // namespace
