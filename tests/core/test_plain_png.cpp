// The editor reads PNG files as libpng reads them. Every filter, chunk layout and size gives
// OpenCV's own pixels, in the editor's picture buffers too; a file damaged or out of the ordinary
// in any way is answered as OpenCV answers it; and over generated files, valid and mutated (chunk
// names, sizes up to and past libpng's limits, CRCs, filters, zlib windows, IDAT splits), imdecode
// and the picture buffer take exactly what libpng takes, with libpng's pixels.
#include "core/ImageBuffer.h"
#include "platform/io/CvIo.h"
#include "platform/io/PlainPng.h"

#include "support/PngWrite.h"
#include "support/SeededCheck.h"

#include <gtest/gtest.h>
#include <rapidcheck.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <png.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

struct Written
{
    int colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    int filter = PNG_ALL_FILTERS;
    int width = 37, height = 9;
    std::size_t idatBytes = 8192;  // the largest IDAT chunk libpng writes
    bool text = false;             // a text chunk before and after the pixels
};

/// A PNG written by libpng with the given filter and chunk layout; its samples vary a lot from
/// pixel to pixel and row to row, so that every branch of every filter's predictor is taken.
Bytes writePng(const Written &w)
{
    const int channels = w.colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    std::vector<Bytes> rows(static_cast<std::size_t>(w.height), Bytes(static_cast<std::size_t>(w.width * channels)));
    std::uint32_t seed = 12345;
    for (int y = 0; y < w.height; ++y)
        for (std::size_t b = 0; b < rows[y].size(); ++b) {
            seed = seed * 1103515245u + 12345u;
            // Smooth runs, jumps and a few small values (where Paeth's distances tie and its order
            // decides): the predictor then picks the left, the upper and the corner sample.
            const int smooth = (y * 17 + int(b) * 3) & 0xff;
            const unsigned pick = (seed >> 16) % 6;
            rows[y][b] = static_cast<unsigned char>(pick == 0 ? (seed >> 8) & 0xff : pick < 3 ? smooth : ((seed >> 8) % 3) * 2);
        }
    std::vector<png_bytep> pointers;
    for (Bytes &r : rows)
        pointers.push_back(r.data());
    png_text before{};
    before.compression = PNG_TEXT_COMPRESSION_NONE;
    before.key = const_cast<char *>("Title");
    before.text = const_cast<char *>("frame");
    png_text after = before;
    after.key = const_cast<char *>("Comment");
    return mxtest::writtenPng([&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, w.width, w.height, 8, w.colorType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, w.filter);
        png_set_compression_buffer_size(png, w.idatBytes);
        if (w.text)
            png_set_text(png, info, &before, 1);
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        if (w.text)
            png_set_text(png, info, &after, 1);
        png_write_end(png, w.text ? info : nullptr);
    });
}

struct Chunk
{
    std::string type;
    Bytes body;
    bool badCrc = false;
};

std::uint32_t be32(const unsigned char *p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void put32(Bytes &b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<unsigned char>(v >> shift));
}

std::vector<Chunk> chunksOf(const Bytes &png)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= png.size();) {
        const std::uint32_t n = be32(&png[at]);
        chunks.push_back({std::string(png.begin() + long(at) + 4, png.begin() + long(at) + 8),
                          Bytes(png.begin() + long(at) + 8, png.begin() + long(at) + 8 + n)});
        at += 12 + n;
    }
    return chunks;
}

Bytes fileOf(const std::vector<Chunk> &chunks)
{
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    for (const Chunk &c : chunks) {
        put32(out, static_cast<std::uint32_t>(c.body.size()));
        Bytes typed(c.type.begin(), c.type.end());
        typed.insert(typed.end(), c.body.begin(), c.body.end());
        out.insert(out.end(), typed.begin(), typed.end());
        put32(out, static_cast<std::uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))) ^ (c.badCrc ? 1u : 0u));
    }
    return out;
}

/// The filtered rows a file's IDAT chunks hold, inflated.
Bytes inflated(const std::vector<Chunk> &chunks)
{
    Bytes stream;
    for (const Chunk &c : chunks)
        if (c.type == "IDAT")
            stream.insert(stream.end(), c.body.begin(), c.body.end());
    Bytes rows(1 << 20);
    uLongf size = rows.size();
    EXPECT_EQ(uncompress(rows.data(), &size, stream.data(), stream.size()), Z_OK);
    rows.resize(size);
    return rows;
}

/// The file with its IDAT chunks replaced by one holding rows deflated.
std::vector<Chunk> withRows(std::vector<Chunk> chunks, const Bytes &rows)
{
    Bytes stream(compressBound(rows.size()));
    uLongf size = stream.size();
    EXPECT_EQ(compress(stream.data(), &size, rows.data(), rows.size()), Z_OK);
    stream.resize(size);
    std::vector<Chunk> out;
    for (Chunk &c : chunks) {
        if (c.type != "IDAT")
            out.push_back(std::move(c));
        else if (out.empty() || out.back().type != "IDAT")
            out.push_back({"IDAT", stream});
    }
    return out;
}

cv::Mat openCvReads(const Bytes &png)
{
    return cv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, const_cast<unsigned char *>(png.data())),
                        cv::IMREAD_UNCHANGED);
}

/// What the editor reads: through its PNG door (OpenCV's layout) and into a picture buffer
/// (BGRA, bottom row first), both compared with OpenCV's own reading.
void expectReadAsOpenCv(const Bytes &png, const std::string &name)
{
    const cv::Mat theirs = openCvReads(png);
    const cv::Mat ours = mxcv::imdecode(cv::Mat(1, static_cast<int>(png.size()), CV_8UC1, const_cast<unsigned char *>(png.data())),
                                        cv::IMREAD_UNCHANGED);
    ASSERT_EQ(ours.empty(), theirs.empty()) << name;
    ImageBuffer buffer;
    const bool read = buffer.imreadMemory(png.data(), png.size());
    ASSERT_EQ(read, !theirs.empty()) << name;
    if (theirs.empty()) {
        EXPECT_FALSE(buffer.lastError().empty()) << name;
        return;
    }
    ASSERT_EQ(ours.type(), theirs.type()) << name;
    EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0) << name;
    cv::Mat bgra = theirs.clone();
    if (theirs.channels() == 3)
        cv::cvtColor(theirs, bgra, cv::COLOR_BGR2BGRA);
    cv::flip(bgra, bgra, 0);
    ASSERT_EQ(buffer.width, theirs.cols) << name;
    ASSERT_EQ(buffer.height, theirs.rows) << name;
    ASSERT_EQ(buffer.channels, 4) << name;
    EXPECT_EQ(std::memcmp(buffer.data.data(), bgra.data, buffer.data.size()), 0) << name;
}

/// Whether the file is a plain one, read straight into the picture buffer's layout.
bool readsStraightIntoBuffer(const Bytes &png)
{
    std::vector<unsigned char> pixels;
    int width = 0, height = 0;
    return mxcv::decodePlainPngBgra(png.data(), png.size(), pixels, width, height);
}

TEST(PlainPng, EveryFilterSizeAndChunkLayoutGivesOpenCvsPixels)
{
    const std::pair<int, const char *> filters[] = {{PNG_FILTER_NONE, "none"}, {PNG_FILTER_SUB, "sub"},
                                                    {PNG_FILTER_UP, "up"},     {PNG_FILTER_AVG, "average"},
                                                    {PNG_FILTER_PAETH, "paeth"}, {PNG_ALL_FILTERS, "mixed"}};
    const std::pair<int, int> sizes[] = {{1, 1}, {3, 5}, {37, 9}, {256, 4}};
    for (const int colorType : {PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA}) {
        for (const auto &filter : filters) {
            for (const auto &size : sizes) {
                Written w;
                w.colorType = colorType;
                w.filter = filter.first;
                w.width = size.first;
                w.height = size.second;
                const std::string name = std::string(colorType == PNG_COLOR_TYPE_RGB ? "rgb " : "rgba ") + filter.second + " " +
                                         std::to_string(w.width) + "x" + std::to_string(w.height);
                const Bytes png = writePng(w);
                ASSERT_FALSE(png.empty()) << name;
                EXPECT_TRUE(readsStraightIntoBuffer(png)) << name;
                expectReadAsOpenCv(png, name);
            }
        }
    }
    // The pixels in many small IDAT chunks, with text chunks before and after them.
    Written split;
    split.idatBytes = 64;
    split.text = true;
    const Bytes png = writePng(split);
    const std::vector<Chunk> chunks = chunksOf(png);
    ASSERT_GT(std::count_if(chunks.begin(), chunks.end(), [](const Chunk &c) { return c.type == "IDAT"; }), 3);
    EXPECT_TRUE(readsStraightIntoBuffer(png));
    expectReadAsOpenCv(png, "split with text");
}

TEST(PlainPng, DamagedOrUnusualFilesAreAnsweredAsOpenCvAnswersThem)
{
    Written w;
    w.text = true;
    w.idatBytes = 100;
    const std::vector<Chunk> good = chunksOf(writePng(w));
    const Bytes rows = inflated(good);
    auto changed = [&](const std::function<void(std::vector<Chunk> &)> &change) {
        std::vector<Chunk> chunks = good;
        change(chunks);
        return fileOf(chunks);
    };
    auto first = [](std::vector<Chunk> &chunks, const std::string &type) -> Chunk & {
        for (Chunk &c : chunks)
            if (c.type == type)
                return c;
        throw std::runtime_error("no " + type);
    };
    Bytes fewer(rows.begin(), rows.end() - 5), more = rows, badFilter = rows;
    more.insert(more.end(), 40, 7);
    badFilter[0] = 5;
    const std::pair<const char *, Bytes> cases[] = {
        {"a pixel chunk's CRC wrong", changed([&](auto &c) { first(c, "IDAT").badCrc = true; })},
        {"a text chunk's CRC wrong", changed([&](auto &c) { first(c, "tEXt").badCrc = true; })},
        {"the deflated pixels damaged", changed([&](auto &c) { first(c, "IDAT").body[20] ^= 0x5a; })},
        {"rows too short", fileOf(withRows(good, fewer))},
        {"rows too long", fileOf(withRows(good, more))},
        {"an unknown filter", fileOf(withRows(good, badFilter))},
        {"pixel chunks apart", changed([&](auto &c) {
             for (std::size_t i = 1; i < c.size(); ++i)
                 if (c[i].type == "IDAT" && c[i - 1].type == "IDAT") {
                     c.insert(c.begin() + long(i), Chunk{"tEXt", Bytes{'a', 0, 'b'}});
                     return;
                 }
         })},
        {"no end chunk", changed([&](auto &c) { c.pop_back(); })},
        {"cut in the pixels", [&] {
             const Bytes whole = fileOf(good);
             return Bytes(whole.begin(), whole.begin() + long(whole.size() / 2));
         }()},
        {"a palette in an RGB file", changed([&](auto &c) {
             first(c, "IHDR").body[9] = PNG_COLOR_TYPE_RGB_ALPHA;
             c.insert(c.begin() + 1, Chunk{"PLTE", Bytes(6, 9)});
         })},
        {"an unknown critical chunk", changed([&](auto &c) { c.insert(c.begin() + 1, Chunk{"ABCD", Bytes(4, 1)}); })},
        {"no width", changed([&](auto &c) { std::memset(first(c, "IHDR").body.data(), 0, 4); })},
        {"interlaced", changed([&](auto &c) { first(c, "IHDR").body[12] = 1; })},
        {"a chunk longer than the file", [&] {
             Bytes whole = fileOf(good);
             whole[8 + 25 + 1] = 0x10;  // the length of the chunk after IHDR: 1 MB more
             return whole;
         }()},
    };
    for (const auto &c : cases)
        expectReadAsOpenCv(c.second, c.first);

    // A text chunk claiming 2 GB in a file of a few hundred bytes: OpenCV refuses it after
    // clearing 2 GB (seconds); the editor refuses it at once.
    Bytes claims = fileOf(good);
    claims[8 + 25] = 0x7f;
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    ImageBuffer buffer;
    EXPECT_FALSE(buffer.imreadMemory(claims.data(), claims.size()));
    EXPECT_TRUE(mxcv::imdecode(claims, cv::IMREAD_UNCHANGED).empty());
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 256 * 1024) << "kB more at the peak";
}

// ---- The answer of libpng itself ----

/// What libpng answers for a file at its own settings and limits: whether it reads it, its
/// header, and its samples as stored (interlaced pictures put together, nothing else changed), top
/// row first. Samples are kept for pictures of up to 64 MB.
struct LibpngAnswer
{
    bool read = false;
    png_uint_32 width = 0, height = 0;
    int colorType = -1, bitDepth = 0;
    bool transparencyKey = false;
    std::size_t rowBytes = 0;
    Bytes samples;
};

LibpngAnswer libpngReads(const Bytes &file)
{
    struct Source
    {
        const unsigned char *p;
        std::size_t left;
    } src{file.data(), file.size()};
    LibpngAnswer answer;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr,
                                             [](png_structp p, png_const_charp) { png_longjmp(p, 1); },
                                             [](png_structp, png_const_charp) {});
    png_infop info = png_create_info_struct(png);
    // Declared before setjmp: their destructors must run after a longjmp too.
    Bytes scratch;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return LibpngAnswer{};
    }
    png_set_read_fn(png, &src, [](png_structp p, png_bytep to, png_size_t n) {
        auto *s = static_cast<Source *>(png_get_io_ptr(p));
        if (n > s->left)
            png_error(p, "cut off");
        std::memcpy(to, s->p, n);
        s->p += n;
        s->left -= n;
    });
    png_read_info(png, info);
    int interlace = 0;
    png_get_IHDR(png, info, &answer.width, &answer.height, &answer.bitDepth, &answer.colorType, &interlace, nullptr,
                 nullptr);
    answer.transparencyKey = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    answer.rowBytes = png_get_rowbytes(png, info);
    if (answer.rowBytes * answer.height <= (std::size_t(64) << 20)) {
        answer.samples.resize(answer.rowBytes * answer.height);
        for (png_uint_32 y = 0; y < answer.height; ++y)
            rows.push_back(answer.samples.data() + answer.rowBytes * y);
        png_read_image(png, rows.data());
    } else {
        // Too large to keep: every row read through one buffer, for the answer alone.
        scratch.resize(answer.rowBytes);
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < answer.height; ++y)
                png_read_row(png, scratch.data(), nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    answer.read = true;
    return answer;
}

/// 8-bit RGB or RGBA without a transparency key: libpng's samples are then the pixels.
bool plainKind(const LibpngAnswer &a)
{
    return a.bitDepth == 8 && (a.colorType == PNG_COLOR_TYPE_RGB || a.colorType == PNG_COLOR_TYPE_RGB_ALPHA) &&
           !a.transparencyKey;
}

/// The first way in which imdecode or the picture buffer answers the file otherwise than libpng;
/// empty when both answer as libpng does.
std::string differenceFromLibpng(const Bytes &file)
{
    const LibpngAnswer libpng = libpngReads(file);
    const cv::Mat door =
        mxcv::imdecode(cv::Mat(1, static_cast<int>(file.size()), CV_8UC1, const_cast<unsigned char *>(file.data())),
                       cv::IMREAD_UNCHANGED);
    if (door.empty() == libpng.read)
        return libpng.read ? "imdecode refuses a file libpng reads" : "imdecode reads a file libpng refuses";
    ImageBuffer buffer;
    const bool buffered = buffer.imreadMemory(file.data(), file.size());
    if (buffered && !libpng.read)
        return "the picture buffer reads a file libpng refuses";
    if (!libpng.read)
        return {};
    if (door.cols != static_cast<int>(libpng.width) || door.rows != static_cast<int>(libpng.height))
        return "imdecode's picture has another size than libpng's";
    if (plainKind(libpng) && !libpng.samples.empty()) {
        // Blue, green, red (alpha) from libpng's red, green, blue (alpha); the buffer bottom row first.
        const int channels = libpng.colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        if (door.type() != CV_8UC(channels))
            return "imdecode's picture has another layout than OpenCV's";
        for (png_uint_32 y = 0; y < libpng.height; ++y) {
            const unsigned char *theirs = libpng.samples.data() + libpng.rowBytes * y;
            const unsigned char *ours = door.ptr(static_cast<int>(y));
            const unsigned char *kept =
                buffered ? buffer.data.data() + std::size_t(libpng.width) * 4 * (libpng.height - 1 - y) : nullptr;
            for (png_uint_32 x = 0; x < libpng.width; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int sample = c < 3 ? theirs[x * channels + 2 - c] : channels == 4 ? theirs[x * 4 + 3] : 255;
                    if (c < channels && ours[x * channels + c] != sample)
                        return "imdecode's pixels differ from libpng's";
                    if (kept && kept[x * 4 + c] != sample)
                        return "the picture buffer's pixels differ from libpng's";
                }
        }
    } else if (!plainKind(libpng)) {
        const cv::Mat theirs = openCvReads(file);
        if (!theirs.empty() && (theirs.type() != door.type() || cv::norm(theirs, door, cv::NORM_INF) != 0))
            return "imdecode's pixels differ from OpenCV's";
    }
    // The picture buffer takes a PNG's sizes from the IHDR chunk the format puts first, and holds
    // pictures up to its own limits; within those, libpng decides.
    const bool headerFirst = file.size() >= 16 && std::memcmp(&file[12], "IHDR", 4) == 0;
    const bool fits = libpng.width <= ImageBuffer::kMaxSide && libpng.height <= ImageBuffer::kMaxSide &&
                      static_cast<long long>(libpng.width) * libpng.height <= ImageBuffer::kMaxPixels;
    if (!buffered && headerFirst && fits)
        return "the picture buffer refuses a file libpng reads";
    return {};
}

// ---- Files made here ----

/// A zlib stream of raw with the given settings.
Bytes zlibStream(const Bytes &raw, int level = 6, int windowBits = 15, int memLevel = 8, int strategy = Z_DEFAULT_STRATEGY)
{
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
    z.next_in = const_cast<unsigned char *>(raw.data());
    z.avail_in = static_cast<uInt>(raw.size());
    int result = Z_OK;
    // Stored blocks of a small window may take more than one call.
    while (result == Z_OK || result == Z_BUF_ERROR) {
        if (z.total_out == out.size())
            out.resize(out.size() * 2 + 64);
        z.next_out = out.data() + z.total_out;
        z.avail_out = static_cast<uInt>(out.size() - z.total_out);
        result = deflate(&z, Z_FINISH);
    }
    out.resize(z.total_out);
    deflateEnd(&z);
    if (result != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

/// The stream with its header declaring a window of 2^(8 + cinfo) bytes (the check bits mended).
Bytes declaringWindow(Bytes stream, int cinfo)
{
    stream[0] = static_cast<unsigned char>(cinfo << 4 | 8);
    stream[1] = static_cast<unsigned char>(stream[1] & 0xe0);
    stream[1] = static_cast<unsigned char>(stream[1] + (31 - (stream[0] * 256 + stream[1]) % 31) % 31);
    return stream;
}

Bytes header(std::uint32_t width, std::uint32_t height, int colorType, int bitDepth = 8, int interlace = 0)
{
    Bytes body;
    put32(body, width);
    put32(body, height);
    body.insert(body.end(), {static_cast<unsigned char>(bitDepth), static_cast<unsigned char>(colorType), 0, 0,
                             static_cast<unsigned char>(interlace)});
    return body;
}

/// An 8-bit RGB (2) or RGBA (6) file of the given zlib stream, in one IDAT chunk.
Bytes plainFile(std::uint32_t width, std::uint32_t height, int colorType, const Bytes &stream)
{
    return fileOf({{"IHDR", header(width, height, colorType)}, {"IDAT", stream}, {"IEND", {}}});
}

/// Rows of a w x h picture of the given channels, each row's filter byte first.
Bytes filteredRows(std::uint32_t width, std::uint32_t height, int channels, const std::function<int(std::uint32_t)> &filter,
                   const std::function<unsigned char(std::size_t)> &sample)
{
    const std::size_t rowBytes = std::size_t(width) * std::size_t(channels);
    Bytes raw;
    raw.reserve((rowBytes + 1) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(static_cast<unsigned char>(filter(y)));
        for (std::size_t b = 0; b < rowBytes; ++b)
            raw.push_back(sample(y * rowBytes + b));
    }
    return raw;
}

/// Deflate bits, least significant first; Huffman codes most significant bit first.
struct Bits
{
    Bytes out;
    unsigned pending = 0;
    int count = 0;

    void put(std::uint32_t value, int bits)
    {
        for (int i = 0; i < bits; ++i) {
            pending |= ((value >> i) & 1u) << count;
            if (++count == 8) {
                out.push_back(static_cast<unsigned char>(pending));
                pending = 0;
                count = 0;
            }
        }
    }
    void code(std::uint32_t code, int length)
    {
        for (int i = length - 1; i >= 0; --i)
            put((code >> i) & 1u, 1);
    }
    /// A fixed-code literal/length symbol (0-287, 286 and 287 included).
    void fixedSymbol(int s)
    {
        if (s < 144)
            code(0x30u + unsigned(s), 8);
        else if (s < 256)
            code(0x190u + unsigned(s - 144), 9);
        else if (s < 280)
            code(unsigned(s - 256), 7);
        else
            code(0xc0u + unsigned(s - 280), 8);
    }
    /// The zlib stream of these deflate bits: a 32 KB window declared, raw's checksum after.
    Bytes zlib(const Bytes &raw)
    {
        if (count)
            put(0, 8 - count);
        Bytes stream(out.size() + 2);
        stream[0] = 0x78;
        stream[1] = 0x9c;
        std::copy(out.begin(), out.end(), stream.begin() + 2);
        put32(stream, static_cast<std::uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size()))));
        return stream;
    }
};

/// Canonical Huffman codes of the given code lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const std::vector<int> &lengths)
{
    int count[16] = {};
    for (int l : lengths)
        if (l)
            ++count[l];
    std::uint32_t next[16] = {};
    std::uint32_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = (code + std::uint32_t(count[bits - 1])) << 1;
        next[bits] = code;
    }
    std::vector<std::uint32_t> codes(lengths.size());
    for (std::size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i])
            codes[i] = next[lengths[i]]++;
    return codes;
}

/// A final dynamic block of literals with `litLengths` literal/length and `distances` distance codes
/// declared (zlib takes at most 286 and 30), the lengths sent with a 4-bit code for each.
Bytes dynamicBlockDeclaring(int litLengths, int distances, const Bytes &literals)
{
    std::vector<int> lit(std::size_t(litLengths), 0), dist(std::size_t(distances), 0);
    // A complete code: 254 literals of 8 bits, three more symbols and the last one of 9.
    for (int i = 0; i < 254; ++i)
        lit[std::size_t(i)] = 8;
    lit[254] = lit[255] = lit[256] = lit[std::size_t(litLengths - 1)] = 9;
    dist[0] = dist[1] = 1;
    static const int order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    std::vector<int> pre(19, 0);
    for (int i = 0; i < 16; ++i)
        pre[std::size_t(i)] = 4;
    Bits b;
    b.put(1, 1);  // final
    b.put(2, 2);  // dynamic codes
    b.put(std::uint32_t(litLengths - 257), 5);
    b.put(std::uint32_t(distances - 1), 5);
    b.put(19 - 4, 4);
    for (int i = 0; i < 19; ++i)
        b.put(std::uint32_t(pre[std::size_t(order[i])]), 3);
    const std::vector<std::uint32_t> preCodes = canonicalCodes(pre);
    for (int l : lit)
        b.code(preCodes[std::size_t(l)], 4);
    for (int l : dist)
        b.code(preCodes[std::size_t(l)], 4);
    const std::vector<std::uint32_t> litCodes = canonicalCodes(lit);
    for (unsigned char c : literals)
        b.code(litCodes[c], lit[c]);
    b.code(litCodes[256], lit[256]);
    return b.zlib(literals);
}

/// One RGB row of `width` pixels, all of value 7, as one fixed-code block whose copies are of
/// 258 bytes one back, but for one copy of length symbol `lengthSymbol` (285: 258 bytes; 286 and
/// 287, which zlib refuses, are taken for 258 by other inflaters) and distance code `distanceCode`
/// (0: one back; 30 and 31, which zlib refuses, are taken for 32769 back and more by others).
Bytes fixedBlockRow(std::uint32_t width, int lengthSymbol, int distanceCode)
{
    const std::size_t total = 1 + std::size_t(width) * 3;
    Bytes raw(total, 7);
    raw[0] = 0;
    Bits b;
    b.put(1, 1);  // final
    b.put(1, 2);  // fixed codes
    std::size_t done = 0;
    auto fill = [&](std::size_t until) {
        while (done < until) {
            if (done >= 2 && until - done >= 258) {
                b.fixedSymbol(285);
                b.code(0, 5);
                done += 258;
            } else {
                b.fixedSymbol(raw[done++]);
            }
        }
    };
    const std::size_t back = distanceCode >= 30 ? 32769 : 1;
    fill(std::max<std::size_t>(2, back));
    b.fixedSymbol(lengthSymbol);
    b.code(std::uint32_t(distanceCode), 5);
    b.put(0, distanceCode >= 30 ? 13 : 0);
    done += lengthSymbol == 257 ? 3 : 258;
    fill(total);
    if (done != total)
        throw std::runtime_error("the row's length");
    b.fixedSymbol(256);
    return plainFile(width, 1, PNG_COLOR_TYPE_RGB, b.zlib(raw));
}

TEST(PlainPng, NamedCasesAreAnsweredAsLibpngAnswersThem)
{
    const Bytes small = zlibStream(filteredRows(4, 3, 4, [](std::uint32_t) { return 0; }, [](std::size_t i) {
        return static_cast<unsigned char>(i * 7);
    }));
    auto withChunk = [&](const std::string &name) {
        return fileOf({{"IHDR", header(4, 3, PNG_COLOR_TYPE_RGB_ALPHA)}, {name, {1, 2, 3}}, {"IDAT", small}, {"IEND", {}}});
    };
    auto sized = [](std::uint32_t width, std::uint32_t height) {
        return plainFile(width, height, PNG_COLOR_TYPE_RGB,
                         zlibStream(filteredRows(width, height, 3, [](std::uint32_t) { return 0; },
                                                 [](std::size_t) { return static_cast<unsigned char>(0); })));
    };
    // Rows repeating at 600 bytes, deflated with a 32 KB window: the copies reach 600 bytes back,
    // across rows (libpng inflates a row at a time).
    const Bytes repeating = filteredRows(400, 4, 3, [](std::uint32_t) { return 0; }, [](std::size_t i) {
        return static_cast<unsigned char>((i % 600) * 37 % 251);
    });
    const Bytes shortRow = filteredRows(80, 1, 3, [](std::uint32_t) { return 0; }, [](std::size_t i) {
        return static_cast<unsigned char>(i % 5);
    });
    const std::uint32_t limit = PNG_USER_WIDTH_MAX;
    struct Case
    {
        const char *name;
        Bytes file;
        bool libpngReads;
    };
    const Case cases[] = {
        {"an ancillary chunk named a1b2", withChunk("a1b2"), false},
        {"a chunk named abC@", withChunk("abC@"), false},
        {"a chunk named ab d", withChunk("ab d"), false},
        {"a chunk named abC\\xe1", withChunk("abC\xe1"), false},
        {"an unknown ancillary chunk named abCd", withChunk("abCd"), true},
        {"its reserved bit set (abcd)", withChunk("abcd"), true},
        {"libpng's width, 1,000,000", sized(limit, 1), true},
        {"one pixel wider", sized(limit + 1, 1), false},
        {"libpng's height, 1,000,000", sized(1, PNG_USER_HEIGHT_MAX), true},
        {"one row higher", sized(1, PNG_USER_HEIGHT_MAX + 1), false},
        {"a 256-byte window declared, copies 600 bytes back",
         plainFile(400, 4, PNG_COLOR_TYPE_RGB, declaringWindow(zlibStream(repeating), 0)), false},
        {"a 256-byte window declared over 241 bytes",
         plainFile(80, 1, PNG_COLOR_TYPE_RGB, declaringWindow(zlibStream(shortRow), 0)), true},
        {"a 32 KB window declared, copies 600 bytes back", plainFile(400, 4, PNG_COLOR_TYPE_RGB, zlibStream(repeating)),
         true},
        {"288 literal/length codes declared",
         plainFile(1, 1, PNG_COLOR_TYPE_RGB, dynamicBlockDeclaring(288, 30, {0, 1, 2, 3})), false},
        {"32 distance codes declared", plainFile(1, 1, PNG_COLOR_TYPE_RGB, dynamicBlockDeclaring(286, 32, {0, 1, 2, 3})),
         false},
        {"286 literal/length and 30 distance codes", plainFile(1, 1, PNG_COLOR_TYPE_RGB, dynamicBlockDeclaring(286, 30, {0, 1, 2, 3})),
         true},
        {"a copy of length symbol 286 in a fixed-code block", fixedBlockRow(87, 286, 0), false},
        {"a copy of distance code 30 in a fixed-code block", fixedBlockRow(11000, 257, 30), false},
        {"copies of length symbol 285 in a fixed-code block", fixedBlockRow(87, 285, 0), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(libpngReads(c.file).read, c.libpngReads) << c.name;
        EXPECT_EQ(differenceFromLibpng(c.file), "") << c.name;
    }
}

// ---- Generated files ----

/// Samples by a drawn pattern: noise, a smooth ramp, flat runs, or a tile of noise repeating
/// every 1000 samples (copies from far back).
unsigned char patternSample(int pattern, std::uint32_t seed, std::size_t i)
{
    if (pattern == 0 || pattern == 3) {
        std::uint32_t v = seed ^ static_cast<std::uint32_t>((pattern == 3 ? i % 1000 : i) * 2654435761u);
        v ^= v >> 15;
        v *= 2246822519u;
        return static_cast<unsigned char>(v >> 13);
    }
    return static_cast<unsigned char>(pattern == 1 ? (i * 3 + seed) & 0xff : (i / 97 + seed) % 3 * 60);
}

/// A PNG written by libpng from drawn settings: every colour type and bit depth, interlaced or
/// not, each filter, zlib level, window and strategy, IDAT sizes, text and a transparency key.
Bytes drawnLibpngFile()
{
    const int colorType = *rc::gen::element(PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA,
                                            PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_PALETTE,
                                            PNG_COLOR_TYPE_GRAY_ALPHA);
    const std::vector<int> depths = colorType == PNG_COLOR_TYPE_GRAY      ? std::vector<int>{8, 1, 2, 4, 16}
                                    : colorType == PNG_COLOR_TYPE_PALETTE ? std::vector<int>{8, 1, 2, 4}
                                                                          : std::vector<int>{8, 8, 16};
    const int depth = *rc::gen::elementOf(depths);
    const int width = *rc::gen::inRange(1, 41), height = *rc::gen::inRange(1, 25);
    const bool interlaced = *rc::gen::element(false, false, false, true);
    const int filters = *rc::gen::element(PNG_ALL_FILTERS, PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP,
                                          PNG_FILTER_AVG, PNG_FILTER_PAETH);
    const int level = *rc::gen::inRange(0, 10);
    const int windowBits = *rc::gen::inRange(9, 16);
    const int strategy = *rc::gen::element(Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED);
    const int idatBytes = *rc::gen::element(8192, 1024, 64, 7);
    const bool text = *rc::gen::arbitrary<bool>();
    const bool key = colorType != PNG_COLOR_TYPE_RGB_ALPHA && colorType != PNG_COLOR_TYPE_GRAY_ALPHA &&
                     *rc::gen::arbitrary<bool>();
    const int pattern = *rc::gen::inRange(0, 4);
    const auto seed = *rc::gen::arbitrary<std::uint32_t>();

    const int channels = colorType == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : colorType == PNG_COLOR_TYPE_RGB ? 3
                         : colorType == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(channels) * std::size_t(depth) + 7) / 8;
    std::vector<Bytes> rows(static_cast<std::size_t>(height), Bytes(rowBytes, 0));
    for (std::size_t y = 0; y < rows.size(); ++y)
        for (std::size_t b = 0; b < rowBytes; ++b)
            rows[y][b] = patternSample(pattern, seed, y * rowBytes + b);
    std::vector<png_bytep> pointers;
    for (Bytes &r : rows)
        pointers.push_back(r.data());
    std::vector<png_color> palette(256);
    for (std::size_t i = 0; i < palette.size(); ++i)
        palette[i] = {patternSample(0, seed, i * 3), patternSample(0, seed, i * 3 + 1), patternSample(0, seed, i * 3 + 2)};
    std::vector<png_byte> alphas(16);
    for (std::size_t i = 0; i < alphas.size(); ++i)
        alphas[i] = patternSample(0, seed + 1, i);
    png_color_16 keyColor{};
    keyColor.red = keyColor.green = keyColor.blue = keyColor.gray = static_cast<png_uint_16>(seed & ((1u << depth) - 1));
    png_text note{};
    note.compression = PNG_TEXT_COMPRESSION_NONE;
    note.key = const_cast<char *>("Comment");
    note.text = const_cast<char *>("drawn");
    return mxtest::writtenPng([&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType,
                     interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        if (colorType == PNG_COLOR_TYPE_PALETTE)
            png_set_PLTE(png, info, palette.data(), 1 << depth);
        if (key)
            png_set_tRNS(png, info, alphas.data(), colorType == PNG_COLOR_TYPE_PALETTE ? std::min(16, 1 << depth) : 0,
                         &keyColor);
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
        png_set_compression_level(png, level);
        png_set_compression_window_bits(png, windowBits);
        png_set_compression_strategy(png, strategy);
        png_set_compression_buffer_size(png, png_size_t(idatBytes));
        if (text)
            png_set_text(png, info, &note, 1);
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    });
}

/// An 8-bit RGB or RGBA file made here: sizes up to and one past libpng's limits, a drawn filter
/// byte on each row (now and then not one of the five), drawn zlib settings and declared window,
/// the stream cut into IDAT chunks at drawn places (empty ones among them).
Bytes drawnPlainFile()
{
    const std::uint32_t wide = PNG_USER_WIDTH_MAX, high = PNG_USER_HEIGHT_MAX;
    const auto size = *rc::gen::weightedOneOf<std::pair<std::uint32_t, std::uint32_t>>(
        {{16, rc::gen::pair(rc::gen::inRange<std::uint32_t>(1, 41), rc::gen::inRange<std::uint32_t>(1, 25))},
         {6, rc::gen::pair(rc::gen::inRange<std::uint32_t>(41, 301), rc::gen::inRange<std::uint32_t>(1, 61))},
         {1, rc::gen::element(std::make_pair(wide - 1, 1u), std::make_pair(wide, 1u), std::make_pair(wide + 1, 1u),
                              std::make_pair(1u, high - 1), std::make_pair(1u, high), std::make_pair(1u, high + 1))}});
    const bool large = size.first > 300 || size.second > 60;
    const int colorType = large ? PNG_COLOR_TYPE_RGB : *rc::gen::element(PNG_COLOR_TYPE_RGB_ALPHA, PNG_COLOR_TYPE_RGB);
    const int channels = colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
    const int filterSpread = *rc::gen::element(1, 5, 5, 5, 256);  // rows' filters drawn from 0 .. spread-1
    const int pattern = large ? 2 : *rc::gen::inRange(0, 4);
    const auto seed = *rc::gen::arbitrary<std::uint32_t>();
    const Bytes raw = filteredRows(size.first, size.second, channels,
                                   [&](std::uint32_t y) { return int(patternSample(0, seed + y, 0)) % filterSpread; },
                                   [&](std::size_t i) { return patternSample(pattern, seed, i); });
    const int level = *rc::gen::inRange(0, 10);
    const int windowBits = *rc::gen::inRange(9, 16);
    const int strategy = *rc::gen::element(Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED);
    Bytes stream = zlibStream(raw, level, windowBits, 8, strategy);
    const int declared = *rc::gen::element(-1, -1, 0, 1, 4, 7);  // -1: the window deflate used
    if (declared >= 0)
        stream = declaringWindow(stream, declared);
    std::vector<std::size_t> cuts = *rc::gen::container<std::vector<std::size_t>>(
        *rc::gen::inRange(0, 4), rc::gen::inRange<std::size_t>(0, stream.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<Chunk> chunks = {{"IHDR", header(size.first, size.second, colorType)}};
    std::size_t from = 0;
    cuts.push_back(stream.size());
    for (std::size_t cut : cuts) {
        chunks.push_back({"IDAT", Bytes(stream.begin() + long(from), stream.begin() + long(cut))});
        from = cut;
    }
    chunks.push_back({"IEND", {}});
    return fileOf(chunks);
}

/// A chunk name: mostly letters of either case (a bit 5 apart), now and then a digit, a byte just
/// beside the letters, a space, NUL or a high byte; or a name the format gives a meaning.
std::string drawnChunkName()
{
    if (*rc::gen::inRange(0, 4) == 0)
        return *rc::gen::element<std::string>("IHDR", "PLTE", "IDAT", "IEND", "tRNS", "tEXt", "zTXt", "iCCP", "gAMA",
                                              "sRGB", "pHYs");
    static const std::vector<char> bytes = {'a', 'z', 'b', 'A', 'Z', 'B', 'q', 'Q', '1', '@', '[', '`', '{', ' ',
                                            '\0', '\x80', '\xc1', '\xff'};
    std::string name(4, 'a');
    for (char &c : name)
        c = *rc::gen::elementOf(bytes);
    return name;
}

/// The chunks of a file made here (every length fits), and what follows IEND.
std::vector<Chunk> chunksOfWhole(const Bytes &file)
{
    std::vector<Chunk> chunks;
    for (std::size_t at = 8; at + 12 <= file.size();) {
        const std::uint32_t n = be32(&file[at]);
        if (n > file.size() - at - 12)
            break;
        chunks.push_back({std::string(file.begin() + long(at) + 4, file.begin() + long(at) + 8),
                          Bytes(file.begin() + long(at) + 8, file.begin() + long(at) + 8 + n),
                          be32(&file[at + 8 + n]) !=
                              static_cast<std::uint32_t>(crc32(0, &file[at + 4], static_cast<uInt>(n + 4)))});
        at += 12 + n;
    }
    return chunks;
}

/// The file with up to four drawn changes: a chunk renamed, added, dropped, repeated or moved, a
/// byte of a chunk changed (the header's sizes and kinds among them), a header size set at or
/// past libpng's limits, a CRC broken, the IDAT stream cut anew; then perhaps the file cut short,
/// bytes added after it or a chunk's length changed.
Bytes mutated(const Bytes &file)
{
    std::vector<Chunk> chunks = chunksOfWhole(file);
    const int changes = *rc::gen::inRange(0, 5);
    for (int k = 0; k < changes && !chunks.empty(); ++k) {
        const std::size_t i = *rc::gen::inRange<std::size_t>(0, chunks.size());
        switch (*rc::gen::inRange(0, 9)) {
        case 0:
            chunks[i].type = drawnChunkName();
            break;
        case 1: {
            const std::size_t at = *rc::gen::inRange<std::size_t>(0, chunks.size() + 1);
            chunks.insert(chunks.begin() + long(at),
                          Chunk{drawnChunkName(), *rc::gen::container<Bytes>(*rc::gen::inRange(0, 17),
                                                                              rc::gen::arbitrary<unsigned char>())});
            break;
        }
        case 2:
            chunks.erase(chunks.begin() + long(i));
            break;
        case 3:
            chunks.insert(chunks.begin() + long(i), chunks[i]);
            break;
        case 4:
            std::swap(chunks[i], chunks[*rc::gen::inRange<std::size_t>(0, chunks.size())]);
            break;
        case 5:
            if (!chunks[i].body.empty())
                chunks[i].body[*rc::gen::inRange<std::size_t>(0, chunks[i].body.size())] =
                    *rc::gen::arbitrary<unsigned char>();
            break;
        case 6:
            if (chunks[0].type == "IHDR" && chunks[0].body.size() == 13) {
                const std::uint32_t value = *rc::gen::element<std::uint32_t>(
                    0, 1, 2, 255, 256, PNG_USER_WIDTH_MAX - 1, PNG_USER_WIDTH_MAX, PNG_USER_WIDTH_MAX + 1, 1u << 20,
                    0x7fffffffu, 0x80000000u, 0xffffffffu);
                Bytes &body = chunks[0].body;
                const std::size_t at = *rc::gen::element<std::size_t>(0, 4);
                for (int shift = 24, j = 0; shift >= 0; shift -= 8, ++j)
                    body[at + std::size_t(j)] = static_cast<unsigned char>(value >> shift);
            }
            break;
        case 7:
            chunks[i].badCrc = !chunks[i].badCrc;
            break;
        default: {
            // The IDAT chunks' stream cut anew where the first one stands.
            Bytes stream;
            std::size_t first = SIZE_MAX;
            for (std::size_t j = chunks.size(); j-- > 0;)
                if (chunks[j].type == "IDAT") {
                    first = j;
                    stream.insert(stream.begin(), chunks[j].body.begin(), chunks[j].body.end());
                    chunks.erase(chunks.begin() + long(j));
                }
            if (first == SIZE_MAX)
                break;
            std::vector<std::size_t> cuts = *rc::gen::container<std::vector<std::size_t>>(
                *rc::gen::inRange(0, 5), rc::gen::inRange<std::size_t>(0, stream.size() + 1));
            std::sort(cuts.begin(), cuts.end());
            cuts.push_back(stream.size());
            std::size_t from = 0, at = first;
            for (std::size_t cut : cuts) {
                chunks.insert(chunks.begin() + long(at++),
                              Chunk{"IDAT", Bytes(stream.begin() + long(from), stream.begin() + long(cut))});
                from = cut;
            }
        }
        }
    }
    Bytes out = fileOf(chunks);
    switch (*rc::gen::element(0, 0, 0, 0, 0, 1, 2, 3)) {
    case 1:
        out.resize(*rc::gen::inRange<std::size_t>(1, out.size()));
        break;
    case 2: {
        const Bytes more = *rc::gen::container<Bytes>(*rc::gen::inRange(1, 20), rc::gen::arbitrary<unsigned char>());
        out.insert(out.end(), more.begin(), more.end());
        break;
    }
    case 3: {
        // A length field changed: the chunks after it are read from elsewhere.
        std::vector<std::size_t> starts;
        for (std::size_t at = 8; at + 12 <= out.size(); at += 12 + be32(&out[at]))
            starts.push_back(at);
        if (!starts.empty()) {
            const std::size_t at = *rc::gen::elementOf(starts);
            const std::uint32_t value = *rc::gen::element<std::uint32_t>(0, 1, 13, 0x7fffffffu, 0x80000000u, 0xffffffffu) +
                                        *rc::gen::inRange<std::uint32_t>(0, 3);
            for (int shift = 24, j = 0; shift >= 0; shift -= 8, ++j)
                out[at + std::size_t(j)] = static_cast<unsigned char>(value >> shift);
        }
        break;
    }
    default:
        break;
    }
    return out;
}

TEST(PlainPng, EveryGeneratedFileIsAnsweredAsLibpngAnswersIt)
{
    mxtest::checkSeeded(
        "PlainPng/EveryGeneratedFileIsAnsweredAsLibpngAnswersIt",
        [] {
            const Bytes base = *rc::gen::element(0, 0, 1) == 0 ? drawnPlainFile() : drawnLibpngFile();
            RC_ASSERT(!base.empty());
            const Bytes file = mutated(base);
            const std::string difference = differenceFromLibpng(file);
            if (!difference.empty())
                RC_FAIL(difference);
        },
        67, 400, 100);
}

} // namespace
