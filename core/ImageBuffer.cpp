#include "core/ImageBuffer.h"

#include "core/ProjectReads.h"
#include "core/SafeWrite.h"
#include "core/WebpParts.h"
#include "platform/os/Reason.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include "platform/io/CvIo.h"
#include "platform/io/PlainPng.h"
#include "core/Log.h"
#include <opencv2/imgproc.hpp>
#include <webp/decode.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// The picture limits are ImageBuffer::kMaxSide and kMaxPixels (see the header for why).
constexpr long long kMaxSide = ImageBuffer::kMaxSide;
constexpr long long kMaxPixels = ImageBuffer::kMaxPixels;
// No picture a user brings comes near this; larger files are refused before they are read.
constexpr std::uintmax_t kMaxFileBytes = 512ull << 20;

enum class Format { Unknown, Png, Jpeg, WebP, Bmp, Tga };

// Number of bytes of a w x h x c buffer, or 0 when a size is not positive or the product overflows.
std::size_t byteCount(int w, int h, int c)
{
    if (w <= 0 || h <= 0 || c <= 0)
        return 0;
    const std::size_t limit = std::numeric_limits<std::size_t>::max();
    std::size_t n = static_cast<std::size_t>(w);
    if (n > limit / static_cast<std::size_t>(h))
        return 0;
    n *= static_cast<std::size_t>(h);
    if (n > limit / static_cast<std::size_t>(c))
        return 0;
    return n * static_cast<std::size_t>(c);
}

unsigned le16(const unsigned char* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }
unsigned be16(const unsigned char* p) { return unsigned(p[0]) << 8 | unsigned(p[1]); }
unsigned long be32(const unsigned char* p)
{
    return (unsigned long)p[0] << 24 | (unsigned long)p[1] << 16 | (unsigned long)p[2] << 8 | p[3];
}
long le32s(const unsigned char* p)
{
    const unsigned long u = (unsigned long)p[0] | (unsigned long)p[1] << 8 | (unsigned long)p[2] << 16 |
                            (unsigned long)p[3] << 24;
    return u >= 0x80000000ul ? -long(0xFFFFFFFFul - u) - 1 : long(u);
}

// TGA has no magic number: its 18-byte header must describe an image type, pixel depth and
// colour map that fit together.
bool looksLikeTga(const unsigned char* p, std::size_t n)
{
    if (n < 18)
        return false;
    const unsigned cmapType = p[1], type = p[2], cmapLength = le16(p + 5), cmapBits = p[7];
    const unsigned width = le16(p + 12), height = le16(p + 14), depth = p[16], descriptor = p[17];
    if (cmapType > 1 || width == 0 || height == 0 || (descriptor & 0xC0) != 0)
        return false;
    if (cmapType == 0 && cmapLength != 0)
        return false;
    if (cmapType == 1 && (cmapLength == 0 || (cmapBits != 15 && cmapBits != 16 && cmapBits != 24 && cmapBits != 32)))
        return false;
    switch (type) {
    case 1: case 9: return cmapType == 1 && depth == 8;
    case 2: case 10: return depth == 15 || depth == 16 || depth == 24 || depth == 32;
    case 3: case 11: return depth == 8;
    default: return false;
    }
}

Format sniff(const unsigned char* p, std::size_t n)
{
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return Format::Png;
    if (n >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return Format::Jpeg;
    if (n >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return Format::WebP;
    if (n >= 18 && p[0] == 'B' && p[1] == 'M')
        return Format::Bmp;
    if (looksLikeTga(p, n))
        return Format::Tga;
    return Format::Unknown;
}

// The first frame header of a JPEG stream, found by walking the marker segments.
bool jpegSize(const unsigned char* p, std::size_t n, long long& w, long long& h)
{
    std::size_t pos = 2;
    while (pos + 4 <= n) {
        if (p[pos] != 0xFF)
            return false;
        const unsigned marker = p[pos + 1];
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) {  // segments without a length
            pos += 2;
            continue;
        }
        const unsigned length = be16(p + pos + 2);
        if (length < 2)
            return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (pos + 9 > n || length < 7)
                return false;
            h = be16(p + pos + 5);
            w = be16(p + pos + 7);
            return true;
        }
        if (marker == 0xDA || marker == 0xD9)  // scan data or the end before any frame header
            return false;
        pos += 2 + length;
    }
    return false;
}

// Reads the picture size the header declares, before anything is decoded.
bool declaredSize(Format f, const unsigned char* p, std::size_t n, long long& w, long long& h)
{
    switch (f) {
    case Format::Png:
        if (n < 24 || std::memcmp(p + 12, "IHDR", 4) != 0)
            return false;
        w = static_cast<long long>(be32(p + 16));
        h = static_cast<long long>(be32(p + 20));
        return true;
    case Format::Jpeg:
        return jpegSize(p, n, w, h);
    case Format::WebP: {
        int iw = 0, ih = 0;
        if (!WebPGetInfo(p, n, &iw, &ih))
            return false;
        w = iw;
        h = ih;
        return true;
    }
    case Format::Bmp: {
        const unsigned long header = static_cast<unsigned long>(le32s(p + 14));
        if (header == 12) {  // the old OS/2 header with 16-bit sizes
            if (n < 22)
                return false;
            w = le16(p + 18);
            h = le16(p + 20);
            return true;
        }
        if (header < 40 || n < 26)
            return false;
        w = le32s(p + 18);
        h = le32s(p + 22);
        if (h < 0)  // a negative height means rows top-first
            h = -h;
        return true;
    }
    case Format::Tga:
        w = le16(p + 12);
        h = le16(p + 14);
        return true;
    case Format::Unknown:
        break;
    }
    return false;
}

// A 16-bit TGA colour (x1r5g5b5, little-endian) as BGRA; the top bit is alpha when the file says so.
void from16Bits(unsigned v, bool hasAlpha, unsigned char* d)
{
    d[0] = static_cast<unsigned char>((v & 31) * 255 / 31);
    d[1] = static_cast<unsigned char>(((v >> 5) & 31) * 255 / 31);
    d[2] = static_cast<unsigned char>(((v >> 10) & 31) * 255 / 31);
    d[3] = hasAlpha && !(v & 0x8000) ? 0 : 255;
}

// TGA decoder: colour-mapped, true-colour and grey images, raw or run-length encoded.
bool decodeTga(const unsigned char* p, std::size_t n, ImageBuffer& out, std::string& why)
{
    const unsigned idLength = p[0], cmapType = p[1], type = p[2];
    const unsigned cmapFirst = le16(p + 3), cmapLength = le16(p + 5), cmapBits = p[7];
    const int w = static_cast<int>(le16(p + 12)), h = static_cast<int>(le16(p + 14));
    const unsigned depth = p[16], descriptor = p[17];
    const bool rle = type >= 9;
    const bool mapped = (type & 7) == 1;
    const bool grey = (type & 7) == 3;
    const bool alphaBit = (descriptor & 0x0F) != 0;

    std::size_t pos = 18 + idLength;
    if (pos > n) {
        why = mx::Reason(mx::reasons::ImageHeaderCutOff);
        return false;
    }
    std::vector<unsigned char> palette;  // BGRA entries
    if (cmapType == 1) {
        const std::size_t entry = (cmapBits + 7) / 8;
        if (std::size_t(cmapLength) * entry > n - pos) {
            why = mx::Reason(mx::reasons::ImageColourMapCutOff);
            return false;
        }
        palette.resize(std::size_t(cmapLength) * 4);
        for (std::size_t i = 0; i < cmapLength; ++i) {
            const unsigned char* e = p + pos + i * entry;
            unsigned char* d = palette.data() + i * 4;
            if (entry == 2) {
                from16Bits(le16(e), cmapBits == 16 && alphaBit, d);
            } else {
                d[0] = e[0];
                d[1] = e[1];
                d[2] = e[2];
                d[3] = entry == 4 ? e[3] : 255;
            }
        }
        pos += std::size_t(cmapLength) * entry;
    }

    const std::size_t bytesPerPixel = (depth + 7) / 8;
    auto pixel = [&](const unsigned char* s, unsigned char* d) {
        if (mapped) {
            const unsigned index = s[0];
            if (index < cmapFirst || index - cmapFirst >= cmapLength)
                return false;
            std::memcpy(d, palette.data() + std::size_t(index - cmapFirst) * 4, 4);
        } else if (grey) {
            d[0] = d[1] = d[2] = s[0];
            d[3] = 255;
        } else if (bytesPerPixel == 2) {
            from16Bits(le16(s), depth == 16 && alphaBit, d);
        } else {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            d[3] = bytesPerPixel == 4 ? s[3] : 255;
        }
        return true;
    };

    const std::size_t total = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    // What the rest of the file can describe at most: one pixel per bpp bytes raw, 128 pixels per
    // run-length packet. A header promising more is refused before the picture is allocated.
    const std::size_t rest = n - pos;
    const std::size_t most = rle ? rest / (1 + bytesPerPixel) * 128 + 128 : rest / bytesPerPixel;
    if (most < total) {
        why = mx::Reason(mx::reasons::ImagePixelsCutOff);
        return false;
    }
    std::vector<unsigned char> bgra(total * 4);
    // Pixels are decoded in file order, then put in the buffer's order (below).
    unsigned char* dst = bgra.data();
    std::size_t i = 0;
    while (i < total) {
        std::size_t run = total - i;
        bool repeat = false;
        if (rle) {
            if (pos >= n)
                break;
            const unsigned packet = p[pos++];
            run = std::min<std::size_t>((packet & 0x7F) + 1, total - i);
            repeat = (packet & 0x80) != 0;
        }
        if (repeat) {
            if (bytesPerPixel > n - pos)
                break;
            if (!pixel(p + pos, dst + i * 4)) {
                why = mx::Reason(mx::reasons::ImageIndexOutside);
                return false;
            }
            pos += bytesPerPixel;
            for (std::size_t k = 1; k < run; ++k)
                std::memcpy(dst + (i + k) * 4, dst + i * 4, 4);
            i += run;
            continue;
        }
        const std::size_t available = (n - pos) / bytesPerPixel;
        const std::size_t count = std::min(run, available);
        for (std::size_t k = 0; k < count; ++k, ++i, pos += bytesPerPixel) {
            if (!pixel(p + pos, dst + i * 4)) {
                why = mx::Reason(mx::reasons::ImageIndexOutside);
                return false;
            }
        }
        if (count < run)
            break;
    }
    if (i < total) {
        why = mx::Reason(mx::reasons::ImagePixelsCutOff);
        return false;
    }
    // File order: rows bottom-first unless the descriptor says top-first, pixels left to right
    // unless it says right to left. The buffer is bottom-first, left to right.
    ImageBuffer ordered;
    ordered.width = w;
    ordered.height = h;
    ordered.channels = 4;
    ordered.data.swap(bgra);
    if (descriptor & 0x20)
        ordered.flipVertical();
    if (descriptor & 0x10) {
        for (int y = 0; y < h; ++y) {
            unsigned char* row = ordered.data.data() + std::size_t(y) * std::size_t(w) * 4;
            for (int x = 0; x < w / 2; ++x)
                std::swap_ranges(row + x * 4, row + x * 4 + 4, row + (w - 1 - x) * 4);
        }
    }
    out = std::move(ordered);
    return true;
}

// WebP straight through libwebp, into BGRA with the bottom row first.
bool decodeWebP(const unsigned char* p, std::size_t n, ImageBuffer& out, std::string& why)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(p, n, &config.input) != VP8_STATUS_OK) {
        why = mx::Reason(mx::reasons::ImageHeaderDamaged);
        return false;
    }
    const int w = config.input.width, h = config.input.height;
    std::vector<unsigned char> pixels(byteCount(w, h, 4));
    if (pixels.empty()) {
        why = mx::Reason(mx::reasons::ImageEmpty);
        return false;
    }
    config.options.flip = 1;
    config.output.colorspace = MODE_BGRA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixels.data();
    config.output.u.RGBA.stride = w * 4;
    config.output.u.RGBA.size = pixels.size();
    const VP8StatusCode status = WebPDecode(p, n, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        why = status == VP8_STATUS_NOT_ENOUGH_DATA     ? mx::Reason(mx::reasons::ImageDataCutOff)
              : status == VP8_STATUS_UNSUPPORTED_FEATURE ? mx::Reason(mx::reasons::ImageAnimatedWebp)
                                                         : mx::Reason(mx::reasons::ImageDataDamaged);
        return false;
    }
    out.data.swap(pixels);
    out.width = w;
    out.height = h;
    out.channels = 4;
    return true;
}

// PNG, JPEG and BMP go through the image codecs (libpng, libjpeg-turbo).
bool decodeWithCodecs(const unsigned char* p, std::size_t n, ImageBuffer& out, std::string& why)
{
    cv::Mat decoded;
    try {
        const cv::Mat encoded(1, static_cast<int>(n), CV_8UC1, const_cast<unsigned char*>(p));
        decoded = mxcv::imdecode(encoded, cv::IMREAD_UNCHANGED);
    } catch (const cv::Exception&) {
        decoded.release();
    }
    if (decoded.empty() || decoded.dims != 2) {
        // Without the codec module nothing but PNG reads: the data may be fine.
        why = mxcv::unavailableReason();
        if (why.empty())
            why = mx::Reason(mx::reasons::ImageDataDamaged);
        return false;
    }
    if (decoded.depth() == CV_16U) {
        cv::Mat eight;
        decoded.convertTo(eight, CV_8U, 1.0 / 257.0);
        decoded = eight;
    } else if (decoded.depth() != CV_8U) {
        why = mx::Reason(mx::reasons::ImagePixelType);
        return false;
    }
    cv::Mat bgraMat;
    switch (decoded.channels()) {
    case 1: cv::cvtColor(decoded, bgraMat, cv::COLOR_GRAY2BGRA); break;
    case 3: cv::cvtColor(decoded, bgraMat, cv::COLOR_BGR2BGRA); break;
    case 4: bgraMat = decoded; break;
    default:
        why = mx::Reason(mx::reasons::ImageChannelLayout);
        return false;
    }
    const std::size_t total = byteCount(bgraMat.cols, bgraMat.rows, 4);
    if (total == 0) {
        why = mx::Reason(mx::reasons::ImageEmpty);
        return false;
    }
    std::vector<unsigned char> pixels(total);
    const std::size_t rowBytes = static_cast<std::size_t>(bgraMat.cols) * 4;
    // The codecs give the top row first; the buffer keeps the bottom row first.
    for (int y = 0; y < bgraMat.rows; ++y)
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(bgraMat.rows - 1 - y), bgraMat.ptr(y),
                    rowBytes);
    out.data.swap(pixels);
    out.width = bgraMat.cols;
    out.height = bgraMat.rows;
    out.channels = 4;
    return true;
}

// Decodes encoded bytes into a BGRA, bottom-first buffer; on failure `why` names the cause.
bool decode(const unsigned char* p, std::size_t n, ImageBuffer& out, std::string& why)
{
    if (!p || n == 0) {
        why = mx::Reason(mx::reasons::ImageFileEmpty);
        return false;
    }
    const Format format = sniff(p, n);
    if (format == Format::Unknown) {
        why = mx::Reason(mx::reasons::ImageUnsupported);
        return false;
    }
    long long w = 0, h = 0;
    if (!declaredSize(format, p, n, w, h)) {
        why = mx::Reason(mx::reasons::ImageHeaderDamaged);
        return false;
    }
    if (w <= 0 || h <= 0) {
        why = mx::Reason(mx::reasons::ImageNoPixels);
        return false;
    }
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels) {
        why = mx::Reason(mx::reasons::ImageTooLarge).arg(w).arg(h).arg(kMaxSide).arg(kMaxPixels);
        return false;
    }
    ImageBuffer decoded;
    bool ok = false;
    if (format == Format::Tga)
        ok = decodeTga(p, n, decoded, why);
    else if (format == Format::WebP)
        ok = decodeWebP(p, n, decoded, why);
    else if (format == Format::Png && mxcv::decodePlainPngBgra(p, n, decoded.data, decoded.width, decoded.height)) {
        // The common PNG (8-bit RGB or RGBA) straight into the buffer's layout; the rest below.
        decoded.channels = 4;
        ok = true;
    } else {
        ok = decodeWithCodecs(p, n, decoded, why);
    }
    if (!ok)
        return false;
    out = std::move(decoded);
    return true;
}

std::string lowerExtension(const std::string& path)
{
    std::string ext = fs::path(path).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext;
}

// Uncompressed TGA of 1 (grey), 3 or 4 channels; the buffer's bottom-first rows are TGA's own order.
bool encodeTga(const ImageBuffer& img, std::vector<unsigned char>& bytes)
{
    if ((img.channels != 1 && img.channels != 3 && img.channels != 4) || img.width > 65535 || img.height > 65535)
        return false;
    unsigned char header[18] = {};
    header[2] = img.channels == 1 ? 3 : 2;
    header[12] = static_cast<unsigned char>(img.width & 0xFF);
    header[13] = static_cast<unsigned char>(img.width >> 8);
    header[14] = static_cast<unsigned char>(img.height & 0xFF);
    header[15] = static_cast<unsigned char>(img.height >> 8);
    header[16] = static_cast<unsigned char>(img.channels * 8);
    header[17] = img.channels == 4 ? 8 : 0;  // alpha bits; origin bottom-left
    static const char footer[] = "\0\0\0\0\0\0\0\0TRUEVISION-XFILE.";
    bytes.assign(header, header + sizeof header);
    bytes.insert(bytes.end(), img.data.begin(), img.data.end());
    bytes.insert(bytes.end(), footer, footer + sizeof footer);  // with its closing NUL
    return true;
}

// Encodes through the codecs; the rows go out top-first as every other format stores them.
bool encodeWithCodecs(const ImageBuffer& img, const std::string& ext, std::vector<unsigned char>& bytes)
{
    const bool jpeg = ext == ".jpg" || ext == ".jpeg" || ext == ".jpe";
    const int c = img.channels;
    if (c != 1 && c != 3 && c != 4)
        return false;
    if (jpeg && c == 4)
        return false;
    cv::Mat mat(img.height, img.width, CV_8UC(c));
    const std::size_t rowBytes = static_cast<std::size_t>(img.width) * static_cast<std::size_t>(c);
    for (int y = 0; y < img.height; ++y)
        std::memcpy(mat.ptr(y), img.data.data() + rowBytes * static_cast<std::size_t>(img.height - 1 - y), rowBytes);
    // The usual defaults of image tools: JPEG quality 75, zlib level 6.
    std::vector<int> params;
    if (jpeg)
        params = {cv::IMWRITE_JPEG_QUALITY, 75};
    else if (ext == ".png")
        params = {cv::IMWRITE_PNG_COMPRESSION, 6};
    try {
        return mxcv::imencode(jpeg ? ".jpg" : ext, mat, bytes, params) && !bytes.empty();
    } catch (const cv::Exception&) {
        return false;
    }
}

/// False with the write's reason in error when the file could not be written.
/// Why file could not be read or written, naming it once: why itself when it names the file (the
/// door's reasons do), else "<file>: <why>".
std::string failureAbout(const std::string& file, const std::string& why)
{
    return mx::reasonNamesFile(why, file) ? why : mx::Reason(mx::reasons::Within).arg(file).argCarried(why).carried();
}

bool writeBytesAtomically(const std::string& target, const std::vector<unsigned char>& bytes, std::string* error)
{
    // Written to an exclusive temporary file beside the target and renamed over it, so a failed
    // write (a full disk) never leaves a broken or emptied file behind, and a link planted at
    // the target or at a temporary name is never written through.
    if (mx::writeFileQuickly(target, std::string(bytes.begin(), bytes.end()), error))
        return true;
    mxTrace("imwrite %s: %s\n", target.c_str(), mx::plainText(*error).c_str());
    return false;
}

} // namespace

void ImageBuffer::release()
{
    std::vector<unsigned char>().swap(data);
    width = 0;
    height = 0;
    channels = 0;
}

void ImageBuffer::create(int w, int h, int c, const unsigned char* source)
{
    const std::size_t total = byteCount(w, h, c);
    if (total == 0) {
        release();
        return;
    }
    width = w;
    height = h;
    channels = c;
    if (source) {
        data.assign(source, source + total);
    } else {
        // Callers (the atlas builder among them) rely on a clean picture: every byte is 0.
        data.assign(total, 0);
    }
}

bool ImageBuffer::isValid() const
{
    const std::size_t total = byteCount(width, height, channels);
    return total != 0 && data.size() == total;
}

void ImageBuffer::flipVertical()
{
    if (!isValid())
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    for (int i = 0; i < height / 2; ++i) {
        unsigned char* a = data.data() + rowBytes * static_cast<std::size_t>(i);
        unsigned char* b = data.data() + rowBytes * static_cast<std::size_t>(height - 1 - i);
        std::swap_ranges(a, a + rowBytes, b);
    }
}

bool ImageBuffer::imread(const char* path)
{
    std::string why;
    const std::string name = path ? path : "";
    std::string bytes;
    // Through the project's door: a picture of a project is decoded from the bytes read inside
    // its folder, one outside only with the user's consent.
    std::error_code ec;
    if (name.empty() || !fs::exists(fs::symlink_status(name, ec)))
        why = mx::Reason(mx::reasons::ImageFileMissing);
    else if (!mx::readProjectFile(name, &bytes, &why, kMaxFileBytes))
        why = why.empty() ? mx::Reason(mx::reasons::ImageFileUnreadable).carried() : why;
    if (why.empty() && decode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), *this, why)) {
        m_lastError.clear();
        return true;
    }
    m_lastError = failureAbout(name, why);
    mxTrace("load image failed: %s\n", m_lastError.c_str());
    return false;
}

bool ImageBuffer::imreadMemory(const void* bytes, std::size_t size)
{
    std::string why;
    if (decode(static_cast<const unsigned char*>(bytes), size, *this, why)) {
        m_lastError.clear();
        return true;
    }
    m_lastError = mx::Reason(mx::reasons::Within).arg("<memory>").argCarried(why);
    mxTrace("load image failed: %s\n", m_lastError.c_str());
    return false;
}

bool ImageBuffer::encode(const std::string& ext, std::vector<unsigned char>& bytes) const
{
    bytes.clear();
    if (!isValid())
        return false;
    if (ext == ".tga")
        return encodeTga(*this, bytes);
    if (ext == ".webp")
        return mx::encodeWebp(*this, bytes);
    if (ext == ".png" || ext == ".jpg" || ext == ".jpeg" || ext == ".jpe" || ext == ".bmp")
        return encodeWithCodecs(*this, ext, bytes);
    return false;
}

namespace {

// imwrite: "" on success, else the cause.
std::string saveImage(const ImageBuffer& image, const std::string& target)
{
    const std::string ext = lowerExtension(target);
    std::vector<unsigned char> bytes;
    if (image.data.empty())
        return mx::Reason(mx::reasons::ImageEmpty);
    if (ext != ".png" && ext != ".jpg" && ext != ".jpeg" && ext != ".jpe" && ext != ".webp" && ext != ".bmp" &&
        ext != ".tga")
        return mx::Reason(mx::reasons::ImageWriteFormat);
    if (!image.isValid())
        return mx::Reason(mx::reasons::ImageInconsistent)
            .arg(image.width)
            .arg(image.height)
            .arg(image.channels)
            .arg(image.data.size());
    const int channels = image.channels;
    const bool encoded = image.encode(ext, bytes);
    if (!encoded) {
        // PNG, JPEG and BMP are written by the codec module.
        const bool byModule = ext != ".tga" && ext != ".webp";
        const std::string missing = byModule ? mxcv::unavailableReason() : std::string();
        if (!missing.empty())
            return missing;
        return mx::Reason(mx::reasons::ImageChannels).arg(channels);
    }
    std::string written;
    if (!writeBytesAtomically(target, bytes, &written))
        return written.empty() ? mx::Reason(mx::reasons::ImageWriteFailed).carried() : written;
    return std::string();
}


} // namespace

bool ImageBuffer::imwrite(const char* path) const
{
    const std::string target = path ? path : "";
    const std::string why = saveImage(*this, target);
    if (why.empty()) {
        m_lastError.clear();
        return true;
    }
    m_lastError = failureAbout(target, why);
    mxTrace("imwrite failed: %s\n", m_lastError.c_str());
    return false;
}

std::vector<bool> ImageBuffer::imwriteAll(const std::vector<const ImageBuffer*>& images,
                                          const std::vector<std::string>& paths)
{
    const std::size_t n = images.size();
    if (paths.size() != n)
        return std::vector<bool>(n, false);
    std::vector<std::string> causes(n);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < n; i = next++)
            causes[i] = images[i] ? saveImage(*images[i], paths[i]) : mx::Reason(mx::reasons::ImageNone).carried();
    };
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < std::min(cores, n); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& t : helpers)
        t.join();
    // The messages are set here, on the calling thread: one image may be named twice.
    std::vector<bool> ok(n);
    for (std::size_t i = 0; i < n; ++i) {
        ok[i] = causes[i].empty();
        if (!images[i])
            continue;
        images[i]->m_lastError = ok[i] ? std::string() : failureAbout(paths[i], causes[i]);
        if (!ok[i])
            mxTrace("imwrite failed: %s\n", images[i]->m_lastError.c_str());
    }
    return ok;
}

bool ImageBuffer::readSize(const std::string& path, int& width, int& height, std::string* why)
{
    std::string cause;
    std::string bytes;
    long long w = 0, h = 0;
    std::error_code ec;
    if (path.empty() || !fs::exists(fs::symlink_status(path, ec))) {
        cause = mx::Reason(mx::reasons::ImageNotOrdinary);
    } else if (!mx::readProjectFile(path, &bytes, &cause, kMaxFileBytes)) {
        if (cause.empty())
            cause = mx::Reason(mx::reasons::ImageFileUnreadable);
    } else if (bytes.empty()) {
        cause = mx::Reason(mx::reasons::ImageFileUnreadableOrEmpty);
    } else {
        const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
        const Format format = sniff(data, bytes.size());
        if (format == Format::Unknown)
            cause = mx::Reason(mx::reasons::ImageUnsupported);
        else if (!declaredSize(format, data, bytes.size(), w, h))
            cause = mx::Reason(mx::reasons::ImageHeaderDamaged);
    }
    if (cause.empty() && (w <= 0 || h <= 0 || w > std::numeric_limits<int>::max() || h > std::numeric_limits<int>::max()))
        cause = mx::Reason(mx::reasons::ImageNoPixels);
    if (!cause.empty()) {
        if (why)
            *why = mx::Reason(mx::reasons::Within).arg(path).argCarried(cause);
        return false;
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}
