#pragma once

// The main window with the shipped Chinese catalogue at hand, and what of a text shown in the
// Chinese interface is still English.
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTranslator>

#include "WindowFixture.h"

namespace apptest {

/// The main window over a copy of the runtime folder, with its Chinese catalogue loaded beside
/// (the test switches the interface itself).
class ChineseWindow : public Window
{
protected:
    void SetUp() override
    {
        Window::SetUp();
        if (IsSkipped())
            return;
        ASSERT_TRUE(m_chinese.load(QString::fromStdString(m_root.file("data/language/cn.qm"))));
    }
    /// The Chinese text of a source text, read from the shipped catalogue.
    QString chinese(const char* context, const char* text) const { return m_chinese.translate(context, text); }

    QTranslator m_chinese;
};

/// The English words of a text shown in the Chinese interface. Names are not words: what is
/// quoted ('…', "…", “…”), paths and file names (with '/', '.', '_' or digits), and the few
/// words every language writes alike.
inline QStringList englishWords(const QString& text)
{
    static const QRegularExpression quoted(QStringLiteral("'[^'\\n]*'|\"[^\"\\n]*\"|\u201c[^\u201d\\n]*\u201d"));
    static const QRegularExpression token(QStringLiteral("[A-Za-z0-9./][A-Za-z0-9_./-]*"));
    static const QStringList alike = {"MxEditor", "JSON", "PNG", "WebP", "JPEG", "KTX", "FBX", "OBJ", "AR", "MB",
                                      "KB", "BMP", "TGA", "OpenGL", "XML", "MC", "zip", "Objects", "Sarvik"};
    QString rest = text;
    rest.remove(quoted);
    QStringList words;
    auto it = token.globalMatch(rest);
    while (it.hasNext()) {
        const QString t = it.next().captured();
        if (t.contains(QRegularExpression(QStringLiteral("[/._0-9]"))) || alike.contains(t))
            continue;
        words << t;
    }
    return words;
}

} // namespace apptest
