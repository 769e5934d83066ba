#pragma once

// The 64-byte header of a KTX 1.1 file of compressed 2D levels with no key/value data, as
// etcpack writes it (little-endian). Header-only, for the tool and for the programs that check it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace etcpack {

constexpr std::uint32_t kGlEtc1Rgb8 = 0x8D64;
constexpr std::uint32_t kGlRgb8Etc2 = 0x9274;
constexpr std::uint32_t kGlRgba8Etc2Eac = 0x9278;
constexpr std::uint32_t kGlRgb = 0x1907;
constexpr std::uint32_t kGlRgba = 0x1908;

inline std::array<std::uint8_t, 64> ktxHeader(std::uint32_t internalFormat, int width, int height,
                                              int levels)
{
    std::array<std::uint8_t, 64> h{0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    const std::uint32_t fields[13] = {
        0x04030201,  // endianness
        0,           // glType (compressed)
        1,           // glTypeSize
        0,           // glFormat (compressed)
        internalFormat,
        internalFormat == kGlRgba8Etc2Eac ? kGlRgba : kGlRgb,  // glBaseInternalFormat
        static_cast<std::uint32_t>(width),
        static_cast<std::uint32_t>(height),
        0,  // pixelDepth
        0,  // numberOfArrayElements
        1,  // numberOfFaces
        static_cast<std::uint32_t>(levels),
        0,  // bytesOfKeyValueData
    };
    for (int f = 0; f < 13; ++f)
        for (int i = 0; i < 4; ++i)
            h[static_cast<std::size_t>(12 + 4 * f + i)] = static_cast<std::uint8_t>(fields[f] >> (8 * i));
    return h;
}

/// A whole KTX file of one level holding the given block bytes.
inline std::string ktxOneLevel(std::uint32_t internalFormat, int width, int height,
                               const void *blocks, std::size_t bytes)
{
    const auto header = ktxHeader(internalFormat, width, height, 1);
    std::string file(header.begin(), header.end());
    for (int i = 0; i < 4; ++i)
        file.push_back(static_cast<char>(static_cast<std::uint32_t>(bytes) >> (8 * i)));
    file.append(static_cast<const char *>(blocks), bytes);
    return file;
}

} // namespace etcpack
