#include "platform/fbx/FbxTokenizer.h"

namespace mxfbx {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isDelimiter(char c) { return isSpace(c) || c == ',' || c == '{' || c == '}' || c == ';' || c == '"' || c == ':'; }

} // namespace

bool FbxTokenizer::tokenize(const std::string& text, std::vector<FbxToken>& tokens, std::string& error)
{
    tokens.clear();
    const size_t n = text.size();
    size_t i = 0;
    int line = 1;
    while (i < n) {
        const char c = text[i];
        if (c == '\n') { ++line; ++i; continue; }
        if (isSpace(c)) { ++i; continue; }
        if (c == ';') {
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        if (c == '{' || c == '}' || c == ',') {
            FbxToken t;
            t.type = c == '{' ? FbxToken::Type::OpenBrace : c == '}' ? FbxToken::Type::CloseBrace : FbxToken::Type::Comma;
            t.line = line;
            tokens.push_back(std::move(t));
            ++i;
            continue;
        }
        if (c == '"') {
            const size_t start = ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\n')
                    ++line;
                ++i;
            }
            if (i >= n) {
                error = "unterminated string at line " + std::to_string(line);
                return false;
            }
            FbxToken t;
            t.type = FbxToken::Type::String;
            t.text = text.substr(start, i - start);
            t.line = line;
            tokens.push_back(std::move(t));
            ++i;
            continue;
        }
        if (c == ':') {
            // A stray colon carries nothing; some writers put one after an array marker.
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && !isDelimiter(text[i]))
            ++i;
        FbxToken t;
        t.line = line;
        t.text = text.substr(start, i - start);
        if (i < n && text[i] == ':') {
            t.type = FbxToken::Type::Key;
            ++i;
        } else {
            t.type = FbxToken::Type::Data;
        }
        tokens.push_back(std::move(t));
    }
    return true;
}

} // namespace mxfbx
