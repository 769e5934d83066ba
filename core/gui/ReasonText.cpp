#include "core/gui/ReasonText.h"

#include "platform/os/Reason.h"

#include <QCoreApplication>

namespace mx {

namespace {

QString shownPieces(const std::vector<CarriedPiece>& pieces);

/// One reason in the interface language: its translation under the context "Reason" (the
/// English source without a catalogue), the values put in its places in one pass, so that a
/// value holding "%2" stays as it is.
QString shownReason(const CarriedPiece& reason)
{
    const QString translated = QCoreApplication::translate("Reason", reason.source.c_str());
    QString out;
    out.reserve(translated.size());
    for (int i = 0; i < translated.size(); ++i) {
        const QChar c = translated[i];
        const int n = c == QLatin1Char('%') && i + 1 < translated.size() ? translated[i + 1].digitValue() : -1;
        if (n < 1 || static_cast<std::size_t>(n) > reason.args.size()) {
            out += c;
            continue;
        }
        out += shownPieces(reason.args[static_cast<std::size_t>(n - 1)]);
        ++i;
    }
    return out;
}

QString shownPieces(const std::vector<CarriedPiece>& pieces)
{
    QString out;
    for (const CarriedPiece& piece : pieces)
        out += piece.source.empty() ? QString::fromStdString(piece.text) : shownReason(piece);
    return out;
}

bool holdsFrame(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 && carried::isFrameByte(static_cast<char>(c.unicode())))
            return true;
    }
    return false;
}

} // namespace

QString shownText(const QString& text)
{
    if (!holdsFrame(text))
        return text;
    const QByteArray bytes = text.toUtf8();
    return shownPieces(parseCarried(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()))));
}

QString shownText(const std::string& carried)
{
    return shownText(QString::fromStdString(carried));
}

} // namespace mx
