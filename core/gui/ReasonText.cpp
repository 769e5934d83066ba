#include "core/gui/ReasonText.h"

#include "platform/os/Reason.h"

#include <QCoreApplication>

namespace mx {

namespace {

QString shownPieces(const std::vector<CarriedPiece>& pieces);

void appendCode(QString& out, char32_t code)
{
    if (QChar::requiresSurrogates(code)) {
        out += QChar(QChar::highSurrogate(code));
        out += QChar(QChar::lowSurrogate(code));
    } else {
        out += QChar(static_cast<char16_t>(code));
    }
}

/// prefix and value in digits hexadecimal digits (upper case).
void appendHex(QString& out, const char* prefix, char32_t value, int digits)
{
    static const char hex[] = "0123456789ABCDEF";
    out += QLatin1String(prefix);
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4)
        out += QLatin1Char(hex[(value >> shift) & 15]);
}

/// The visible code of a character of a value that is shown as a code (carried::shownAsCode):
/// plain ASCII, which every font draws (the control pictures are in hardly any).
void appendVisibleCode(QString& out, char32_t code)
{
    if (code < 0x80)
        appendHex(out, "\\x", code, 2);
    else
        appendHex(out, "\\u", code, 4);
}

void appendByte(QString& out, unsigned char byte)
{
    appendHex(out, "\\x", byte, 2);
}

/// bytes as shown: UTF-8 decoded, each byte that is no UTF-8 as "\xHH"; in a value (verbatim),
/// each character that would change how the text reads as its visible code.
void appendShown(QString& out, std::string_view bytes, bool verbatim)
{
    out.reserve(out.size() + static_cast<int>(bytes.size()));
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t code = 0;
        const std::size_t n = carried::utf8At(bytes, i, &code);
        if (n == 0) {
            appendByte(out, static_cast<unsigned char>(bytes[i++]));
            continue;
        }
        i += n;
        if (verbatim && carried::shownAsCode(code))
            appendVisibleCode(out, code);
        else
            appendCode(out, code);
    }
}

/// One reason in the interface language: its translation under the context "Reason" (the
/// English source without a catalogue), the values put in its places in one pass, so that a
/// value holding "%2" stays as it is.
QString shownReason(const CarriedPiece& reason)
{
    QString translated = QCoreApplication::translate("Reason", reason.source.c_str());
    if (translated.toUtf8() == QByteArray::fromStdString(reason.source)) {
        // No catalogue knows it: its sentence is shown as it stands, whatever it holds.
        translated.clear();
        appendShown(translated, reason.source, true);
    }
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
    for (const CarriedPiece& piece : pieces) {
        if (piece.source.empty())
            appendShown(out, piece.text, piece.verbatim);
        else
            out += shownReason(piece);
    }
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

bool isPlace(char32_t code)
{
    return (code >= '0' && code <= '9') || code == 'L';
}

/// text as it goes into a composed text: a value's bytes (every character that changes how a
/// text reads escaped) or a carried text (its frames and escapes kept). Either way a byte that is
/// no UTF-8 goes in as its code, and no digit after a '%' is left for a later QString::arg.
QString composable(std::string_view text, bool carriedText)
{
    QString out;
    out.reserve(static_cast<int>(text.size()) + 8);
    bool afterPercent = false;
    for (std::size_t i = 0; i < text.size();) {
        const bool escaped = carriedText && text[i] == carried::kEscape && i + 1 < text.size();
        if (escaped) {
            // An escaped character stays escaped.
            out += QLatin1Char(carried::kEscape);
            ++i;
        }
        char32_t code = 0;
        const std::size_t n = carried::utf8At(text, i, &code);
        if (n == 0) {
            appendByte(out, static_cast<unsigned char>(text[i++]));
            afterPercent = false;
            continue;
        }
        i += n;
        if (!escaped && ((!carriedText && carried::shownAsCode(code)) || (afterPercent && isPlace(code))))
            out += QLatin1Char(carried::kEscape);
        appendCode(out, code);
        afterPercent = code == '%';
    }
    return out;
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
    return shownPieces(parseCarried(carried));
}

QString verbatim(const QString& value)
{
    const QByteArray bytes = value.toUtf8();
    return composable(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), false);
}

QString verbatim(std::string_view value)
{
    return composable(value, false);
}

QString verbatim(const std::string& value)
{
    return verbatim(std::string_view(value));
}

QString verbatim(const char* value)
{
    return verbatim(std::string_view(value ? value : ""));
}

QString reasonArg(const std::string& carried)
{
    return composable(carried, true);
}

} // namespace mx
