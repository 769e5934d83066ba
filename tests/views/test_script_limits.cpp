// The JavaScript console against scripts that never end or throw inside a parameter call: the
// run is stopped with a message, the editor goes on and the console stays usable.
#include <chrono>
#include <string>

#include "ScriptConsoleFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

using ScriptLimitTest = mxtest::ScriptConsoleFixture;

double secondsSince(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

TEST_F(ScriptLimitTest, EndlessScriptsAreStoppedWithAMessage)
{
    // Catching the stop, or looping again in a finally block, does not keep a script alive.
    const char* scripts[] = {
        "while(true){}",
        "for(;;){ try { while(true){} } catch(e) { print('caught'); } }",
        "function f(){ try { for(;;){} } finally { for(;;){} } } f();",
        "var a = []; while(true) a.push(a.length);",
    };
    m_dialog->setTimeLimit(std::chrono::milliseconds(300));
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        const auto t0 = Clock::now();
        const std::string out = runAll(script);
        EXPECT_LT(secondsSince(t0), 5.0);
        EXPECT_NE(out.find("Script stopped: it ran longer than 0.3 s."), std::string::npos) << out;
        EXPECT_EQ(out.find("caught"), std::string::npos);

        // The heap that was stopped still runs the next selection.
        m_editor->setPlainText(QStringLiteral("print('still here')"));
        EXPECT_EQ(runSelected(0), "\n==========\nstill here\n");
    }
}

TEST_F(ScriptLimitTest, ShippedLimitIsAFewSeconds)
{
    const auto t0 = Clock::now();
    const std::string out = runAll("while(true){}");
    const double took = secondsSince(t0);
    EXPECT_GE(took, 1.0);
    EXPECT_LT(took, 15.0);
    EXPECT_NE(out.find("Script stopped"), std::string::npos) << out;
    // A script that finishes in time is not touched by the limit.
    EXPECT_EQ(runAll("var s = 0; for (var i = 0; i < 1000; ++i) s += i; print(s);"), "\n==========\n499500\n");
}

TEST_F(ScriptLimitTest, ErrorInsideAParameterCallIsReported)
{
    // Reading the array runs a getter that throws in the middle of the native call; under the
    // sanitizer build a leak from the abandoned call fails this program at exit.
    const std::string out = runAll(
        "var a = [1, 2, 3];"
        "Object.defineProperty(a, 1, { get: function() { throw new Error('bad element'); } });"
        "try { mxItemSetParamdv(0, 'scale', a); } catch (e) { print('caught ' + e.message); }"
        "var o = { toString: function() { throw new Error('bad name'); } };"
        "try { mxItemGetParams(0, o); } catch (e) { print('caught ' + e.message); }");
    EXPECT_EQ(out, "\n==========\ncaught bad element\ncaught bad name\n");
    EXPECT_EQ(mxTestCallCount(), 0);
}

} // namespace
