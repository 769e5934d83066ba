#pragma once

// Why something failed, carried up from the layer that knows it to the place that shows it.
//
// A Reason is one of the sources of platform/os/ReasonList.h (an English sentence with places
// %1..%9) and its arguments: verbatim text (a name, a path, a number, a text of a tool) or a
// nested reason. The lower layers hand reasons up inside their std::string errors in a carried
// form: the English sentence with the reason and each argument framed by control characters.
// plainText() gives the English line for the console and the log; the status bar and the boxes
// decode the frames (parseCarried) and show each reason in the interface language, the
// arguments byte for byte. Text outside a frame is shown as it stands.
//
// Verbatim text is total: every byte string goes in and comes out as it was. A frame byte in it
// is escaped, and so is every character that would change how the text around it reads (a
// control character, a line break, a direction override): the screen shows those as visible
// codes, never as what they would do.
//
// Header only: the preview's layer (a library of its own) builds reasons too.

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/os/ReasonList.h"

namespace mx {

/// One entry of the reason list: the English source, which is also the catalogue's key in the
/// context "Reason".
struct ReasonSource
{
    const char* text;
};

namespace reasons {
#define MX_REASON_CONSTANT(name, text) inline constexpr ReasonSource name{text};
MX_REASONS(MX_REASON_CONSTANT)
#undef MX_REASON_CONSTANT
} // namespace reasons

/// Every reason a layer can give, in the order of the list.
inline const std::vector<ReasonSource>& allReasonSources()
{
#define MX_REASON_ENTRY(name, text) ReasonSource{text},
    static const std::vector<ReasonSource> all{MX_REASONS(MX_REASON_ENTRY)};
#undef MX_REASON_ENTRY
    return all;
}

/// The frame bytes of the carried form.
namespace carried {
inline constexpr char kOpen = '\x02';     ///< a reason starts
inline constexpr char kClose = '\x03';    ///< a reason ends
inline constexpr char kArgOpen = '\x0e';  ///< followed by the place's digit '1'..'9'
inline constexpr char kArgClose = '\x0f';
inline constexpr char kEscape = '\x10';   ///< the next byte is text, even a frame byte

inline bool isFrameByte(char c)
{
    return c == kOpen || c == kClose || c == kArgOpen || c == kArgClose || c == kEscape;
}

/// The length of the well-formed UTF-8 sequence that starts at text[i] (1 to 4), with its code
/// point in *code; 0 when the byte at i starts none (a byte that is no UTF-8).
inline std::size_t utf8At(std::string_view text, std::size_t i, char32_t* code)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b0 = byte(i);
    if (b0 < 0x80) {
        *code = b0;
        return 1;
    }
    std::size_t n = 0;
    unsigned char lo = 0x80, hi = 0xbf;  // the range of the second byte (Unicode table 3-7)
    if (b0 >= 0xc2 && b0 <= 0xdf) {
        n = 2;
    } else if (b0 >= 0xe0 && b0 <= 0xef) {
        n = 3;
        lo = b0 == 0xe0 ? 0xa0 : 0x80;
        hi = b0 == 0xed ? 0x9f : 0xbf;
    } else if (b0 >= 0xf0 && b0 <= 0xf4) {
        n = 4;
        lo = b0 == 0xf0 ? 0x90 : 0x80;
        hi = b0 == 0xf4 ? 0x8f : 0xbf;
    } else {
        return 0;
    }
    if (i + n > text.size() || byte(i + 1) < lo || byte(i + 1) > hi)
        return 0;
    char32_t c = b0 & (0x7f >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if (k > 1 && (byte(i + k) & 0xc0) != 0x80)
            return 0;
        c = (c << 6) | (byte(i + k) & 0x3f);
    }
    *code = c;
    return n;
}

/// True for a character that a value shows as a visible code rather than as itself: a control
/// character (C0, DEL, C1), the line and paragraph separators and the direction embeddings,
/// overrides and isolates. In a value each would change how the text around it reads.
inline bool shownAsCode(char32_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029 || (c >= 0x202a && c <= 0x202e) ||
           (c >= 0x2066 && c <= 0x2069);
}

/// text as verbatim text of the carried form: frame bytes and the characters shownAsCode in it
/// escaped; every other byte, even one that is no UTF-8, as it stands.
inline std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t n = utf8At(text, i, &code);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        if (shownAsCode(code))
            out += kEscape;
        out.append(text.substr(i, n));
        i += n;
    }
    return out;
}
} // namespace carried

class Reason
{
public:
    explicit Reason(ReasonSource source) : m_source(source.text) {}

    /// The next place's value, shown as it stands.
    Reason& arg(std::string_view verbatim)
    {
        m_args.push_back(carried::escaped(verbatim));
        return *this;
    }
    Reason& arg(const char* verbatim) { return arg(std::string_view(verbatim ? verbatim : "")); }
    Reason& arg(const std::string& verbatim) { return arg(std::string_view(verbatim)); }
    /// A whole number, in decimal digits.
    template <typename Number,
              typename = std::enable_if_t<std::is_integral_v<Number> && !std::is_same_v<Number, bool> &&
                                          !std::is_same_v<Number, char>>>
    Reason& arg(Number number)
    {
        return arg(std::string_view(std::to_string(number)));
    }
    /// The next place's value, a reason of its own.
    Reason& arg(const Reason& nested)
    {
        m_args.push_back(nested.carried());
        return *this;
    }
    /// The next place's value, an error text of a lower layer in the carried form (it may hold
    /// reasons; text outside them stays as it is).
    Reason& argCarried(const std::string& text)
    {
        m_args.push_back(text);
        return *this;
    }

    /// The reason in the carried form.
    std::string carried() const
    {
        std::string out(1, carried::kOpen);
        const std::string_view s(m_source);
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char c = s[i];
            const bool place = c == '%' && i + 1 < s.size() && s[i + 1] >= '1' && s[i + 1] <= '9';
            const std::size_t k = place ? static_cast<std::size_t>(s[i + 1] - '1') : 0;
            if (!place || k >= m_args.size()) {
                out += c;
                continue;
            }
            out += carried::kArgOpen;
            out += s[i + 1];
            out += m_args[k];
            out += carried::kArgClose;
            ++i;
        }
        out += carried::kClose;
        return out;
    }
    operator std::string() const { return carried(); }

private:
    const char* m_source;
    std::vector<std::string> m_args;
};

/// The reason for the system error err in the carried form: one of the list when the list
/// knows it (ENOENT, EACCES, ...), else the system's own words as verbatim text.
inline std::string systemReason(int err)
{
    switch (err) {
    case ENOENT: return Reason(reasons::NoSuchFile);
    case EACCES: return Reason(reasons::PermissionDenied);
    case EPERM: return Reason(reasons::NotPermitted);
    case ENOSPC: return Reason(reasons::NoSpace);
    case EROFS: return Reason(reasons::ReadOnlyFileSystem);
    case ELOOP: return Reason(reasons::TooManyLinks);
    case ENOTDIR: return Reason(reasons::NotADirectory);
    case EISDIR: return Reason(reasons::IsADirectory);
    case EEXIST: return Reason(reasons::FileExists);
    case EIO: return Reason(reasons::InputOutputError);
    case ENOTEMPTY: return Reason(reasons::NotEmpty);
    case EXDEV: return Reason(reasons::CrossDevice);
    case EDQUOT: return Reason(reasons::QuotaExceeded);
    case ENAMETOOLONG: return Reason(reasons::NameTooLong);
    default: return carried::escaped(std::strerror(err));
    }
}

/// text with its frames removed: the English line for the console and the log.
inline std::string plainText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == carried::kEscape && i + 1 < text.size()) {
            out += text[++i];
        } else if (c == carried::kArgOpen) {
            if (i + 1 < text.size())
                ++i;
        } else if (!carried::isFrameByte(c)) {
            out += c;
        }
    }
    return out;
}

/// True when text holds a reason or an escaped value in the carried form (plainText changes it).
inline bool holdsReason(std::string_view text)
{
    return text.find(carried::kOpen) != std::string_view::npos || text.find(carried::kEscape) != std::string_view::npos;
}

/// A carried text decoded: pieces of text and reasons with their arguments.
struct CarriedPiece
{
    std::string text;                               ///< text (when source is empty)
    /// The text is a value's (it came escaped, or is a frame that did not decode): the screen
    /// shows each of its characters shownAsCode and each frame byte as a visible code. Otherwise
    /// it is the text's own (its line breaks break lines).
    bool verbatim = false;
    std::string source;                             ///< the reason's source, with its places
    std::vector<std::vector<CarriedPiece>> args;    ///< by place: args[0] is %1
};

/// How deep reasons nest in a carried text that parseCarried decodes; a reason deeper down is
/// shown as its text.
inline constexpr int kMaxReasonDepth = 16;

/// Decodes text (escapes resolved), in one pass without recursion, at any length. A frame that
/// does not decode (it does not close, a place without its digit, a stray frame byte within a
/// reason's sentence) ends the decoding: from its start the rest is verbatim text, frame bytes
/// and all; a stray frame byte outside every reason is verbatim text too, and so is a reason
/// nested deeper than kMaxReasonDepth.
std::vector<CarriedPiece> parseCarried(std::string_view text);

/// True when a reason in text holds value, byte for byte, as the whole of one of its places (at
/// any depth): the reason names it.
bool namesValue(std::string_view text, std::string_view value);

} // namespace mx
