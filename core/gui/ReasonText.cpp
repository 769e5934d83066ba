#include "core/gui/ReasonText.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <algorithm>
#include <vector>

namespace mx {

namespace {

/// The reasons, each with places %1, %2... for its values. A value at the end of a reason takes
/// the rest of the line (it may be a reason itself, translated in turn); one elsewhere is a quoted
/// name or a word.
const char* const kReasons[] = {
    // The guarded file layer.
    QT_TRANSLATE_NOOP("Reason", "%1: %2 in %3 is a link to %4 that leads outside the folder or is not followed"),
    QT_TRANSLATE_NOOP("Reason", "%1 in %2 is a link to %3; linked folders are not used"),
    QT_TRANSLATE_NOOP("Reason", "%1 in %2 is a link to %3; no folder is made through it"),
    QT_TRANSLATE_NOOP("Reason", "%1 names the folder itself or its parent; it is not removed"),
    QT_TRANSLATE_NOOP("Reason", "%1 names a folder, not a file"),
    QT_TRANSLATE_NOOP("Reason", "%1 in %2 is not a folder"),
    QT_TRANSLATE_NOOP("Reason", "%1 lies outside %2"),
    QT_TRANSLATE_NOOP("Reason", "%1 leads outside %2"),
    QT_TRANSLATE_NOOP("Reason", "%1 is not a regular file"),
    QT_TRANSLATE_NOOP("Reason", "%1 is not a readable file"),
    QT_TRANSLATE_NOOP("Reason", "%1 is a folder"),
    QT_TRANSLATE_NOOP("Reason", "the folder %1 cannot be opened: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot open the folder %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot make the folder %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot make the folder %1"),
    QT_TRANSLATE_NOOP("Reason", "cannot write %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot replace %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot read %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot read %1"),
    QT_TRANSLATE_NOOP("Reason", "cannot remove %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "cannot list %1: %2"),
    // The copy of a project's fcopy folder into the bundle.
    QT_TRANSLATE_NOOP("Reason", "it is a link that is dangling or leads outside the project"),
    QT_TRANSLATE_NOOP("Reason", "it is a link to a folder; linked folders are not copied"),
    QT_TRANSLATE_NOOP("Reason", "it is not a regular file"),
    QT_TRANSLATE_NOOP("Reason", "out/ holds a folder of that name"),
    // The record of where a project's copies came from.
    QT_TRANSLATE_NOOP("Reason", "it is no regular file of the project"),
    QT_TRANSLATE_NOOP("Reason", "it is no valid JSON object"),
    QT_TRANSLATE_NOOP("Reason", "it was written on another computer"),
    QT_TRANSLATE_NOOP("Reason", "it holds no list of copies"),
    QT_TRANSLATE_NOOP("Reason", "a record is no object"),
    QT_TRANSLATE_NOOP("Reason", "a record is incomplete"),
    QT_TRANSLATE_NOOP("Reason", "its origins were not recorded by this user's editor for this folder"),
    // The preview's layer.
    QT_TRANSLATE_NOOP("Reason", "the bundle is refused: %1"),
    QT_TRANSLATE_NOOP("Reason", "the frame is not drawn: %1"),
    QT_TRANSLATE_NOOP("Reason", "item %1 is stopped: drawing it took more than %2 ms on one frame (its budget is %3 ms)"),
    QT_TRANSLATE_NOOP("Reason", "item %1 is stopped: drawing it took %2 ms a frame, %3 frames in a row (its budget is %4 ms)"),
    QT_TRANSLATE_NOOP("Reason", "the face mask of %1 is not used (%2); its AR texture follows the landmarks instead"),
    QT_TRANSLATE_NOOP("Reason", "the 3D shaders of item %1 do not build: %2"),
    QT_TRANSLATE_NOOP("Reason", "the layer's own shader does not build: %1"),
    QT_TRANSLATE_NOOP("Reason", "unknown format"),
    QT_TRANSLATE_NOOP("Reason", "picture without pixels"),
    QT_TRANSLATE_NOOP("Reason", "the pictures of the bundle hold more than %1"),
    QT_TRANSLATE_NOOP("Reason", "damaged PNG: %1"),
    QT_TRANSLATE_NOOP("Reason", "damaged WebP"),
    QT_TRANSLATE_NOOP("Reason", "damaged JPEG: %1"),
    QT_TRANSLATE_NOOP("Reason", "not a KTX file"),
    QT_TRANSLATE_NOOP("Reason", "KTX file of the other byte order"),
    QT_TRANSLATE_NOOP("Reason", "KTX texture format not supported"),
    QT_TRANSLATE_NOOP("Reason", "truncated KTX file"),
    QT_TRANSLATE_NOOP("Reason", "empty picture"),
    QT_TRANSLATE_NOOP("Reason", "not a PNG, WebP, JPEG or KTX picture"),
    QT_TRANSLATE_NOOP("Reason", "not a readable zip archive: %1"),
    QT_TRANSLATE_NOOP("Reason", "the archive holds %1 files, more than a bundle may (%2)"),
    QT_TRANSLATE_NOOP("Reason", "%1 holds %2 bytes, more than a bundle file may (%3)"),
    QT_TRANSLATE_NOOP("Reason", "the files of the bundle hold more than %1 MB"),
    QT_TRANSLATE_NOOP("Reason", "missing %1"),
    QT_TRANSLATE_NOOP("Reason", "unreadable entry %1"),
    QT_TRANSLATE_NOOP("Reason", "damaged entry %1 (checksum)"),
    QT_TRANSLATE_NOOP("Reason", "damaged entry %1"),
    QT_TRANSLATE_NOOP("Reason", "can not decode %1: %2"),
    QT_TRANSLATE_NOOP("Reason", "can not decode %1"),
    QT_TRANSLATE_NOOP("Reason", "2d_desc.json is not a list"),
    QT_TRANSLATE_NOOP("Reason", "node %1 names a missing atlas"),
    QT_TRANSLATE_NOOP("Reason", "not enough memory to read the bundle"),
    QT_TRANSLATE_NOOP("Reason", "not enough memory to read the picture"),
    QT_TRANSLATE_NOOP("Reason", "unreadable bundle: %1"),
    // What the system says of a file it could not use.
    QT_TRANSLATE_NOOP("Reason", "No such file or directory"),
    QT_TRANSLATE_NOOP("Reason", "Permission denied"),
    QT_TRANSLATE_NOOP("Reason", "No space left on device"),
    QT_TRANSLATE_NOOP("Reason", "Read-only file system"),
    QT_TRANSLATE_NOOP("Reason", "Too many levels of symbolic links"),
    QT_TRANSLATE_NOOP("Reason", "Not a directory"),
    QT_TRANSLATE_NOOP("Reason", "Is a directory"),
    QT_TRANSLATE_NOOP("Reason", "File exists"),
    QT_TRANSLATE_NOOP("Reason", "Input/output error"),
};

struct Pattern
{
    const char* source;
    QRegularExpression match;
    QVector<int> places;  ///< the number of each captured place, in order
};

const std::vector<Pattern>& patterns()
{
    static const std::vector<Pattern> made = [] {
        std::vector<Pattern> out;
        static const QRegularExpression place(QStringLiteral("%([1-9])"));
        for (const char* source : kReasons) {
            const QString text = QString::fromLatin1(source);
            QString expression;
            QVector<int> places;
            int at = 0;
            auto it = place.globalMatch(text);
            while (it.hasNext()) {
                const QRegularExpressionMatch m = it.next();
                expression += QRegularExpression::escape(text.mid(at, m.capturedStart() - at));
                // A value at the start is a quoted name or a word of Latin letters, digits and
                // path signs, so that the text before a reason is never taken for its value; one at the end takes the rest of the line; one
                // between two parts of the reason what lies between them.
                if (m.capturedStart() == 0)
                    expression += QStringLiteral("('[^'\\n]*'|[A-Za-z0-9_./+-]+)");
                else if (m.capturedEnd() == text.size())
                    expression += QStringLiteral("(.+)");
                else
                    expression += QStringLiteral("(.+?)");
                places.append(m.captured(1).toInt());
                at = m.capturedEnd();
            }
            expression += QRegularExpression::escape(text.mid(at));
            out.push_back({source, QRegularExpression(expression), places});
        }
        // The longer reasons first: a short one may be a part of a longer one.
        std::stable_sort(out.begin(), out.end(), [](const Pattern& a, const Pattern& b) {
            return qstrlen(a.source) > qstrlen(b.source);
        });
        return out;
    }();
    return made;
}

QString translateLine(const QString& text, int depth)
{
    if (depth > 4 || text.isEmpty())
        return text;
    QString out = text;
    for (const Pattern& p : patterns()) {
        const QString translated = QCoreApplication::translate("Reason", p.source);
        if (translated == QLatin1String(p.source))
            continue;  // no catalogue, or the reason is not in it
        int from = 0;
        for (;;) {
            const QRegularExpressionMatch m = p.match.match(out, from);
            if (!m.hasMatch())
                break;
            // The values go into the translation in one pass: a value holding "%2" stays as it is.
            QString filled;
            for (int i = 0; i < translated.size(); ++i) {
                const QChar c = translated[i];
                const int n = i + 1 < translated.size() ? translated[i + 1].digitValue() : -1;
                const int k = c == QLatin1Char('%') && n > 0 ? p.places.indexOf(n) : -1;
                if (k < 0) {
                    filled += c;
                    continue;
                }
                filled += translateLine(m.captured(k + 1), depth + 1);
                ++i;
            }
            out.replace(m.capturedStart(), m.capturedLength(), filled);
            from = m.capturedStart() + filled.size();
        }
    }
    return out;
}

} // namespace

QString translatedReasons(const QString& text)
{
    if (text.isEmpty())
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = translateLine(line, 0);
    return lines.join(QLatin1Char('\n'));
}

} // namespace mx
