// The plain PNG files (8-bit RGB or RGBA, not interlaced) are read without libpng: every filter,
// chunk layout and size gives OpenCV's own pixels, in the editor's picture buffers too, and a file
// damaged or out of the ordinary in any way is answered as OpenCV answers it.
#include "core/ImageBuffer.h"
#include "platform/io/CvIo.h"
#include "platform/io/PlainPng.h"

#include "support/PngWrite.h"

#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <png.h>
#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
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
                cv::Mat plain;
                EXPECT_TRUE(mxcv::decodePlainPng(png.data(), png.size(), plain)) << name;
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
    cv::Mat plain;
    EXPECT_TRUE(mxcv::decodePlainPng(png.data(), png.size(), plain));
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
    for (const auto &c : cases) {
        cv::Mat plain;
        EXPECT_FALSE(mxcv::decodePlainPng(c.second.data(), c.second.size(), plain)) << c.first;
        expectReadAsOpenCv(c.second, c.first);
    }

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

} // namespace
