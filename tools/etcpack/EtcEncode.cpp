#include "tools/etcpack/EtcEncode.h"

#include "tools/etcpack/Eac.h"
#include "tools/etcpack/Etc1Block.h"
#include "tools/etcpack/Etc2Block.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace etcpack {

namespace {

/// Runs work(row) for every row in [0, rows) on up to threads threads (the caller's included).
template <typename Work>
void forEachRow(int rows, unsigned threads, const Work &work)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min<unsigned>(threads, static_cast<unsigned>(std::max(rows, 1))) - 1;
    std::atomic<int> next{0};
    auto run = [&]() {
        for (int row = next++; row < rows; row = next++)
            work(row);
    };
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (unsigned i = 0; i < helpers; ++i) {
        try {
            pool.emplace_back(run);
        } catch (const std::system_error &) {
            break;  // fewer helpers: the rows left are taken by those that run
        }
    }
    run();
    for (std::thread &t : pool)
        t.join();
}

} // namespace

std::size_t encodedSize(int width, int height, Codec codec)
{
    const std::size_t blocks = static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4);
    return blocks * (codec == Codec::Etc2Rgba ? 16 : 8);
}

namespace {

/// Encodes block row by of one level.
void encodeRow(const Level &level, int by, Codec codec, bool thorough)
{
    const int width = level.width, height = level.height;
    const int blocksWide = (width + 3) / 4;
    const std::size_t blockBytes = codec == Codec::Etc2Rgba ? 16 : 8;
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    std::uint8_t *dst = level.out + static_cast<std::size_t>(by) * blocksWide * blockBytes;
    // A block of sixteen equal pixels (an atlas's empty space, the clear margins of cut-out
    // frames) is encoded once per row and its bytes copied after: they depend on the pixels and
    // the mask only.
    const std::uint8_t *uniformPixel = nullptr;
    unsigned uniformMask = 0;
    std::uint8_t uniformBytes[16];
    for (int bx = 0; bx < blocksWide; ++bx, dst += blockBytes) {
        std::uint8_t rgb[48], alpha[16];
        unsigned mask = 0;
        const std::uint8_t *first = level.rgba + stride * static_cast<std::size_t>(std::min(height - 1, by * 4))
                                    + static_cast<std::size_t>(std::min(width - 1, bx * 4)) * 4;
        bool uniform = true;
        for (int y = 0; y < 4; ++y) {
            const int sy = std::min(height - 1, by * 4 + y);
            const std::uint8_t *line = level.rgba + stride * static_cast<std::size_t>(sy);
            for (int x = 0; x < 4; ++x) {
                // Pixels past the edge repeat the last row or column and do not count.
                const int sx = std::min(width - 1, bx * 4 + x);
                if (bx * 4 + x < width && by * 4 + y < height)
                    mask |= 1u << (y * 4 + x);
                const std::uint8_t *p = line + static_cast<std::size_t>(sx) * 4;
                uniform = uniform && std::equal(p, p + 4, first);
                std::uint8_t *q = rgb + (y * 4 + x) * 3;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                alpha[y * 4 + x] = p[3];
            }
        }
        if (uniform && uniformPixel && mask == uniformMask && std::equal(first, first + 4, uniformPixel)) {
            std::copy(uniformBytes, uniformBytes + blockBytes, dst);
            continue;
        }
        switch (codec) {
        case Codec::Etc1:
            etc1::encodeBlock(rgb, mask, dst);
            break;
        case Codec::Etc2Rgb:
            etc2::encodeColourBlock(rgb, mask, thorough, dst);
            break;
        case Codec::Etc2Rgba:
            eac::encodeBlock(alpha, thorough, dst);
            etc2::encodeColourBlock(rgb, mask, thorough, dst + 8);
            break;
        }
        if (uniform) {
            uniformPixel = first;
            uniformMask = mask;
            std::copy(dst, dst + blockBytes, uniformBytes);
        }
    }
}

} // namespace

void encodeLevels(const Level *levels, std::size_t count, Codec codec, bool thorough, unsigned threads)
{
    // Work item r is block row r of the levels laid end to end, the largest level first.
    std::vector<int> firstRow(count + 1, 0);
    for (std::size_t i = 0; i < count; ++i)
        firstRow[i + 1] = firstRow[i] + (levels[i].height + 3) / 4;
    forEachRow(firstRow[count], threads, [&](int row) {
        std::size_t i = 0;
        while (row >= firstRow[i + 1])
            ++i;
        encodeRow(levels[i], row - firstRow[i], codec, thorough);
    });
}

void encodePicture(const std::uint8_t *rgba, int width, int height, Codec codec, bool thorough,
                   unsigned threads, std::uint8_t *out)
{
    const Level level{rgba, width, height, out};
    encodeLevels(&level, 1, codec, thorough, threads);
}

void halvePicture(const std::uint8_t *rgba, int width, int height, unsigned threads,
                  std::uint8_t *out)
{
    const int w = std::max(1, width / 2), h = std::max(1, height / 2);
    forEachRow(h, threads, [&](int y) {
        const int y0 = std::min(height - 1, y * 2), y1 = std::min(height - 1, y * 2 + 1);
        const std::uint8_t *a = rgba + static_cast<std::size_t>(y0) * width * 4;
        const std::uint8_t *b = rgba + static_cast<std::size_t>(y1) * width * 4;
        std::uint8_t *dst = out + static_cast<std::size_t>(y) * w * 4;
        for (int x = 0; x < w; ++x) {
            const std::size_t x0 = static_cast<std::size_t>(std::min(width - 1, x * 2)) * 4;
            const std::size_t x1 = static_cast<std::size_t>(std::min(width - 1, x * 2 + 1)) * 4;
            for (int c = 0; c < 4; ++c)
                dst[x * 4 + c] = static_cast<std::uint8_t>((a[x0 + c] + a[x1 + c] + b[x0 + c] + b[x1 + c] + 2) / 4);
        }
    });
}

} // namespace etcpack
