#include "platform/os/Reason.h"

namespace mx {

namespace {

using Pieces = std::vector<CarriedPiece>;

/// True when text reads the same as a value's and as the text's own: it holds no character that a
/// value shows as a code.
bool readsAlike(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t n = carried::utf8At(text, i, &code);
        if (n > 0 && carried::shownAsCode(code))
            return false;
        i += n == 0 ? 1 : n;
    }
    return true;
}

void addText(Pieces& out, std::string_view text, bool verbatim)
{
    const bool joins = !out.empty() && out.back().source.empty() &&
                       (out.back().verbatim == verbatim || readsAlike(text));
    if (!joins) {
        out.emplace_back();
        out.back().verbatim = verbatim;
    }
    out.back().text.append(text);
}

/// The length of the escaped character after an escape byte at text[pos]: a whole UTF-8
/// sequence, else one byte.
std::size_t escapedLength(std::string_view text, std::size_t pos)
{
    char32_t code = 0;
    const std::size_t n = carried::utf8At(text, pos + 1, &code);
    return n == 0 ? 1 : n;
}

/// The end (one past its close) of the reason that opens at text[pos]; npos when it does not close.
std::size_t reasonEnd(std::string_view text, std::size_t pos)
{
    std::size_t open = 0;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c == carried::kEscape)
            ++pos;
        else if (c == carried::kOpen)
            ++open;
        else if (c == carried::kClose && --open == 0)
            return pos + 1;
    }
    return std::string_view::npos;
}

/// One reason being decoded: where it opened, and the place whose value is being read (-1 while
/// its sentence is read).
struct Open
{
    std::size_t start = 0;
    CarriedPiece reason;
    int place = -1;
    Pieces value;
};

} // namespace

std::vector<CarriedPiece> parseCarried(std::string_view text)
{
    Pieces out;
    std::vector<Open> open;  // the reasons open around pos, outermost first
    open.reserve(kMaxReasonDepth);
    std::size_t pos = 0;
    // Where decoded pieces go: the value of the innermost open place, or the text's own list.
    auto sequence = [&]() -> Pieces& { return open.empty() ? out : open.back().value; };
    bool broken = false;
    while (pos < text.size() && !broken) {
        const char c = text[pos];
        if (!open.empty() && open.back().place < 0) {
            // The sentence of a reason.
            CarriedPiece& reason = open.back().reason;
            if (c == carried::kClose) {
                if (reason.source.empty()) {
                    broken = true;
                    break;
                }
                CarriedPiece done = std::move(reason);
                open.pop_back();
                ++pos;
                sequence().push_back(std::move(done));
            } else if (c == carried::kArgOpen) {
                if (pos + 1 >= text.size() || text[pos + 1] < '1' || text[pos + 1] > '9') {
                    broken = true;
                    break;
                }
                open.back().place = text[pos + 1] - '1';
                reason.source += '%';
                reason.source += text[pos + 1];
                pos += 2;
            } else if (c == carried::kEscape && pos + 1 < text.size()) {
                const std::size_t n = escapedLength(text, pos);
                reason.source.append(text.substr(pos + 1, n));
                pos += 1 + n;
            } else if (carried::isFrameByte(c)) {
                broken = true;
            } else {
                reason.source += c;
                ++pos;
            }
            continue;
        }
        // Text: the text's own, or a place's value.
        if (c == carried::kArgClose && !open.empty()) {
            Open& o = open.back();
            const auto place = static_cast<std::size_t>(o.place);
            if (o.reason.args.size() <= place)
                o.reason.args.resize(place + 1);
            o.reason.args[place] = std::move(o.value);
            o.value.clear();
            o.place = -1;
            ++pos;
        } else if (c == carried::kOpen) {
            if (open.size() < std::size_t(kMaxReasonDepth)) {
                open.emplace_back();
                open.back().start = pos++;
                continue;
            }
            const std::size_t end = reasonEnd(text, pos);
            if (end == std::string_view::npos) {
                broken = true;
                break;
            }
            addText(sequence(), text.substr(pos, end - pos), true);
            pos = end;
        } else if (c == carried::kEscape && pos + 1 < text.size()) {
            const std::size_t n = escapedLength(text, pos);
            addText(sequence(), text.substr(pos + 1, n), true);
            pos += 1 + n;
        } else if (carried::isFrameByte(c)) {
            // A stray frame byte (a close outside a reason, a place outside a reason's sentence,
            // an escape at the end) is shown as what it is.
            addText(sequence(), text.substr(pos, 1), true);
            ++pos;
        } else {
            std::size_t end = pos + 1;
            while (end < text.size() && !carried::isFrameByte(text[end]))
                ++end;
            addText(sequence(), text.substr(pos, end - pos), false);
            pos = end;
        }
    }
    if (broken || !open.empty()) {
        // From the outermost reason that did not decode, the rest is its text.
        const std::size_t start = open.empty() ? pos : open.front().start;
        addText(out, text.substr(start), true);
    }
    return out;
}

bool namesValue(std::string_view text, std::string_view value)
{
    if (!holdsReason(text))
        return false;
    const Pieces all = parseCarried(text);
    // The places of every reason, walked without recursion: a place is a value when it holds
    // text alone (a value holding escaped characters decodes as several pieces of text).
    auto valueOf = [](const Pieces& place, std::string* joined) {
        joined->clear();
        for (const CarriedPiece& p : place) {
            if (!p.source.empty())
                return false;
            joined->append(p.text);
        }
        return !place.empty();
    };
    std::vector<const Pieces*> todo{&all};
    std::string placeText;
    while (!todo.empty()) {
        const Pieces* pieces = todo.back();
        todo.pop_back();
        for (const CarriedPiece& piece : *pieces) {
            for (const Pieces& place : piece.args) {
                if (valueOf(place, &placeText) && placeText == value)
                    return true;
                todo.push_back(&place);
            }
        }
    }
    return false;
}

} // namespace mx
