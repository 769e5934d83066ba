/*
 * Encodes one 4x4 ETC1 colour block. encodeBlock picks the eight-lane or the four-lane build of
 * encode at run time. encode tries both half-block layouts: for each one, baseColours turns the
 * half averages into base colours and header bits, tableErrors scores all eight tables per half,
 * and the cheaper layout is kept. It then gives each counted pixel the 2-bit index of its nearest
 * colour under the chosen tables, writes both 32-bit words big-endian and returns the plain RGB
 * error. Pixels left out by mask add nothing to the sums or errors and keep index 0.
 */
#include "tools/etcpack/Etc1Block.h"

#include "tools/etcpack/Lanes.h"

namespace etc1 {

namespace {

// Row t holds table t's small and large modifier; modifier() gives them their signs by pixel
// index.
constexpr int kModifiers[8][2] = {{2, 8},   {5, 17},  {9, 29},  {13, 42},
                                  {18, 60}, {24, 80}, {33, 106}, {47, 183}};

/// The pixels of each half block, by orientation (side by side, then one above the other).
constexpr int kHalfPixels[2][2][8] = {{{0, 1, 4, 5, 8, 9, 12, 13}, {2, 3, 6, 7, 10, 11, 14, 15}},
                                      {{0, 1, 2, 3, 4, 5, 6, 7}, {8, 9, 10, 11, 12, 13, 14, 15}}};

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
// Rounded division by 255, e.g. d = 200 * 31 = 6200: (6200 + 128 + 24) >> 8 = 24, and 6200 / 255 =
// 24.3.
inline int divideBy255(int d)
{
    return (d + 128 + (d >> 8)) >> 8;
}
// Widens 5 bits to 8 by repeating the top bits, e.g. 24 becomes 192 | 6 = 198.
inline int expand5(int c)
{
    return (c << 3) | (c >> 2);
}
inline int expand4(int c)
{
    return (c << 4) | c;
}
/// The modifier of a table by its 2-bit pixel index: +small, +large, -small, -large.
inline int modifier(int table, int index)
{
    // Bit 0 of the index picks small or large and bit 1 the sign, so index 3 gives -large.
    const int m = kModifiers[table][index & 1];
    return index & 2 ? -m : m;
}

/// The half's base colours from its averages (differential when the 5-bit colours lie within
/// -4..3 of each other, else 4-bit individual colours); adds their bits to high.
inline void baseColours(const int average[2][3], int base[2][3], std::uint32_t &high)
{
    int q[2][3], d[3];
    bool differential = true;
    for (int ch = 0; ch < 3; ++ch) {
        // The half averages quantised to 5 bits per channel.
        q[0][ch] = divideBy255(average[0][ch] * 31);
        q[1][ch] = divideBy255(average[1][ch] * 31);
        d[ch] = q[1][ch] - q[0][ch];
        // Differential mode needs every channel's delta to fit a signed 3-bit field.
        differential = differential && d[ch] >= -4 && d[ch] <= 3;
    }
    if (differential) {
        for (int ch = 0; ch < 3; ++ch) {
            base[0][ch] = expand5(q[0][ch]);
            base[1][ch] = expand5(q[1][ch]);
            // Per channel (red in the top byte) the 5-bit base takes the byte's top bits and the
            // delta's two's-complement low three bits the rest.
            high |= static_cast<std::uint32_t>(q[0][ch]) << (27 - 8 * ch)
                    | static_cast<std::uint32_t>(d[ch] & 7) << (24 - 8 * ch);
        }
        // Bit 1 is the differential flag; bit 0, the layout, is already set by the caller.
        high |= 2;
        return;
    }
    for (int ch = 0; ch < 3; ++ch) {
        const int a = divideBy255(average[0][ch] * 15), b = divideBy255(average[1][ch] * 15);
        base[0][ch] = expand4(a);
        base[1][ch] = expand4(b);
        // Individual mode: the first half's 4-bit colour goes in the high nibble and the second
        // half's in the low one.
        high |= static_cast<std::uint32_t>(a) << (28 - 8 * ch) | static_cast<std::uint32_t>(b) << (24 - 8 * ch);
    }
}

/// The weighted error of a half block under each of the eight tables (errors[t]: table t),
/// W tables at a time.
template <int W>
ETCPACK_INLINE void tableErrors(const std::uint8_t *rgb, unsigned mask, const int *pixels,
                                const int base[3], float errors[8])
{
    using F = typename etcpack::Lanes<W>::F;
    // Lane t scores table part + t, so W = 8 takes one pass and W = 4 takes two.
    for (int part = 0; part < 8; part += W) {
        F small, large;
        for (int t = 0; t < W; ++t) {
            small[t] = static_cast<float>(kModifiers[part + t][0]);
            large[t] = static_cast<float>(kModifiers[part + t][1]);
        }
        F decoded[4][3];
        for (int ch = 0; ch < 3; ++ch) {
            const float b = static_cast<float>(base[ch]);
            decoded[0][ch] = etcpack::clampLanes<W>(b + small);
            decoded[1][ch] = etcpack::clampLanes<W>(b + large);
            decoded[2][ch] = etcpack::clampLanes<W>(b - small);
            decoded[3][ch] = etcpack::clampLanes<W>(b - large);
        }
        F total = {};
        for (int k = 0; k < 8; ++k) {
            const int i = pixels[k];
            // Pixels outside the image add nothing to any table's error.
            if (!((mask >> i) & 1))
                continue;
            const float r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
            F best = {};
            for (int m = 0; m < 4; ++m) {
                const F dr = decoded[m][0] - r, dg = decoded[m][1] - g, db = decoded[m][2] - b;
                const F e = dr * dr * 3.0f + dg * dg * 6.0f + db * db;
                // Each lane keeps its pixel's least error over the four modifiers.
                best = m == 0 ? e : etcpack::lanesMin<W>(e, best);
            }
            total += best;
        }
        for (int t = 0; t < W; ++t)
            errors[part + t] = total[t];
    }
}

template <int W>
ETCPACK_INLINE std::uint32_t encode(const std::uint8_t *rgb, unsigned mask, std::uint8_t *out)
{
    std::uint32_t bestHigh = 0;
    int bestBase[2][3] = {}, bestTable[2] = {0, 0};
    // -1 means no layout scored yet; the strict comparison below keeps side-by-side halves on
    // ties.
    long bestScore = -1;
    for (int flipped = 0; flipped < 2; ++flipped) {
        int average[2][3];
        for (int half = 0; half < 2; ++half) {
            int sum[3] = {0, 0, 0};
            for (int k = 0; k < 8; ++k) {
                const int i = kHalfPixels[flipped][half][k];
                if ((mask >> i) & 1)
                    for (int ch = 0; ch < 3; ++ch)
                        sum[ch] += rgb[i * 3 + ch];
            }
            for (int ch = 0; ch < 3; ++ch)
                average[half][ch] = (sum[ch] + 4) >> 3;
        }
        std::uint32_t high = static_cast<std::uint32_t>(flipped);
        int base[2][3];
        baseColours(average, base, high);
        long score = 0;
        int table[2];
        for (int half = 0; half < 2; ++half) {
            float errors[8];
            tableErrors<W>(rgb, mask, kHalfPixels[flipped][half], base[half], errors);
            table[half] = 0;
            // A strict comparison keeps the lowest table among equal errors.
            for (int t = 1; t < 8; ++t)
                if (errors[t] < errors[table[half]])
                    table[half] = t;
            score += static_cast<long>(errors[table[half]]);
        }
        if (bestScore < 0 || score < bestScore) {
            bestScore = score;
            // The tables' 3-bit codes sit at bits 5..7 and 2..4 of the high word.
            bestHigh = high | static_cast<std::uint32_t>(table[0]) << 5 | static_cast<std::uint32_t>(table[1]) << 2;
            for (int ch = 0; ch < 3; ++ch) {
                bestBase[0][ch] = base[0][ch];
                bestBase[1][ch] = base[1][ch];
            }
            bestTable[0] = table[0];
            bestTable[1] = table[1];
        }
    }

    // The pixel indices under the chosen tables (the first of equal errors), W pixels at a time:
    // the errors are small integers, exact in every lane.
    using F = typename etcpack::Lanes<W>::F;
    const int flipped = static_cast<int>(bestHigh & 1);
    std::uint32_t low = 0;
    F plainTotal = {};
    for (int half = 0; half < 2; ++half) {
        float paint[4][3];
        for (int m = 0; m < 4; ++m)
            for (int ch = 0; ch < 3; ++ch)
                paint[m][ch] = static_cast<float>(clamp255(bestBase[half][ch] + modifier(bestTable[half], m)));
        for (int part = 0; part < 8; part += W) {
            F r, g, b, used;
            for (int k = 0; k < W; ++k) {
                const int i = kHalfPixels[flipped][half][part + k];
                r[k] = rgb[i * 3];
                g[k] = rgb[i * 3 + 1];
                b[k] = rgb[i * 3 + 2];
                // used is 0 for pixels outside the image, so their plain error is multiplied away.
                used[k] = (mask >> i) & 1 ? 1.0f : 0.0f;
            }
            F least = {}, plain = {}, index = {};
            for (int m = 0; m < 4; ++m) {
                const F dr = paint[m][0] - r, dg = paint[m][1] - g, db = paint[m][2] - b;
                const F e = dr * dr * 3.0f + dg * dg * 6.0f + db * db;
                // The unweighted error, summed for the return value.
                const F u = dr * dr + dg * dg + db * db;
                if (m == 0) {
                    least = e;
                    plain = u;
                    continue;
                }
                // A strict comparison keeps the first of equal errors, so ties go to the lower
                // index.
                const typename etcpack::Lanes<W>::Mask closer = e < least;
                least = etcpack::select<W>(closer, e, least);
                plain = etcpack::select<W>(closer, u, plain);
                index = etcpack::select<W>(closer, F{} + static_cast<float>(m), index);
            }
            plainTotal += plain * used;
            for (int k = 0; k < W; ++k) {
                if (used[k] == 0.0f)
                    continue;
                const int i = kHalfPixels[flipped][half][part + k];
                const auto m = static_cast<std::uint32_t>(index[k]);
                // Indices run down the columns: pixel i = y * 4 + x sits at bit x * 4 + y, e.g.
                // pixel (1, 2), i = 9, goes to bit 6.
                const int bit = (i >> 2) + 4 * (i & 3);
                // The index's high bit goes 16 bits above its low bit, so m = 3 at bit 6 sets bits
                // 22 and 6.
                low |= ((m >> 1) << 16 | (m & 1)) << bit;
            }
        }
    }
    float plainError = 0;
    // The lanes' partial sums added into the block's plain error.
    for (int k = 0; k < W; ++k)
        plainError += plainTotal[k];
    // Both words are written most significant byte first, the high word before the low.
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(bestHigh >> (24 - 8 * i));
        out[4 + i] = static_cast<std::uint8_t>(low >> (24 - 8 * i));
    }
    return static_cast<std::uint32_t>(plainError);
}

ETCPACK_WIDE std::uint32_t encodeWide(const std::uint8_t *rgb, unsigned mask, std::uint8_t *out)
{
    return encode<8>(rgb, mask, out);
}

std::uint32_t encodeNarrow(const std::uint8_t *rgb, unsigned mask, std::uint8_t *out)
{
    return encode<4>(rgb, mask, out);
}

} // namespace

std::uint32_t encodeBlock(const std::uint8_t rgb[48], unsigned mask, std::uint8_t out[8])
{
    // Both builds run the same encode and differ only in lane width.
    return etcpack::wideLanes() ? encodeWide(rgb, mask, out) : encodeNarrow(rgb, mask, out);
}

} // namespace etc1
