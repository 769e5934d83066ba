// Hostile bundle scripts against the preview's sandbox: whatever a script makes the engine's
// built-ins, its compilers or our functions do, the item is stopped within its time (loading
// 400 ms, a frame 50 ms, each for all of the item's scripts together) and its memory (32 MB for
// the heap and the host's copies together), the console says why once, and the preview goes on
// drawing. Each hostile case has a benign twin of the same kind that must still run to its end.
// The budgets' clock is driven by the scripts' work (support/ScriptWorkClock.h): where a script
// stops does not depend on the machine's load.
#include "TavoFixture.h"
#include "support/ScriptWorkClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

#include "TavoMemory.h"

#if defined(__SANITIZE_ADDRESS__)
// Freed blocks are reused soon, as without the sanitizer: the memory a row holds is what it
// keeps, not what the sanitizer keeps aside to catch late uses.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}
#endif

using namespace tavotest;

namespace {

// The sandbox's budgets as the user documentation states them.
constexpr double kLoadSeconds = 0.4;
constexpr double kFrameSeconds = 0.05;
constexpr std::size_t kMemoryBytes = std::size_t(32) << 20;

/// Seconds of this thread's processor time (the scripts run on the caller's thread): the work a
/// row costs the window, which the machine's load does not change.
double cpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

/// Processor time this machine takes to write a block of the heap's cap into fresh memory. A
/// built-in that makes a string or a buffer works without a check in between, as long as its
/// result takes: at most the cap.
double touchCapSeconds()
{
    const double t0 = cpuSeconds();
    std::vector<char> block(kMemoryBytes);
    std::memset(block.data(), 1, block.size());
    volatile char sink = block[block.size() / 2];
    (void)sink;
    return cpuSeconds() - t0;
}

/// A 2D script of the template's form: top-level code, then nodes2d with the given bodies.
std::string nodesScript(const std::string& top, const std::string& init, const std::string& render,
                        const std::string& check = "return false;")
{
    return top + "\nvar nodes2d = {\n\tInit: function(params) {\n\t\t" + init + "\n\t},\n"
           "\tRender: function(params) {\n\t\t" + render + "\n\t},\n"
           "\tCheckAction: function(action, face) {\n\t\t" + check + "\n\t}\n};\n";
}

/// A magenta sticker; with an action, one that starts on that face action.
std::string sticker(int index, const std::string& action = std::string())
{
    std::string n = node2d("n" + std::to_string(index), 81, square(8.f), action.empty() ? "alwaysrender" : "faceaction");
    if (!action.empty())
        n.replace(n.find("\"startaction\":\"\""), 16, "\"startaction\":\"" + action + "\"");
    return n;
}

/// Waits until Date.now() has moved on by ms (on the work clock: a number of its readings).
const char* const kBusy = "var t0 = Date.now(); while (Date.now() - t0 < %d) {}";

std::string busy(int ms)
{
    std::string s(kBusy);
    s.replace(s.find("%d"), 2, std::to_string(ms));
    return s;
}

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

/// A case-insensitive class of every code point of the basic plane, as a pattern's text.
const char* const kFullClass = "[\\u0000-\\uffff]";

/// A regular expression literal of `classes` such classes, case-insensitive.
std::string classLiteral(int classes)
{
    return "/" + repeated(kFullClass, classes) + "/i";
}

/// An array literal of `elements` zeros.
std::string arrayLiteral(int elements)
{
    return "[" + repeated("0,", elements) + "0]";
}

/// A script file of about `bytes` bytes, nearly all of it a comment.
std::string commentFile(int index, std::size_t bytes)
{
    return "/*" + std::string(bytes, '*') + "*/\nvar f" + std::to_string(index) + " = 1;\n";
}

/// Sets the item's parameter "ran" to 1: the benign twins end with it.
const char* const kRan = " mxItemSetParamd(0, 'ran', 1);";

enum class Stop { None, Time, Memory, Either, Size };

struct Row
{
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    int actionNodes;    // stickers waiting for face actions A0, A1, ... (each asked once a frame)
    Stop stop;
    const char* where;  // where the console says it stopped
};

using TavoScriptBudget = MessiTest;

TEST_F(TavoScriptBudget, HostileScriptsAreStoppedWithinTheirTimeAndMemory)
{
    const std::string regexp = "/(a+)+b/.test('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaac')";
    const std::string sparse = "var a = []; a.length = 4294967295;";
    auto files = [](int count, const std::function<std::string(int)>& text) {
        std::vector<std::pair<std::string, std::string>> out;
        for (int i = 0; i < count; ++i)
            out.push_back({"f" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".js", text(i)});
        return out;
    };
    const auto twentyFiles = files(20, [](int) { return busy(380); });
    // Scripts of 60,000 bytes each: 17 of them stay under 1 MB, 18 do not.
    const auto longFiles = files(20, [](int i) { return commentFile(i, 60000); });
    const auto longFilesUnder = files(16, [](int i) { return commentFile(i, 60000) + (i == 15 ? kRan : ""); });
    const std::string regexpObject = R"(var r = new RegExp('[\\u0000-\\uffff]'.repeat(%d), 'i');)";
    auto regexpOf = [&](int classes) {
        std::string t = regexpObject;
        return t.replace(t.find("%d"), 2, std::to_string(classes));
    };
    auto fourLiterals = [](int classes) {
        std::string t;
        for (int i = 0; i < 4; ++i)
            t += "var r" + std::to_string(i) + " = " + classLiteral(classes) + ";\n";
        return t;
    };
    const std::string strings4M = "var a = 'x'.repeat(4 << 20), b = a + 'y';";
    const std::string strings4K = "var a = 'x'.repeat(4 << 10), b = a + 'y';";
    const Row rows[] = {
        {"a backtracking regexp while loading", {{"2d_script.js", nodesScript(regexp + ";", "return 1;", "return 1;")}}, 0,
         Stop::Time, "2d_script.js"},
        {"a backtracking regexp every frame", {{"2d_script.js", nodesScript("", "return 1;", regexp + "; return 1;")}}, 0,
         Stop::Time, "nodes2d.Render"},
        {"a regexp that throws its step limit and is caught",
         {{"2d_script.js", nodesScript("", "return 1;", "for (;;) { try { " + regexp + "; } catch (e) {} }")}}, 0,
         Stop::Time, "nodes2d.Render"},
        {"join over a length of 2^32 - 1", {{"2d_script.js", nodesScript("", "return 1;", sparse + " a.join(''); return 1;")}},
         0, Stop::Time, "nodes2d.Render"},
        {"reverse of an array-like of length 2^32 - 1",
         {{"2d_script.js", nodesScript("", "return 1;", "Array.prototype.reverse.call({length: 4294967295}); return 1;")}},
         0, Stop::Time, "nodes2d.Render"},
        {"indexOf of a long needle in a long string",
         {{"2d_script.js", nodesScript("var s = 'a'.repeat(1 << 21), needle = 'a'.repeat(1 << 20) + 'b';", "return 1;",
                                       "return s.indexOf(needle) < 0 ? 1 : 1;")}},
         0, Stop::Time, "nodes2d.Render"},
        {"split by a long separator",
         {{"2d_script.js", nodesScript("var s = 'a'.repeat(1 << 21), sep = 'a'.repeat(1 << 20) + 'b';", "return 1;",
                                       "return s.split(sep).length;")}},
         0, Stop::Time, "nodes2d.Render"},
        {"a loop of costly host calls",
         {{"2d_script.js", nodesScript("mxItemSetParams(0, 'big', 'x'.repeat(1 << 20));", "return 1;",
                                       "for (;;) mxItemGetParams(0, 'big');")}},
         0, Stop::Time, "nodes2d.Render"},
        {"a sparse array handed to mxItemSetParamdv",
         {{"2d_script.js", nodesScript("", "return 1;", sparse + " mxItemSetParamdv(0, 'v', a); return 1;")}}, 0,
         Stop::Time, "nodes2d.Render"},
        // Where the script has to make or hand over most of the 32 MB, that work counts against
        // its time as well: either limit may come first, and the bounds on time and memory are
        // what counts.
        {"3000 parameters of 8 MB",
         {{"2d_script.js",
           nodesScript("var s = 'x'.repeat(8 << 20); for (var i = 0; i < 3000; ++i) mxItemSetParams(0, 'p' + i, s);",
                       "return 1;", "return 1;")}},
         0, Stop::Either, "2d_script.js"},
        {"the refused copy caught and tried again",
         {{"2d_script.js", nodesScript("var s = 'x'.repeat(12 << 20); for (var i = 0; i < 3000; ++i) "
                                       "try { mxItemSetParams(0, 'p' + i, s); } catch (e) {}",
                                       "return 1;", "return 1;")}},
         0, Stop::Either, "2d_script.js"},
        {"parameters of 1 MB stored every frame",
         {{"2d_script.js", nodesScript("var s = 'x'; for (var i = 0; i < 20; ++i) s += s;", "return 1;",
                                       "for (var k = 0; k < 200; ++k) mxItemSetParams(0, 'v' + params.frame + '_' + k, s); "
                                       "return 1;")}},
         0, Stop::Either, "nodes2d.Render"},
        {"print.apply of 1000 strings of 4 MB",
         {{"2d_script.js", nodesScript("var s = 'x'.repeat(4 << 20), all = []; for (var i = 0; i < 1000; ++i) all.push(s);",
                                       "return 1;", "print.apply(null, all);" + std::string(kRan) + " return 1;")}},
         0, Stop::None, ""},
        {"20 face actions of 45 ms each", {{"2d_script.js", nodesScript("", "return 1;", "return 1;", busy(45) + " return false;")}},
         20, Stop::Time, "nodes2d.CheckAction"},
        {"20 files of 380 ms each", twentyFiles, 0, Stop::Time, "f01.js"},
        {"a script within its budget", {{"2d_script.js", nodesScript(busy(100), busy(100), busy(10) + kRan + " return 1;")}},
         0, Stop::None, ""},
        // The regular expression compiler: a case-insensitive class walks its ranges code point
        // by code point, made at run time or compiled with the script as a literal.
        {"a case-insensitive RegExp of 1000 full classes while loading",
         {{"2d_script.js", nodesScript(regexpOf(1000), "return 1;", "return 1;")}}, 0, Stop::Time, "2d_script.js"},
        {"a case-insensitive RegExp of 2 full classes while loading",
         {{"2d_script.js", nodesScript(regexpOf(2) + " if (r.test('ab')) " + kRan, "return 1;", "return 1;")}}, 0,
         Stop::None, ""},
        {"four regexp literals of 1000 full classes", {{"2d_script.js", nodesScript(fourLiterals(1000), "return 1;", "return 1;")}},
         0, Stop::Time, "2d_script.js"},
        {"four regexp literals of 1 full class",
         {{"2d_script.js", nodesScript(fourLiterals(1) + "if (r3.test('a')) " + kRan, "return 1;", "return 1;")}}, 0,
         Stop::None, ""},
        {"a RegExp of 1000 full classes every frame",
         {{"2d_script.js", nodesScript("", "return 1;", regexpOf(1000) + " return 1;")}}, 0, Stop::Time, "nodes2d.Render"},
        // The script compiler: its text is limited, and its work counts against the loading time.
        {"scripts of more than 1 MB together", longFiles, 0, Stop::Size, "f17.js"},
        {"scripts of less than 1 MB together", longFilesUnder, 0, Stop::None, ""},
        {"an array literal of 460,000 elements",
         {{"2d_script.js", nodesScript("var a = " + arrayLiteral(460000) + ";", "return 1;", "return 1;")}}, 0, Stop::Time,
         "2d_script.js"},
        {"an array literal of 16,000 elements",
         {{"2d_script.js", nodesScript("var a = " + arrayLiteral(16000) + ";" + kRan, "return 1;", "return 1;")}}, 0,
         Stop::None, ""},
        // Characters of a long string that is not plain ASCII, found by walking to them.
        {"indexing a 1 MB non-ASCII string at scattered places every frame",
         {{"2d_script.js", nodesScript("var s = '\\u00e9'.repeat(1 << 20);", "return 1;",
                                       "var n = 0, m = s.length; for (var i = 0; i < 20000; ++i) "
                                       "if (s[(i * 7919) % m] === 'x') ++n; return 1;")}},
         0, Stop::Time, "nodes2d.Render"},
        {"indexing a 1 MB non-ASCII string in order every frame",
         {{"2d_script.js", nodesScript("var s = '\\u00e9'.repeat(1 << 20);", "return 1;",
                                       "var n = 0; for (var i = 0; i < 2000; ++i) if (s[i] === '\\u00e9') ++n; "
                                       "if (n == 2000) " + std::string(kRan) + " return 1;")}},
         0, Stop::None, ""},
        // String comparison, by the length compared.
        {"a < b on strings of 4 MB every frame",
         {{"2d_script.js", nodesScript(strings4M, "return 1;", "var n = 0; for (var i = 0; i < 1000; ++i) if (a < b) ++n; return 1;")}},
         0, Stop::Time, "nodes2d.Render"},
        {"a < b on strings of 4 KB every frame",
         {{"2d_script.js", nodesScript(strings4K, "return 1;",
                                       "var n = 0; for (var i = 0; i < 100; ++i) if (a < b) ++n; if (n == 100) " +
                                           std::string(kRan) + " return 1;")}},
         0, Stop::None, ""},
    };

    // The photo's face, found once and then given as a simulated face: the rows time the
    // scripts, not the detector.
    const Rgba& frame = *s_messi;
    std::vector<float> face;
    renderTracked(frame, {}, &face);
    ASSERT_FALSE(face.empty());
    auto makeBundle = [](const Row& row) {
        std::vector<std::string> nodes = {sticker(0)};
        for (int i = 0; i < row.actionNodes; ++i)
            nodes.push_back(sticker(i + 1, "A" + std::to_string(i)));
        return bundle2d(nodes, solidPng(8, 8, 255, 0, 255), row.files);
    };
    // What loading and a frame take without scripts (the drawing set up once before).
    ASSERT_EQ(mxTestSimulateFaces(1, nullptr, face.data()), 1);
    render(frame, {create(makeBundle(Row{"", {}, 20, Stop::None, ""}))});
    double t0 = cpuSeconds();
    const int plain = create(makeBundle(Row{"", {}, 20, Stop::None, ""}));
    const double plainLoad = cpuSeconds() - t0;
    double plainFrame = 0;
    for (int f = 0; f < 3; ++f) {
        t0 = cpuSeconds();
        render(frame, {plain}, f);
        plainFrame = std::max(plainFrame, cpuSeconds() - t0);
    }
    mxDestroyItem(plain);
    const double touch = touchCapSeconds();

    const mxtest::ScriptWorkClock clock;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string bytes = makeBundle(row);
        testing::internal::CaptureStdout();
        PeakMemory memory;
        t0 = cpuSeconds();
        const int item = create(bytes);
        const double load = cpuSeconds() - t0;
        std::vector<double> frames;
        std::vector<int> drawn;
        for (int f = 0; f < 3 && item > 0; ++f) {
            t0 = cpuSeconds();
            const Rgba out = render(frame, {item}, f);
            frames.push_back(cpuSeconds() - t0);
            drawn.push_back(countPixels(out, isMagenta));
        }
        const std::size_t peak = memory.stop();
        const std::string console = testing::internal::GetCapturedStdout();
        ASSERT_GT(item, 0);

        // Twice the budget, over what the same bundle takes without its scripts and what one
        // built-in may take to fill the cap.
        EXPECT_LT(load, 2 * (kLoadSeconds + plainLoad + touch));
        for (double f : frames)
            EXPECT_LT(f, 2 * (kFrameSeconds + plainFrame + touch));
        EXPECT_LT(peak, 2 * kMemoryBytes) << peak / (1 << 20) << " MB";

        const std::string stopped = "script stopped in " + std::string(row.where) + ": it ";
        const std::size_t at = console.find("script stopped");
        if (row.stop == Stop::None) {
            EXPECT_EQ(at, std::string::npos) << console.substr(0, 2000);
        } else if (row.stop == Stop::Size) {
            EXPECT_NE(console.find("script stopped in " + std::string(row.where) +
                                   ": the item's scripts are longer than 1024 KB"),
                      std::string::npos)
                << console.substr(0, 2000);
            EXPECT_EQ(at, console.rfind("script stopped")) << "stopped once\n" << console.substr(0, 2000);
        } else {
            EXPECT_NE(console.find(stopped), std::string::npos) << console.substr(0, 2000);
            EXPECT_EQ(at, console.rfind("script stopped")) << "stopped once\n" << console.substr(0, 2000);
            const std::string timeText = row.where[0] == 'f' || row.where == std::string("2d_script.js")
                                             ? "ran longer than 400 ms while loading"
                                             : "ran longer than 50 ms in one frame";
            if (row.stop == Stop::Time) {
                EXPECT_NE(console.find(stopped + timeText), std::string::npos) << console.substr(0, 2000);
            }
            if (row.stop == Stop::Memory) {
                EXPECT_NE(console.find(stopped + "needed more than 32 MB of memory"), std::string::npos)
                    << console.substr(0, 2000);
            }
        }
        // A benign twin ran to its end.
        if (row.stop == Stop::None) {
            EXPECT_EQ(mxItemGetParamd(item, "ran"), 1.0) << console.substr(0, 2000);
        }
        // No line of the console is longer than a printed line may be.
        std::size_t longest = 0;
        for (std::size_t b = 0, e; b < console.size(); b = e + 1) {
            e = console.find('\n', b);
            if (e == std::string::npos)
                e = console.size();
            longest = std::max(longest, e - b);
        }
        EXPECT_LT(longest, 1100u);
        // The item is drawn on every frame, the frame of the stop included.
        for (int n : drawn)
            EXPECT_GT(n, 4);
        mxDestroyItem(item);
    }
}

} // namespace
