#include "tools/etcpack/Etc2Block.h"

#include <etc1.h>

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
/// The nearest 4-bit level of an 8-bit value.
inline int nearest4(float v)
{
    return std::clamp(static_cast<int>(std::lround(v / 17.0f)), 0, 15);
}

/// The pixels of one block, pixel (x, y) at y * 4 + x, and which of them count.
struct Pixels
{
    int c[16][3];
    bool used[16];
    float r[16], g[16], b[16];  // the same values, channel by channel
    float weight[16];           // 1 for pixels that count, else 0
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

/// Gives each pixel the nearest of four paint colours (index as a float) and returns the sum
/// of the squared errors of the pixels that count. Ties go to the lower index.
inline float paintPixels(const Pixels &px, const float p[4][3], float index[16])
{
#if defined(__SSE2__)
    __m128 total = _mm_setzero_ps();
    const __m128 one = _mm_set1_ps(1.0f), two = _mm_set1_ps(2.0f);
    for (int q = 0; q < 16; q += 4) {
        const __m128 r = _mm_loadu_ps(px.r + q), g = _mm_loadu_ps(px.g + q), b = _mm_loadu_ps(px.b + q);
        __m128 e[4];
        for (int k = 0; k < 4; ++k) {
            const __m128 dr = _mm_sub_ps(r, _mm_set1_ps(p[k][0]));
            const __m128 dg = _mm_sub_ps(g, _mm_set1_ps(p[k][1]));
            const __m128 db = _mm_sub_ps(b, _mm_set1_ps(p[k][2]));
            e[k] = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dr, dr), _mm_mul_ps(dg, dg)), _mm_mul_ps(db, db));
        }
        const __m128 low01 = _mm_cmplt_ps(e[1], e[0]), low23 = _mm_cmplt_ps(e[3], e[2]);
        const __m128 m01 = _mm_min_ps(e[0], e[1]), m23 = _mm_min_ps(e[2], e[3]);
        const __m128 high = _mm_cmplt_ps(m23, m01);
        total = _mm_add_ps(total, _mm_mul_ps(_mm_min_ps(m01, m23), _mm_loadu_ps(px.weight + q)));
        const __m128 i01 = _mm_and_ps(low01, one);
        const __m128 i23 = _mm_add_ps(two, _mm_and_ps(low23, one));
        _mm_storeu_ps(index + q, _mm_or_ps(_mm_and_ps(high, i23), _mm_andnot_ps(high, i01)));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, total);
    return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
#else
    float total = 0;
    for (int i = 0; i < 16; ++i) {
        float e[4];
        for (int k = 0; k < 4; ++k) {
            const float dr = px.r[i] - p[k][0], dg = px.g[i] - p[k][1], db = px.b[i] - p[k][2];
            e[k] = dr * dr + dg * dg + db * db;
        }
        const bool low01 = e[1] < e[0], low23 = e[3] < e[2];
        const float m01 = low01 ? e[1] : e[0], m23 = low23 ? e[3] : e[2];
        const bool high = m23 < m01;
        total += (high ? m23 : m01) * px.weight[i];
        index[i] = high ? (low23 ? 3.0f : 2.0f) : (low01 ? 1.0f : 0.0f);
    }
    return total;
#endif
}

/// Tries the colour pair with every distance; keeps the best in best. Returns true on a gain.
/// The pixels are held as floats, channel by channel, so the sixteen pixels are handled in
/// vector lanes; every value is a small integer, so the sums are exact.
bool tryPair(const Pixels &px, bool hMode, const int c1[3], const int c2[3], FourColour &best)
{
    bool gained = false;
    for (int distance = 0; distance < 8; ++distance) {
        // H stores the distance's lowest bit as the order of the two colours: equal colours
        // can only carry odd distances.
        if (hMode && (distance & 1) == 0 && packed444(c1) == packed444(c2))
            continue;
        int paint[4][3];
        if (hMode)
            hPaints(c1, c2, distance, paint);
        else
            tPaints(c1, c2, distance, paint);
        float p[4][3];
        for (int k = 0; k < 4; ++k)
            for (int ch = 0; ch < 3; ++ch)
                p[k][ch] = static_cast<float>(paint[k][ch]);
        float index[16];
        const float total = paintPixels(px, p, index);
        const long error = static_cast<long>(total);
        if (error < best.error) {
            best.error = error;
            best.distance = distance;
            std::copy(c1, c1 + 3, best.c1);
            std::copy(c2, c2 + 3, best.c2);
            for (int i = 0; i < 16; ++i)
                best.index[i] = static_cast<int>(index[i]);
            gained = true;
        }
    }
    return gained;
}

/// Moves the two colours to the means their pixels ask for (with the distance taken off).
bool refinePair(const Pixels &px, bool hMode, FourColour &best)
{
    const int d = kDistances[best.distance];
    // Offset of each paint from its base colour, and which base it belongs to.
    const int offset[2][4] = {{0, d, 0, -d}, {d, -d, d, -d}};
    const int owner[2][4] = {{0, 1, 1, 1}, {0, 0, 1, 1}};
    float sum[2][3] = {};
    int count[2] = {0, 0};
    for (int i = 0; i < 16; ++i) {
        if (!px.used[i])
            continue;
        const int k = best.index[i];
        const int o = owner[hMode][k];
        for (int ch = 0; ch < 3; ++ch)
            sum[o][ch] += static_cast<float>(px.c[i][ch] - offset[hMode][k]);
        ++count[o];
    }
    int c1[3], c2[3];
    for (int ch = 0; ch < 3; ++ch) {
        c1[ch] = count[0] ? nearest4(sum[0][ch] / count[0]) : best.c1[ch];
        c2[ch] = count[1] ? nearest4(sum[1][ch] / count[1]) : best.c2[ch];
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
/// gives each group's mean colour.
void splitTwo(const Pixels &px, float meanA[3], float meanB[3])
{
    float mean[3] = {0, 0, 0};
    int n = 0;
    for (int i = 0; i < 16; ++i) {
        if (!px.used[i])
            continue;
        for (int ch = 0; ch < 3; ++ch)
            mean[ch] += static_cast<float>(px.c[i][ch]);
        ++n;
    }
    for (int ch = 0; ch < 3; ++ch)
        mean[ch] /= static_cast<float>(std::max(n, 1));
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
    bool inA[16];
    for (int i = 0; i < 16; ++i) {
        float p = 0;
        for (int ch = 0; ch < 3; ++ch)
            p += (static_cast<float>(px.c[i][ch]) - mean[ch]) * axis[ch];
        inA[i] = p < 0;
    }
    for (int iteration = 0; iteration < 3; ++iteration) {
        float sum[2][3] = {};
        int count[2] = {0, 0};
        for (int i = 0; i < 16; ++i) {
            if (!px.used[i])
                continue;
            const int g = inA[i] ? 0 : 1;
            for (int ch = 0; ch < 3; ++ch)
                sum[g][ch] += static_cast<float>(px.c[i][ch]);
            ++count[g];
        }
        for (int ch = 0; ch < 3; ++ch) {
            meanA[ch] = count[0] ? sum[0][ch] / count[0] : mean[ch];
            meanB[ch] = count[1] ? sum[1][ch] / count[1] : mean[ch];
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
    int lanes[4];
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lanes), total);
    return static_cast<long>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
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

Planar searchPlanar(const Pixels &px, bool thorough)
{
    Planar best;
    const int radius = thorough ? 2 : 1;
    for (int ch = 0; ch < 3; ++ch) {
        // Least-squares plane over the block: value = a + b * x + c * y.
        float sum = 0, sx = 0, sy = 0;
        for (int i = 0; i < 16; ++i) {
            const float v = static_cast<float>(px.c[i][ch]);
            sum += v;
            sx += (static_cast<float>(i & 3) - 1.5f) * v;
            sy += (static_cast<float>(i >> 2) - 1.5f) * v;
        }
        const float b = sx / 20.0f, c = sy / 20.0f;
        const float a = sum / 16.0f - 1.5f * (b + c);
        const int levels = ch == 1 ? 127 : 63;
        auto quantise = [&](float v) {
            return std::clamp(static_cast<int>(std::lround(v * levels / 255.0f)), 0, levels);
        };
        auto expand = [&](int q) { return ch == 1 ? ext7(q) : ext6(q); };
        const int q[3] = {quantise(a), quantise(a + 4 * b), quantise(a + 4 * c)};
        long bestErr = LONG_MAX;
        int bestQ[3] = {q[0], q[1], q[2]};
        for (int o = std::max(0, q[0] - radius); o <= std::min(levels, q[0] + radius); ++o) {
            const int eo = expand(o);
            for (int h = std::max(0, q[1] - radius); h <= std::min(levels, q[1] + radius); ++h) {
                const int eh = expand(h);
                for (int v = std::max(0, q[2] - radius); v <= std::min(levels, q[2] + radius); ++v) {
                    const int ev = expand(v);
                    const long err = planarError(px, ch, eo, eh, ev);
                    if (err < bestErr) {
                        bestErr = err;
                        bestQ[0] = o;
                        bestQ[1] = h;
                        bestQ[2] = v;
                    }
                }
            }
        }
        best.origin[ch] = bestQ[0];
        best.horizontal[ch] = bestQ[1];
        best.vertical[ch] = bestQ[2];
        best.error += bestErr;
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

void encodeColourBlock(const std::uint8_t rgb[48], unsigned mask, bool thorough,
                       std::uint8_t out[8])
{
    // The ETC1 block is the baseline: the other modes have to beat it.
    std::uint8_t decoded[48];
    etc1_encode_block(rgb, mask, out);
    etc1_decode_block(out, decoded);
    Pixels px;
    long bestErr = 0;
    for (int i = 0; i < 16; ++i) {
        px.used[i] = ((mask >> i) & 1) != 0;
        for (int ch = 0; ch < 3; ++ch) {
            px.c[i][ch] = rgb[i * 3 + ch];
            if (px.used[i])
                bestErr += square(static_cast<int>(decoded[i * 3 + ch]) - px.c[i][ch]);
        }
        px.r[i] = rgb[i * 3];
        px.g[i] = rgb[i * 3 + 1];
        px.b[i] = rgb[i * 3 + 2];
        px.weight[i] = px.used[i] ? 1.0f : 0.0f;
        for (int ch = 0; ch < 3; ++ch)
            px.plane[ch][i] = static_cast<std::int16_t>(rgb[i * 3 + ch]);
        px.mask16[i] = px.used[i] ? 1 : 0;
    }
    if (bestErr == 0)
        return;

    const Planar planar = searchPlanar(px, thorough);
    if (planar.error < bestErr) {
        bestErr = planar.error;
        store(packPlanar(planar), out);
    }
    float meanA[3], meanB[3];
    splitTwo(px, meanA, meanB);
    const FourColour t = searchFourColour(px, false, meanA, meanB, thorough);
    if (t.error < bestErr) {
        bestErr = t.error;
        store(packT(t), out);
    }
    const FourColour h = searchFourColour(px, true, meanA, meanB, thorough);
    if (h.error < bestErr)
        store(packH(h), out);
}

} // namespace etc2
