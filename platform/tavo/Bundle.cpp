#include "platform/tavo/Bundle.h"

#include "platform/io/JsonParse.h"
#include "platform/os/Reason.h"
#include "platform/tavo/BundleCounts.h"
#include "platform/tavo/Notice.h"

#include <png.h>
#include <stdio.h>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <libdeflate.h>
#include <webp/decode.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <set>
#include <system_error>
#include <thread>

namespace tavo {

namespace {

// What a phone bundle can hold (BundleLimits.h, the packer checks the same). Every size a bundle
// declares is checked against these before anything is allocated for it; a bundle over a limit is
// refused with the reason.

std::string baseName(const std::string& path)
{
    const std::size_t p = path.find_last_of("/\\");
    return p == std::string::npos ? path : path.substr(p + 1);
}

bool endsWith(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool textEntry(const std::string& name)
{
    return isTextEntry(name.data(), name.size());
}

// ---- images -----------------------------------------------------------------------------------

bool fail(std::string* error, const std::string& why)
{
    if (error)
        *error = why;
    return false;
}

/// Whether a picture of w x h may be decoded (the size its header declares).
bool sizeAllowed(long long w, long long h, std::string* error, long long left)
{
    if (w <= 0 || h <= 0)
        return fail(error, mx::Reason(mx::reasons::PictureWithoutPixels));
    if (w <= kMaxImageSide && h <= kMaxImageSide && w * h > left)
        return fail(error, mx::Reason(mx::reasons::BundlePixels).arg(kMaxBundlePixels));
    if (w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels)
        return fail(error,
                    mx::Reason(mx::reasons::PictureTooLarge).arg(w).arg(h).arg(kMaxImageSide).arg(kMaxImagePixels));
    return true;
}

bool decodePng(const std::string& bytes, Image& out, std::string* error, long long left)
{
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        return fail(error, mx::Reason(mx::reasons::DamagedPng).arg(img.message));
    img.format = PNG_FORMAT_RGBA;
    if (!sizeAllowed(img.width, img.height, error, left)) {
        png_image_free(&img);
        return false;
    }
    out.width = static_cast<int>(img.width);
    out.height = static_cast<int>(img.height);
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 0);
    if (!png_image_finish_read(&img, nullptr, out.rgba.data(), 0, nullptr)) {
        const std::string why = img.message;
        png_image_free(&img);
        out = Image();
        return fail(error, mx::Reason(mx::reasons::DamagedPng).argCarried(why));
    }
    return true;
}

bool decodeWebp(const std::string& bytes, Image& out, std::string* error, long long left)
{
    int w = 0, h = 0;
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (!WebPGetInfo(data, bytes.size(), &w, &h))
        return fail(error, mx::Reason(mx::reasons::DamagedWebp));
    if (!sizeAllowed(w, h, error, left))
        return false;
    out.width = w;
    out.height = h;
    out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 0);
    if (!WebPDecodeRGBAInto(data, bytes.size(), out.rgba.data(), out.rgba.size(), w * 4)) {
        out = Image();
        return fail(error, mx::Reason(mx::reasons::DamagedWebp));
    }
    return true;
}

/// Decodes a WebP picture's whole bitstream as decodeWebp does, for a check that keeps no pixels:
/// a lossy one into its luma, chroma and alpha planes (the conversion to RGBA is left out: it cannot
/// fail), a lossless one into RGBA. planes is reused from picture to picture; width and height are
/// the picture's.
bool checkWebp(const std::string& bytes, std::vector<std::uint8_t>& planes, int& width, int& height, std::string* error,
               long long left)
{
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(data, bytes.size(), &config.input) != VP8_STATUS_OK)
        return fail(error, mx::Reason(mx::reasons::DamagedWebp));
    const int w = config.input.width, h = config.input.height;
    if (!sizeAllowed(w, h, error, left))
        return false;
    const std::size_t pixels = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    const bool lossy = config.input.format == 1;
    config.output.is_external_memory = 1;
    if (lossy) {
        const std::size_t half = static_cast<std::size_t>((w + 1) / 2) * static_cast<std::size_t>((h + 1) / 2);
        const bool alpha = config.input.has_alpha != 0;
        planes.resize(pixels + 2 * half + (alpha ? pixels : 0));
        config.output.colorspace = alpha ? MODE_YUVA : MODE_YUV;
        WebPYUVABuffer& yuva = config.output.u.YUVA;
        yuva.y = planes.data();
        yuva.y_stride = w;
        yuva.y_size = pixels;
        yuva.u = yuva.y + pixels;
        yuva.u_stride = (w + 1) / 2;
        yuva.u_size = half;
        yuva.v = yuva.u + half;
        yuva.v_stride = (w + 1) / 2;
        yuva.v_size = half;
        yuva.a = alpha ? yuva.v + half : nullptr;
        yuva.a_stride = alpha ? w : 0;
        yuva.a_size = alpha ? pixels : 0;
    } else {
        planes.resize(pixels * 4);
        config.output.colorspace = MODE_RGBA;
        config.output.u.RGBA.rgba = planes.data();
        config.output.u.RGBA.stride = w * 4;
        config.output.u.RGBA.size = planes.size();
    }
    const VP8StatusCode status = WebPDecode(data, bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return fail(error, mx::Reason(mx::reasons::DamagedWebp));
    width = w;
    height = h;
    return true;
}

struct JpegError
{
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpegFail(j_common_ptr info)
{
    auto* e = reinterpret_cast<JpegError*>(info->err);
    (*info->err->format_message)(info, e->message);
    std::longjmp(e->jump, 1);
}

void jpegQuiet(j_common_ptr, int) {}

/// Start-of-scan markers in the stream (a progressive picture decodes once per scan). Entropy-coded
/// data stuffs every 0xFF byte, so the count can only be too high, never too low.
int jpegScans(const std::string& bytes)
{
    int n = 0;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (static_cast<unsigned char>(bytes[i]) == 0xFF && static_cast<unsigned char>(bytes[i + 1]) == 0xDA)
            ++n;
    return n;
}

// Everything libjpeg holds lives in the struct, so a long jump out of the library leaks nothing
// of ours; the pixels go straight into out.
bool decodeJpeg(const std::string& bytes, Image& out, std::string* error, long long left)
{
    if (jpegScans(bytes) > kMaxJpegScans)
        return fail(error, mx::Reason(mx::reasons::JpegScans).arg(kMaxJpegScans));
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegFail;
    err.mgr.emit_message = jpegQuiet;
    err.message[0] = '\0';
    jpeg_create_decompress(&info);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        out = Image();
        return fail(error, mx::Reason(mx::reasons::DamagedJpeg).arg(err.message));
    }
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    if (!sizeAllowed(info.image_width, info.image_height, error, left)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    if (info.num_components != 1 && info.num_components != 3) {
        jpeg_destroy_decompress(&info);
        return fail(error, mx::Reason(mx::reasons::JpegChannels).arg(info.num_components));
    }
    info.out_color_space = JCS_EXT_RGBA;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgba.assign(static_cast<std::size_t>(out.width) * out.height * 4, 255);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = &out.rgba[static_cast<std::size_t>(info.output_scanline) * out.width * 4];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

// ETC1 / ETC2 colour blocks and EAC alpha blocks (the block formats of KTX textures).

const int kEtcModifiers[8][4] = {{2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},
                                 {13, 42, -13, -42}, {18, 60, -18, -60}, {24, 80, -24, -80},
                                 {33, 106, -33, -106}, {47, 183, -47, -183}};
const int kEtcDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
const int kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10}, {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},  {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline std::uint64_t be64(const std::uint8_t* p)
{
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}
inline int bits(std::uint64_t v, int hi, int lo) { return static_cast<int>((v >> lo) & ((1ull << (hi - lo + 1)) - 1)); }
inline int ext4(int x) { return (x << 4) | x; }
inline int ext5(int x) { return (x << 3) | (x >> 2); }
inline int ext6(int x) { return (x << 2) | (x >> 4); }
inline int ext7(int x) { return (x << 1) | (x >> 6); }

/// Decodes one 8-byte colour block into rgb[16][3], pixel (x, y) at y * 4 + x.
void decodeEtcColour(const std::uint8_t* block, bool etc2, std::uint8_t rgb[16][3])
{
    const std::uint64_t b = be64(block);
    const bool diff = bits(b, 33, 33) != 0;
    auto pixelIndex = [&](int x, int y) {
        const int k = x * 4 + y;
        return (bits(b, 16 + k, 16 + k) << 1) | bits(b, k, k);
    };
    // T and H modes: every pixel takes one of four paint colours.
    auto paintBlock = [&](const int paint[4][3]) {
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                for (int i = 0; i < 3; ++i)
                    rgb[y * 4 + x][i] = static_cast<std::uint8_t>(paint[pixelIndex(x, y)][i]);
    };
    int c[2][3];
    if (!diff) {
        for (int i = 0; i < 3; ++i) {
            c[0][i] = ext4(bits(b, 63 - 8 * i, 60 - 8 * i));
            c[1][i] = ext4(bits(b, 59 - 8 * i, 56 - 8 * i));
        }
    } else {
        int base[3], second[3];
        for (int i = 0; i < 3; ++i) {
            base[i] = bits(b, 63 - 8 * i, 59 - 8 * i);
            int d = bits(b, 58 - 8 * i, 56 - 8 * i);
            if (d >= 4)
                d -= 8;
            second[i] = base[i] + d;
        }
        if (etc2 && (second[0] < 0 || second[0] > 31)) {  // T mode
            int c1[3] = {ext4((bits(b, 60, 59) << 2) | bits(b, 57, 56)), ext4(bits(b, 55, 52)), ext4(bits(b, 51, 48))};
            int c2[3] = {ext4(bits(b, 47, 44)), ext4(bits(b, 43, 40)), ext4(bits(b, 39, 36))};
            const int d = kEtcDistances[(bits(b, 35, 34) << 1) | bits(b, 32, 32)];
            int paint[4][3];
            for (int i = 0; i < 3; ++i) {
                paint[0][i] = c1[i];
                paint[1][i] = clamp255(c2[i] + d);
                paint[2][i] = c2[i];
                paint[3][i] = clamp255(c2[i] - d);
            }
            paintBlock(paint);
            return;
        }
        if (etc2 && (second[1] < 0 || second[1] > 31)) {  // H mode
            const int r1 = bits(b, 62, 59), g1 = (bits(b, 58, 56) << 1) | bits(b, 52, 52);
            const int b1 = (bits(b, 51, 51) << 3) | bits(b, 49, 47);
            const int r2 = bits(b, 46, 43), g2 = bits(b, 42, 39), b2 = bits(b, 38, 35);
            const int v1 = (r1 << 8) | (g1 << 4) | b1, v2 = (r2 << 8) | (g2 << 4) | b2;
            const int d = kEtcDistances[(bits(b, 34, 34) << 2) | (bits(b, 32, 32) << 1) | (v1 >= v2 ? 1 : 0)];
            const int c1[3] = {ext4(r1), ext4(g1), ext4(b1)}, c2[3] = {ext4(r2), ext4(g2), ext4(b2)};
            int paint[4][3];
            for (int i = 0; i < 3; ++i) {
                paint[0][i] = clamp255(c1[i] + d);
                paint[1][i] = clamp255(c1[i] - d);
                paint[2][i] = clamp255(c2[i] + d);
                paint[3][i] = clamp255(c2[i] - d);
            }
            paintBlock(paint);
            return;
        }
        if (etc2 && (second[2] < 0 || second[2] > 31)) {  // planar mode
            const int o[3] = {ext6(bits(b, 62, 57)),
                              ext7((bits(b, 56, 56) << 6) | bits(b, 54, 49)),
                              ext6((bits(b, 48, 48) << 5) | (bits(b, 44, 43) << 3) | bits(b, 41, 39))};
            const int h[3] = {ext6((bits(b, 38, 34) << 1) | bits(b, 32, 32)), ext7(bits(b, 31, 25)),
                              ext6(bits(b, 24, 19))};
            const int v[3] = {ext6(bits(b, 18, 13)), ext7(bits(b, 12, 6)), ext6(bits(b, 5, 0))};
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int i = 0; i < 3; ++i)
                        rgb[y * 4 + x][i] = static_cast<std::uint8_t>(
                            clamp255((x * (h[i] - o[i]) + y * (v[i] - o[i]) + 4 * o[i] + 2) >> 2));
            return;
        }
        for (int i = 0; i < 3; ++i) {
            c[0][i] = ext5(base[i]);
            c[1][i] = ext5(std::min(31, std::max(0, second[i])));
        }
    }
    const int table[2] = {bits(b, 39, 37), bits(b, 36, 34)};
    const bool flip = bits(b, 32, 32) != 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            const int sub = flip ? (y >= 2) : (x >= 2);
            const int m = kEtcModifiers[table[sub]][pixelIndex(x, y)];
            for (int i = 0; i < 3; ++i)
                rgb[y * 4 + x][i] = static_cast<std::uint8_t>(clamp255(c[sub][i] + m));
        }
}

void decodeEacAlpha(const std::uint8_t* block, std::uint8_t alpha[16])
{
    const std::uint64_t b = be64(block);
    const int base = bits(b, 63, 56), mult = bits(b, 55, 52), table = bits(b, 51, 48);
    for (int k = 0; k < 16; ++k) {
        const int idx = bits(b, 47 - 3 * k, 45 - 3 * k);
        const int x = k / 4, y = k % 4;
        alpha[y * 4 + x] = static_cast<std::uint8_t>(clamp255(base + kEacModifiers[table][idx] * mult));
    }
}

/// Reads a KTX texture of ETC blocks. Everything that can be wrong with one is in its header and
/// its length: once they pass, every block decodes. A check (pixels false) stops there, with the
/// texture's size in out and no pixels.
bool decodeKtx(const std::string& bytes, Image& out, std::string* error, long long left, bool pixels)
{
    static const unsigned char kId[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    if (bytes.size() < 64 || std::memcmp(bytes.data(), kId, 12) != 0)
        return fail(mx::Reason(mx::reasons::NotKtx));
    auto u32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    if (u32(12) != 0x04030201)
        return fail(mx::Reason(mx::reasons::KtxByteOrder));
    const std::uint32_t format = u32(28), w = u32(36), h = u32(40), kv = u32(60);
    bool etc2 = true, alpha = false;
    if (format == 0x8D64)
        etc2 = false;
    else if (format == 0x9278)
        alpha = true;
    else if (format != 0x9274)
        return fail(mx::Reason(mx::reasons::KtxFormat));
    if (!sizeAllowed(w, h, error, left))
        return false;
    const std::size_t start = 64 + static_cast<std::size_t>(kv) + 4;
    if (kv > bytes.size() || start > bytes.size())
        return fail(mx::Reason(mx::reasons::KtxTruncated));
    const std::size_t bw = (w + 3) / 4, bh = (h + 3) / 4, blockBytes = alpha ? 16 : 8;
    if (bytes.size() - start < bw * bh * blockBytes)
        return fail(mx::Reason(mx::reasons::KtxTruncated));
    out.width = static_cast<int>(w);
    out.height = static_cast<int>(h);
    if (!pixels)
        return true;
    out.rgba.assign(static_cast<std::size_t>(w) * h * 4, 255);
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + start;
    for (std::size_t by = 0; by < bh; ++by)
        for (std::size_t bx = 0; bx < bw; ++bx, p += blockBytes) {
            std::uint8_t rgb[16][3], a[16];
            std::fill(a, a + 16, std::uint8_t(255));
            if (alpha)
                decodeEacAlpha(p, a);
            decodeEtcColour(p + (alpha ? 8 : 0), etc2, rgb);
            for (int y = 0; y < 4; ++y)
                for (int x = 0; x < 4; ++x) {
                    const std::size_t px = bx * 4 + x, py = by * 4 + y;
                    if (px >= w || py >= h)
                        continue;
                    std::uint8_t* d = &out.rgba[(py * w + px) * 4];
                    d[0] = rgb[y * 4 + x][0];
                    d[1] = rgb[y * 4 + x][1];
                    d[2] = rgb[y * 4 + x][2];
                    d[3] = a[y * 4 + x];
                }
        }
    return true;
}

/// decodeImage with a limit on the pixels this picture may add to the bundle. Without pixels (a
/// check), a picture whose decoding cannot fail once its header is read is not decoded.
bool decodeWithin(const std::string& bytes, Image& out, std::string* error, long long left, bool pixels = true)
{
    out = Image();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    if (bytes.empty())
        return fail(error, mx::Reason(mx::reasons::EmptyPicture));
    if (bytes.size() >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0)
        return decodePng(bytes, out, error, left);
    if (bytes.size() >= 12 && std::memcmp(p, "RIFF", 4) == 0 && std::memcmp(p + 8, "WEBP", 4) == 0)
        return decodeWebp(bytes, out, error, left);
    if (bytes.size() >= 3 && p[0] == 0xFF && p[1] == 0xD8 && p[2] == 0xFF)
        return decodeJpeg(bytes, out, error, left);
    if (bytes.size() >= 12 && p[0] == 0xAB)
        return decodeKtx(bytes, out, error, left, pixels);
    return fail(error, mx::Reason(mx::reasons::NotAPicture));
}

// ---- zip --------------------------------------------------------------------------------------

class Archive
{
public:
    bool open(const void* data, std::size_t size, std::string& error)
    {
        m_size = size;
        zip_error_t ze;
        zip_error_init(&ze);
        zip_source_t* src = zip_source_buffer_create(data, size, 0, &ze);
        if (!src) {
            error = zip_error_strerror(&ze);
            zip_error_fini(&ze);
            return false;
        }
        m_zip = zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &ze);
        if (!m_zip) {
            error = mx::Reason(mx::reasons::NotAZip).arg(zip_error_strerror(&ze));
            zip_source_free(src);
            zip_error_fini(&ze);
            return false;
        }
        zip_error_fini(&ze);
        const zip_int64_t n = zip_get_num_entries(m_zip, 0);
        if (n < 0 || static_cast<zip_uint64_t>(n) > kMaxEntries) {
            error = mx::Reason(mx::reasons::TooManyEntries).arg(n).arg(kMaxEntries);
            return false;
        }
        for (zip_int64_t i = 0; i < n; ++i) {
            const char* name = zip_get_name(m_zip, static_cast<zip_uint64_t>(i), 0);
            if (!name || endsWith(name, "/"))
                continue;
            // Two entries of one file name in different folders: the one nearer the top wins,
            // so a scratch copy in a sub-folder never hides the file the packer put at the top.
            const std::size_t depth = static_cast<std::size_t>(std::count(name, name + std::strlen(name), '/'));
            auto known = m_index.find(baseName(name));
            if (known != m_index.end() && m_depth[known->first] <= depth)
                continue;
            m_index[baseName(name)] = static_cast<zip_uint64_t>(i);
            m_depth[baseName(name)] = depth;
        }
        return true;
    }
    ~Archive()
    {
        if (m_zip)
            zip_discard(m_zip);
        if (m_inflater)
            libdeflate_free_decompressor(m_inflater);
    }
    bool has(const std::string& name) const { return m_index.count(name) != 0; }
    /// The inflated size an entry declares; -1 when it is missing or unreadable.
    long long declaredSize(const std::string& name) const
    {
        auto it = m_index.find(name);
        zip_stat_t st;
        zip_stat_init(&st);
        if (it == m_index.end() || zip_stat_index(m_zip, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            return -1;
        return static_cast<long long>(std::min<zip_uint64_t>(st.size, 1ull << 50));
    }
    /// Reads an entry; false with a reason when it is missing or damaged.
    bool read(const std::string& name, std::string& out, std::string& error)
    {
        auto it = m_index.find(name);
        if (it == m_index.end()) {
            error = mx::Reason(mx::reasons::MissingEntry).arg(name);
            return false;
        }
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m_zip, it->second, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) {
            error = mx::Reason(mx::reasons::UnreadableEntry).arg(name);
            return false;
        }
        const std::size_t limit =
            endsWith(name, ".glsl") ? kMaxShaderBytes : textEntry(name) ? kMaxTextBytes : kMaxEntryBytes;
        if (st.size > limit) {
            error = mx::Reason(mx::reasons::EntryTooLarge).arg(name).arg(st.size).arg(limit);
            limitHit = true;
            return false;
        }
        if (st.size > kMaxTotalBytes - m_total) {
            error = mx::Reason(mx::reasons::BundleTooLarge).arg(kMaxTotalBytes >> 20);
            limitHit = true;
            return false;
        }
        m_total += static_cast<std::size_t>(st.size);
        out.assign(static_cast<std::size_t>(st.size), '\0');
        Inflated inflated = inflateRaw(it->second, st, out);
        if (inflated == Inflated::NotRaw)
            inflated = readThroughZip(it->second, out);
        if (inflated != Inflated::Done) {
            error = mx::Reason(inflated == Inflated::Unreadable ? mx::reasons::UnreadableEntry : mx::reasons::DamagedEntry)
                        .arg(name);
            return false;
        }
        if ((st.valid & ZIP_STAT_CRC) && static_cast<zip_uint32_t>(libdeflate_crc32(0, out.data(), out.size())) != st.crc) {
            error = mx::Reason(mx::reasons::DamagedEntryChecksum).arg(name);
            return false;
        }
        return true;
    }
    const std::map<std::string, zip_uint64_t>& index() const { return m_index; }

    /// Takes bytes that the bundle will hold decoded from its budget before they are made; false
    /// with the reason (and limitHit set) when they do not fit. Pictures count only towards the
    /// whole; the rest may also take no more than kDecodedPerBundleByte times the bundle's bytes,
    /// or kDecodedFloorBytes when that is more.
    bool spend(long long bytes, bool picture, const std::string& what, std::string& error)
    {
        const long long ratio = static_cast<long long>(std::min<std::size_t>(m_size, 1ull << 40)) * kDecodedPerBundleByte;
        const long long own = std::max(ratio, kDecodedFloorBytes);
        if (bytes > kMaxDecodedBytes - pictureBytes - otherBytes) {
            error = mx::Reason(mx::reasons::DecodedTooLarge).argCarried(what).arg(kMaxDecodedBytes >> 20);
            limitHit = true;
            return false;
        }
        if (!picture && bytes > own - otherBytes) {
            error = ratio > kDecodedFloorBytes
                        ? mx::Reason(mx::reasons::DecodedOverOwn).argCarried(what).arg(kDecodedPerBundleByte).arg(m_size)
                        : mx::Reason(mx::reasons::DecodedOverFloor).argCarried(what).arg(kDecodedFloorBytes >> 20);
            limitHit = true;
            return false;
        }
        (picture ? pictureBytes : otherBytes) += bytes;
        return true;
    }
    long long pictureBytes = 0, otherBytes = 0;  // what spend took so far

    /// What the bundle read so far took of the limits that span entries.
    long long pixels = 0, vertices = 0, indices = 0, shapeValues = 0, keyFloats = 0;
    bool limitHit = false;  // the last read failed on a limit, not on damage
    /// False for the pack's check, which keeps nothing: pictures are decoded and counted and their
    /// pixels let go, a mesh's values are bounded and counted and not decoded.
    bool forPreview = true;

private:
    enum class Inflated { Done, NotRaw, Damaged, Unreadable };

    /// Stored and deflated entries that are not encrypted: their raw bytes inflated in one call
    /// into out (sized to the entry's declared size), which must fill it exactly. NotRaw for any
    /// other entry, which libzip reads.
    Inflated inflateRaw(zip_uint64_t index, const zip_stat_t& st, std::string& out)
    {
        const zip_uint64_t needed = ZIP_STAT_COMP_METHOD | ZIP_STAT_COMP_SIZE | ZIP_STAT_ENCRYPTION_METHOD;
        if ((st.valid & needed) != needed || st.encryption_method != ZIP_EM_NONE ||
            (st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE))
            return Inflated::NotRaw;
        // The raw bytes come from the archive itself, which bounds them.
        if (st.comp_size > m_size || (st.comp_method == ZIP_CM_STORE && st.comp_size != st.size))
            return Inflated::Damaged;
        zip_file_t* f = zip_fopen_index(m_zip, index, ZIP_FL_COMPRESSED);
        if (!f)
            return Inflated::Unreadable;
        const std::size_t rawSize = static_cast<std::size_t>(st.comp_size);
        if (st.comp_method == ZIP_CM_STORE) {
            const zip_int64_t got = out.empty() ? 0 : zip_fread(f, &out[0], out.size());
            zip_fclose(f);
            return got >= 0 && static_cast<zip_uint64_t>(got) == st.size ? Inflated::Done : Inflated::Damaged;
        }
        std::unique_ptr<char[]> raw(new (std::nothrow) char[rawSize ? rawSize : 1]);
        const zip_int64_t got = raw ? zip_fread(f, raw.get(), rawSize) : -1;
        zip_fclose(f);
        if (got < 0 || static_cast<zip_uint64_t>(got) != st.comp_size)
            return Inflated::Damaged;
        if (!m_inflater && !(m_inflater = libdeflate_alloc_decompressor()))
            return Inflated::Unreadable;
        // Without a count of bytes made, anything short of out's size is refused.
        return libdeflate_deflate_decompress(m_inflater, raw.get(), rawSize, out.data(), out.size(), nullptr) ==
                       LIBDEFLATE_SUCCESS
                   ? Inflated::Done
                   : Inflated::Damaged;
    }

    /// Reads an entry through libzip's own decompression into out, which it must fill exactly.
    Inflated readThroughZip(zip_uint64_t index, std::string& out)
    {
        zip_file_t* f = zip_fopen_index(m_zip, index, 0);
        if (!f)
            return Inflated::Unreadable;
        const zip_int64_t got = out.empty() ? 0 : zip_fread(f, &out[0], out.size());
        zip_fclose(f);
        return got >= 0 && static_cast<std::size_t>(got) == out.size() ? Inflated::Done : Inflated::Damaged;
    }

    libdeflate_decompressor* m_inflater = nullptr;
    std::size_t m_size = 0;   // the archive's own bytes
    std::size_t m_total = 0;  // inflated bytes read
    zip_t* m_zip = nullptr;
    std::map<std::string, zip_uint64_t> m_index;
    std::map<std::string, std::size_t> m_depth;  // folder depth of the indexed entry
};

// ---- JSON helpers -----------------------------------------------------------------------------

bool parse(const std::string& text, rapidjson::Document& doc, const std::string& what, std::string& error)
{
    const rapidjson::ParseResult r = mx::parseJson(text, doc);
    if (!r) {
        error = mx::Reason(mx::reasons::Within).argCarried(what).argCarried(mx::jsonErrorText(r));
        return false;
    }
    return true;
}

std::string str(const rapidjson::Value& o, const char* key)
{
    return o.IsObject() && o.HasMember(key) && o[key].IsString() ? o[key].GetString() : std::string();
}

double num(const rapidjson::Value& o, const char* key, double fallback = 0.0)
{
    return o.IsObject() && o.HasMember(key) && o[key].IsNumber() ? o[key].GetDouble() : fallback;
}

int integer(const rapidjson::Value& o, const char* key, int fallback = 0)
{
    return descriptorInt(o, key, fallback);
}

void floats(const rapidjson::Value& o, const char* key, float* out, std::size_t n)
{
    if (!o.IsObject() || !o.HasMember(key) || !o[key].IsArray())
        return;
    const auto& a = o[key];
    for (rapidjson::SizeType i = 0; i < a.Size() && i < n; ++i)
        if (a[i].IsNumber())
            out[i] = static_cast<float>(a[i].GetDouble());
}

DisplayMode modeOf(const std::string& name)
{
    if (endsWith(name, "_hnd"))
        return DisplayMode::TrackHand;
    if (endsWith(name, "_fcbgl") || endsWith(name, "_fcbgp"))
        return DisplayMode::FCBackground;
    if (endsWith(name, "_bgseg"))
        return DisplayMode::Background;
    if (endsWith(name, "_fcl") || endsWith(name, "_fcp"))
        return DisplayMode::FullScreen;
    if (endsWith(name, "_fg"))
        return DisplayMode::Foreground;
    return DisplayMode::FollowFace;
}

/// The pixels a picture may have when the bundle's pictures so far have pixels pixels and its
/// decoded bytes are pictureBytes and otherBytes: what the pixel limit and the bundle's budget leave.
long long pixelsLeft(long long pixels, long long pictureBytes, long long otherBytes)
{
    return std::min(kMaxBundlePixels - pixels, (kMaxDecodedBytes - pictureBytes - otherBytes) / 4);
}

/// Takes a decoded picture (or the reason it could not be decoded) into the bundle; rgbaBytes are
/// the bytes its pixels take decoded. A check keeps the picture's name only.
bool keepImage(Archive& zip, Bundle& b, const std::string& name, bool decoded, Image& img, long long rgbaBytes,
               const std::string& why, std::string& error)
{
    if (!decoded) {
        error = why.empty() ? mx::Reason(mx::reasons::CannotDecodePlain).arg(name).carried()
                            : mx::Reason(mx::reasons::CannotDecode).arg(name).argCarried(why).carried();
        return false;
    }
    zip.pixels += static_cast<long long>(img.width) * img.height;
    if (!zip.spend(rgbaBytes, true, mx::carried::escaped(name), error))
        return false;
    b.images[name] = zip.forPreview ? std::move(img) : Image();
    return true;
}

/// Decodes a picture's bytes within what the bundle's limits leave and takes it into the bundle.
bool decodeAndKeep(Archive& zip, Bundle& b, const std::string& name, const std::string& bytes, std::string& error)
{
    Image img;
    std::string why;
    const bool decoded =
        decodeWithin(bytes, img, &why, pixelsLeft(zip.pixels, zip.pictureBytes, zip.otherBytes), zip.forPreview);
    // What the picture takes in the preview, which holds it as RGBA.
    return keepImage(zip, b, name, decoded, img, static_cast<long long>(img.width) * img.height * 4, why, error);
}

bool loadImage(Archive& zip, Bundle& b, const std::string& name, std::string& error)
{
    if (name.empty() || b.images.count(name))
        return true;
    std::string bytes;
    return zip.read(name, bytes, error) && decodeAndKeep(zip, b, name, bytes, error);
}

/// A WebP picture read from the bundle, waiting to be decoded beside others (decodeWithin takes
/// such bytes to decodeWebp).
struct PendingImage
{
    std::string name, bytes;
    long long left = 0;  // the pixels it may have, the pictures before it taken as their headers declare
    Image img;           // its size (the pixels are not kept)
    long long rgbaBytes = 0;
    std::string why;
    bool decoded = false;
    std::exception_ptr thrown;
};

/// Decodes the pending pictures several at a time, keeping none of their pixels, then takes them
/// into the bundle in order; the first that fails is the result, as one by one.
bool checkPending(Archive& zip, Bundle& b, std::vector<PendingImage>& pending, std::string& error)
{
    if (pending.empty())
        return true;
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        // One thread's pictures are decoded into the same planes, faulted in once.
        std::vector<std::uint8_t> planes;
        for (std::size_t i = next++; i < pending.size(); i = next++) {
            PendingImage& p = pending[i];
            try {
                p.decoded = checkWebp(p.bytes, planes, p.img.width, p.img.height, &p.why, p.left);
            } catch (...) {
                p.thrown = std::current_exception();
            }
            // What the picture takes in the preview, which holds it as RGBA.
            if (p.decoded)
                p.rgbaBytes = static_cast<long long>(p.img.width) * p.img.height * 4;
            std::string().swap(p.bytes);
        }
    };
    // Each thread holds one picture's pixels at a time; together no more than the bundle's budget.
    long long largest = 1;
    for (const PendingImage& p : pending)
        largest = std::max(largest, p.rgbaBytes);
    const std::size_t fit = static_cast<std::size_t>(std::max(1LL, kMaxDecodedBytes / largest));
    const std::size_t helpers =
        std::min({pending.size(), fit, std::size_t(std::max(1u, std::thread::hardware_concurrency()))}) - 1;
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < helpers; ++t) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // no more threads: those started and this one decode the rest
        }
    }
    work();
    for (std::thread& t : threads)
        t.join();
    for (PendingImage& p : pending) {
        if (p.thrown)
            std::rethrow_exception(p.thrown);
        if (!keepImage(zip, b, p.name, p.decoded, p.img, p.rgbaBytes, p.why, error))
            return false;
    }
    pending.clear();
    return true;
}

/// loadImage for each of names in turn. A check gets the same pictures, limits and first refusal
/// with the WebP pictures (a pack's atlases) decoded several at a time: a picture's limit counts
/// the pictures before it at the size their headers declare, and where one of those is refused, so
/// is the bundle, at that picture.
bool loadImages(Archive& zip, Bundle& b, const std::vector<std::string>& names, std::string& error)
{
    if (zip.forPreview) {
        // The preview holds every picture: one at a time, the decoder's own memory is one's.
        for (const std::string& name : names)
            if (!loadImage(zip, b, name, error))
                return false;
        return true;
    }
    std::vector<PendingImage> pending;
    std::set<std::string> named;
    long long pixels = zip.pixels, pictureBytes = zip.pictureBytes;
    for (const std::string& name : names) {
        if (name.empty() || b.images.count(name) || !named.insert(name).second)
            continue;
        PendingImage p;
        p.name = name;
        std::string readError;
        if (!zip.read(name, p.bytes, readError)) {
            // The pictures before it come first, as one by one.
            if (!checkPending(zip, b, pending, error))
                return false;
            error = readError;
            return false;
        }
        const auto* data = reinterpret_cast<const std::uint8_t*>(p.bytes.data());
        int w = 0, h = 0;
        const bool webp = p.bytes.size() >= 12 && std::memcmp(data, "RIFF", 4) == 0 && std::memcmp(data + 8, "WEBP", 4) == 0;
        if (!webp || !WebPGetInfo(data, p.bytes.size(), &w, &h)) {
            // Any other picture is decoded on its own, after those before it.
            if (!checkPending(zip, b, pending, error) || !decodeAndKeep(zip, b, name, p.bytes, error))
                return false;
            pixels = zip.pixels;
            pictureBytes = zip.pictureBytes;
            continue;
        }
        p.left = pixelsLeft(pixels, pictureBytes, zip.otherBytes);
        p.rgbaBytes = static_cast<long long>(w) * h * 4;  // as its header declares, until decoded
        pixels += static_cast<long long>(w) * h;
        pictureBytes += static_cast<long long>(w) * h * 4;
        pending.push_back(std::move(p));
    }
    return checkPending(zip, b, pending, error);
}

/// The face mask armesh.json names: its texture, its face file and mvc.bin. A mask that cannot
/// be used leaves the AR nodes drawn with their own texture; the reason goes to the console.
void readFaceMask(Archive& zip, Bundle& b)
{
    bool ar = false;
    for (const Node2d& n : b.nodes)
        ar = ar || n.isAr;
    if (!ar || b.arFaceName.empty())
        return;
    std::string face, mvc, error;
    const std::string faceFile = b.arFaceName + ".bin";
    if (zip.read(faceFile, face, error) && zip.read("mvc.bin", mvc, error) && readArMask(face, mvc, b.arMask, error)) {
        for (const char* ext : {".webp", ".png"}) {
            const std::string tex = b.arFaceName + ext;
            std::string why;
            if (zip.has(tex) && loadImage(zip, b, tex, why)) {
                b.arFaceTexture = tex;
                break;
            }
            if (zip.has(tex))
                error = why;
        }
        if (!b.arFaceTexture.empty())
            return;
        if (error.empty())
            error = mx::Reason(mx::reasons::MissingEntry).arg(b.arFaceName + ".webp");
    }
    b.arMask = ArMask();
    notice(mx::Reason(mx::reasons::FaceMaskNotUsed).arg(b.arFaceName).argCarried(error));
}

/// The bytes a node holds, with what the allocator and the index of names take for it.
long long heldBytes(const Node2d& n)
{
    constexpr long long kOverhead = 160;
    long long bytes = kOverhead + static_cast<long long>(sizeof(Node2d) + n.frames.size() * sizeof(TexFrame)
                                                         + n.childNodes.size() * sizeof(int));
    for (const std::string* s : {&n.name, &n.path, &n.triggerStart, &n.startAction, &n.triggerEnd, &n.endAction,
                                 &n.loopType})
        bytes += static_cast<long long>(s->size());
    for (const std::string& t : n.triggerNext)
        bytes += static_cast<long long>(sizeof(std::string) + t.size());
    return bytes;
}

bool readNodes(Archive& zip, Bundle& b, std::string& error)
{
    if (!zip.has("2d_desc.json"))
        return true;
    std::string text;
    rapidjson::Document doc;
    if (!zip.read("2d_desc.json", text, error) || !parse(text, doc, "2d_desc.json", error))
        return false;
    if (!doc.IsArray()) {
        error = mx::Reason(mx::reasons::NodesNotList);
        return false;
    }
    if (zip.has("2d_bigtex_desc.json")) {
        rapidjson::Document atl;
        if (!zip.read("2d_bigtex_desc.json", text, error) || !parse(text, atl, "2d_bigtex_desc.json", error))
            return false;
        if (atl.IsObject() && atl.HasMember("bigtexs") && atl["bigtexs"].IsArray())
            for (const auto& v : atl["bigtexs"].GetArray())
                if (v.IsString())
                    b.atlases2d.push_back(v.GetString());
    }
    if (doc.Size() > kMaxNodes) {
        error = mx::Reason(mx::reasons::TooManyNodes).arg(doc.Size()).arg(kMaxNodes);
        return false;
    }
    for (const auto& o : doc.GetArray()) {
        if (!o.IsObject())
            continue;
        Node2d n;
        n.name = str(o, "name");
        n.path = str(o, "path");
        n.isAr = endsWith(n.name, "_ar") && !n.path.empty() && str(o, "type").empty();
        n.mode = modeOf(n.name);
        n.baseVertex = integer(o, "base_vertex", -2);
        n.fps = std::clamp(integer(o, "fps"), 0, 1000);
        n.frameCnt1Loop = integer(o, "frameCnt1Loop");
        n.rotationType = integer(o, "rotationType");
        n.triggerStart = str(o, "triggerstart");
        n.startAction = str(o, "startaction");
        n.triggerEnd = str(o, "triggerend");
        n.endAction = str(o, "endaction");
        n.loopType = str(o, "looptype");
        n.loopCnt = integer(o, "loopcnt");
        n.nodeType = integer(o, "nodetype");
        n.root = integer(o, "root", -1);
        n.keepFaceAction = integer(o, "needkeepfaceaction") != 0;
        n.activeOnce = integer(o, "isactiveonce") != 0;
        n.beTriggered = integer(o, "betriggered") != 0 || (o.HasMember("betriggered") && o["betriggered"].IsTrue());
        if (o.HasMember("triggerNextNodes") && o["triggerNextNodes"].IsArray())
            for (const auto& t : o["triggerNextNodes"].GetArray())
                if (t.IsString() && t.GetStringLength() > 0)
                    n.triggerNext.push_back(t.GetString());
        if (o.HasMember("childNodes") && o["childNodes"].IsArray())
            for (const auto& c : o["childNodes"].GetArray())
                if (c.IsInt())
                    n.childNodes.push_back(c.GetInt());
        if (o.HasMember("texture_frames") && o["texture_frames"].IsArray())
            for (const auto& f : o["texture_frames"].GetArray()) {
                TexFrame tf;
                floats(f, "v", tf.v, 12);
                floats(f, "vt", tf.vt, 8);
                tf.atlas = integer(f, "bigtexidx");
                if (tf.atlas < 0 || tf.atlas >= static_cast<int>(b.atlases2d.size())) {
                    error = mx::Reason(mx::reasons::MissingAtlas).arg(n.name);
                    return false;
                }
                n.frames.push_back(tf);
            }
        if (!zip.spend(heldBytes(n), false, "2d_desc.json", error))
            return false;
        if (n.isAr && !loadImage(zip, b, n.path, error))
            return false;
        b.nodes.push_back(std::move(n));
    }
    if (!loadImages(zip, b, b.atlases2d, error))
        return false;
    if (zip.has("armesh.json")) {
        rapidjson::Document ar;
        if (zip.read("armesh.json", text, error) && parse(text, ar, "armesh.json", error)) {
            b.arFaceName = str(ar, "name");
            b.arHighRes = integer(ar, "highres") != 0;
        } else {
            return false;
        }
        readFaceMask(zip, b);
    }
    return true;
}

/// Whether count T values at byte offset ofs lie inside a section.
template <typename T, typename S>
bool fits(const std::vector<S>& sec, std::int64_t ofs, std::size_t count)
{
    const std::size_t bytes = sec.size() * sizeof(S);
    return ofs >= 0 && static_cast<std::size_t>(ofs) <= bytes && count <= (bytes - static_cast<std::size_t>(ofs)) / sizeof(T);
}

/// Reads count T values at byte offset ofs of a section; false when they lie outside it.
template <typename T, typename S>
bool slice(const std::vector<S>& sec, std::int64_t ofs, std::size_t count, std::vector<T>& out)
{
    if (!fits<T>(sec, ofs, count))
        return false;
    out.resize(count);
    if (count)
        std::memcpy(out.data(), reinterpret_cast<const char*>(sec.data()) + ofs, count * sizeof(T));
    return true;
}

/// The blend shapes of a dynamic drawcall (BundleCounts.h: ShapeRuns). Deltas are in the
/// quantised units of the vertex data.
bool readTargets(const rapidjson::Value& d, int comps, const float scales[3], const std::vector<std::int16_t>& deltas,
                 const std::vector<std::int32_t>& add, const std::vector<std::int32_t>& padd, Mesh& m,
                 Archive& zip, std::string& error)
{
    const ShapeRuns runs(d, m.vertCount, comps, static_cast<std::int64_t>(deltas.size()), add, padd);
    if (runs.none())
        return true;
    if (runs.count > kMaxShapes) {
        error = mx::Reason(mx::reasons::TooManyShapes).arg(m.name).arg(runs.count).arg(kMaxShapes);
        return false;
    }
    if (!runs.look(zip.shapeValues)) {
        error = mx::Reason(mx::reasons::ShapeValues).arg(kMaxShapeValues);
        return false;
    }
    for (std::int64_t k = 0; k < runs.listed(); ++k) {
        // The values the shape moves are counted, and taken from the budget, before they are copied.
        const long long moved = runs.moved(k, deltas);
        if (!zip.spend(static_cast<long long>(sizeof(Mesh::Target)) + moved * 8, false, mx::Reason(mx::reasons::ShapesOfDrawcall).arg(m.name), error))
            return false;
        if (!zip.forPreview) {
            // A check: the values are counted and within the table; copying them cannot fail.
            m.targets.emplace_back();
            continue;
        }
        std::int64_t a = 0, b = 0;
        runs.runsOf(k, a, b);
        Mesh::Target t;
        for (std::int64_t r = a; r + 2 < b; r += 3) {
            std::int64_t at = 0, src = 0;
            const std::int64_t span = runs.spanOf(r, at, src);
            for (std::int64_t i = 0; i < span; ++i) {
                const std::int16_t q = deltas[static_cast<std::size_t>(src + i)];
                if (q == 0)
                    continue;
                const std::int64_t v = (at + i) / comps, c = (at + i) % comps;
                if (c < 3) {
                    t.index.push_back(static_cast<std::uint32_t>(v * 3 + c));
                    t.delta.push_back(q * scales[c] / 32767.0f);
                } else {
                    t.normalIndex.push_back(static_cast<std::uint32_t>(v * 3 + c - 3));
                    t.normalDelta.push_back(q * 2.0f / 32767.0f);
                }
            }
        }
        m.targets.push_back(std::move(t));
    }
    return true;
}

/// The drawcall's positions, normals (comps 6) and texture coordinates: within their sections
/// (the positions in dyn when given, else in stat), and, decoded, in m. A check does not decode
/// them: once they are within their sections, decoding cannot fail.
bool readVertices(const rapidjson::Value& d, int comps, const float scales[3], const std::vector<std::int16_t>* dyn,
                  const std::vector<float>& stat, bool decode, Mesh& m)
{
    const std::size_t verts = static_cast<std::size_t>(m.vertCount);
    const std::int64_t pnOfs = integer(d, "ofs_PN"), stOfs = integer(d, "ofs_st");
    const std::size_t pnCount = verts * static_cast<std::size_t>(comps), stCount = verts * 2;
    if (!(dyn ? fits<std::int16_t>(*dyn, pnOfs, pnCount) : fits<std::int16_t>(stat, pnOfs, pnCount))
        || !fits<float>(stat, stOfs, stCount))
        return false;
    if (!decode)
        return true;
    std::vector<std::int16_t> pn;
    if (dyn)
        slice(*dyn, pnOfs, pnCount, pn);
    else
        slice(stat, pnOfs, pnCount, pn);
    slice(stat, stOfs, stCount, m.st);
    m.positions.resize(verts * 3);
    if (comps == 6)
        m.normals.resize(verts * 3);
    for (std::size_t v = 0; v < verts; ++v)
        for (int c = 0; c < 3; ++c) {
            m.positions[v * 3 + c] = pn[v * comps + c] * scales[c] / 32767.0f;
            if (comps == 6)
                m.normals[v * 3 + c] = pn[v * comps + 3 + c] * 2.0f / 32767.0f;
        }
    return true;
}

bool readMeshFile(Archive& zip, Bundle& b, const std::string& name, std::string& error)
{
    std::string json, bin;
    rapidjson::Document doc;
    if (!zip.read(name + ".json", json, error) || !zip.read(name + ".bin", bin, error)
        || !parse(json, doc, mx::carried::escaped(name + ".json"), error))
        return false;
    std::vector<std::int16_t> dyn;
    std::vector<float> stat;
    std::vector<std::uint16_t> ebo;
    std::vector<std::int16_t> bsDeltas;
    std::vector<std::int32_t> bsAdd, bsPadd;
    if (!doc.IsObject() || !binSection(bin, doc, "ofs_vbo_dyn", dyn) || !binSection(bin, doc, "ofs_vbo_static", stat)
        || !binSection(bin, doc, "ofs_ebo", ebo) || !binSection(bin, doc, "ofs_bs_deltas", bsDeltas)
        || !binSection(bin, doc, "ofs_bs_add_ranges", bsAdd) || !binSection(bin, doc, "ofs_bs_padd_ranges", bsPadd)) {
        error = mx::Reason(mx::reasons::BadSectionTable).arg(name);
        return false;
    }
    if (!doc.HasMember("drawcalls") || !doc["drawcalls"].IsArray())
        return true;
    for (const auto& d : doc["drawcalls"].GetArray()) {
        Mesh m;
        m.file = name;
        m.name = str(d, "name");
        const DrawcallSize size(d);
        if (size.skipped())
            continue;
        if (size.vertices > kMaxVertices - zip.vertices || 3LL * size.triangles > kMaxIndices - zip.indices) {
            error = mx::Reason(mx::reasons::TooManyVertices).arg(name).arg(kMaxVertices).arg(kMaxIndices / 3);
            return false;
        }
        const int verts = static_cast<int>(size.vertices), comps = size.comps;
        const long long tris = size.triangles;
        zip.vertices += verts;
        zip.indices += 3LL * tris;
        // Positions, normals, texture coordinates and indices, before any of them is made.
        const long long meshBytes = static_cast<long long>(sizeof(Mesh)) + size.decodedBytes();
        if (!zip.spend(meshBytes, false, mx::Reason(mx::reasons::DrawcallIn).arg(name).arg(m.name), error))
            return false;
        m.vertCount = verts;
        float scales[3] = {1, 1, 1};
        floats(d, "scales", scales, 3);
        const bool decode = zip.forPreview, dynamic = integer(d, "is_dynamic") != 0;
        if (!readVertices(d, comps, scales, dynamic ? &dyn : nullptr, stat, decode, m)) {
            error = mx::Reason(mx::reasons::DrawcallOutside).arg(name).arg(m.name);
            return false;
        }
        if (dynamic && !readTargets(d, comps, scales, bsDeltas, bsAdd, bsPadd, m, zip, error)) {
            error = mx::Reason(mx::reasons::Within).arg(name).argCarried(error);
            return false;
        }
        const bool e32 = integer(d, "is_ebo_32bit") != 0;
        std::vector<std::uint16_t> raw;
        if (!slice(ebo, integer(d, "ofs_ebo"), static_cast<std::size_t>(tris) * 3 * (e32 ? 2 : 1), raw)) {
            error = mx::Reason(mx::reasons::IndicesOutside).arg(name).arg(m.name);
            return false;
        }
        const std::size_t corners = static_cast<std::size_t>(tris) * 3;
        if (decode)
            m.indices.resize(corners);
        for (std::size_t i = 0; i < corners; ++i) {
            const std::uint32_t v = e32 ? (raw[2 * i] | (static_cast<std::uint32_t>(raw[2 * i + 1]) << 16)) : raw[i];
            if (v >= static_cast<std::uint32_t>(verts)) {
                error = mx::Reason(mx::reasons::IndexPastVertices).arg(name).arg(m.name);
                return false;
            }
            if (decode)
                m.indices[i] = v;
        }
        if (d.HasMember("alt_streams") && d["alt_streams"].IsArray()) {
            // Names that list the same stretch of the file share one copy of it.
            std::map<int, std::shared_ptr<const std::vector<float>>> byOffset;
            for (const auto& a : d["alt_streams"].GetArray()) {
                const std::string sname = str(a, "name");
                const int ofs = integer(a, "ofs");
                if (integer(a, "channels") != 4)
                    continue;
                auto known = byOffset.find(ofs);
                if (known != byOffset.end()) {
                    m.streams[sname] = known->second;
                    continue;
                }
                const std::size_t count = static_cast<std::size_t>(verts) * 4;
                if (ofs < 0 || static_cast<std::size_t>(ofs) > stat.size() * sizeof(float)
                    || count > (stat.size() * sizeof(float) - static_cast<std::size_t>(ofs)) / sizeof(float))
                    continue;
                if (!zip.spend(static_cast<long long>(count * sizeof(float)), false,
                               mx::Reason(mx::reasons::StreamIn).arg(name).arg(sname), error))
                    return false;
                auto values = std::make_shared<std::vector<float>>();
                if (decode)
                    slice(stat, ofs, count, *values);
                byOffset[ofs] = values;
                m.streams[sname] = std::move(values);
            }
        }
        if (d.HasMember("mat") && d["mat"].IsObject()) {
            const auto& mat = d["mat"];
            floats(mat, "Kd", m.kd, 3);
            m.ks = static_cast<float>(num(mat, "Ks", 0.0));
            m.ns = static_cast<float>(num(mat, "Ns", 10.0));
            m.texture = str(mat, "tex");
        }
        if (d.HasMember("transform") && d["transform"].IsArray() && d["transform"].Size() == 16) {
            floats(d, "transform", m.transform, 16);
            m.hasTransform = true;
        }
        if (!m.texture.empty() && zip.has(m.texture)) {
            std::string why;
            if (!loadImage(zip, b, m.texture, why))
                m.texture.clear();
        } else {
            m.texture.clear();
        }
        b.meshes.push_back(std::move(m));
    }
    return true;
}

float halfToFloat(std::uint16_t h)
{
    const std::uint32_t sign = (h >> 15) & 1, exp = (h >> 10) & 0x1F, man = h & 0x3FF;
    float v;
    if (exp == 0)
        v = std::ldexp(static_cast<float>(man), -24);
    else if (exp == 31)
        v = man ? NAN : INFINITY;
    else
        v = std::ldexp(static_cast<float>(man | 0x400), static_cast<int>(exp) - 25);
    return sign ? -v : v;
}

bool readMeshes(Archive& zip, Bundle& b, std::string& error)
{
    if (!zip.has("meshes.json"))
        return true;
    std::string text;
    rapidjson::Document doc;
    if (!zip.read("meshes.json", text, error) || !parse(text, doc, "meshes.json", error))
        return false;
    std::vector<std::string> files;
    if (doc.IsObject() && doc.HasMember("meshes") && doc["meshes"].IsArray())
        for (const auto& v : doc["meshes"].GetArray())
            if (v.IsString())
                files.push_back(v.GetString());
    files.push_back("avatar");
    if (zip.has("expression.json")) {
        // Blend-shape weights per frame of an avatar's expression animation; unreadable: none.
        rapidjson::Document ex;
        std::string why;
        if (zip.read("expression.json", text, why) && parse(text, ex, "expression.json", why) && ex.IsObject()
            && ex.HasMember("expressions") && ex["expressions"].IsArray())
            for (const auto& row : ex["expressions"].GetArray()) {
                if (!row.IsArray())
                    continue;
                if (!zip.spend(static_cast<long long>(sizeof(std::vector<float>) + row.Size() * sizeof(float)), false,
                               "expression.json", error))
                    return false;
                std::vector<float> w;
                for (const auto& v : row.GetArray())
                    w.push_back(v.IsNumber() && std::isfinite(v.GetDouble()) ? static_cast<float>(v.GetDouble()) : 0.f);
                b.expressions.push_back(std::move(w));
            }
    }
    for (const std::string& f : files)
        if (zip.has(f + ".json") && !readMeshFile(zip, b, f, error))
            return false;
    if (zip.has("binding.json")) {
        rapidjson::Document bind;
        if (!zip.read("binding.json", text, error) || !parse(text, bind, "binding.json", error))
            return false;
        std::set<std::string> seen;
        if (bind.IsObject())
            for (const auto& m : bind.GetObject()) {
                // A name given twice names one animation: the first binding holds.
                if (!m.value.IsString() || !seen.insert(m.name.GetString()).second)
                    continue;
                if (b.animations.size() >= kMaxAnimations) {
                    error = mx::Reason(mx::reasons::TooManyAnimations).arg(kMaxAnimations);
                    return false;
                }
                Animation a;
                a.name = m.name.GetString();
                a.mesh = m.value.GetString();
                rapidjson::Document desc;
                std::string dq, why;
                if (!zip.read(a.name + ".json", text, why) || !parse(text, desc, mx::carried::escaped(a.name + ".json"), why)
                    || !zip.read(a.name + "_dq.bin", dq, why)) {
                    if (zip.limitHit) {
                        error = why;
                        return false;
                    }
                    continue;  // an animation that cannot be read leaves its mesh in the bind pose
                }
                a.frames = integer(desc, "frame_num");
                a.bones = integer(desc, "cluster_num");
                const double fps = num(desc, "fps", 25.0);
                // Phones play at most a few hundred frames a second; anything else is a broken value.
                a.fps = std::isfinite(fps) && fps > 0.0 ? std::min(fps, 1000.0) : 25.0;
                a.loopType = str(desc, "looptype");
                const long long n = animationKeyFloats(a.frames, a.bones);
                if (n == 0)
                    continue;
                if (n > kMaxKeyFloats - zip.keyFloats) {
                    error = mx::Reason(mx::reasons::AnimationKeys).arg(a.name).arg(kMaxKeyFloats);
                    return false;
                }
                if (static_cast<std::size_t>(n) * 2 > dq.size())
                    continue;
                if (!zip.spend(n * 4 + static_cast<long long>(sizeof(Animation)), false, mx::carried::escaped(a.name), error))
                    return false;
                zip.keyFloats += n;
                a.keys.resize(static_cast<std::size_t>(n));
                for (std::size_t i = 0; i < a.keys.size(); ++i) {
                    std::uint16_t h;
                    std::memcpy(&h, dq.data() + 2 * i, 2);
                    a.keys[i] = halfToFloat(h);
                }
                b.animations.push_back(std::move(a));
            }
    }
    return true;
}

} // namespace


bool decodeImage(const std::string& bytes, Image& out, std::string* error)
{
    return decodeWithin(bytes, out, error, kMaxBundlePixels);
}

const Image* Bundle::image(const std::string& name) const
{
    auto it = images.find(name);
    return it == images.end() ? nullptr : &it->second;
}

namespace {

/// The length of name less one display-mode suffix at its end, or npos when it ends in none.
std::size_t withoutSuffix(std::string_view name)
{
    static const std::string_view suffixes[] = {"_fg", "_fcl", "_fcp", "_bgseg", "_fcbgl", "_fcbgp", "_hnd"};
    for (std::string_view sfx : suffixes)
        if (name.size() >= sfx.size() && name.substr(name.size() - sfx.size()) == sfx)
            return name.size() - sfx.size();
    return std::string_view::npos;
}

/// What the renderer looks up by name, found once: the nodes under each name they answer to, and
/// the animation each mesh plays.
void indexBundle(Bundle& b)
{
    b.nodesByName.clear();
    for (std::size_t k = 0; k < b.nodes.size(); ++k) {
        std::string_view name = b.nodes[k].name;
        for (int cut = 0; cut <= kMaxNameSuffixes; ++cut) {
            std::vector<int>& at = b.nodesByName[name];
            if (at.empty() || at.back() != static_cast<int>(k))
                at.push_back(static_cast<int>(k));
            const std::size_t shorter = withoutSuffix(name);
            if (shorter == std::string_view::npos)
                break;
            name = name.substr(0, shorter);
        }
    }
    std::map<std::string, int> animationOf;  // mesh file -> the last animation bound to it
    for (std::size_t a = 0; a < b.animations.size(); ++a)
        animationOf[b.animations[a].mesh] = static_cast<int>(a);
    for (Mesh& m : b.meshes) {
        const auto a = animationOf.find(m.file);
        m.animation = a != animationOf.end() && m.streams.count("SKEL0") && m.streams.count("WEIGHT0") ? a->second : -1;
    }
}

std::unique_ptr<Bundle> readArchive(const void* data, std::size_t size, std::string& error, bool forPreview)
{
    Archive zip;
    zip.forPreview = forPreview;
    if (!zip.open(data, size, error))
        return nullptr;
    auto b = std::make_unique<Bundle>();
    if (!readNodes(zip, *b, error) || !readMeshes(zip, *b, error))
        return nullptr;
    for (const auto& entry : zip.index()) {
        const std::string& name = entry.first;
        if (endsWith(name, ".glsl") || endsWith(name, ".js")) {
            std::string text;
            const long long declared = zip.declaredSize(name);
            if ((declared > 0 &&
                 !zip.spend(declared + static_cast<long long>(sizeof(std::string)), false, mx::carried::escaped(name), error))
                || !zip.read(name, text, error))
                return nullptr;
            b->texts[name] = std::move(text);
        }
    }
    b->pictureBytes = zip.pictureBytes;
    b->otherBytes = zip.otherBytes;
    indexBundle(*b);
    return b;
}

} // namespace

namespace {

std::unique_ptr<Bundle> readGuarded(const void* data, std::size_t size, std::string& error, bool forPreview)
{
    if (!data)
        return nullptr;
    // The limits above keep every allocation small; this is the last line behind them.
    try {
        return readArchive(data, size, error, forPreview);
    } catch (const std::bad_alloc&) {
        error = mx::Reason(mx::reasons::NoMemoryBundle);
    } catch (const std::exception& e) {
        error = mx::Reason(mx::reasons::UnreadableBundle).arg(e.what());
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Bundle> readBundle(const void* data, std::size_t size, std::string& error)
{
    return readGuarded(data, size, error, true);
}

bool checkBundle(const void* data, std::size_t size, std::string& error)
{
    return readGuarded(data, size, error, false) != nullptr;
}

std::unique_ptr<Bundle> checkedBundle(const void* data, std::size_t size, std::string& error)
{
    return readGuarded(data, size, error, false);
}

std::unique_ptr<Bundle> pictureBundle(const void* data, std::size_t size, std::string& error)
{
    Image img;
    try {
        if (!data || !decodeImage(std::string(static_cast<const char*>(data), size), img, &error))
            return nullptr;
    } catch (const std::bad_alloc&) {
        error = mx::Reason(mx::reasons::NoMemoryPicture);
        return nullptr;
    }
    auto b = std::make_unique<Bundle>();
    Node2d n;
    n.name = "picture";
    n.mode = DisplayMode::FollowFace;
    n.baseVertex = -1;  // the forehead
    TexFrame f;
    const float aspect = static_cast<float>(img.height) / static_cast<float>(img.width);
    const float w = 60.f, h = 60.f * aspect;
    const float v[12] = {-w / 2, h / 2, 0, w / 2, h / 2, 0, w / 2, -h / 2, 0, -w / 2, -h / 2, 0};
    const float vt[8] = {0, 1, 1, 1, 1, 0, 0, 0};
    std::copy(v, v + 12, f.v);
    std::copy(vt, vt + 8, f.vt);
    n.frames.push_back(f);
    b->atlases2d.push_back("picture");
    b->pictureBytes = static_cast<long long>(img.rgba.size());
    b->images["picture"] = std::move(img);
    b->nodes.push_back(std::move(n));
    indexBundle(*b);
    return b;
}

} // namespace tavo
