// The ETC2 colour encoder and the etcpack tool, checked through the preview's KTX reader (an
// independent decoder of every ETC2 mode) and through the ETC1 library's own encoder.
#include "core/ImageBuffer.h"
#include "platform/os/ProcessRunner.h"
#include "platform/tavo/Bundle.h"
#include "support/TempRoot.h"
#include "tools/etcpack/Eac.h"
#include "tools/etcpack/Etc1Block.h"
#include "tools/etcpack/Etc2Block.h"
#include "tools/etcpack/EtcEncode.h"
#include "tools/etcpack/HandOffPng.h"
#include "tools/etcpack/KtxHeader.h"
#include "tools/etcpack/Lanes.h"

#include <etc1.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

enum class Mode { Etc1, T, H, Planar };

const char *modeName(Mode m)
{
    return m == Mode::T ? "T" : m == Mode::H ? "H" : m == Mode::Planar ? "planar" : "ETC1";
}

/// The mode as the format defines it: a differential block (bit 33) whose red, then green, then
/// blue plus its signed 3-bit difference leaves 0..31 is a T, H or planar block.
Mode modeOf(const std::uint8_t b[8])
{
    if ((b[3] & 2) == 0)
        return Mode::Etc1;
    for (int ch = 0; ch < 3; ++ch) {
        const int base = b[ch] >> 3, diff = (b[ch] & 4) ? (b[ch] & 7) - 8 : (b[ch] & 7);
        if (base + diff < 0 || base + diff > 31)
            return ch == 0 ? Mode::T : ch == 1 ? Mode::H : Mode::Planar;
    }
    return Mode::Etc1;
}

/// One colour block decoded by the preview's reader as ETC2 RGB8; pixel (x, y) at (y * 4 + x) * 4.
std::vector<std::uint8_t> decodeBlock(const std::uint8_t block[8])
{
    tavo::Image img;
    std::string why;
    EXPECT_TRUE(tavo::decodeImage(etcpack::ktxOneLevel(0x9274, 4, 4, block, 8), img, &why)) << why;
    return img.rgba;
}

/// Squared RGB error of decoded RGBA pixels against RGB pixels, over the pixels in mask.
long squaredError(const std::vector<std::uint8_t> &rgba, const std::uint8_t *rgb, int pixels,
                  unsigned mask = 0xFFFFFFFFu)
{
    long total = 0;
    for (int i = 0; i < pixels; ++i) {
        if (i < 32 && !((mask >> i) & 1))
            continue;
        for (int ch = 0; ch < 3; ++ch) {
            const long d = static_cast<long>(rgba[static_cast<std::size_t>(i) * 4 + ch]) - rgb[i * 3 + ch];
            total += d * d;
        }
    }
    return total;
}

/// Squared error of libetc1's block for the same pixels (the ETC1 baseline).
long etc1Error(const std::uint8_t rgb[48], unsigned mask)
{
    std::uint8_t block[8];
    etc1_encode_block(rgb, mask, block);
    return squaredError(decodeBlock(block), rgb, 16, mask);
}

/// A real photograph cropped to w x h, as RGBA top row first (ImageBuffer is BGRA bottom-up).
std::vector<std::uint8_t> photo(int w, int h, int left, int top)
{
    ImageBuffer img;
    EXPECT_TRUE(img.imread("/usr/share/doc/opencv-doc/examples/data/fruits.jpg")) << img.lastError();
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char *p =
                img.data.data() + (static_cast<std::size_t>(img.height - 1 - (top + y)) * img.width + left + x) * 4;
            std::uint8_t *q = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = static_cast<std::uint8_t>(255 - (x * 3 + y) % 256);
        }
    return rgba;
}

std::vector<std::uint8_t> rgbOf(const std::vector<std::uint8_t> &rgba)
{
    std::vector<std::uint8_t> rgb(rgba.size() / 4 * 3);
    for (std::size_t i = 0; i < rgba.size() / 4; ++i)
        std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    return rgb;
}

/// Writes RGBA pixels (top row first) as a PNG through the editor's writer.
std::string writePng(const mxtest::TempRoot &root, const std::string &name,
                     const std::vector<std::uint8_t> &rgba, int w, int h)
{
    ImageBuffer img;
    img.create(w, h, 4, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t *p = rgba.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            unsigned char *q = img.data.data() + (static_cast<std::size_t>(h - 1 - y) * w + x) * 4;
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = p[3];
        }
    const std::string path = root.file(name);
    EXPECT_TRUE(img.imwrite(path));
    return path;
}

std::uint32_t u32(const std::string &b, std::size_t at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

} // namespace

// Blocks made for one mode: the encoder must pick it, and the reader must give the pixels back.
TEST(Etc2Modes, CraftedBlocksPickTheModeThatWins)
{
    struct Case
    {
        const char *name;
        std::function<void(int x, int y, std::uint8_t *rgb)> pixel;
        Mode expected;
        int maxDifference;  // largest per-channel difference after decoding
    };
    const Case cases[] = {
        // Three independent slopes: ETC1 cannot follow them, a plane can (up to rounding).
        {"smooth gradient",
         [](int x, int y, std::uint8_t *p) {
             p[0] = static_cast<std::uint8_t>(40 + 14 * x + 3 * y);
             p[1] = static_cast<std::uint8_t>(200 - 11 * y + 2 * x);
             p[2] = static_cast<std::uint8_t>(90 + 9 * x + 9 * y);
         },
         Mode::Planar, 2},
        // Two unrelated colours in a checkerboard (each holds on the 4-bit grid): T is exact.
        {"two colours",
         [](int x, int y, std::uint8_t *p) {
             static const std::uint8_t a[3] = {204, 34, 51}, b[3] = {17, 153, 221};
             std::memcpy(p, (x + y) % 2 ? a : b, 3);
         },
         Mode::T, 0},
        // Two pairs, each pair 16 either side of its centre along grey: H is exact.
        {"two pairs",
         [](int x, int y, std::uint8_t *p) {
             static const int centre[2][3] = {{68, 136, 204}, {187, 51, 102}};
             const int pair = (x + y) % 2, sign = (x / 2 + y / 2) % 2 ? 16 : -16;
             for (int ch = 0; ch < 3; ++ch)
                 p[ch] = static_cast<std::uint8_t>(centre[pair][ch] + sign);
         },
         Mode::H, 0},
    };
    for (const Case &c : cases) {
        std::uint8_t rgb[48];
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                c.pixel(x, y, rgb + (y * 4 + x) * 3);
        for (bool thorough : {false, true}) {
            std::uint8_t block[8];
            etc2::encodeColourBlock(rgb, 0xFFFF, thorough, block);
            EXPECT_EQ(modeOf(block), c.expected) << c.name << " got " << modeName(modeOf(block));
            const std::vector<std::uint8_t> decoded = decodeBlock(block);
            int worst = 0;
            for (int i = 0; i < 16; ++i)
                for (int ch = 0; ch < 3; ++ch)
                    worst = std::max(worst, std::abs(decoded[i * 4 + ch] - rgb[i * 3 + ch]));
            EXPECT_LE(worst, c.maxDifference) << c.name;
            EXPECT_LT(squaredError(decoded, rgb, 16), etc1Error(rgb, 0xFFFF)) << c.name;
        }
    }
}

// Whatever mode wins, the decoded block is never further from the pixels than libetc1's ETC1
// block, and the error the encoder reports is the one the decoder gives, in every mode. Edge
// blocks (masks) count only their inside pixels.
TEST(Etc2Modes, NeverWorseThanEtc1AndEveryModeOccurs)
{
    std::uint32_t seed = 12345;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 24);
    };
    const unsigned masks[] = {0xFFFF, 0x0FFF, 0x3333, 0x0077, 0x0001};
    int seen[4] = {0, 0, 0, 0};
    for (int n = 0; n < 600; ++n) {
        std::uint8_t rgb[48];
        const int kind = n % 5;
        int a[3], b[3], gx[3], gy[3];
        for (int ch = 0; ch < 3; ++ch) {
            a[ch] = next();
            b[ch] = next();
            gx[ch] = next() / 8 - 16;
            gy[ch] = next() / 8 - 16;
        }
        for (int i = 0; i < 16; ++i) {
            const int x = i & 3, y = i >> 2;
            for (int ch = 0; ch < 3; ++ch) {
                int v = 0;
                if (kind == 0)  // noise
                    v = next();
                else if (kind == 1)  // gradient with a little noise
                    v = a[ch] / 2 + 64 + gx[ch] * x + gy[ch] * y + next() % 5;
                else if (kind == 2)  // two colours with a little noise
                    v = ((next() & 1) ? a[ch] : b[ch]) + next() % 7 - 3;
                else if (kind == 3)  // a colour edge across the block
                    v = (x + y > 3 ? a[ch] : b[ch]) + next() % 3;
                else  // two halves of one colour each, in brightness steps: ETC1's own shape
                    v = (x < 2 ? a[ch] : b[ch]) / 2 + 64 + (x + 2 * y) % 4 * 6;
                rgb[i * 3 + ch] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        }
        const unsigned mask = masks[(n / 5) % 5];
        const bool thorough = n % 3 == 0;
        std::uint8_t block[8];
        const long reported = etc2::encodeColourBlock(rgb, mask, thorough, block);
        ++seen[static_cast<int>(modeOf(block))];
        const long error = squaredError(decodeBlock(block), rgb, 16, mask);
        EXPECT_LE(error, etc1Error(rgb, mask)) << "block " << n << " mode " << modeName(modeOf(block));
        EXPECT_EQ(reported, error) << "block " << n << " mode " << modeName(modeOf(block));
    }
    for (int m = 0; m < 4; ++m)
        EXPECT_GT(seen[m], 0) << modeName(static_cast<Mode>(m)) << " never chosen";
}

// The blocks do not depend on how many threads share the picture nor on the vector width the
// searches run with (8 lanes where the processor has them, else 4), in every codec and speed,
// and the ETC1 codec writes exactly libetc1's image encoding (edge blocks included).
TEST(Etc2Modes, SameBytesForAnyThreadCountAndVectorWidth)
{
    const int w = 70, h = 50;  // neither side a multiple of 4
    const std::vector<std::uint8_t> rgba = photo(w, h, 200, 150);
    const std::vector<std::uint8_t> rgb = rgbOf(rgba);
    for (etcpack::Codec codec : {etcpack::Codec::Etc1, etcpack::Codec::Etc2Rgb, etcpack::Codec::Etc2Rgba}) {
        const std::size_t size = etcpack::encodedSize(w, h, codec);
        std::vector<std::uint8_t> one(size), many(size);
        for (bool thorough : {false, true}) {
            etcpack::encodePicture(rgba.data(), w, h, codec, thorough, 1, one.data());
            for (unsigned threads : {2u, 3u, 8u}) {
                for (bool narrow : {false, true}) {
                    etcpack::narrowLanesOnly() = narrow;
                    std::fill(many.begin(), many.end(), 0xCD);
                    etcpack::encodePicture(rgba.data(), w, h, codec, thorough, threads, many.data());
                    etcpack::narrowLanesOnly() = false;
                    EXPECT_EQ(one, many) << "codec " << static_cast<int>(codec) << ", " << threads
                                         << " threads, " << (narrow ? "4" : "8") << " lanes, thorough " << thorough;
                }
            }
        }
        etcpack::encodePicture(rgba.data(), w, h, codec, false, 1, one.data());
        if (codec == etcpack::Codec::Etc1) {
            std::vector<std::uint8_t> reference(etc1_get_encoded_data_size(w, h));
            ASSERT_EQ(etc1_encode_image(rgb.data(), w, h, 3, w * 3, reference.data()), 0);
            EXPECT_EQ(one, reference);
        }
    }
}

/// Each block of the picture, encoded as a whole (on three threads), ETC1 and ETC2 RGBA8 of
/// both speeds, holds the bytes of that block encoded alone.
void expectBlocksEncodedAlone(const std::vector<std::uint8_t> &rgba, int w, int h)
{
    std::vector<std::uint8_t> etc1(etcpack::encodedSize(w, h, etcpack::Codec::Etc1));
    etcpack::encodePicture(rgba.data(), w, h, etcpack::Codec::Etc1, false, 3, etc1.data());
    for (bool thorough : {false, true}) {
        std::vector<std::uint8_t> picture(etcpack::encodedSize(w, h, etcpack::Codec::Etc2Rgba));
        etcpack::encodePicture(rgba.data(), w, h, etcpack::Codec::Etc2Rgba, thorough, 3, picture.data());
        std::size_t at = 0;
        for (int by = 0; by < (h + 3) / 4; ++by)
            for (int bx = 0; bx < (w + 3) / 4; ++bx, at += 16) {
                std::uint8_t colour[48], alpha[16], block[16], etc1Block[8];
                unsigned mask = 0;
                for (int k = 0; k < 16; ++k) {
                    const int x = bx * 4 + k % 4, y = by * 4 + k / 4;
                    if (x < w && y < h)
                        mask |= 1u << k;
                    const std::uint8_t *p =
                        &rgba[(static_cast<std::size_t>(std::min(y, h - 1)) * w + std::min(x, w - 1)) * 4];
                    std::memcpy(colour + k * 3, p, 3);
                    alpha[k] = p[3];
                }
                eac::encodeBlock(alpha, thorough, block);
                etc2::encodeColourBlock(colour, mask, thorough, block + 8);
                ASSERT_TRUE(std::equal(block, block + 16, picture.begin() + static_cast<std::ptrdiff_t>(at)))
                    << "block " << bx << "," << by << " thorough " << thorough;
                etc1::encodeBlock(colour, mask, etc1Block);
                ASSERT_TRUE(std::equal(etc1Block, etc1Block + 8, etc1.begin() + static_cast<std::ptrdiff_t>(at / 2)))
                    << "ETC1 block " << bx << "," << by;
            }
    }
}

// A picture whose blocks are mostly of one colour (an atlas's empty space, cut-out margins): runs
// of equal blocks, runs broken by a block of another colour or of the same colour with another
// alpha, partial blocks at the right and bottom edges, a photo patch. Every block is what it is
// encoded alone: in ETC1 libetc1's image encoding, in ETC2 RGBA the EAC and colour encoders on
// the block's own pixels (the edge ones repeated).
TEST(Etc2Modes, BlocksOfOneColourAreThoseEncodedAlone)
{
    const int w = 70, h = 50;
    std::vector<std::uint8_t> rgba = photo(w, h, 120, 90);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x >= 20 && x < 36 && y >= 12 && y < 28)
                continue;  // the photo patch
            std::uint8_t *p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            const int band = (x / 4 + y / 8) % 5;
            const std::uint8_t colours[5][4] = {
                {0, 0, 0, 0}, {0, 0, 0, 0}, {200, 40, 90, 255}, {200, 40, 90, 128}, {0, 0, 0, 255}};
            std::memcpy(p, colours[band], 4);
        }
    const std::vector<std::uint8_t> rgb = rgbOf(rgba);
    std::vector<std::uint8_t> etc1(etcpack::encodedSize(w, h, etcpack::Codec::Etc1));
    etcpack::encodePicture(rgba.data(), w, h, etcpack::Codec::Etc1, false, 3, etc1.data());
    std::vector<std::uint8_t> reference(etc1_get_encoded_data_size(w, h));
    ASSERT_EQ(etc1_encode_image(rgb.data(), w, h, 3, w * 3, reference.data()), 0);
    EXPECT_EQ(etc1, reference);

    expectBlocksEncodedAlone(rgba, w, h);
}

// Blocks seen before in a picture are copied, not encoded again: a block that repeats another's
// pixels but for the alpha or the colour of its last row, or with fewer of them inside the
// picture (the right edge), still gets the bytes of its own encoding.
TEST(Etc2Modes, RepeatedBlocksAreThoseEncodedAlone)
{
    const int w = 62, h = 24;  // the last block column has two pixels inside the picture
    const std::vector<std::uint8_t> tile = photo(4, 4, 130, 70);
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int bx = x / 4, by = y / 4;
            // Columns 2 and 3 of the tile repeat column 1: the edge block's padding does too.
            const int tx = std::min(x % 4, 1), ty = y % 4;
            std::uint8_t *p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
            std::memcpy(p, &tile[static_cast<std::size_t>(ty * 4 + tx) * 4], 4);
            // Other alpha or another colour in the last row only.
            if ((bx + by) % 3 == 1 && ty == 3)
                p[3] ^= 0x5A;
            if ((bx + by) % 3 == 2 && ty == 3)
                p[0] ^= 0x5A;
        }
    expectBlocksEncodedAlone(rgba, w, h);
}

// The tool on a photograph: ETC2 output (with and without alpha) decodes at least as close to
// the photo as libetc1's ETC1, the alpha comes back through EAC, and a different thread count
// writes the same file.
TEST(Etc2Modes, ToolOutputBeatsEtc1OnAPhotoWhateverTheThreads)
{
    mxtest::TempRoot root;
    const int w = 64, h = 64;
    const std::vector<std::uint8_t> rgba = photo(w, h, 120, 60);
    const std::vector<std::uint8_t> rgb = rgbOf(rgba);
    const std::string png = writePng(root, "crop.png", rgba, w, h);

    std::vector<std::uint8_t> etc1(etc1_get_encoded_data_size(w, h));
    ASSERT_EQ(etc1_encode_image(rgb.data(), w, h, 3, w * 3, etc1.data()), 0);
    tavo::Image decoded;
    ASSERT_TRUE(tavo::decodeImage(etcpack::ktxOneLevel(0x8D64, w, h, etc1.data(), etc1.size()), decoded));
    const long etc1Err = squaredError(decoded.rgba, rgb.data(), w * h);

    struct Run
    {
        std::vector<std::string> args;
        std::uint32_t format;
    };
    const Run runs[] = {{{"-f", "RGBA", "-mipmaps"}, 0x9278}, {{"-c", "etc2"}, 0x9274}};
    for (const Run &run : runs) {
        std::string first;
        for (const char *threads : {"1", "5"}) {
            std::vector<std::string> args = {png, root.path(), "-ktx", "-j", threads};
            args.insert(args.end(), run.args.begin(), run.args.end());
            ASSERT_EQ(mxos::ProcessRunner::exec(MX_ETCPACK_PATH, args), 0);
            const std::string ktx = mxtest::TempRoot::read(root.file("crop.ktx"));
            if (first.empty())
                first = ktx;
            else
                EXPECT_EQ(ktx, first) << "-j " << threads;
        }
        ASSERT_GE(first.size(), 68u);
        EXPECT_EQ(u32(first, 28), run.format);
        ASSERT_TRUE(tavo::decodeImage(first, decoded));
        ASSERT_EQ(decoded.width, w);
        const long err = squaredError(decoded.rgba, rgb.data(), w * h);
        EXPECT_LT(err, etc1Err) << "format " << run.format;
        if (run.format == 0x9278) {
            EXPECT_EQ(u32(first, 56), 7u);  // 64 down to 1
            int worst = 0;
            for (int i = 0; i < w * h; ++i)
                worst = std::max(worst, std::abs(decoded.rgba[i * 4 + 3] - rgba[i * 4 + 3]));
            EXPECT_LE(worst, 8);
        }
    }
}

// The ETC1 block encoder writes libetc1's bytes for blocks that reach every branch of its
// choices: flat and noisy blocks, colours at 0 and 255 (clamped modifiers), halves far apart
// (individual colours) and close (differential), equal errors between tables, and edge masks;
// with 8 and with 4 vector lanes. The error it reports is that of libetc1's decoder.
TEST(Etc2Modes, Etc1BlocksMatchLibetc1)
{
    std::uint32_t seed = 777;
    auto next = [&]() {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>(seed >> 24);
    };
    const unsigned masks[] = {0xFFFF, 0x0FFF, 0x3333, 0x0077, 0x0001, 0x1111, 0x00FF, 0x7777};
    struct Kind
    {
        const char *name;
        std::function<int(int pixel, int channel, const int a[3], const int b[3])> value;
    };
    const Kind kinds[] = {
        {"noise", [&](int, int, const int *, const int *) { return next(); }},
        {"flat", [](int, int ch, const int *a, const int *) { return a[ch]; }},
        {"near one colour", [&](int, int ch, const int *a, const int *) { return a[ch] + next() % 21 - 10; }},
        {"black and white", [&](int, int, const int *, const int *) { return next() % 2 ? 255 : 0; }},
        {"halves far apart", [](int i, int ch, const int *a, const int *) { return (i & 3) < 2 ? a[ch] : 255 - a[ch]; }},
        {"halves close", [](int i, int ch, const int *a, const int *) { return a[ch] + ((i >> 2) < 2 ? 0 : 12); }},
        {"two colours", [&](int, int ch, const int *a, const int *b) { return next() % 2 ? a[ch] : b[ch]; }},
        {"grey ramp", [](int i, int, const int *a, const int *) { return a[0] / 2 + (i % 5) * 9; }},
    };
    int differing = 0, wrongError = 0, blocks = 0;
    for (int n = 0; n < 4000; ++n) {
        const Kind &kind = kinds[n % 8];
        int a[3], b[3];
        for (int ch = 0; ch < 3; ++ch) {
            a[ch] = next();
            b[ch] = next();
        }
        std::uint8_t rgb[48];
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < 3; ++ch)
                rgb[i * 3 + ch] = static_cast<std::uint8_t>(std::clamp(kind.value(i, ch, a, b), 0, 255));
        const unsigned mask = masks[(n / 8) % 8];
        std::uint8_t reference[8], decoded[48];
        etc1_encode_block(rgb, mask, reference);
        etc1_decode_block(reference, decoded);
        std::uint32_t error = 0;
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; (mask >> i) & 1 && ch < 3; ++ch)
                error += static_cast<std::uint32_t>((decoded[i * 3 + ch] - rgb[i * 3 + ch]) * (decoded[i * 3 + ch] - rgb[i * 3 + ch]));
        for (bool narrow : {false, true}) {
            etcpack::narrowLanesOnly() = narrow;
            std::uint8_t ours[8];
            const std::uint32_t reported = etc1::encodeBlock(rgb, mask, ours);
            etcpack::narrowLanesOnly() = false;
            ++blocks;
            if (std::memcmp(ours, reference, 8) != 0 && ++differing <= 5)
                ADD_FAILURE() << kind.name << " block " << n << " mask " << std::hex << mask << ", "
                              << (narrow ? 4 : 8) << " lanes: not libetc1's bytes";
            if (reported != error && ++wrongError <= 5)
                ADD_FAILURE() << kind.name << " block " << n << ": reported error " << reported << ", decoded " << error;
        }
    }
    EXPECT_EQ(differing, 0) << "of " << blocks;
    EXPECT_EQ(wrongError, 0) << "of " << blocks;
}

// The packer's hand-off PNG (fastest compression) keeps every pixel, the right way up, for 3 and
// 4 bytes per pixel; a folder that cannot be written gives false and leaves nothing behind.
TEST(Etc2Modes, HandOffPngKeepsEveryPixel)
{
    mxtest::TempRoot root;
    for (int channels : {3, 4}) {
        ImageBuffer img;
        img.create(37, 21, channels, nullptr);
        for (std::size_t i = 0; i < img.data.size(); ++i)
            img.data[i] = static_cast<unsigned char>((i * 7 + i / 13) % 256);
        const std::string path = root.file("handoff" + std::to_string(channels) + ".png");
        ASSERT_TRUE(etcpack::writeHandOffPng(img, path));
        ImageBuffer back;
        ASSERT_TRUE(back.imread(path)) << back.lastError();
        ASSERT_EQ(back.width, 37);
        ASSERT_EQ(back.height, 21);
        for (int p = 0; p < 37 * 21; ++p)
            for (int c = 0; c < 4; ++c)
                ASSERT_EQ(back.data[p * 4 + c], c < channels ? img.data[p * channels + c] : 255)
                    << "pixel " << p << " byte " << c << ", " << channels << " channels";
    }
    ImageBuffer img;
    img.create(4, 4, 4, nullptr);
    EXPECT_FALSE(etcpack::writeHandOffPng(img, root.file("missing/folder/x.png")));
    EXPECT_FALSE(std::filesystem::exists(root.file("missing")));
}

// Neither the packer's hand-off nor the tool writes through a name that exists: links planted at
// the PNG, at its former temporary name and at the KTX (as a received project's out/ may hold
// them) are replaced, and the files they name keep their bytes.
TEST(Etc2Modes, WritersNeverFollowALinkAtTheirNames)
{
    namespace fs = std::filesystem;
    mxtest::TempRoot root;
    const std::string outside = root.write("home/notes.txt", "my notes\n");
    fs::create_directories(root.file("out"));
    for (const char* name : {"out/a.png", "out/a.png.part", "out/a.ktx"})
        fs::create_symlink(outside, root.file(name));
    ImageBuffer img;
    img.create(8, 8, 4, nullptr);
    for (std::size_t i = 0; i < img.data.size(); ++i)
        img.data[i] = static_cast<unsigned char>(i * 5);
    ASSERT_TRUE(etcpack::writeHandOffPng(img, root.file("out/a.png")));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root.file("out/a.png"))));
    ASSERT_EQ(mxos::ProcessRunner::exec(MX_ETCPACK_PATH, std::vector<std::string>{root.file("out/a.png"), root.file("out"), "-ktx", "-f", "RGBA"}), 0);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(root.file("out/a.ktx"))));
    EXPECT_EQ(mxtest::TempRoot::read(outside), "my notes\n");
    // Nothing is left beside them but the planted temporary name.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root.file("out")))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.ktx", "a.png", "a.png.part"}));
}
