#include "core/gui/ReasonText.h"

#include "platform/os/Reason.h"

#include <QCoreApplication>

namespace mx {

namespace {

/// What a shown text may still grow by. A sentence may name a place more than once, so nested
/// reasons could repeat a value without end (a place named twice at each of 16 levels shows its
/// value 65,536 times): the text is cut where it has grown by its bound, and says so. What is
/// counted is what the text gains: a value's or a sentence's own characters, and a place's value
/// again where a sentence names it again.
struct Budget
{
    long long left = 0;
    bool cut = false;

    /// Appends new text to out, or as much of it as the bound leaves.
    void append(QString& out, const QString& text)
    {
        if (cut)
            return;
        if (text.size() > left) {
            out += text.left(static_cast<int>(left));
            left = 0;
            cut = true;
            return;
        }
        out += text;
        left -= text.size();
    }
};

QString shownPieces(const std::vector<CarriedPiece>& pieces, Budget& budget);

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
/// value holding "%2" stays as it is. Each place's value is shown once, however often the
/// sentence names it.
QString shownReason(const CarriedPiece& reason, Budget& budget)
{
    QString translated = QCoreApplication::translate("Reason", reason.source.c_str());
    if (translated.toUtf8() == QByteArray::fromStdString(reason.source)) {
        // No catalogue knows it: its sentence is shown as it stands, whatever it holds.
        translated.clear();
        appendShown(translated, reason.source, true);
    }
    QString out;
    out.reserve(translated.size());
    std::vector<QString> values(reason.args.size());
    std::vector<bool> shown(reason.args.size(), false);
    int from = 0;  // the start of the sentence's text not yet put out
    for (int i = 0; i < translated.size() && !budget.cut; ++i) {
        const QChar c = translated[i];
        const int n = c == QLatin1Char('%') && i + 1 < translated.size() ? translated[i + 1].digitValue() : -1;
        if (n < 1 || static_cast<std::size_t>(n) > reason.args.size())
            continue;
        budget.append(out, translated.mid(from, i - from));
        const auto place = static_cast<std::size_t>(n - 1);
        if (!shown[place]) {
            // Counted as it was made.
            values[place] = shownPieces(reason.args[place], budget);
            shown[place] = true;
            out += values[place];
        } else {
            budget.append(out, values[place]);
        }
        ++i;
        from = i + 1;
    }
    budget.append(out, translated.mid(from));
    return out;
}

QString shownPieces(const std::vector<CarriedPiece>& pieces, Budget& budget)
{
    QString out;
    for (const CarriedPiece& piece : pieces) {
        if (budget.cut)
            break;
        if (piece.source.empty()) {
            QString text;
            appendShown(text, piece.text, piece.verbatim);
            budget.append(out, text);
        } else {
            out += shownReason(piece, budget);  // counted as it was made
        }
    }
    return out;
}

/// The pieces of a carried text of size bytes as shown: at most 16 characters for each of its
/// bytes and 64 K more (a value byte shows as at most 6, and a sentence names its places a few
/// times), then "…".
QString shownWithin(const std::vector<CarriedPiece>& pieces, std::size_t size)
{
    Budget budget;
    budget.left = 16LL * static_cast<long long>(size) + 65536;
    QString out = shownPieces(pieces, budget);
    if (budget.cut)
        out += QChar(0x2026);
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
    const auto size = static_cast<std::size_t>(bytes.size());
    return shownWithin(parseCarried(std::string_view(bytes.constData(), size)), size);
}

QString shownText(const std::string& carried)
{
    return shownWithin(parseCarried(carried), carried.size());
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
