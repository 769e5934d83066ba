#pragma once

// What of a text shown in the Chinese interface is still English.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace apptest {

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
