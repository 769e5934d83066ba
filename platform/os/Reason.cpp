#include "platform/os/Reason.h"

namespace mx {

namespace {

using Pieces = std::vector<CarriedPiece>;

void addText(Pieces& out, char c)
{
    if (out.empty() || !out.back().source.empty())
        out.emplace_back();
    out.back().text += c;
}

Pieces parseSequence(std::string_view text, std::size_t& pos, bool inArg);

/// Parses the reason starting at text[pos] (kOpen); false when its frame does not close.
bool parseReason(std::string_view text, std::size_t& pos, CarriedPiece& out)
{
    ++pos;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == carried::kClose) {
            ++pos;
            return !out.source.empty();
        }
        if (c == carried::kArgOpen) {
            if (pos + 1 >= text.size() || text[pos + 1] < '1' || text[pos + 1] > '9')
                return false;
            const std::size_t place = static_cast<std::size_t>(text[pos + 1] - '1');
            pos += 2;
            Pieces value = parseSequence(text, pos, true);
            if (pos >= text.size() || text[pos] != carried::kArgClose)
                return false;
            ++pos;
            if (out.args.size() <= place)
                out.args.resize(place + 1);
            out.args[place] = std::move(value);
            out.source += '%';
            out.source += static_cast<char>('1' + place);
            continue;
        }
        if (c == carried::kEscape && pos + 1 < text.size())
            ++pos;
        else if (carried::isFrameByte(c))
            return false;
        out.source += text[pos++];
    }
    return false;
}

Pieces parseSequence(std::string_view text, std::size_t& pos, bool inArg)
{
    Pieces out;
    while (pos < text.size()) {
        const char c = text[pos];
        if (c == carried::kArgClose && inArg)
            return out;
        if (c == carried::kOpen) {
            const std::size_t start = pos;
            CarriedPiece reason;
            if (parseReason(text, pos, reason)) {
                out.push_back(std::move(reason));
                continue;
            }
            // A broken frame: the rest is shown as its plain text.
            const std::string rest = plainText(text.substr(start));
            for (char r : rest)
                addText(out, r);
            pos = text.size();
            return out;
        }
        if (c == carried::kEscape && pos + 1 < text.size()) {
            addText(out, text[pos + 1]);
            pos += 2;
            continue;
        }
        if (!carried::isFrameByte(c))
            addText(out, c);
        ++pos;
    }
    return out;
}

} // namespace

std::vector<CarriedPiece> parseCarried(std::string_view text)
{
    std::size_t pos = 0;
    return parseSequence(text, pos, false);
}

bool namesValue(std::string_view text, std::string_view value)
{
    if (!holdsReason(text))
        return false;
    const Pieces all = parseCarried(text);
    // The places of every reason, walked without recursion: a place is a value when it is one
    // piece of text.
    std::vector<const Pieces*> todo{&all};
    while (!todo.empty()) {
        const Pieces* pieces = todo.back();
        todo.pop_back();
        for (const CarriedPiece& piece : *pieces) {
            for (const Pieces& place : piece.args) {
                if (place.size() == 1 && place.front().source.empty() && place.front().text == value)
                    return true;
                todo.push_back(&place);
            }
        }
    }
    return false;
}

} // namespace mx
