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

/// text as verbatim text of the carried form (frame bytes in it escaped).
inline std::string escaped(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (isFrameByte(c))
            out += kEscape;
        out += c;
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

/// True when text holds a reason in the carried form.
inline bool holdsReason(std::string_view text)
{
    return text.find(carried::kOpen) != std::string_view::npos;
}

/// A carried text decoded: pieces of verbatim text and reasons with their arguments.
struct CarriedPiece
{
    std::string text;                               ///< verbatim text (when source is empty)
    std::string source;                             ///< the reason's source, with its places
    std::vector<std::vector<CarriedPiece>> args;    ///< by place: args[0] is %1
};

/// Decodes text (escapes resolved). A frame that does not close ends as plain text.
std::vector<CarriedPiece> parseCarried(std::string_view text);

/// True when a reason in text holds value, byte for byte, as the whole of one of its places (at
/// any depth): the reason names it.
bool namesValue(std::string_view text, std::string_view value);

} // namespace mx
