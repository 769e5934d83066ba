#pragma once

// The PNG files the editor reads most (sticker frames, textures saved by paint programs): 8 bits
// per sample, RGB or RGBA, not interlaced, no transparency key. Their pixels are inflated in one
// call with libdeflate and unfiltered here, at about twice the speed of reading them row by row
// through libpng; every other PNG, and any file this reader finds the least thing wrong with, is
// left to libpng.

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace mxcv {

/// Decodes a plain PNG (see above) into out as OpenCV gives it for IMREAD_UNCHANGED: BGR or BGRA,
/// top row first. False, with out untouched, for any other PNG and for anything damaged, cut off
/// or out of place in the file (a chunk's CRC, the zlib stream, the amount of pixel data): the
/// caller then reads it with libpng, which decides.
bool decodePlainPng(const unsigned char *data, std::size_t size, cv::Mat &out);

/// decodePlainPng into BGRA pixels with the bottom row first (an RGB picture's alpha opaque), the
/// layout the editor's picture buffers keep; the same refusals.
bool decodePlainPngBgra(const unsigned char *data, std::size_t size, std::vector<unsigned char> &pixels, int &width,
                        int &height);

/// False when a chunk of a PNG file (the signature first) claims more bytes than the data holds
/// before IEND. libpng fails on such a file too, but only after it has allocated and cleared a
/// buffer of the claimed length (up to 2 GB) for a text chunk.
bool pngChunksFitData(const unsigned char *data, std::size_t size);

} // namespace mxcv
