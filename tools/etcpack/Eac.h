#pragma once

// The EAC alpha block of ETC2 RGBA8 textures: 64 bits, big-endian: base (8 bits), multiplier
// (4), modifier table (4), then sixteen 3-bit modifier indices, first pixel in the high bits.
// Pixels run down the columns: index position x * 4 + y. Header-only, so that tests decode
// what the tool wrote.

#include <algorithm>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace eac {

/// The sixteen modifier tables.
constexpr int kModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12},
    {-2, -5, -8, -13, 1, 4, 7, 12}, {-2, -4, -6, -13, 1, 3, 5, 12},
    {-3, -6, -8, -12, 2, 5, 7, 11}, {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},
    {-2, -6, -8, -10, 1, 5, 7, 9},  {-2, -5, -8, -10, 1, 4, 7, 9},
    {-2, -4, -8, -10, 1, 3, 7, 9},  {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},
    {-4, -6, -8, -9, 3, 5, 7, 8},   {-3, -5, -7, -9, 2, 4, 6, 8},
};

inline int clamp255(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

/// Decodes one block into alpha[y * 4 + x].
inline void decodeBlock(const std::uint8_t in[8], std::uint8_t alpha[16])
{
    std::uint64_t bits = 0;
    for (int i = 0; i < 8; ++i)
        bits = (bits << 8) | in[i];
    const int base = static_cast<int>(bits >> 56);
    const int multiplier = static_cast<int>((bits >> 52) & 0xF);
    const int table = static_cast<int>((bits >> 48) & 0xF);
    for (int k = 0; k < 16; ++k) {
        const int index = static_cast<int>((bits >> (45 - 3 * k)) & 0x7);
        const int x = k / 4, y = k % 4;
        alpha[y * 4 + x] =
            static_cast<std::uint8_t>(clamp255(base + kModifiers[table][index] * multiplier));
    }
}

/// The eight alpha values of one (base, table, multiplier) choice.
inline void candidateValues(int base, int table, int multiplier, int values[8])
{
    for (int i = 0; i < 8; ++i)
        values[i] = clamp255(base + kModifiers[table][i] * multiplier);
}

#if defined(__SSE2__)
/// The sum of the squares of sixteen bytes.
inline long sumOfSquares(__m128i bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = _mm_unpacklo_epi8(bytes, zero), high = _mm_unpackhi_epi8(bytes, zero);
    __m128i sums = _mm_add_epi32(_mm_madd_epi16(low, low), _mm_madd_epi16(high, high));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0x4E));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 0xB1));
    return _mm_cvtsi128_si32(sums);
}
#endif

/// The indices of a choice's values for the block's alpha values in index order (column by
/// column: column[x * 4 + y] is the pixel at x, y): each pixel takes the first of the values
/// nearest to it. Returns the summed squared error.
inline long candidateIndices(const std::uint8_t column[16], const int values[8], std::uint8_t indices[16])
{
#if defined(__SSE2__)
    // All sixteen pixels in one register: the distances |value - alpha| fit a byte and order
    // the values as their squares do, so the first least distance is the first least error.
    const __m128i alpha = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column));
    __m128i least = _mm_set1_epi8(static_cast<char>(0xFF)), index = _mm_setzero_si128();
    for (int i = 0; i < 8; ++i) {
        const __m128i value = _mm_set1_epi8(static_cast<char>(values[i]));
        const __m128i distance = _mm_or_si128(_mm_subs_epu8(value, alpha), _mm_subs_epu8(alpha, value));
        // Lanes where distance < least: min(distance, least) differs from least.
        const __m128i notCloser = _mm_cmpeq_epi8(_mm_min_epu8(distance, least), least);
        index = _mm_or_si128(_mm_and_si128(notCloser, index),
                             _mm_andnot_si128(notCloser, _mm_set1_epi8(static_cast<char>(i))));
        least = _mm_min_epu8(distance, least);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(indices), index);
    return sumOfSquares(least);
#else
    long total = 0;
    for (int k = 0; k < 16; ++k) {
        const int a = column[k];
        int best = 0;
        long bestErr = std::numeric_limits<long>::max();
        for (int i = 0; i < 8; ++i) {
            const int d = values[i] - a;
            const long err = static_cast<long>(d) * d;
            if (err < bestErr) {
                bestErr = err;
                best = i;
            }
        }
        indices[k] = static_cast<std::uint8_t>(best);
        total += bestErr;
    }
    return total;
#endif
}

/// The summed squared error of a choice's values for the block (candidateIndices's result,
/// without the indices: most choices tried do not win).
inline long candidateError(const std::uint8_t column[16], const int values[8])
{
#if defined(__SSE2__)
    // All sixteen pixels in one register: the distances |value - alpha| fit a byte.
    const __m128i alpha = _mm_loadu_si128(reinterpret_cast<const __m128i *>(column));
    __m128i least = _mm_set1_epi8(static_cast<char>(0xFF));
    for (int i = 0; i < 8; ++i) {
        const __m128i value = _mm_set1_epi8(static_cast<char>(values[i]));
        least = _mm_min_epu8(least, _mm_or_si128(_mm_subs_epu8(value, alpha), _mm_subs_epu8(alpha, value)));
    }
    return sumOfSquares(least);
#else
    std::uint8_t indices[16];
    return candidateIndices(column, values, indices);
#endif
}

/// Encodes alpha[y * 4 + x] into one block. thorough searches every multiplier and a wider
/// range of bases.
inline void encodeBlock(const std::uint8_t alpha[16], bool thorough, std::uint8_t out[8])
{
    int lo = 255, hi = 0;
    for (int i = 0; i < 16; ++i) {
        lo = std::min(lo, static_cast<int>(alpha[i]));
        hi = std::max(hi, static_cast<int>(alpha[i]));
    }
    int bestBase = lo, bestTable = 13, bestMul = 1;
    std::uint8_t bestIdx[16] = {};
    long bestErr = std::numeric_limits<long>::max();
    if (lo == hi) {
        // Table 13 has a zero modifier (index 4): a flat block is exact.
        for (int k = 0; k < 16; ++k)
            bestIdx[k] = 4;
        bestErr = 0;
    } else {
        std::uint8_t column[16];
        for (int k = 0; k < 16; ++k)
            column[k] = alpha[(k % 4) * 4 + k / 4];
        const int span = thorough ? 4 : 1;
        for (int t = 0; t < 16 && bestErr > 0; ++t) {
            const int range = kModifiers[t][7] - kModifiers[t][3];
            const int m0 = std::clamp((hi - lo + range - 1) / range, 1, 15);
            const int mFrom = thorough ? 1 : std::max(1, m0 - 1);
            const int mTo = thorough ? 15 : std::min(15, m0 + 1);
            for (int m = mFrom; m <= mTo && bestErr > 0; ++m) {
                const int centre = (lo + hi - (kModifiers[t][3] + kModifiers[t][7]) * m) / 2;
                for (int b = centre - span; b <= centre + span; ++b) {
                    const int base = clamp255(b);
                    int values[8];
                    candidateValues(base, t, m, values);
                    const long err = candidateError(column, values);
                    if (err < bestErr) {
                        bestErr = err;
                        bestBase = base;
                        bestTable = t;
                        bestMul = m;
                        candidateIndices(column, values, bestIdx);
                    }
                }
            }
        }
    }
    std::uint64_t bits = (static_cast<std::uint64_t>(bestBase) << 56)
                         | (static_cast<std::uint64_t>(bestMul) << 52)
                         | (static_cast<std::uint64_t>(bestTable) << 48);
    for (int k = 0; k < 16; ++k)
        bits |= static_cast<std::uint64_t>(bestIdx[k]) << (45 - 3 * k);
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(bits >> (56 - 8 * i));
}

} // namespace eac
