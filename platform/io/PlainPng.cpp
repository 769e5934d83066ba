#include "platform/io/PlainPng.h"

#include <png.h>

#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <new>

namespace mxcv {

namespace {

/// Larger pictures are not read here: one would take a gigabyte and more.
constexpr std::uint64_t kMaxPixels = std::uint64_t(1) << 28;

std::uint32_t be32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]);
}

/// A libpng read of bytes in memory, its structures freed with this object. Errors jump to
/// png_jmpbuf(png), which the reading function sets; warnings are not shown (the caller reports a
/// refusal itself).
struct MemoryRead
{
    const unsigned char *next;
    std::size_t left;
    png_structp png = nullptr;
    png_infop info = nullptr;

    MemoryRead(const unsigned char *data, std::size_t size) : next(data), left(size)
    {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                     [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                     [](png_structp, png_const_charp) {});
        if (png)
            info = png_create_info_struct(png);
        if (info)
            png_set_read_fn(png, this, [](png_structp p, png_bytep to, png_size_t n) {
                auto *read = static_cast<MemoryRead *>(png_get_io_ptr(p));
                if (n > read->left)
                    png_error(p, "cut off");
                std::memcpy(to, read->next, n);
                read->next += n;
                read->left -= n;
            });
    }
    ~MemoryRead() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
    MemoryRead(const MemoryRead &) = delete;
    MemoryRead &operator=(const MemoryRead &) = delete;
};

/// Reads PNG bytes with libpng. After the header, place(png, info, width, height, bitDepth,
/// colorType, rows) sets libpng's transforms, makes the picture and puts in rows where each of its
/// rows goes, top row first, or returns false to leave the picture unread; then the rows and the
/// end of the file are read. False when libpng refuses the data, the picture has more than
/// kMaxPixels or place declines it.
///
/// A libpng error jumps back to the setjmp below, past every frame made after it: objects with
/// destructors live before it (here, or in the caller's frame, as place's picture does), and place
/// calls libpng only before it makes any of its own.
template <typename Place>
bool readPng(const unsigned char *data, std::size_t size, Place place)
{
    MemoryRead read(data, size);
    if (!read.info)
        return false;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(read.png)))
        return false;
    png_read_info(read.png, read.info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(read.png, read.info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    if (std::uint64_t(width) * height > kMaxPixels ||
        !place(read.png, read.info, width, height, bitDepth, colorType, rows))
        return false;
    png_read_image(read.png, rows.data());
    png_read_end(read.png, nullptr);
    return true;
}

bool readOpenCvLayout(const unsigned char *data, std::size_t size, cv::Mat &out)
{
    cv::Mat image;
    const bool read = readPng(data, size, [&image](png_structp png, png_infop info, png_uint_32 width,
                                                   png_uint_32 height, int bitDepth, int colorType,
                                                   std::vector<png_bytep> &rows) {
        // OpenCV's channels: RGB and palettes gain alpha only from a transparency key.
        int channels = 1;
        if (colorType == PNG_COLOR_TYPE_RGB || colorType == PNG_COLOR_TYPE_PALETTE) {
            png_bytep trans = nullptr;
            int numTrans = 0;
            png_color_16p transValues = nullptr;
            png_get_tRNS(png, info, &trans, &numTrans, &transValues);
            channels = numTrans > 0 ? 4 : 3;
        } else if (colorType == PNG_COLOR_TYPE_GRAY_ALPHA || colorType == PNG_COLOR_TYPE_RGB_ALPHA) {
            channels = 4;
        }
        const bool sixteen = bitDepth == 16;
        if (sixteen)
            png_set_swap(png);
        if (channels < 4)
            png_set_strip_alpha(png);
        else
            png_set_tRNS_to_alpha(png);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_palette_to_rgb(png);
        if ((colorType & PNG_COLOR_MASK_COLOR) == 0 && bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        if ((colorType & PNG_COLOR_MASK_COLOR) && channels > 1)
            png_set_bgr(png);
        else if (channels > 1)
            png_set_gray_to_rgb(png);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        image.create(static_cast<int>(height), static_cast<int>(width), CV_MAKETYPE(sixteen ? CV_16U : CV_8U, channels));
        if (rowBytes != image.cols * image.elemSize())
            return false;
        rows.resize(height);
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = image.ptr(static_cast<int>(y));
        return true;
    });
    if (read)
        out = image;
    return read;
}

bool readPlainBgra(const unsigned char *data, std::size_t size, std::vector<unsigned char> &pixels, int &width,
                   int &height)
{
    std::vector<unsigned char> bgra;
    png_uint_32 w = 0, h = 0;
    const bool read = readPng(data, size, [&](png_structp png, png_infop info, png_uint_32 pictureWidth,
                                              png_uint_32 pictureHeight, int bitDepth, int colorType,
                                              std::vector<png_bytep> &rows) {
        if (bitDepth != 8 || (colorType != PNG_COLOR_TYPE_RGB && colorType != PNG_COLOR_TYPE_RGB_ALPHA) ||
            png_get_valid(png, info, PNG_INFO_tRNS))
            return false;
        png_set_bgr(png);
        if (colorType == PNG_COLOR_TYPE_RGB)
            png_set_filler(png, 0xff, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const std::size_t rowBytes = std::size_t(pictureWidth) * 4;
        if (png_get_rowbytes(png, info) != rowBytes)
            return false;
        w = pictureWidth;
        h = pictureHeight;
        bgra.resize(rowBytes * h);
        rows.resize(h);
        for (png_uint_32 y = 0; y < h; ++y)
            rows[y] = bgra.data() + rowBytes * (h - 1 - y);
        return true;
    });
    if (!read)
        return false;
    pixels.swap(bgra);
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    return true;
}

} // namespace

bool pngChunksFitData(const unsigned char *data, std::size_t size)
{
    std::size_t pos = 8;  // after the signature
    while (size >= pos && size - pos >= 12) {
        const std::size_t length = be32(data + pos);
        if (length > size - pos - 12)
            return false;
        if (std::memcmp(data + pos + 4, "IEND", 4) == 0)
            return true;
        pos += 12 + length;
    }
    return true;  // cut off between chunks: libpng says so
}

bool decodePng(const unsigned char *data, std::size_t size, cv::Mat &out)
{
    try {
        return readOpenCvLayout(data, size, out);
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const cv::Exception &) {
        return false;  // the picture's memory could not be had
    }
}

bool decodePlainPngBgra(const unsigned char *data, std::size_t size, std::vector<unsigned char> &pixels, int &width,
                        int &height)
{
    try {
        return pngChunksFitData(data, size) && readPlainBgra(data, size, pixels, width, height);
    } catch (const std::bad_alloc &) {
        return false;
    }
}

} // namespace mxcv
