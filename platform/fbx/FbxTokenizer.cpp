/*
 * Splits ASCII FBX text into tokens one at a time. next() advances over the referenced text, which
 * must outlive the tokenizer, counts lines and records an error when a string is left
 * unterminated.
 */
#include "platform/fbx/FbxTokenizer.h"
#include "platform/os/Reason.h"

namespace mxfbx {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isDelimiter(char c) { return isSpace(c) || c == ',' || c == '{' || c == '}' || c == ';' || c == '"' || c == ':'; }

} // namespace

FbxTokenizer::FbxTokenizer(const std::string& text) : m_text(text)
{
    // The first token is read here, so current() is valid right after construction.
    next();
}

void FbxTokenizer::next()
{
    const std::string& text = m_text;
    const size_t n = text.size();
    size_t& i = m_pos;
    FbxToken& t = m_token;
    t.text.clear();
    while (i < n) {
        const char c = text[i];
        // Newlines are counted before other whitespace is skipped, so each token's line stays
        // right.
        if (c == '\n') { ++m_line; ++i; continue; }
        if (isSpace(c)) { ++i; continue; }
        if (c == ';') {
            // The newline itself is left for the loop to count.
            while (i < n && text[i] != '\n')
                ++i;
            continue;
        }
        t.line = m_line;
        if (c == '{' || c == '}' || c == ',') {
            t.type = c == '{' ? FbxToken::Type::OpenBrace : c == '}' ? FbxToken::Type::CloseBrace : FbxToken::Type::Comma;
            ++i;
            return;
        }
        if (c == '"') {
            const size_t start = ++i;
            while (i < n && text[i] != '"') {
                if (text[i] == '\n')
                    ++m_line;
                ++i;
            }
            // An unterminated string ends the text: the break falls through to the End token with
            // the error set.
            if (i >= n) {
                m_error = mx::Reason(mx::reasons::FbxUnterminated).arg(m_line);
                break;
            }
            t.type = FbxToken::Type::String;
            t.text.assign(text, start, i - start);
            // A string that spans lines reports the line where it closes.
            t.line = m_line;
            ++i;
            return;
        }
        if (c == ':') {
            // A stray colon carries nothing; some writers put one after an array marker.
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < n && !isDelimiter(text[i]))
            ++i;
        t.text.assign(text, start, i - start);
        // A colon right after a word makes a key: "Vertices:" gives Key "Vertices", while
        // "Vertices :" gives Data and then a skipped stray colon.
        if (i < n && text[i] == ':') {
            t.type = FbxToken::Type::Key;
            ++i;
        } else {
            t.type = FbxToken::Type::Data;
        }
        return;
    }
    // At the end the line stays the last token's, which messages about a missing end name.
    i = n;
    t.type = FbxToken::Type::End;
    t.text.clear();
}

} // namespace mxfbx
