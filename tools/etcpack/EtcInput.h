#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace etcpack {

struct FreeBytes
{
    void operator()(std::uint8_t *p) const;
};
/// Bytes from allocateBytes.
using Bytes = std::unique_ptr<std::uint8_t[], FreeBytes>;

/// size bytes (not cleared) for a picture or an encoded file. Large buffers are laid out in huge
/// pages where the system offers them: a 2048x2048 picture then takes a few page faults, not
/// thousands. Throws std::bad_alloc when the memory is not there.
Bytes allocateBytes(std::size_t size);

/// A picture to encode: 4 bytes per pixel in red, green, blue, alpha order, top row first.
struct Image
{
    int width = 0;
    int height = 0;
    Bytes rgba;  ///< width * height * 4 bytes
};

/// Decodes PNG or WebP bytes (recognised by their signature) into image. Pictures wider or
/// taller than 16384 pixels, or of more than 64 mebipixels, are refused before decoding.
/// Returns false with the cause in error when the bytes are no readable picture.
bool decodeInput(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error);

/// Reads an image file; false with "<path>: <cause>" in error.
bool loadInput(const std::string& path, Image& image, std::string& error);

} // namespace etcpack
