#include "tools/etcpack/EtcEncode.h"

#include "tools/etcpack/Eac.h"
#include "tools/etcpack/Etc1Block.h"
#include "tools/etcpack/Etc2Block.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace etcpack {

namespace {

/// Runs work(row) for every row in [0, rows) on up to threads threads (the caller's included),
/// each thread with a worker of its own: makeWorker() gives a callable taking the row.
template <typename MakeWorker>
void forEachRowWith(int rows, unsigned threads, const MakeWorker &makeWorker)
{
    if (threads == 0)
        threads = std::max(1u, std::thread::hardware_concurrency());
    const unsigned helpers = std::min<unsigned>(threads, static_cast<unsigned>(std::max(rows, 1))) - 1;
    std::atomic<int> next{0};
    auto run = [&]() {
        auto work = makeWorker();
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

template <typename Work>
void forEachRow(int rows, unsigned threads, const Work &work)
{
    forEachRowWith(rows, threads, [&] { return [&](int row) { work(row); }; });
}

} // namespace

std::size_t encodedSize(int width, int height, Codec codec)
{
    const std::size_t blocks = static_cast<std::size_t>((width + 3) / 4) * static_cast<std::size_t>((height + 3) / 4);
    return blocks * (codec == Codec::Etc2Rgba ? 16 : 8);
}

namespace {

/// The encoded bytes of recently seen blocks, one thread's: a sprite sheet repeats many blocks
/// (the same cell in several frames, the same edge in every frame). The colour and the alpha
/// half are remembered apart, each under all that its bytes depend on: the colour under the
/// sixteen colours and the mask, the alpha under the sixteen alpha values. A slot holds the
/// last block that hashed to it, so the bytes are those an encoding would give.
class BlockMemo
{
public:
    template <std::size_t N>
    struct Slot
    {
        std::uint8_t key[N];
        std::uint8_t bytes[8];
        bool filled = false;
    };
    using ColourSlot = Slot<52>;  // 48 colour bytes, then the mask
    using AlphaSlot = Slot<16>;

    ColourSlot &colour(const std::uint8_t key[52]) { return m_colour[hash(key, 52)]; }
    AlphaSlot &alpha(const std::uint8_t key[16]) { return m_alpha[hash(key, 16)]; }

private:
    static constexpr int kBits = 12;

    static std::size_t hash(const std::uint8_t *key, std::size_t size)
    {
        std::uint64_t h = 0;
        for (std::size_t i = 0; i < size; i += 4) {
            std::uint32_t word;
            std::memcpy(&word, key + i, 4);
            h = (h ^ word) * 0x9E3779B97F4A7C15ull;
        }
        return static_cast<std::size_t>(h >> (64 - kBits));
    }

    ColourSlot m_colour[1 << kBits];
    AlphaSlot m_alpha[1 << kBits];
};

template <std::size_t N>
bool recall(const BlockMemo::Slot<N> &slot, const std::uint8_t *key, std::uint8_t *dst)
{
    if (!slot.filled || std::memcmp(slot.key, key, N) != 0)
        return false;
    std::memcpy(dst, slot.bytes, 8);
    return true;
}

template <std::size_t N>
void remember(BlockMemo::Slot<N> &slot, const std::uint8_t *key, const std::uint8_t *bytes)
{
    std::memcpy(slot.key, key, N);
    std::memcpy(slot.bytes, bytes, 8);
    slot.filled = true;
}

/// Encodes block row by of one level.
void encodeRow(const Level &level, int by, Codec codec, bool thorough, BlockMemo &memo)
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
        std::uint8_t rgb[52], alpha[16];  // rgb: the colours, then the mask (the memo's key)
        unsigned mask = 0;
        const std::uint8_t *first = level.rgba + stride * static_cast<std::size_t>(std::min(height - 1, by * 4))
                                    + static_cast<std::size_t>(std::min(width - 1, bx * 4)) * 4;
        bool uniform = true;
        if (bx * 4 + 4 <= width && by * 4 + 4 <= height) {
            // Inside the picture: four runs of sixteen bytes.
            mask = 0xFFFF;
            std::uint8_t repeated[16];
            for (int x = 0; x < 4; ++x)
                std::memcpy(repeated + x * 4, first, 4);
            for (int y = 0; y < 4; ++y) {
                const std::uint8_t *line = first + stride * static_cast<std::size_t>(y);
                uniform = uniform && std::memcmp(line, repeated, 16) == 0;
                for (int x = 0; x < 4; ++x) {
                    std::uint8_t *q = rgb + (y * 4 + x) * 3;
                    q[0] = line[x * 4];
                    q[1] = line[x * 4 + 1];
                    q[2] = line[x * 4 + 2];
                    alpha[y * 4 + x] = line[x * 4 + 3];
                }
            }
        } else {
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
        }
        if (uniform && uniformPixel && mask == uniformMask && std::equal(first, first + 4, uniformPixel)) {
            std::copy(uniformBytes, uniformBytes + blockBytes, dst);
            continue;
        }
        for (int i = 0; i < 4; ++i)
            rgb[48 + i] = static_cast<std::uint8_t>(mask >> (8 * i));
        std::uint8_t *colourDst = dst;
        if (codec == Codec::Etc2Rgba) {
            colourDst = dst + 8;
            BlockMemo::AlphaSlot &slot = memo.alpha(alpha);
            if (!recall(slot, alpha, dst)) {
                eac::encodeBlock(alpha, thorough, dst);
                remember(slot, alpha, dst);
            }
        }
        BlockMemo::ColourSlot &slot = memo.colour(rgb);
        if (!recall(slot, rgb, colourDst)) {
            if (codec == Codec::Etc1)
                etc1::encodeBlock(rgb, mask, colourDst);
            else
                etc2::encodeColourBlock(rgb, mask, thorough, colourDst);
            remember(slot, rgb, colourDst);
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
    // The memo's blocks belong to one codec and speed: each call and thread has its own.
    forEachRowWith(firstRow[count], threads, [&] {
        return [&, memo = std::make_unique<BlockMemo>()](int row) {
            std::size_t i = 0;
            while (row >= firstRow[i + 1])
                ++i;
            encodeRow(levels[i], row - firstRow[i], codec, thorough, *memo);
        };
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
