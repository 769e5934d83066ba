/*
 * Colours each text block in two passes: every single-line rule built in the constructor is
 * matched across the block, then multi-line comments are painted from the block state the previous
 * block left. Rules are applied in the order they were appended, so a later rule's format
 * overwrites an earlier one where matches overlap; a keyword inside a // comment ends up red.
 */
#include "views/Highlighter.h"

#include <QStringList>

Highlighter::Highlighter(QTextDocument* document)
    : QSyntaxHighlighter(document)
{
    // The word list is one of type and declaration words, applied as is to the console's script.
    m_keywordFormat.setForeground(Qt::darkBlue);
    m_keywordFormat.setFontWeight(QFont::Bold);
    const QStringList keywords = {
        "char", "class", "const", "double", "enum", "explicit", "friend", "inline", "int", "long",
        "namespace", "operator", "private", "protected", "public", "short", "signals", "signed",
        "slots", "static", "struct", "template", "typedef", "typename", "union", "unsigned",
        "virtual", "void", "volatile"};
    for (const QString& word : keywords)
        m_highlightingRules.append({QRegularExpression("\\b" + word + "\\b"), m_keywordFormat});

    m_classFormat.setFontWeight(QFont::Bold);
    m_classFormat.setForeground(Qt::darkMagenta);
    m_highlightingRules.append({QRegularExpression(QStringLiteral("\\bQ[A-Za-z]+\\b")), m_classFormat});

    m_singleLineCommentFormat.setForeground(Qt::red);
    m_highlightingRules.append(
        {QRegularExpression(QStringLiteral("//[^\n]*")), m_singleLineCommentFormat});

    m_multiLineCommentFormat.setForeground(Qt::red);

    m_quotationFormat.setForeground(Qt::darkGreen);
    m_highlightingRules.append({QRegularExpression(QStringLiteral("\".*\"")), m_quotationFormat});

    m_functionFormat.setFontItalic(true);
    m_functionFormat.setForeground(Qt::blue);
    m_highlightingRules.append(
        {QRegularExpression(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), m_functionFormat});

    m_commentStartExpression = QRegularExpression(QStringLiteral("/\\*"));
    m_commentEndExpression = QRegularExpression(QStringLiteral("\\*/"));
}

void Highlighter::highlightBlock(const QString& text)
{
    for (const HighlightingRule& rule : qAsConst(m_highlightingRules)) {
        QRegularExpressionMatchIterator it = rule.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch match = it.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }
    // 0 means the block ends outside a comment; QSyntaxHighlighter rehighlights the next block
    // when this state changes.
    setCurrentBlockState(0);

    int startIndex = 0;
    // When the previous block ended inside an open comment, the comment continues from position 0
    // of this block.
    if (previousBlockState() != 1)
        startIndex = text.indexOf(m_commentStartExpression);

    while (startIndex >= 0) {
        const QRegularExpressionMatch match = m_commentEndExpression.match(text, startIndex);
        const int endIndex = match.hasMatch() ? match.capturedStart() : -1;
        int commentLength = 0;
        // No closing mark: the rest of the block is comment, and state 1 carries it into the next
        // block.
        if (endIndex == -1) {
            setCurrentBlockState(1);
            commentLength = text.length() - startIndex;
        } else {
            commentLength = endIndex - startIndex + match.capturedLength();
        }
        setFormat(startIndex, commentLength, m_multiLineCommentFormat);
        // Searching resumes after this comment; after an unterminated one it starts at the text's
        // end and returns -1, ending the loop.
        startIndex = text.indexOf(m_commentStartExpression, startIndex + commentLength);
    }
}
