/*
 * Tests an EAC alpha-block codec directly, then runs the etcpack tool as a separate process and
 * inspects the KTX files it writes. A helper writes a PNG gradient whose pixel values follow
 * simple formulas of position. The tests read the header fields and level sizes back with a
 * little-endian reader, then decode the first block and compare it against those formulas. The
 * odd-size test also expects exit code 1 for unreadable input and for missing arguments.
 */
#include "core/ImageBuffer.h"
#include "platform/os/ProcessRunner.h"
#include "platform/tavo/Bundle.h"
#include "support/TempRoot.h"
#include "tools/etcpack/Eac.h"

#include <etc1.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

namespace {

// Builds the value from four bytes in little-endian order. Each char goes through unsigned char
// first so that bytes of 0x80 and above do not sign-extend. There is no bounds check, so the
// caller must keep at + 4 within the string.
std::uint32_t u32(const std::string &b, size_t at)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]))
           | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8
           | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16
           | static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

/// Pixel (x, y) counted from the picture's top: red 16x, green 16y, blue 128, alpha 17x + 60y.
std::string writeTestPng(const mxtest::TempRoot &root, const std::string &name, int w, int h)
{
    ImageBuffer img;
    img.create(w, h, 4, nullptr);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // ImageBuffer rows are bottom-up, BGRA.
            unsigned char *p = img.data.data() + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
            p[2] = static_cast<unsigned char>(16 * x);
            p[1] = static_cast<unsigned char>(16 * y);
            p[0] = 128;
            // Alpha is clamped so it fits in a byte: x=3, y=3 gives 51 + 180 = 231, while x=7, y=7
            // would give 539 and is clamped to 255.
            p[3] = static_cast<unsigned char>(std::min(255, 17 * x + 60 * y));
        }
    }
    const std::string path = root.file(name);
    EXPECT_TRUE(img.imwrite(path));
    return path;
}

} // namespace

TEST(EacBlock, EncodeDecodeRoundTrip)
{
    const std::uint8_t flat[16] = {200, 200, 200, 200, 200, 200, 200, 200,
                                   200, 200, 200, 200, 200, 200, 200, 200};
    std::uint8_t block[8], back[16];
    // A flat block must come back with all sixteen pixels exactly equal to the input.
    eac::encodeBlock(flat, false, block);
    eac::decodeBlock(block, back);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], 200);

    // A hand-made block: base 100, multiplier 2, table 0; pixel (1, 0) (position 4 down the
    // columns) uses index 7 (+14), every other pixel index 0 (-3).
    const std::uint8_t known[8] = {0x64, 0x20, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00};
    // Decoding gives 100 + 2*14 = 128 for the one pixel with index 7 and 100 + 2*(-3) = 94 for all
    // the others.
    eac::decodeBlock(known, back);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], i == 1 ? 128 : 94) << "pixel " << i;
    // Values the format can hold exactly come back exactly.
    std::uint8_t exact[16];
    for (int i = 0; i < 16; ++i)
        exact[i] = static_cast<std::uint8_t>(100 + eac::kModifiers[0][i % 8] * 2);
    eac::encodeBlock(exact, false, block);
    eac::decodeBlock(block, back);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(back[i], exact[i]) << "pixel " << i;

    // Sixteen levels into eight: the error stays within half a step.
    std::uint8_t ramp[16];
    for (int i = 0; i < 16; ++i)
        ramp[i] = static_cast<std::uint8_t>(i * 17);
    // Both encoder search modes must meet the same per-pixel and average error bounds.
    for (bool thorough : {false, true}) {
        eac::encodeBlock(ramp, thorough, block);
        eac::decodeBlock(block, back);
        int total = 0;
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(back[i], ramp[i], 20) << "pixel " << i << " thorough " << thorough;
            total += std::abs(back[i] - ramp[i]);
        }
        // Integer division truncates, so this requires a summed error below 160, which is tighter
        // than sixteen pixels at the per-pixel limit of 20.
        EXPECT_LT(total / 16, 10);
    }
}

TEST(Etcpack, WritesKtxWithEtc2AlphaAndMipmaps)
{
    mxtest::TempRoot root;
    const std::string png = writeTestPng(root, "tex.png", 8, 8);
    const int rc = mxos::ProcessRunner::exec(MX_ETCPACK_PATH,
                                             {png, root.path(), "-ktx", "-mipmaps", "-f", "RGBA"});
    ASSERT_EQ(rc, 0);
    const std::string ktx = mxtest::TempRoot::read(root.file("tex.ktx"));
    // The minimum size is the 64-byte header, plus one 4-byte imageSize field, plus level 0 of an
    // 8x8 image: 2x2 blocks of 16 bytes each.
    ASSERT_GE(ktx.size(), 64u + 4 + 64);

    const unsigned char id[12] = {0xAB, 'K', 'T', 'X', ' ', '1', '1', 0xBB, '\r', '\n', 0x1A, '\n'};
    EXPECT_EQ(ktx.substr(0, 12), std::string(reinterpret_cast<const char *>(id), 12));
    // The endianness marker reading back as 0x04030201 shows that the header was written in
    // little-endian order.
    EXPECT_EQ(u32(ktx, 12), 0x04030201u);
    EXPECT_EQ(u32(ktx, 16), 0u);       // glType
    EXPECT_EQ(u32(ktx, 20), 1u);       // glTypeSize
    EXPECT_EQ(u32(ktx, 28), 0x9278u);  // RGBA8 ETC2 EAC
    EXPECT_EQ(u32(ktx, 32), 0x1908u);  // RGBA
    EXPECT_EQ(u32(ktx, 36), 8u);
    EXPECT_EQ(u32(ktx, 40), 8u);
    EXPECT_EQ(u32(ktx, 52), 1u);       // faces
    EXPECT_EQ(u32(ktx, 56), 4u);       // 8, 4, 2, 1
    EXPECT_EQ(u32(ktx, 60), 0u);       // no key/value data

    // Level sizes: 4 blocks, then 1, 1, 1, each 16 bytes.
    size_t at = 64;
    // Levels of 4x4 and smaller still occupy one whole 4x4 block, so each is 16 bytes.
    const std::uint32_t expected[4] = {64, 16, 16, 16};
    size_t level0 = 0;
    for (int level = 0; level < 4; ++level) {
        ASSERT_LE(at + 4, ktx.size());
        EXPECT_EQ(u32(ktx, at), expected[level]) << "level " << level;
        if (level == 0)
            level0 = at + 4;
        // Skips the size field and the level data; no padding is expected between levels, since
        // every size is a multiple of 4.
        at += 4 + u32(ktx, at);
    }
    // Nothing may follow the last mip level.
    EXPECT_EQ(at, ktx.size());

    // First block (top-left 4x4): alpha from the EAC half, colour from the ETC2 half.
    const auto *block = reinterpret_cast<const std::uint8_t *>(ktx.data() + level0);
    std::uint8_t alpha[16];
    eac::decodeBlock(block, alpha);
    tavo::Image decoded;
    // The decoded image is 8 pixels wide, so pixel (x, y) starts at byte 4*(x + 8*y).
    ASSERT_TRUE(tavo::decodeImage(ktx, decoded));
    const std::uint8_t *rgb = decoded.rgba.data();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_NEAR(alpha[y * 4 + x], std::min(255, 17 * x + 60 * y), 20);
            EXPECT_NEAR(rgb[4 * (x + 8 * y) + 0], 16 * x, 32);
            EXPECT_NEAR(rgb[4 * (x + 8 * y) + 1], 16 * y, 32);
            EXPECT_NEAR(rgb[4 * (x + 8 * y) + 2], 128, 32);
        }
    }
}

TEST(Etcpack, Etc1WithoutMipmapsForOddSizes)
{
    mxtest::TempRoot root;
    const std::string png = writeTestPng(root, "odd.png", 12, 6);
    ASSERT_EQ(mxos::ProcessRunner::exec(MX_ETCPACK_PATH,
                                        {png, root.path(), "-ktx", "-mipmaps", "-s", "slow"}),
              0);
    const std::string ktx = mxtest::TempRoot::read(root.file("odd.ktx"));
    ASSERT_GE(ktx.size(), 68u);
    EXPECT_EQ(u32(ktx, 28), 0x8D64u);  // ETC1
    EXPECT_EQ(u32(ktx, 32), 0x1907u);  // RGB
    EXPECT_EQ(u32(ktx, 56), 1u);       // not powers of two: one level
    // A 12x6 image makes 3 blocks across and 2 down (6 rows round up to 8), at 8 bytes per ETC1
    // block: 48 bytes.
    EXPECT_EQ(u32(ktx, 64), 3u * 2u * 8u);
    // 64 header bytes + 4 size bytes + 48 bytes of data, with no further levels.
    EXPECT_EQ(ktx.size(), 68u + 48u);

    // Bad input: exit code 1 and no file.
    root.write("broken.png", "not a png");
    EXPECT_EQ(mxos::ProcessRunner::exec(MX_ETCPACK_PATH,
                                        {root.file("broken.png"), root.path(), "-ktx"}),
              1);
    // An empty read here stands for no output file having been written.
    EXPECT_TRUE(mxtest::TempRoot::read(root.file("broken.ktx")).empty());
    // Passing only the input path, with no output folder, must also fail.
    EXPECT_EQ(mxos::ProcessRunner::exec(MX_ETCPACK_PATH, {png}), 1);
}
