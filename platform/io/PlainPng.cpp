#include "platform/io/PlainPng.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mxcv {

namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
/// Larger pictures are left to libpng, which holds a row at a time rather than all of them.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 24;
/// A chunk is at most this long (the PNG format's own limit).
constexpr std::uint32_t kMaxChunk = 0x7fffffffu;

std::uint32_t be32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

bool isType(const unsigned char *type, const char *name)
{
    return std::memcmp(type, name, 4) == 0;
}

#if !defined(__SSE2__)
unsigned char paeth(int a, int b, int c)
{
    // p = a + b - c; the predictor is whichever of a, b, c is closest to p, in that order.
    const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    return static_cast<unsigned char>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}
#else
/// The bytes of one pixel (bpp of 3 or 4) widened to 16-bit lanes.
template <std::size_t bpp>
__m128i loadPixel(const unsigned char *p)
{
    std::uint32_t v = 0;
    std::memcpy(&v, p, bpp);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(v)), _mm_setzero_si128());
}

template <std::size_t bpp>
void storePixel(unsigned char *p, __m128i lanes)
{
    const std::uint32_t v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes)));
    std::memcpy(p, &v, bpp);
}

__m128i abs16(__m128i x)
{
    return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x));
}

__m128i choose(__m128i mask, __m128i yes, __m128i no)
{
    return _mm_or_si128(_mm_and_si128(mask, yes), _mm_andnot_si128(mask, no));
}

/// The Sub, Average and Paeth filters a pixel at a time: each byte depends on the one a pixel
/// before it, so the lanes are the pixel's samples.
template <int filter, std::size_t bpp>
void unfilterPixels(unsigned char *row, const unsigned char *prev, std::size_t bytes)
{
    const __m128i low = _mm_set1_epi16(0xff);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (std::size_t i = 0; i < bytes; i += bpp) {
        const __m128i x = loadPixel<bpp>(row + i);
        __m128i predicted;
        if constexpr (filter == 1) {
            predicted = a;
        } else {
            const __m128i b = loadPixel<bpp>(prev + i);
            if constexpr (filter == 3) {
                predicted = _mm_srli_epi16(_mm_add_epi16(a, b), 1);
            } else {
                const __m128i pa = abs16(_mm_sub_epi16(b, c)), pb = abs16(_mm_sub_epi16(a, c));
                const __m128i pc = abs16(_mm_add_epi16(_mm_sub_epi16(b, c), _mm_sub_epi16(a, c)));
                const __m128i least = _mm_min_epi16(pc, _mm_min_epi16(pa, pb));
                predicted = choose(_mm_cmpeq_epi16(least, pa), a, choose(_mm_cmpeq_epi16(least, pb), b, c));
            }
            c = b;
        }
        a = _mm_and_si128(_mm_add_epi16(x, predicted), low);
        storePixel<bpp>(row + i, a);
    }
}
#endif

/// Undoes the filter of one row in place; prev is the row above, unfiltered (zeros for the first).
bool unfilter(int filter, unsigned char *row, const unsigned char *prev, std::size_t bytes, std::size_t bpp)
{
    switch (filter) {
    case 0:
        return true;
    case 2:
        for (std::size_t i = 0; i < bytes; ++i)
            row[i] = static_cast<unsigned char>(row[i] + prev[i]);
        return true;
    case 1:
    case 3:
    case 4:
#if defined(__SSE2__)
        if (bpp == 4)
            filter == 1 ? unfilterPixels<1, 4>(row, prev, bytes)
                        : filter == 3 ? unfilterPixels<3, 4>(row, prev, bytes) : unfilterPixels<4, 4>(row, prev, bytes);
        else
            filter == 1 ? unfilterPixels<1, 3>(row, prev, bytes)
                        : filter == 3 ? unfilterPixels<3, 3>(row, prev, bytes) : unfilterPixels<4, 3>(row, prev, bytes);
#else
        for (std::size_t i = 0; i < bytes; ++i) {
            const int a = i >= bpp ? row[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
            const int predicted = filter == 1 ? a : filter == 3 ? (a + b) >> 1 : paeth(a, b, c);
            row[i] = static_cast<unsigned char>(row[i] + predicted);
        }
#endif
        return true;
    default:
        return false;
    }
}

/// Writes one row of RGB or RGBA samples as the caller keeps them: blue first, with alpha (opaque
/// for RGB) where alphaOut.
void toBgr(const unsigned char *row, unsigned char *out, int width, int channels, bool alphaOut)
{
    if (channels == 4) {
        for (int x = 0; x < width; ++x) {
            std::uint32_t v;
            std::memcpy(&v, row + std::size_t(x) * 4, 4);
            v = (v & 0xff00ff00u) | ((v >> 16) & 0xffu) | ((v & 0xffu) << 16);
            std::memcpy(out + std::size_t(x) * 4, &v, 4);
        }
        return;
    }
    const std::size_t step = alphaOut ? 4 : 3;
    for (int x = 0; x < width; ++x) {
        const unsigned char *s = row + std::size_t(x) * 3;
        unsigned char *d = out + std::size_t(x) * step;
        d[0] = s[2];
        d[1] = s[1];
        d[2] = s[0];
        if (alphaOut)
            d[3] = 255;
    }
}

struct DecompressorFree
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

/// A plain PNG's header and its zlib stream (one IDAT chunk's data, or the chunks' joined).
struct PlainStream
{
    int width = 0, height = 0, channels = 0;
    const unsigned char *stream = nullptr;
    std::size_t bytes = 0;
    std::vector<unsigned char> joined;
};

/// Reads the chunks of a plain PNG up to IEND, each with its CRC checked; false for any other
/// file (see decodePlainPng).
bool readChunks(const unsigned char *data, std::size_t size, PlainStream &plain)
{
    if (!data || size < sizeof kSignature || std::memcmp(data, kSignature, sizeof kSignature) != 0)
        return false;
    bool header = false, ended = false, inIdat = false, idatDone = false;
    std::size_t pos = sizeof kSignature;
    while (!ended) {
        if (size - pos < 12)
            return false;  // cut off before IEND
        const std::uint32_t length = be32(data + pos);
        if (length > kMaxChunk || length > size - pos - 12)
            return false;
        const unsigned char *type = data + pos + 4;
        const unsigned char *body = type + 4;
        if (static_cast<std::uint32_t>(libdeflate_crc32(0, type, length + 4)) != be32(body + length))
            return false;
        const bool idat = isType(type, "IDAT");
        if (!header) {
            // IHDR comes first: 8-bit RGB (2) or RGBA (6), compression and filter method 0, not
            // interlaced.
            if (!isType(type, "IHDR") || length != 13)
                return false;
            const std::uint32_t w = be32(body), h = be32(body + 4);
            if (w == 0 || h == 0 || w > (1u << 20) || h > (1u << 20) || std::uint64_t(w) * h > kMaxPixels)
                return false;
            if (body[8] != 8 || (body[9] != 2 && body[9] != 6) || body[10] != 0 || body[11] != 0 || body[12] != 0)
                return false;
            plain.width = static_cast<int>(w);
            plain.height = static_cast<int>(h);
            plain.channels = body[9] == 6 ? 4 : 3;
            header = true;
        } else if (idat) {
            if (idatDone)
                return false;  // IDAT chunks must follow one another
            if (!plain.stream) {
                plain.stream = body;
                plain.bytes = length;
            } else {
                if (plain.joined.empty())
                    plain.joined.assign(plain.stream, plain.stream + plain.bytes);
                plain.joined.insert(plain.joined.end(), body, body + length);
            }
        } else if (isType(type, "IEND")) {
            ended = true;
        } else if ((type[0] & 0x20) == 0 || isType(type, "tRNS")) {
            // A critical chunk (a palette, a second header, one unknown) or a transparency key:
            // libpng's business.
            return false;
        }
        if (inIdat && !idat)
            idatDone = true;
        inIdat = idat;
        pos += 12 + std::size_t(length);
    }
    if (!plain.stream)
        return false;
    if (!plain.joined.empty()) {
        plain.stream = plain.joined.data();
        plain.bytes = plain.joined.size();
    }
    return true;
}

/// Inflates and unfilters the rows of a plain PNG, handing each to emit(y, samples) top row first.
template <typename Emit>
bool decodeRows(const PlainStream &plain, Emit emit)
{
    const std::size_t rowBytes = std::size_t(plain.width) * std::size_t(plain.channels);
    const std::size_t rawBytes = std::size_t(plain.height) * (rowBytes + 1);
    const std::unique_ptr<unsigned char[]> raw(new unsigned char[rawBytes]);
    const std::unique_ptr<libdeflate_decompressor, DecompressorFree> inflater(libdeflate_alloc_decompressor());
    if (!inflater)
        return false;
    // The stream must give exactly the filtered rows: less or more is left to libpng.
    if (libdeflate_zlib_decompress(inflater.get(), plain.stream, plain.bytes, raw.get(), rawBytes, nullptr) !=
        LIBDEFLATE_SUCCESS)
        return false;
    const std::vector<unsigned char> zeros(rowBytes, 0);
    const unsigned char *prev = zeros.data();
    for (int y = 0; y < plain.height; ++y) {
        unsigned char *row = raw.get() + std::size_t(y) * (rowBytes + 1);
        if (!unfilter(row[0], row + 1, prev, rowBytes, std::size_t(plain.channels)))
            return false;
        emit(y, row + 1);
        prev = row + 1;
    }
    return true;
}

} // namespace

bool pngChunksFitData(const unsigned char *data, std::size_t size)
{
    std::size_t pos = sizeof kSignature;
    while (size >= pos && size - pos >= 12) {
        const std::size_t length = be32(data + pos);
        if (length > size - pos - 12)
            return false;
        if (isType(data + pos + 4, "IEND"))
            return true;
        pos += 12 + length;
    }
    return true;  // cut off between chunks: libpng says so
}

bool decodePlainPng(const unsigned char *data, std::size_t size, cv::Mat &out)
{
    try {
        PlainStream plain;
        if (!readChunks(data, size, plain))
            return false;
        cv::Mat image(plain.height, plain.width, CV_MAKETYPE(CV_8U, plain.channels));
        if (!decodeRows(plain, [&](int y, const unsigned char *samples) {
                toBgr(samples, image.ptr(y), plain.width, plain.channels, plain.channels == 4);
            }))
            return false;
        out = image;
        return true;
    } catch (const std::bad_alloc &) {
        return false;  // libpng needs less: a row at a time
    } catch (const cv::Exception &) {
        return false;
    }
}

bool decodePlainPngBgra(const unsigned char *data, std::size_t size, std::vector<unsigned char> &pixels, int &width,
                        int &height)
{
    try {
        PlainStream plain;
        if (!readChunks(data, size, plain))
            return false;
        const std::size_t rowBytes = std::size_t(plain.width) * 4;
        std::vector<unsigned char> bgra(rowBytes * std::size_t(plain.height));
        if (!decodeRows(plain, [&](int y, const unsigned char *samples) {
                toBgr(samples, bgra.data() + rowBytes * std::size_t(plain.height - 1 - y), plain.width, plain.channels,
                      true);
            }))
            return false;
        pixels.swap(bgra);
        width = plain.width;
        height = plain.height;
        return true;
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace mxcv
