#pragma once

// Inputs of the bundle entry targets: several files in one input. Every file but the last is
// preceded by its length (4 bytes, little-endian); the last one takes the rest. Files the input
// is too short for are missing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mxfuzz {

inline std::vector<std::string> splitParts(const std::uint8_t* data, std::size_t size, std::size_t count)
{
    std::vector<std::string> parts;
    std::size_t at = 0;
    for (std::size_t i = 0; i + 1 < count && at + 4 <= size; ++i) {
        const std::size_t n = static_cast<std::size_t>(data[at]) | static_cast<std::size_t>(data[at + 1]) << 8
                              | static_cast<std::size_t>(data[at + 2]) << 16 | static_cast<std::size_t>(data[at + 3]) << 24;
        at += 4;
        const std::size_t take = n < size - at ? n : size - at;
        parts.emplace_back(reinterpret_cast<const char*>(data + at), take);
        at += take;
    }
    if (parts.size() + 1 == count && at <= size)
        parts.emplace_back(reinterpret_cast<const char*>(data + at), size - at);
    return parts;
}

} // namespace mxfuzz
