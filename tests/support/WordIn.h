#pragma once

// Whether a text the user reads names a name: as a word of its own, so that an item "a" is not
// found in every sentence, and whatever marks the text puts around names.
#include <cctype>
#include <string>

namespace mxtest {

/// True when text holds name with no letter, digit or '_' right before or after it.
inline bool namesWord(const std::string& text, const std::string& name)
{
    auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t at = text.find(name); !name.empty() && at != std::string::npos; at = text.find(name, at + 1)) {
        const std::size_t end = at + name.size();
        if ((at == 0 || !word(text[at - 1])) && (end == text.size() || !word(text[end])))
            return true;
    }
    return false;
}

} // namespace mxtest
