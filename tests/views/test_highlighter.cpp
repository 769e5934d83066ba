// The script highlighter's formats: keywords, Qt class names, comments, strings, function names.
#include "views/Highlighter.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "support/TempRoot.h"

namespace {

// The categories kindAt can tell apart; kinds writes each as one letter, and None covers both
// unformatted text and any colour the checks below do not match.
enum class Kind { None, Keyword, QtClass, Comment, Quote, Function };

// Scans every format range the highlighter set on the block's layout and keeps the last one that
// covers pos, so where ranges overlap the later one decides. The character is then classified by
// foreground colour, with bold required for keywords and Qt classes and italic for function names.
Kind kindAt(const QTextDocument& doc, int blockNumber, int pos)
{
    const QTextBlock block = doc.findBlockByNumber(blockNumber);
    QTextCharFormat f;
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (pos >= r.start && pos < r.start + r.length)
            f = r.format;
    const QColor c = f.foreground().color();
    // A position that no range covers leaves f default-constructed with no foreground brush, so it
    // reads as None before any colour is compared.
    if (!f.hasProperty(QTextFormat::ForegroundBrush))
        return Kind::None;
    if (c == QColor(Qt::darkBlue) && f.fontWeight() == QFont::Bold)
        return Kind::Keyword;
    if (c == QColor(Qt::darkMagenta) && f.fontWeight() == QFont::Bold)
        return Kind::QtClass;
    if (c == QColor(Qt::red))
        return Kind::Comment;
    if (c == QColor(Qt::darkGreen))
        return Kind::Quote;
    if (c == QColor(Qt::blue) && f.fontItalic())
        return Kind::Function;
    return Kind::None;
}

/// One line per character: the kind expected, written as a letter per character.
/// . none, k keyword, q Qt class, c comment, s string, f function name.
std::string kinds(const QTextDocument& doc, int blockNumber)
{
    std::string out;
    // A block's length counts its trailing separator, hence the minus one: "int print;" has length
    // 11 and yields 10 letters.
    const int n = doc.findBlockByNumber(blockNumber).length() - 1;
    for (int i = 0; i < n; ++i) {
        switch (kindAt(doc, blockNumber, i)) {
        case Kind::None: out += '.'; break;
        case Kind::Keyword: out += 'k'; break;
        case Kind::QtClass: out += 'q'; break;
        case Kind::Comment: out += 'c'; break;
        case Kind::Quote: out += 's'; break;
        case Kind::Function: out += 'f'; break;
        }
    }
    return out;
}

class HighlighterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!mxtest::haveDisplay())
            GTEST_SKIP() << "text layout needs a GUI application";
    }
};

TEST_F(HighlighterTest, SingleLineRules)
{
    // The expectations show that inside a line comment a quoted string and a name followed by "("
    // still take their own formats, while "print" followed by ";" stays unformatted.
    const struct { const char* line; const char* expected; } rows[] = {
        {"var x = 1; // note", "...........ccccccc"},
        {"console.log(err.stack);", "........fff............"},
        {"int print;", "kkk......."},
        {"a = \"x\" + \"y\";", "....sssssssss."},
        {"static QString s;", "kkkkkk.qqqqqqq..."},
        {"// \"q\" f(", "cccssscfc"},
        {"unsigned int n", "kkkkkkkk.kkk.."},
    };
    for (const auto& row : rows) {
        // Each row gets its own document and highlighter, so no block state from an earlier row
        // reaches the next.
        QTextDocument doc;
        Highlighter h(&doc);
        doc.setPlainText(QString::fromUtf8(row.line));
        h.rehighlight();
        EXPECT_EQ(kinds(doc, 0), row.expected) << row.line;
    }
}

TEST_F(HighlighterTest, MultiLineCommentsSpanBlocks)
{
    QTextDocument doc;
    Highlighter h(&doc);
    // Five blocks: the comment opens in block 0, runs through blocks 1 and 2, where keywords,
    // strings and calls must not show, and closes in block 3, after which "int" is a keyword
    // again.
    doc.setPlainText("a /* one\nint two\n\"three\" f(\nend */ int\nint x;");
    h.rehighlight();
    EXPECT_EQ(kinds(doc, 0), "..cccccc");
    EXPECT_EQ(kinds(doc, 1), "ccccccc");
    EXPECT_EQ(kinds(doc, 2), "cccccccccc");
    EXPECT_EQ(kinds(doc, 3), "cccccc.kkk");
    EXPECT_EQ(kinds(doc, 4), "kkk...");
    // Block 1 ends inside the open comment and carries user state 1; block 3 ends after it closes
    // and carries 0.
    EXPECT_EQ(doc.findBlockByNumber(1).userState(), 1);
    EXPECT_EQ(doc.findBlockByNumber(3).userState(), 0);

    // Closing the comment elsewhere re-highlights the following blocks.
    QTextDocument doc2;
    Highlighter h2(&doc2);
    // Both comments open and close within block 0, so block 1 starts outside a comment and its
    // "int" is a keyword.
    doc2.setPlainText("/* a */ int /* b */\nint");
    h2.rehighlight();
    EXPECT_EQ(kinds(doc2, 0), "ccccccc.kkk.ccccccc");
    EXPECT_EQ(kinds(doc2, 1), "kkk");
}

} // namespace
