#pragma once

// PNG files are read with libpng at its own settings and limits, so that the editor takes exactly
// what libpng takes (chunk names, sizes, zlib streams) with libpng's pixels. The files the editor
// reads most (sticker frames, textures saved by paint programs: 8 bits per sample, RGB or RGBA, no
// transparency key) go straight into the layout of the editor's picture buffers; every PNG can be
// read into OpenCV's layout. (Inflating with libdeflate reads plain frames about three times as
// fast, but libdeflate takes deflate streams that zlib, and so libpng, refuses; libspng is no
// quicker than libpng on these files and takes others still: bench/README.md.)

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace mxcv {

/// Decodes PNG bytes into out as OpenCV gives them for IMREAD_UNCHANGED (same channel order,
/// channel count and depth, top row first, so the pixels are identical). False, with out
/// untouched, when libpng refuses the data, and for a picture of more than 2^28 pixels (a
/// gigabyte and more), which is left to OpenCV's own limits.
bool decodePng(const unsigned char *data, std::size_t size, cv::Mat &out);

/// Decodes a plain PNG (8-bit RGB or RGBA without a transparency key, interlaced or not) into BGRA
/// pixels with the bottom row first (an RGB picture's alpha opaque), the layout the editor's
/// picture buffers keep. False, with the outputs untouched, for any other PNG, whatever libpng
/// refuses, and a file pngChunksFitData refuses.
bool decodePlainPngBgra(const unsigned char *data, std::size_t size, std::vector<unsigned char> &pixels, int &width,
                        int &height);

/// False when a chunk of a PNG file (the signature first) claims more bytes than the data holds
/// before IEND. libpng fails on such a file too, but only after it has allocated and cleared a
/// buffer of the claimed length (up to 2 GB) for a text chunk.
bool pngChunksFitData(const unsigned char *data, std::size_t size);

} // namespace mxcv
