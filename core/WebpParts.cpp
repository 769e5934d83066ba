#include "core/WebpParts.h"

#include "core/ImageBuffer.h"

#include <webp/encode.h>

#include <cstdint>
#include <algorithm>
#include <cstring>

namespace {

int collect(const uint8_t *data, size_t size, const WebPPicture *picture)
{
    auto *bytes = static_cast<std::vector<unsigned char> *>(picture->custom_ptr);
    bytes->insert(bytes->end(), data, data + size);
    return 1;
}

// The settings for texture atlases:
// - lossy colour at quality 75, as before (the bundles' size budget);
// - lossless alpha, unfiltered: frame outlines stay exact, and on cut-out sprites the alpha
//   filters never pay (same bytes) while trying them costs as much time as the colour encoding;
// - the colour under transparent pixels kept (exact): left to itself the encoder flattens it,
//   which changes what bilinear sampling blends in at the frame edges and the replicated edges
//   the atlas composition wrote;
// - method 3: on sticker atlases method 4 saves ~4% of the bytes for ~1.3x the time.
// The encoder is deterministic: the same pixels and settings give the same bytes on every run,
// on one thread or two.
constexpr int kMethod = 3;

bool initConfig(WebPConfig &config, int threadLevel)
{
    if (!WebPConfigInit(&config))
        return false;
    config.quality = 75;
    config.method = kMethod;
    config.exact = 1;
    config.alpha_compression = 1;
    config.alpha_filtering = 0;
    config.alpha_quality = 100;
    config.thread_level = threadLevel;
    return WebPValidateConfig(&config) != 0;
}

// The YUVA planes of picture (initialised) from img's pixels; the buffer's rows are bottom-first,
// so the import starts at the last row and steps backwards.
bool importPicture(const ImageBuffer &img, WebPPicture &picture)
{
    const int c = img.channels;
    if ((c != 3 && c != 4) || img.width <= 0 || img.height <= 0 || img.width > WEBP_MAX_DIMENSION ||
        img.height > WEBP_MAX_DIMENSION || !img.isValid())
        return false;
    picture.width = img.width;
    picture.height = img.height;
    picture.use_argb = 0;
    const int stride = img.width * c;
    const uint8_t *top = img.data.data() + static_cast<std::size_t>(stride) * static_cast<std::size_t>(img.height - 1);
    return (c == 4 ? WebPPictureImportBGRA(&picture, top, -stride) : WebPPictureImportBGR(&picture, top, -stride)) != 0;
}

uint32_t readLe32(const unsigned char *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void putLe(std::vector<unsigned char> &out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

void putChunk(std::vector<unsigned char> &out, const char *fourcc, const unsigned char *data, std::size_t size)
{
    out.insert(out.end(), fourcc, fourcc + 4);
    putLe(out, static_cast<uint32_t>(size), 4);
    out.insert(out.end(), data, data + size);
    if (size & 1)
        out.push_back(0);  // chunks are padded to an even size
}

/// The payload of the first chunk fourcc of a RIFF WebP file; false when there is none.
bool findChunk(const std::vector<unsigned char> &file, const char *fourcc, std::size_t &offset, std::size_t &size)
{
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::size_t n = readLe32(&file[at + 4]);
        if (n > file.size() - at - 8)
            return false;
        if (std::memcmp(&file[at], fourcc, 4) == 0) {
            offset = at + 8;
            size = n;
            return true;
        }
        at += 8 + n + (n & 1);
    }
    return false;
}

} // namespace

bool mx::encodeWebp(const ImageBuffer &img, std::vector<unsigned char> &bytes)
{
    // One more thread per picture: the alpha plane is encoded beside the colour, and the analysis
    // is split in two.
    WebPConfig config;
    WebPPicture picture;
    if (!initConfig(config, 1) || !WebPPictureInit(&picture))
        return false;
    const bool imported = importPicture(img, picture);
    bytes.clear();
    picture.writer = collect;
    picture.custom_ptr = &bytes;
    const bool ok = imported && WebPEncode(&config, &picture);
    WebPPictureFree(&picture);
    if (!ok)
        bytes.clear();
    return ok && !bytes.empty();
}

struct mx::WebpParts::Planes
{
    WebPPicture picture;
    bool imported = false;
    // The alpha plane, taken out of the picture so that the colour part encodes without it.
    const uint8_t *alpha = nullptr;
    int alphaStride = 0;
    int width = 0, height = 0;
    std::vector<unsigned char> colourFile;   // the colour part's own file ("VP8 " chunk)
    std::vector<unsigned char> alphaStream;  // the lossless stream after its 5-byte header
    bool alphaStored = false;                // or the plane's bytes as they are
    bool colourDone = false, alphaDone = false;

    Planes() { WebPPictureInit(&picture); }
    ~Planes() { WebPPictureFree(&picture); }
};

mx::WebpParts::WebpParts() = default;
mx::WebpParts::~WebpParts() = default;

bool mx::WebpParts::takeRows(int width, int height, const std::function<void(int, int, unsigned char *)> &rows)
{
    m = std::make_unique<Planes>();
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return false;
    WebPPicture &picture = m->picture;
    picture.width = width;
    picture.height = height;
    picture.use_argb = 0;
    picture.colorspace = WEBP_YUV420A;
    if (!WebPPictureAlloc(&picture))
        return false;
    // The conversion works on pairs of rows from the top, each pair on its own: bands of an even
    // number of rows from the top give the planes of the whole. A band without a transparent
    // pixel is converted as the whole picture converts opaque rows, and its alpha is opaque.
    constexpr int kBandRows = 32;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<unsigned char> band(rowBytes * kBandRows);
    // The band's own planes, freed however the loop ends (rows may throw).
    struct BandPlanes
    {
        WebPPicture picture;
        BandPlanes() { WebPPictureInit(&picture); }
        ~BandPlanes() { WebPPictureFree(&picture); }
    } bandPlanes;
    WebPPicture &part = bandPlanes.picture;
    bool ok = true;
    for (int top = 0; top < height && ok; top += kBandRows) {
        const int count = std::min(kBandRows, height - top);
        // Picture rows top .. top + count - 1 are buffer rows height - top - count .. height - top - 1.
        const int firstRow = height - top - count;
        std::fill(band.begin(), band.begin() + static_cast<std::ptrdiff_t>(rowBytes * count), 0);
        rows(firstRow, count, band.data());
        part.width = width;
        part.height = count;
        part.use_argb = 0;
        const uint8_t *bandTop = band.data() + rowBytes * static_cast<std::size_t>(count - 1);
        ok = WebPPictureImportBGRA(&part, bandTop, -static_cast<int>(rowBytes)) != 0;
        if (!ok)
            break;
        for (int y = 0; y < count; ++y) {
            std::memcpy(picture.y + static_cast<std::size_t>(top + y) * picture.y_stride,
                        part.y + static_cast<std::size_t>(y) * part.y_stride, static_cast<std::size_t>(width));
            uint8_t *alpha = picture.a + static_cast<std::size_t>(top + y) * picture.a_stride;
            if (part.a)
                std::memcpy(alpha, part.a + static_cast<std::size_t>(y) * part.a_stride, static_cast<std::size_t>(width));
            else
                std::memset(alpha, 0xff, static_cast<std::size_t>(width));
        }
        const int uvWidth = (width + 1) / 2;
        for (int y = 0; y < (count + 1) / 2; ++y) {
            const std::size_t at = static_cast<std::size_t>(top / 2 + y);
            std::memcpy(picture.u + at * picture.uv_stride, part.u + static_cast<std::size_t>(y) * part.uv_stride,
                        static_cast<std::size_t>(uvWidth));
            std::memcpy(picture.v + at * picture.uv_stride, part.v + static_cast<std::size_t>(y) * part.uv_stride,
                        static_cast<std::size_t>(uvWidth));
        }
    }
    if (!ok)
        return false;
    m->imported = true;
    m->width = width;
    m->height = height;
    if (WebPPictureHasTransparency(&picture)) {
        m->alpha = picture.a;
        m->alphaStride = picture.a_stride;
    }
    // The planes stay one block of the picture's; without its alpha pointer the colour part is
    // the encoder's colour alone.
    picture.a = nullptr;
    return true;
}

bool mx::WebpParts::encodeAlpha()
{
    if (!m || !m->imported)
        return false;
    if (!m->alpha)
        return m->alphaDone = true;
    // The encoder's own alpha coding: the plane as the green of a lossless picture (the other
    // channels 0, kept exactly), at the colour's method and a quality of 8 per method step; its
    // stream follows the lossless file's 5-byte header.
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return false;
    config.lossless = 1;
    config.exact = 1;
    config.method = kMethod;
    config.quality = 8.f * float(kMethod);
    config.thread_level = 0;
    WebPPicture plane;
    if (!WebPPictureInit(&plane))
        return false;
    plane.width = m->width;
    plane.height = m->height;
    plane.use_argb = 1;
    if (!WebPPictureAlloc(&plane))
        return false;
    for (int y = 0; y < plane.height; ++y) {
        const uint8_t *src = m->alpha + static_cast<std::size_t>(y) * static_cast<std::size_t>(m->alphaStride);
        uint32_t *dst = plane.argb + static_cast<std::size_t>(y) * static_cast<std::size_t>(plane.argb_stride);
        for (int x = 0; x < plane.width; ++x)
            dst[x] = uint32_t(src[x]) << 8;
    }
    std::vector<unsigned char> file;
    plane.writer = collect;
    plane.custom_ptr = &file;
    const bool ok = WebPEncode(&config, &plane) != 0;
    WebPPictureFree(&plane);
    std::size_t offset = 0, size = 0;
    if (!ok || !findChunk(file, "VP8L", offset, size) || size <= 5)
        return false;
    m->alphaStream.assign(file.begin() + static_cast<std::ptrdiff_t>(offset + 5),
                          file.begin() + static_cast<std::ptrdiff_t>(offset + size));
    // Where the stream would be larger than the plane itself (tiny pictures), the encoder stores
    // the plane as it is.
    const std::size_t planeBytes = static_cast<std::size_t>(m->width) * static_cast<std::size_t>(m->height);
    m->alphaStored = m->alphaStream.size() > planeBytes;
    if (m->alphaStored) {
        m->alphaStream.clear();
        for (int y = 0; y < m->height; ++y) {
            const uint8_t *row = m->alpha + static_cast<std::size_t>(y) * static_cast<std::size_t>(m->alphaStride);
            m->alphaStream.insert(m->alphaStream.end(), row, row + m->width);
        }
    }
    return m->alphaDone = true;
}

bool mx::WebpParts::encodeColour()
{
    if (!m || !m->imported)
        return false;
    WebPConfig config;
    if (!initConfig(config, 0))
        return false;
    m->colourFile.clear();
    m->picture.writer = collect;
    m->picture.custom_ptr = &m->colourFile;
    if (!WebPEncode(&config, &m->picture) || m->colourFile.empty())
        return false;
    return m->colourDone = true;
}

bool mx::WebpParts::finish(std::vector<unsigned char> &bytes)
{
    bytes.clear();
    if (!m || !m->colourDone || !m->alphaDone) {
        m.reset();
        return false;
    }
    std::unique_ptr<Planes> planes = std::move(m);
    if (!planes->alpha) {
        // An opaque picture is the colour's file as it stands.
        bytes.swap(planes->colourFile);
        return true;
    }
    std::size_t offset = 0, size = 0;
    if (!findChunk(planes->colourFile, "VP8 ", offset, size))
        return false;
    // The extended layout: its header (alpha flag, canvas size less one), the alpha plane
    // (lossless or stored, unfiltered, levels kept), the colour.
    std::vector<unsigned char> header;
    header.push_back(0x10);
    header.insert(header.end(), 3, 0);
    putLe(header, static_cast<uint32_t>(planes->width - 1), 3);
    putLe(header, static_cast<uint32_t>(planes->height - 1), 3);
    std::vector<unsigned char> alpha;
    alpha.reserve(planes->alphaStream.size() + 1);
    alpha.push_back(planes->alphaStored ? 0x00 : 0x01);
    alpha.insert(alpha.end(), planes->alphaStream.begin(), planes->alphaStream.end());
    bytes.reserve(12 + 18 + 9 + alpha.size() + 9 + size);
    bytes.insert(bytes.end(), {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'});
    putChunk(bytes, "VP8X", header.data(), header.size());
    putChunk(bytes, "ALPH", alpha.data(), alpha.size());
    putChunk(bytes, "VP8 ", planes->colourFile.data() + offset, size);
    const uint32_t riffSize = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(riffSize >> (8 * i));
    return true;
}
