#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace etcpack {

/// A picture to encode: 4 bytes per pixel in red, green, blue, alpha order, top row first.
struct Image
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

/// Decodes encoded image bytes (PNG, JPEG, WebP, BMP or TGA, by signature) into image.
/// Returns false with the cause in error when the bytes are no readable picture.
bool decodeInput(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error);

/// Reads an image file; false with "<path>: <cause>" in error.
bool loadInput(const std::string& path, Image& image, std::string& error);

} // namespace etcpack
