#pragma once

#include <cstddef>
#include <string>

namespace mxfbx {

/// One token of an ASCII FBX file.
struct FbxToken
{
    enum class Type { Key, Data, String, OpenBrace, CloseBrace, Comma, End };
    Type type = Type::End;
    std::string text; ///< key without ':', data as written, string without quotes
    int line = 0;
};

/// Reads ASCII FBX text one token at a time (comments, ';' to the line end, are skipped). Only the
/// current token is held, so the memory used does not grow with the file: a large file of
/// numbers would otherwise take dozens of bytes per byte as a token list.
class FbxTokenizer
{
public:
    explicit FbxTokenizer(const std::string& text);

    /// The current token; Type::End after the last one or after an error.
    const FbxToken& current() const { return m_token; }
    /// Moves to the next token.
    void next();
    bool atEnd() const { return m_token.type == FbxToken::Type::End; }
    /// The line of the current token, or the last line read at the end.
    int line() const { return m_token.line; }
    /// Why the text stopped early (an unterminated string, naming its line); empty otherwise.
    const std::string& error() const { return m_error; }

private:
    const std::string& m_text;
    std::size_t m_pos = 0;
    int m_line = 1;
    FbxToken m_token;
    std::string m_error;
};

} // namespace mxfbx
