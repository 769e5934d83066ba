#include "tools/etcpack/EtcInput.h"

#include "core/ImageBuffer.h"

namespace etcpack {

namespace {

// The editor's buffer is BGRA, bottom row first; the encoder wants RGBA, top row first.
void fromBuffer(const ImageBuffer& buffer, Image& image)
{
    image.width = buffer.width;
    image.height = buffer.height;
    image.rgba.assign(buffer.data.size(), 0);
    const std::size_t row = static_cast<std::size_t>(buffer.width) * 4;
    for (int y = 0; y < buffer.height; ++y) {
        const std::uint8_t* src = buffer.data.data() + row * static_cast<std::size_t>(buffer.height - 1 - y);
        std::uint8_t* dst = image.rgba.data() + row * static_cast<std::size_t>(y);
        for (int x = 0; x < buffer.width; ++x) {
            dst[x * 4 + 0] = src[x * 4 + 2];
            dst[x * 4 + 1] = src[x * 4 + 1];
            dst[x * 4 + 2] = src[x * 4 + 0];
            dst[x * 4 + 3] = src[x * 4 + 3];
        }
    }
}

} // namespace

bool decodeInput(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error)
{
    ImageBuffer buffer;
    if (!buffer.imreadMemory(bytes, size) || buffer.channels != 4) {
        error = buffer.lastError();
        return false;
    }
    fromBuffer(buffer, image);
    return true;
}

bool loadInput(const std::string& path, Image& image, std::string& error)
{
    ImageBuffer buffer;
    if (!buffer.imread(path) || buffer.channels != 4) {
        error = buffer.lastError();
        return false;
    }
    fromBuffer(buffer, image);
    return true;
}

} // namespace etcpack
