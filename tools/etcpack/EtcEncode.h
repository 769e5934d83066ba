#pragma once

// Block encoding of whole pictures, spread over threads. Every 4x4 block is encoded on its own
// from the picture's pixels, so the bytes never depend on how many threads share the work.

#include <cstddef>
#include <cstdint>

namespace etcpack {

enum class Codec
{
    Etc1,     ///< ETC1 colour blocks, 8 bytes each
    Etc2Rgb,  ///< ETC2 colour blocks, 8 bytes each
    Etc2Rgba  ///< an EAC alpha block followed by an ETC2 colour block, 16 bytes each
};

/// Bytes of one encoded picture of the given size.
std::size_t encodedSize(int width, int height, Codec codec);

/// Encodes rgba (4 bytes per pixel, red first, top row first) into out, which must hold
/// encodedSize bytes; every byte of it is written. Blocks past the right or bottom edge repeat
/// the last column or row. threads 0 means one per core.
void encodePicture(const std::uint8_t *rgba, int width, int height, Codec codec, bool thorough,
                   unsigned threads, std::uint8_t *out);

/// One picture of a chain (such as the levels of a mipmap chain) and where its blocks go.
struct Level
{
    const std::uint8_t *rgba;
    int width;
    int height;
    std::uint8_t *out;  ///< encodedSize(width, height, codec) bytes
};

/// Encodes every level as encodePicture does, all in one pass over the threads: the block rows
/// of small levels fill in beside those of the large one instead of each level waiting for the
/// last thread of the one before.
void encodeLevels(const Level *levels, std::size_t count, Codec codec, bool thorough, unsigned threads);

/// Box-filtered half-size picture (a side of 1 stays 1) of rgba into out, which must hold
/// max(1, width / 2) * max(1, height / 2) * 4 bytes.
void halvePicture(const std::uint8_t *rgba, int width, int height, unsigned threads,
                  std::uint8_t *out);

} // namespace etcpack
