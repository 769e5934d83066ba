/*
 * Reads a PNG or WebP file into one buffer, picks the decoder by the leading signature bytes, and
 * decodes straight into red, green, blue, alpha bytes, top row first. Both decoders check the
 * header's size against the limits before any pixel buffer is made. Every buffer, for file bytes
 * or pixels, comes from allocateBytes and is released by FreeBytes.
 */
#include "tools/etcpack/EtcInput.h"

#include <png.h>
#include <webp/decode.h>

#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <fstream>
#include <vector>

// The tool reads the two lossless texture formats itself, straight into the encoder's pixel
// order: it starts in a few milliseconds and decodes each pixel once.

namespace etcpack {

namespace {

constexpr long long kMaxSide = 16384;
// 2^26 pixels: 8192x8192 passes, but 16384x16384 is refused here although each side is within
// kMaxSide.
constexpr long long kMaxPixels = 1LL << 26;
constexpr std::size_t kMaxFileBytes = std::size_t(512) << 20;

// Requests of this size and up are aligned to it and rounded up to whole multiples; smaller ones
// use plain malloc.
constexpr std::size_t kHugePage = std::size_t(2) << 20;

bool sizeAllowed(long long w, long long h, std::string& error)
{
    if (w < 1 || h < 1 || w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        error = "the picture is " + std::to_string(w) + "x" + std::to_string(h) +
                " pixels; at most 16384 per side and 64 mebipixels are read";
        return false;
    }
    return true;
}

bool decodePng(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error)
{
    png_image png;
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&png, bytes, size)) {
        error = std::string("the PNG data is damaged (") + png.message + ")";
        return false;
    }
    // Checked on header data alone, before PNG_IMAGE_SIZE bytes are allocated, so an oversized
    // header costs no memory.
    if (!sizeAllowed(png.width, png.height, error)) {
        png_image_free(&png);
        return false;
    }
    // Must be set before PNG_IMAGE_SIZE, which depends on the format: RGBA makes it width * height
    // * 4, and the row stride of 0 below means rows packed with no gap.
    png.format = PNG_FORMAT_RGBA;
    Bytes pixels = allocateBytes(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, pixels.get(), 0, nullptr)) {
        error = std::string("the PNG data is damaged (") + png.message + ")";
        png_image_free(&png);
        return false;
    }
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.rgba = std::move(pixels);
    return true;
}

bool decodeWebp(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error)
{
    int w = 0, h = 0;
    if (!WebPGetInfo(bytes, size, &w, &h)) {
        error = "the WebP data is damaged";
        return false;
    }
    if (!sizeAllowed(w, h, error))
        return false;
    // Rows lie w * 4 bytes apart with no padding, the same stride passed to the decoder.
    const std::size_t bytesOut = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    Bytes pixels = allocateBytes(bytesOut);
    if (!WebPDecodeRGBAInto(bytes, size, pixels.get(), bytesOut, w * 4)) {
        error = "the WebP data is damaged";
        return false;
    }
    image.width = w;
    image.height = h;
    image.rgba = std::move(pixels);
    return true;
}

} // namespace

void FreeBytes::operator()(std::uint8_t *p) const
{
    // std::free releases both the malloc and the aligned_alloc blocks that allocateBytes hands
    // out.
    std::free(p);
}

Bytes allocateBytes(std::size_t size)
{
    if (size < kHugePage) {
        // A zero-byte request asks for one byte, so a null pointer means only that memory ran out.
        void *p = std::malloc(size ? size : 1);
        if (!p)
            throw std::bad_alloc();
        return Bytes(static_cast<std::uint8_t *>(p));
    }
    // aligned_alloc takes a size that is a multiple of the alignment: a 3 MiB request becomes 4
    // MiB.
    const std::size_t rounded = (size + kHugePage - 1) / kHugePage * kHugePage;
    void *p = std::aligned_alloc(kHugePage, rounded);
    if (!p)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(p, rounded, MADV_HUGEPAGE);  // a hint: without huge pages the buffer works the same
#endif
    return Bytes(static_cast<std::uint8_t *>(p));
}

bool decodeInput(const std::uint8_t* bytes, std::size_t size, Image& image, std::string& error)
{
    static const std::uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, pngSignature, 8) == 0)
        return decodePng(bytes, size, image, error);
    // A WebP file is a RIFF container whose form type sits at offset 8, after the four-byte chunk
    // size.
    if (size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        return decodeWebp(bytes, size, image, error);
    error = "not a PNG or WebP picture";
    return false;
}

bool loadInput(const std::string& path, Image& image, std::string& error)
{
    // Opened at the end so tellg gives the size; seekg below returns to the start before reading.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        error = path + ": the file cannot be opened";
        return false;
    }
    const std::streamoff size = in.tellg();
    // A failing tellg returns -1 and also lands in this branch.
    if (size <= 0 || static_cast<unsigned long long>(size) > kMaxFileBytes) {
        error = path + ": " + (size <= 0 ? "the file is empty" : "the file is larger than 512 MiB");
        return false;
    }
    const Bytes bytes = allocateBytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.get()), size)) {
        error = path + ": reading failed";
        return false;
    }
    if (!decodeInput(bytes.get(), static_cast<std::size_t>(size), image, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

} // namespace etcpack
