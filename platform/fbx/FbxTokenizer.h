#pragma once

#include <string>
#include <vector>

namespace mxfbx {

/// One token of an ASCII FBX file.
struct FbxToken
{
    enum class Type { Key, Data, String, OpenBrace, CloseBrace, Comma };
    Type type = Type::Data;
    std::string text; ///< key without ':', data as written, string without quotes
    int line = 0;
};

/// Splits ASCII FBX text into tokens. Comments (';' to the line end) are skipped.
class FbxTokenizer
{
public:
    /// Tokenizes the text; false with an error text naming the line on an unterminated string.
    static bool tokenize(const std::string& text, std::vector<FbxToken>& tokens, std::string& error);
};

} // namespace mxfbx
