// The JavaScript console against scripts whose work happens inside the engine's built-ins, its
// compilers or our functions: each run ends at its limit with the reason in the output, the heap
// stays under its cap, the output stays readable and the console goes on working. The limit's
// clock moves with the work the script does (support/ScriptWorkClock.h), not with the machine's
// load.
#include <algorithm>
#include <string>

#include <time.h>

#include "ScriptConsoleFixture.h"
#include "support/ScriptWorkClock.h"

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
    // The limit's clock moves with the work done: which limit a row reaches does not depend on
    // the machine's load.
    mxtest::ScriptWorkClock clock;
    clock.driveConsole();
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
        // The window is busy no longer than twice the limit in processor time.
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

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

/// A comment of about `bytes` bytes in lines of 100.
std::string longComment(std::size_t bytes)
{
    return "/*\n" + repeated(std::string(99, '*') + "\n", static_cast<int>(bytes / 100)) + "*/\n";
}

TEST_F(ScriptConsoleBudgetTest, EngineWorkInsideOneStatementCountsAgainstTheLimit)
{
    // Each hostile script spends its time inside one statement of the engine's own (compiling
    // a regular expression or the script itself, comparing two strings); its twin does the same
    // on a small scale and must finish. The limit's clock moves with the work done, so that the
    // outcome is the same under any load.
    mxtest::ScriptWorkClock clock;
    clock.driveConsole();
    const std::string time = "Script stopped: it ran longer than 0.3 s.";
    const std::string tooLong = "Script not run: it is longer than 1 MB.";
    const std::string fullClass = "[\\u0000-\\uffff]";  // every code point of the basic plane
    auto regexpObject = [&](int classes) {
        return "var r = new RegExp('[\\\\u0000-\\\\uffff]'.repeat(" + std::to_string(classes) + "), 'i'); print(r.test('" +
               repeated("a", classes) + "'));";
    };
    auto regexpLiteral = [&](int classes) {
        return "print(/" + repeated(fullClass, classes) + "/i.test('" + repeated("a", classes) + "'));";
    };
    // In lines of 100 elements (the editor lays out a long line slowly).
    auto arrayLiteral = [](int elements) {
        return "var a = [" + repeated(repeated("0,", 100) + "\n", elements / 100) + "0]; print(a.length);";
    };
    auto compare = [](const char* size, int times) {
        return std::string("var a = 'x'.repeat(") + size + "), b = a + 'y', n = 0; for (var i = 0; i < " +
               std::to_string(times) + "; ++i) if (a < b) ++n; print(n);";
    };
    struct Row
    {
        const char* what;
        std::string script;
        std::string expected;  // the output after the separator
    };
    const Row rows[] = {
        {"a case-insensitive RegExp of 3000 full classes", regexpObject(3000), time},
        {"a case-insensitive RegExp of 3 full classes", regexpObject(3), "true"},
        {"a regexp literal of 3000 full classes", regexpLiteral(3000), time},
        {"a regexp literal of 3 full classes", regexpLiteral(3), "true"},
        {"an array literal of 460,000 elements", arrayLiteral(460000), time},
        {"an array literal of 16,000 elements", arrayLiteral(16000), "16001"},
        {"a script of more than 1 MB", longComment((std::size_t(1) << 20) + 100) + "print(1);", tooLong},
        {"a script of less than 1 MB", longComment(1000000) + "print(1);", "1"},
        {"a < b on strings of 4 MB", compare("4 << 20", 1000), time},
        {"a < b on strings of 4 KB", compare("4 << 10", 100), "100"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_dialog->setTimeLimit(std::chrono::milliseconds(300));
        m_dialog->OnClearOutput();
        const double t0 = cpuSeconds();
        const std::string out = runAll(row.script);
        const double took = cpuSeconds() - t0;
        EXPECT_EQ(out, "\n==========\n" + row.expected + "\n");
        // Without the engine's checks the hostile ones hold the window for ten seconds and more.
        EXPECT_LT(took, 3.0);
    }
}

} // namespace
