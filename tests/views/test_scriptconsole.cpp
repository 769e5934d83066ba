// The JavaScript console: print/console.log output, protected evaluation, the parameter functions.
#include <string>
#include <vector>

#include "ScriptConsoleFixture.h"

namespace {

// Every run appends this separator before what the script prints, so a run that prints nothing
// yields exactly kSep.
const std::string kSep = "\n==========\n";

// Reads back the SDK calls recorded since mxTestRecordCalls(1), one text per call, in call order.
std::vector<std::string> recordedCalls()
{
    std::vector<std::string> out;
    for (int i = 0; i < mxTestCallCount(); ++i) {
        std::string text(512, '\0');
        const int n = mxTestGetCall(i, &text[0], 512);
        // The returned count is taken to include a terminating byte: n = 4 keeps three characters,
        // and zero or a negative result gives an empty string.
        text.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
        out.push_back(text);
    }
    return out;
}

using ScriptConsoleTest = mxtest::ScriptConsoleFixture;

TEST_F(ScriptConsoleTest, PrintAndConsoleLog)
{
    // print joins its arguments with spaces and ends with a newline; console.log writes an array
    // as its elements joined by commas.
    const struct { const char* script; std::string printed; } rows[] = {
        {"print()", "\n"},
        {"print(1, 'a', true)", "1 a true\n"},
        {"console.log('x', null, [1,2])", "x null 1,2\n"},
        {"print('h\u00e9llo')", "h\u00e9llo\n"},
        {"var a = 1;", ""},
    };
    for (const auto& row : rows)
        EXPECT_EQ(runAll(row.script), kSep + row.printed) << row.script;

    // The help text the editor starts with runs cleanly.
    m_dialog->OnClearJS();
    m_dialog->OnRunAll();
    // The output must end with a bare separator, so the help text printed nothing and raised no
    // error.
    EXPECT_EQ(m_dialog->outputText().substr(m_dialog->outputText().size() - kSep.size()), kSep);
}

TEST_F(ScriptConsoleTest, RunAllTwiceAppendsSeparatorAndOutput)
{
    m_dialog->OnClearOutput();
    // runAll puts the script in the editor, so OnRunAll runs it again and its output is appended
    // after a second separator.
    runAll("print('a')");
    m_dialog->OnRunAll();
    EXPECT_EQ(m_dialog->outputText(), kSep + "a\n" + kSep + "a\n");
    m_dialog->OnClearOutput();
    EXPECT_EQ(m_dialog->outputText(), "");
    EXPECT_EQ(m_dialog->findChild<QTextEdit*>("p_tedt_output")->toPlainText(), QString());
}

TEST_F(ScriptConsoleTest, ErrorsArePrintedNeverFatal)
{
    const struct { const char* script; const char* line; } rows[] = {
        {"throw new Error('boom')", "Uncaught Error: boom\n"},
        {"print('before'); throw 'plain'", "before\nUncaught plain\n"},
        {"var = ;", "Uncaught SyntaxError"},
        {"undefinedFunction()", "Uncaught ReferenceError"},
        {"mxItemSetParamd(1, 'n')", "Uncaught TypeError"},
        {"try { mxItemGetParamd(1) } catch (e) { print(e.name) }", "TypeError\n"},
    };
    for (const auto& row : rows) {
        const std::string out = runAll(row.script);
        // rfind(..., 0) == 0 is a starts-with check, so a row may give only the start of its line,
        // such as the error's name without its message.
        EXPECT_EQ(out.rfind(kSep + row.line, 0), 0u) << row.script << " gave " << out;
    }
    EXPECT_TRUE(m_dialog->hasContext());
    EXPECT_EQ(runAll("print('still alive')"), kSep + "still alive\n");
}

TEST_F(ScriptConsoleTest, RunSelectedKeepsGlobalsRunAllStartsFresh)
{
    m_editor->setPlainText("var g = 41;\nprint(g + 1);\nprint(typeof g);");
    // The arguments are the selection's start and end in the editor text; the second run sees g
    // from the first and prints 42.
    EXPECT_EQ(runSelected(0, 11), kSep);            // var g = 41;
    EXPECT_EQ(runSelected(12, 26), kSep + "42\n");  // print(g + 1);
    EXPECT_EQ(runSelected(0, 0), "");               // nothing selected: nothing runs
    // Run All builds a fresh heap: a global defined by an earlier selected run is gone.
    EXPECT_EQ(runAll("print(typeof g)"), kSep + "undefined\n");
}

TEST_F(ScriptConsoleTest, ParameterFunctionsReachTheSdk)
{
    const std::string zip("PK\x05\x06\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 22);
    const int h = mxCreateItemFromPackage(zip.data(), static_cast<int>(zip.size()));
    ASSERT_GT(h, 0);
    const std::string hs = std::to_string(h);
    // From here each SDK call the console makes is recorded as text.
    mxTestRecordCalls(1);
    const std::string out = runAll(
        "print(mxItemSetParamd(" + hs + ", 'alpha', 0.1));\n"
        "print(mxItemGetParamd(" + hs + ", 'alpha') > 0.0999);\n"
        "print(mxItemSetParamdv(" + hs + ", 'v', [1, 'x', 2]));\n"
        "print(mxItemSetParamdv(" + hs + ", 'w', 'no array'));\n"
        "print(mxItemSetParams(" + hs + ", 'name', 'abc'));\n"
        "print(mxItemGetParams(" + hs + ", 'name'));\n"
        "print(mxItemGetParams(" + hs + ", 'missing'));\n"
        "print(mxItemSetParamd(9999, 'alpha', 1));\n"
        "print(mxSetFocalLengthScale(1.5));\n");
    // The non-number 'x' is dropped from the vector, a non-array becomes an empty vector, a
    // missing string prints undefined, and handle 9999 returns 0.
    EXPECT_EQ(out, kSep + "1\ntrue\n1\n1\n1\nabc\nundefined\n0\n1\n");
    const std::vector<std::string> expected = {
        // The number goes through single precision.
        "mxItemSetParamd(" + hs + ",alpha,0.100000)",
        "mxItemGetParamd(" + hs + ",alpha)",
        "mxItemSetParamdv(" + hs + ",v,[1.000000,2.000000])",
        "mxItemSetParamdv(" + hs + ",w,[])",
        "mxItemSetParams(" + hs + ",name,abc)",
        "mxItemGetParams(" + hs + ",name,512)",
        "mxItemGetParams(" + hs + ",missing,512)",
        "mxItemSetParamd(9999,alpha,1.000000)",
        "mxSetFocalLengthScale(1.500000)",
    };
    EXPECT_EQ(recordedCalls(), expected);
    // 0.1 is kept in single precision, so reading it back gives the float nearest to 0.1, not the
    // double 0.1.
    EXPECT_DOUBLE_EQ(mxItemGetParamd(h, "alpha"), static_cast<double>(0.1f));
    // No "@refresh" is sent by the console.
}

TEST_F(ScriptConsoleTest, LineNumbersFollowTheEditor)
{
    auto* lines = m_dialog->findChild<QTextEdit*>("p_tedt_linenum");
    ASSERT_NE(lines, nullptr);
    m_editor->setPlainText("a\nb\nc\nd");
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("1\n2\n3\n4"));
    m_editor->setPlainText("a\nb");
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("1\n2"));
    m_editor->setPlainText("");
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("1"));
}

} // namespace
