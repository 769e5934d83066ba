#include "tools/etcpack/Etc2Block.h"

#include "tools/etcpack/Etc1Block.h"
#include "tools/etcpack/Lanes.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace etc2 {

namespace {

/// The distances of the T and H modes, by their 3-bit index.
constexpr int kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}
inline int ext4(int v)
{
    return v * 17;
}
inline int ext6(int v)
{
    return (v << 2) | (v >> 4);
}
inline int ext7(int v)
{
    return (v << 1) | (v >> 6);
}
inline int square(int v)
{
    return v * v;
}
/// v rounded to the nearest integer, halves away from zero, as std::lround gives it, without
/// the library call: the fraction v less its truncation is exact in float.
inline long roundHalfAway(float v)
{
    if (!(std::fabs(v) < 1e9f))
        return std::lround(v);
    long whole = static_cast<long>(v);
    const float fraction = v - static_cast<float>(whole);
    if (fraction >= 0.5f)
        ++whole;
    else if (fraction <= -0.5f)
        --whole;
    return whole;
}

/// The nearest 4-bit level of an 8-bit value.
inline int nearest4(float v)
{
    return std::clamp(static_cast<int>(roundHalfAway(v / 17.0f)), 0, 15);
}

/// The pixels of one block, pixel (x, y) at y * 4 + x, and which of them count.
struct Pixels
{
    int c[16][3];
    bool used[16];
    float r[16], g[16], b[16];  // the same values, channel by channel
    std::int16_t plane[3][16];  // the same values again as 16-bit channel planes
    std::int16_t mask16[16];    // 1 for pixels that count, else 0
};

/// Bit position of a pixel's index bits: the indices run down the columns.
inline int indexBit(int pixel)
{
    return (pixel & 3) * 4 + (pixel >> 2);
}

// ---- T and H: every pixel takes one of four paint colours -------------------------------------

struct FourColour
{
    int c1[3] = {0, 0, 0};
    int c2[3] = {0, 0, 0};
    int distance = 0;
    long error = LONG_MAX;
    int index[16] = {};
};

void tPaints(const int c1[3], const int c2[3], int distance, int paint[4][3])
{
    const int d = kDistances[distance];
    for (int ch = 0; ch < 3; ++ch) {
        paint[0][ch] = ext4(c1[ch]);
        paint[1][ch] = clamp255(ext4(c2[ch]) + d);
        paint[2][ch] = ext4(c2[ch]);
        paint[3][ch] = clamp255(ext4(c2[ch]) - d);
    }
}

void hPaints(const int c1[3], const int c2[3], int distance, int paint[4][3])
{
    const int d = kDistances[distance];
    for (int ch = 0; ch < 3; ++ch) {
        paint[0][ch] = clamp255(ext4(c1[ch]) + d);
        paint[1][ch] = clamp255(ext4(c1[ch]) - d);
        paint[2][ch] = clamp255(ext4(c2[ch]) + d);
        paint[3][ch] = clamp255(ext4(c2[ch]) - d);
    }
}

inline int packed444(const int c[3])
{
    return (c[0] << 8) | (c[1] << 4) | c[2];
}

/// The summed squared error of the pixels that count under a colour pair, for each of the eight
/// distances (out[d]: distance d), W distances at a time.
template <int W>
ETCPACK_INLINE void pairErrors(const Pixels &px, bool hMode, const int c1[3], const int c2[3], float out[8])
{
    using F = typename etcpack::Lanes<W>::F;
    for (int part = 0; part < 8; part += W) {
        F distance;
        for (int d = 0; d < W; ++d)
            distance[d] = static_cast<float>(kDistances[part + d]);
        // Paints 0 and 2 of T do not depend on the distance.
        F paint[4][3];
        for (int ch = 0; ch < 3; ++ch) {
            const float a = static_cast<float>(ext4(c1[ch])), b = static_cast<float>(ext4(c2[ch]));
            if (hMode) {
                paint[0][ch] = etcpack::clampLanes<W>(a + distance);
                paint[1][ch] = etcpack::clampLanes<W>(a - distance);
                paint[2][ch] = etcpack::clampLanes<W>(b + distance);
            } else {
                paint[0][ch] = F{} + a;
                paint[1][ch] = etcpack::clampLanes<W>(b + distance);
                paint[2][ch] = F{} + b;
            }
            paint[3][ch] = etcpack::clampLanes<W>(b - distance);
        }
        F total = {};
        for (int i = 0; i < 16; ++i) {
            if (!px.used[i])
                continue;
            const float r = px.r[i], g = px.g[i], b = px.b[i];
            F least = {};
            for (int k = 0; k < 4; ++k) {
                const F dr = paint[k][0] - r, dg = paint[k][1] - g, db = paint[k][2] - b;
                const F e = dr * dr + dg * dg + db * db;
                least = k == 0 ? e : etcpack::lanesMin<W>(e, least);
            }
            total += least;
        }
        for (int d = 0; d < W; ++d)
            out[part + d] = total[d];
    }
}

ETCPACK_WIDE void pairErrorsWide(const Pixels &px, bool hMode, const int c1[3], const int c2[3], float out[8])
{
    pairErrors<8>(px, hMode, c1, c2, out);
}

void pairErrorsNarrow(const Pixels &px, bool hMode, const int c1[3], const int c2[3], float out[8])
{
    pairErrors<4>(px, hMode, c1, c2, out);
}

/// Tries the colour pair with every distance; keeps the best colours, distance and error in
/// best (not its indices). Returns true on a gain.
bool tryPair(const Pixels &px, bool hMode, const int c1[3], const int c2[3], FourColour &best)
{
    float errors[8];
    if (etcpack::wideLanes())
        pairErrorsWide(px, hMode, c1, c2, errors);
    else
        pairErrorsNarrow(px, hMode, c1, c2, errors);
    // H stores the distance's lowest bit as the order of the two colours: equal colours can
    // only carry odd distances.
    const bool oddOnly = hMode && packed444(c1) == packed444(c2);
    const int first = oddOnly ? 1 : 0, step = oddOnly ? 2 : 1;
    // Most pairs tried bring no gain: the least error decides that without a branch per lane.
    float least = errors[first];
    for (int d = first + step; d < 8; d += step)
        least = std::min(least, errors[d]);
    const long error = static_cast<long>(least);
    if (error >= best.error)
        return false;
    int distance = first;
    while (errors[distance] != least)
        distance += step;
    best.error = error;
    best.distance = distance;
    std::copy(c1, c1 + 3, best.c1);
    std::copy(c2, c2 + 3, best.c2);
    return true;
}

/// Gives every pixel (also those that do not count) the nearest of the pair's four paints;
/// ties go to the lower index.
void assignIndices(const Pixels &px, bool hMode, FourColour &best)
{
    int paint[4][3];
    if (hMode)
        hPaints(best.c1, best.c2, best.distance, paint);
    else
        tPaints(best.c1, best.c2, best.distance, paint);
    // Four pixels at a time; the errors are small integers, exact in every lane.
    using F = etcpack::Lanes<4>::F;
    for (int part = 0; part < 16; part += 4) {
        F r, g, b;
        std::memcpy(&r, px.r + part, sizeof r);
        std::memcpy(&g, px.g + part, sizeof g);
        std::memcpy(&b, px.b + part, sizeof b);
        F least = {}, index = {};
        for (int k = 0; k < 4; ++k) {
            const F dr = static_cast<float>(paint[k][0]) - r, dg = static_cast<float>(paint[k][1]) - g,
                    db = static_cast<float>(paint[k][2]) - b;
            const F e = dr * dr + dg * dg + db * db;
            if (k == 0) {
                least = e;
                continue;
            }
            const etcpack::Lanes<4>::Mask closer = e < least;
            least = etcpack::select<4>(closer, e, least);
            index = etcpack::select<4>(closer, F{} + static_cast<float>(k), index);
        }
        for (int i = 0; i < 4; ++i)
            best.index[part + i] = static_cast<int>(index[i]);
    }
}

/// Moves the two colours to the means their pixels ask for (with the distance taken off).
bool refinePair(const Pixels &px, bool hMode, FourColour &best)
{
    assignIndices(px, hMode, best);
    const int d = kDistances[best.distance];
    // Offset of each paint from its base colour, and which base it belongs to.
    const int offset[2][4] = {{0, d, 0, -d}, {d, -d, d, -d}};
    const int owner[2][4] = {{0, 1, 1, 1}, {0, 0, 1, 1}};
    int sum[2][3] = {};  // small integers: the float sums exactly
    int count[2] = {0, 0};
    for (int i = 0; i < 16; ++i) {
        if (!px.used[i])
            continue;
        const int k = best.index[i];
        const int o = owner[hMode][k];
        for (int ch = 0; ch < 3; ++ch)
            sum[o][ch] += px.c[i][ch] - offset[hMode][k];
        ++count[o];
    }
    int c1[3], c2[3];
    for (int ch = 0; ch < 3; ++ch) {
        c1[ch] = count[0] ? nearest4(static_cast<float>(sum[0][ch]) / count[0]) : best.c1[ch];
        c2[ch] = count[1] ? nearest4(static_cast<float>(sum[1][ch]) / count[1]) : best.c2[ch];
    }
    if (std::equal(c1, c1 + 3, best.c1) && std::equal(c2, c2 + 3, best.c2))
        return false;
    return tryPair(px, hMode, c1, c2, best);
}

/// Steps each of the six colour components up and down while that lowers the error.
void polishPair(const Pixels &px, bool hMode, FourColour &best, int rounds)
{
    for (int round = 0; round < rounds; ++round) {
        bool gained = false;
        for (int component = 0; component < 6; ++component) {
            for (int step : {-1, 1}) {
                int c1[3], c2[3];
                std::copy(best.c1, best.c1 + 3, c1);
                std::copy(best.c2, best.c2 + 3, c2);
                int &v = component < 3 ? c1[component] : c2[component - 3];
                v += step;
                if (v < 0 || v > 15)
                    continue;
                gained |= tryPair(px, hMode, c1, c2, best);
            }
        }
        if (!gained)
            return;
    }
}

/// Splits the pixels in two groups (two-means seeded along the axis of greatest spread) and
/// gives each group's mean colour and which pixels lie in the first group.
void splitTwo(const Pixels &px, float meanA[3], float meanB[3], bool inA[16])
{
    // Sums of pixel values are integers below 2^24: summed as ints, they are the float sums.
    int total[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (!px.used[i])
            continue;
        for (int ch = 0; ch < 3; ++ch)
            total[ch] += px.c[i][ch];
        ++n;
    }
    float mean[3];
    for (int ch = 0; ch < 3; ++ch)
        mean[ch] = static_cast<float>(total[ch]) / static_cast<float>(std::max(n, 1));
    float cov[3][3] = {};
    for (int i = 0; i < 16; ++i) {
        if (!px.used[i])
            continue;
        float d[3];
        for (int ch = 0; ch < 3; ++ch)
            d[ch] = static_cast<float>(px.c[i][ch]) - mean[ch];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                cov[r][c] += d[r] * d[c];
    }
    float axis[3] = {1, 1, 1};
    for (int iteration = 0; iteration < 4; ++iteration) {
        float next[3];
        float largest = 0;
        for (int r = 0; r < 3; ++r) {
            next[r] = cov[r][0] * axis[0] + cov[r][1] * axis[1] + cov[r][2] * axis[2];
            largest = std::max(largest, std::fabs(next[r]));
        }
        if (largest <= 0)
            break;
        for (int r = 0; r < 3; ++r)
            axis[r] = next[r] / largest;
    }
    for (int i = 0; i < 16; ++i) {
        float p = 0;
        for (int ch = 0; ch < 3; ++ch)
            p += (static_cast<float>(px.c[i][ch]) - mean[ch]) * axis[ch];
        inA[i] = p < 0;
    }
    for (int iteration = 0; iteration < 3; ++iteration) {
        int sum[2][3] = {};
        int count[2] = {0, 0};
        for (int i = 0; i < 16; ++i) {
            if (!px.used[i])
                continue;
            const int g = inA[i] ? 0 : 1;
            for (int ch = 0; ch < 3; ++ch)
                sum[g][ch] += px.c[i][ch];
            ++count[g];
        }
        for (int ch = 0; ch < 3; ++ch) {
            meanA[ch] = count[0] ? static_cast<float>(sum[0][ch]) / count[0] : mean[ch];
            meanB[ch] = count[1] ? static_cast<float>(sum[1][ch]) / count[1] : mean[ch];
        }
        bool moved = false;
        for (int i = 0; i < 16; ++i) {
            float da = 0, db = 0;
            for (int ch = 0; ch < 3; ++ch) {
                const float v = static_cast<float>(px.c[i][ch]);
                da += (v - meanA[ch]) * (v - meanA[ch]);
                db += (v - meanB[ch]) * (v - meanB[ch]);
            }
            const bool a = da < db;
            moved |= a != inA[i];
            inA[i] = a;
        }
        if (!moved)
            break;
    }
}

/// About the least error T and H can reach with the two groups: a T block paints one group
/// with a single colour, an H block paints each group with two colours on a line along grey.
/// Whatever the colours, the scatter of a group about its mean across grey stays (for T's
/// single colour, all of it).
void groupFloors(const Pixels &px, const bool inA[16], float &floorT, float &floorH)
{
    // Integer sums: each stays below 2^24, so they are the float sums exactly.
    int sums[2][3] = {}, squareSums[2] = {}, greySums[2] = {}, greySquareSums[2] = {};
    int count[2] = {0, 0};
    for (int i = 0; i < 16; ++i) {
        if (!px.used[i])
            continue;
        const int g = inA[i] ? 0 : 1;
        int s = 0;
        for (int ch = 0; ch < 3; ++ch) {
            const int v = px.c[i][ch];
            sums[g][ch] += v;
            squareSums[g] += v * v;
            s += v;
        }
        greySums[g] += s;
        greySquareSums[g] += s * s;
        ++count[g];
    }
    float whole[2] = {0, 0}, across[2] = {0, 0};
    for (int g = 0; g < 2; ++g) {
        if (count[g] == 0)
            continue;
        const float n = static_cast<float>(count[g]);
        const float sum[3] = {static_cast<float>(sums[g][0]), static_cast<float>(sums[g][1]),
                              static_cast<float>(sums[g][2])};
        const float squares = static_cast<float>(squareSums[g]);
        const float grey = static_cast<float>(greySums[g]), greySquares = static_cast<float>(greySquareSums[g]);
        whole[g] = squares - (sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]) / n;
        across[g] = whole[g] - (greySquares - grey * grey / n) / 3.0f;
    }
    floorH = across[0] + across[1];
    floorT = std::min(whole[0] + across[1], across[0] + whole[1]);
}

FourColour searchFourColour(const Pixels &px, bool hMode, const float meanA[3],
                            const float meanB[3], bool thorough)
{
    FourColour best;
    int a[3], b[3];
    for (int ch = 0; ch < 3; ++ch) {
        a[ch] = nearest4(meanA[ch]);
        b[ch] = nearest4(meanB[ch]);
    }
    tryPair(px, hMode, a, b, best);
    if (!hMode)  // T: either group may be the single colour
        tryPair(px, hMode, b, a, best);
    for (int i = 0; i < (thorough ? 4 : 2) && best.error > 0; ++i)
        if (!refinePair(px, hMode, best))
            break;
    if (best.error > 0)
        polishPair(px, hMode, best, thorough ? 4 : 0);
    return best;
}

std::uint64_t packT(const FourColour &t)
{
    std::uint64_t bits = 0;
    const int r1a = t.c1[0] >> 2, r1b = t.c1[0] & 3;
    // Red must leave the 5-bit range: 28 + a + b > 31, or a + b - 4 < 0.
    if (r1a + r1b >= 4)
        bits |= 7ull << 61;
    else
        bits |= 1ull << 58;
    bits |= static_cast<std::uint64_t>(r1a) << 59 | static_cast<std::uint64_t>(r1b) << 56
            | static_cast<std::uint64_t>(t.c1[1]) << 52 | static_cast<std::uint64_t>(t.c1[2]) << 48
            | static_cast<std::uint64_t>(t.c2[0]) << 44 | static_cast<std::uint64_t>(t.c2[1]) << 40
            | static_cast<std::uint64_t>(t.c2[2]) << 36
            | static_cast<std::uint64_t>(t.distance >> 1) << 34 | 1ull << 33
            | static_cast<std::uint64_t>(t.distance & 1) << 32;
    for (int i = 0; i < 16; ++i) {
        const int k = indexBit(i);
        bits |= static_cast<std::uint64_t>(t.index[i] >> 1) << (16 + k)
                | static_cast<std::uint64_t>(t.index[i] & 1) << k;
    }
    return bits;
}

std::uint64_t packH(FourColour h)
{
    // The distance's lowest bit is the order of the two colours.
    if ((packed444(h.c1) >= packed444(h.c2)) != ((h.distance & 1) != 0)) {
        std::swap(h.c1, h.c2);
        for (int &k : h.index)
            k ^= 2;
    }
    const int r1 = h.c1[0], g1 = h.c1[1], b1 = h.c1[2];
    std::uint64_t bits = 0;
    // Red stays in range (R + dR within 0..31); green leaves it.
    const int dr = (g1 >> 1) >= 4 ? (g1 >> 1) - 8 : (g1 >> 1);
    if (r1 + dr < 0)
        bits |= 1ull << 63;
    const int lowG = ((g1 & 1) << 1) | (b1 >> 3), lowD = (b1 & 7) >> 1;
    if (lowG + lowD >= 4)
        bits |= 7ull << 53;
    else
        bits |= 1ull << 50;
    bits |= static_cast<std::uint64_t>(r1) << 59 | static_cast<std::uint64_t>(g1 >> 1) << 56
            | static_cast<std::uint64_t>(g1 & 1) << 52 | static_cast<std::uint64_t>(b1 >> 3) << 51
            | static_cast<std::uint64_t>(b1 & 7) << 47 | static_cast<std::uint64_t>(h.c2[0]) << 43
            | static_cast<std::uint64_t>(h.c2[1]) << 39 | static_cast<std::uint64_t>(h.c2[2]) << 35
            | static_cast<std::uint64_t>(h.distance >> 2) << 34 | 1ull << 33
            | static_cast<std::uint64_t>((h.distance >> 1) & 1) << 32;
    for (int i = 0; i < 16; ++i) {
        const int k = indexBit(i);
        bits |= static_cast<std::uint64_t>(h.index[i] >> 1) << (16 + k)
                | static_cast<std::uint64_t>(h.index[i] & 1) << k;
    }
    return bits;
}

// ---- planar: three corner colours, interpolated ------------------------------------------------

struct Planar
{
    int origin[3], horizontal[3], vertical[3];  // 6, 7 and 6 bits for red, green, blue
    long error = 0;
};

/// Squared error of one channel of a planar block with the expanded corner values o, h, v.
inline long planarError(const Pixels &px, int ch, int o, int h, int v)
{
#if defined(__SSE2__)
    // Sixteen-bit lanes: |x * (h - o)| <= 765, so every sum stays far inside the range.
    const __m128i dh = _mm_set1_epi16(static_cast<short>(h - o));
    const __m128i dv = _mm_set1_epi16(static_cast<short>(v - o));
    const __m128i base = _mm_set1_epi16(static_cast<short>(4 * o + 2));
    const __m128i zero = _mm_setzero_si128(), top = _mm_set1_epi16(255);
    __m128i total = _mm_setzero_si128();
    for (int half = 0; half < 2; ++half) {
        // Pixels 8 * half .. 8 * half + 7: x = i & 3, y = i >> 2.
        const __m128i x = _mm_setr_epi16(0, 1, 2, 3, 0, 1, 2, 3);
        const __m128i y = half ? _mm_setr_epi16(2, 2, 2, 2, 3, 3, 3, 3) : _mm_setr_epi16(0, 0, 0, 0, 1, 1, 1, 1);
        __m128i value = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(x, dh), _mm_mullo_epi16(y, dv)), base);
        value = _mm_min_epi16(_mm_max_epi16(_mm_srai_epi16(value, 2), zero), top);
        const __m128i d = _mm_mullo_epi16(_mm_sub_epi16(value, _mm_loadu_si128(reinterpret_cast<const __m128i *>(px.plane[ch] + 8 * half))),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(px.mask16 + 8 * half)));
        total = _mm_add_epi32(total, _mm_madd_epi16(d, d));
    }
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0x4E));
    total = _mm_add_epi32(total, _mm_shuffle_epi32(total, 0xB1));
    return _mm_cvtsi128_si32(total);
#else
    long err = 0;
    for (int i = 0; i < 16; ++i) {
        const int x = i & 3, y = i >> 2;
        const int value = clamp255((x * (h - o) + y * (v - o) + 4 * o + 2) >> 2);
        err += square((value - px.plane[ch][i]) * px.mask16[i]);
    }
    return err;
#endif
}

/// The best planar block, or one with error LONG_MAX when it cannot come under limit. The corner
/// values start from the least-squares plane; thorough searches every corner within 2 levels of
/// it, otherwise each corner steps by one level while that lowers the error.
Planar searchPlanar(const Pixels &px, bool thorough, long limit)
{
    // Least-squares plane of each channel over the block: value = a + b * x + c * y. What the
    // plane leaves (the sum of the squared residuals) is what any plane leaves at least; the
    // integer corners, rounding and clamping move it only a little, so a block whose residual
    // already reaches the limit is left to the other modes.
    float plane[3][3];
    float residual = 0;
    for (int ch = 0; ch < 3; ++ch) {
        // Integer sums (sx and sy doubled), each below 2^24: the float sums exactly.
        int sumInt = 0, sx2 = 0, sy2 = 0, squaresInt = 0;
        for (int i = 0; i < 16; ++i) {
            const int v = px.c[i][ch];
            sumInt += v;
            squaresInt += v * v;
            sx2 += (2 * (i & 3) - 3) * v;
            sy2 += (2 * (i >> 2) - 3) * v;
        }
        const float sum = static_cast<float>(sumInt), squares = static_cast<float>(squaresInt);
        const float sx = static_cast<float>(sx2) * 0.5f, sy = static_cast<float>(sy2) * 0.5f;
        const float b = sx / 20.0f, c = sy / 20.0f;
        plane[ch][0] = sum / 16.0f - 1.5f * (b + c);
        plane[ch][1] = b;
        plane[ch][2] = c;
        residual += squares - sum * sum / 16.0f - sx * sx / 20.0f - sy * sy / 20.0f;
    }
    Planar best;
    if (residual >= static_cast<float>(limit)) {
        best.error = LONG_MAX;
        return best;
    }
    for (int ch = 0; ch < 3; ++ch) {
        const float a = plane[ch][0], b = plane[ch][1], c = plane[ch][2];
        const int levels = ch == 1 ? 127 : 63;
        auto quantise = [&](float v) {
            return std::clamp(static_cast<int>(roundHalfAway(v * levels / 255.0f)), 0, levels);
        };
        auto expand = [&](int q) { return ch == 1 ? ext7(q) : ext6(q); };
        auto error = [&](const int q[3]) { return planarError(px, ch, expand(q[0]), expand(q[1]), expand(q[2])); };
        int bestQ[3] = {quantise(a), quantise(a + 4 * b), quantise(a + 4 * c)};
        long bestErr = error(bestQ);
        if (thorough) {
            const int centre[3] = {bestQ[0], bestQ[1], bestQ[2]};
            int q[3];
            for (q[0] = std::max(0, centre[0] - 2); q[0] <= std::min(levels, centre[0] + 2); ++q[0])
                for (q[1] = std::max(0, centre[1] - 2); q[1] <= std::min(levels, centre[1] + 2); ++q[1])
                    for (q[2] = std::max(0, centre[2] - 2); q[2] <= std::min(levels, centre[2] + 2); ++q[2]) {
                        const long err = error(q);
                        if (err < bestErr) {
                            bestErr = err;
                            std::copy(q, q + 3, bestQ);
                        }
                    }
        } else {
            for (bool moved = true; moved && bestErr > 0;) {
                moved = false;
                for (int corner = 0; corner < 3; ++corner)
                    for (int step : {-1, 1}) {
                        int q[3] = {bestQ[0], bestQ[1], bestQ[2]};
                        q[corner] += step;
                        if (q[corner] < 0 || q[corner] > levels)
                            continue;
                        const long err = error(q);
                        if (err < bestErr) {
                            bestErr = err;
                            std::copy(q, q + 3, bestQ);
                            moved = true;
                        }
                    }
            }
        }
        best.origin[ch] = bestQ[0];
        best.horizontal[ch] = bestQ[1];
        best.vertical[ch] = bestQ[2];
        best.error += bestErr;
        if (best.error >= limit) {  // the other channels can only add
            best.error = LONG_MAX;
            return best;
        }
    }
    return best;
}

std::uint64_t packPlanar(const Planar &p)
{
    const int ro = p.origin[0], go = p.origin[1], bo = p.origin[2];
    std::uint64_t bits = 0;
    // Red and green stay in range; blue leaves it.
    const int dr = ((ro & 3) << 1) | (go >> 6);
    if ((ro >> 2) + (dr >= 4 ? dr - 8 : dr) < 0)
        bits |= 1ull << 63;
    const int dg = ((go & 3) << 1) | (bo >> 5);
    if (((go & 63) >> 2) + (dg >= 4 ? dg - 8 : dg) < 0)
        bits |= 1ull << 55;
    if (((bo >> 3) & 3) + ((bo >> 1) & 3) >= 4)
        bits |= 7ull << 45;
    else
        bits |= 1ull << 42;
    bits |= static_cast<std::uint64_t>(ro) << 57 | static_cast<std::uint64_t>(go >> 6) << 56
            | static_cast<std::uint64_t>(go & 63) << 49 | static_cast<std::uint64_t>(bo >> 5) << 48
            | static_cast<std::uint64_t>((bo >> 3) & 3) << 43
            | static_cast<std::uint64_t>(bo & 7) << 39
            | static_cast<std::uint64_t>(p.horizontal[0] >> 1) << 34 | 1ull << 33
            | static_cast<std::uint64_t>(p.horizontal[0] & 1) << 32
            | static_cast<std::uint64_t>(p.horizontal[1]) << 25
            | static_cast<std::uint64_t>(p.horizontal[2]) << 19
            | static_cast<std::uint64_t>(p.vertical[0]) << 13
            | static_cast<std::uint64_t>(p.vertical[1]) << 6
            | static_cast<std::uint64_t>(p.vertical[2]);
    return bits;
}

void store(std::uint64_t bits, std::uint8_t out[8])
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

} // namespace

long encodeColourBlock(const std::uint8_t rgb[48], unsigned mask, bool thorough, std::uint8_t out[8])
{
    // The ETC1 block is the baseline: the other modes have to beat it.
    long bestErr = etc1::encodeBlock(rgb, mask, out);
    if (bestErr == 0)
        return 0;
    Pixels px;
    for (int i = 0; i < 16; ++i) {
        px.used[i] = ((mask >> i) & 1) != 0;
        for (int ch = 0; ch < 3; ++ch)
            px.c[i][ch] = rgb[i * 3 + ch];
        px.r[i] = rgb[i * 3];
        px.g[i] = rgb[i * 3 + 1];
        px.b[i] = rgb[i * 3 + 2];
        for (int ch = 0; ch < 3; ++ch)
            px.plane[ch][i] = static_cast<std::int16_t>(rgb[i * 3 + ch]);
        px.mask16[i] = px.used[i] ? 1 : 0;
    }

    const Planar planar = searchPlanar(px, thorough, bestErr);
    if (planar.error < bestErr) {
        bestErr = planar.error;
        store(packPlanar(planar), out);
    }
    float meanA[3], meanB[3], floorT, floorH;
    bool inA[16];
    splitTwo(px, meanA, meanB, inA);
    groupFloors(px, inA, floorT, floorH);
    // T and H are searched only where the split leaves them room to win.
    for (const bool hMode : {false, true}) {
        if ((hMode ? floorH : floorT) >= static_cast<float>(bestErr))
            continue;
        FourColour found = searchFourColour(px, hMode, meanA, meanB, thorough);
        if (found.error < bestErr) {
            bestErr = found.error;
            assignIndices(px, hMode, found);
            store(hMode ? packH(found) : packT(found), out);
        }
    }
    return bestErr;
}

} // namespace etc2
