#pragma once

// Float vector lanes for the block searches. The searches are written for W lanes: 8 (one
// 256-bit register) where the processor has AVX2 and FMA, else 4. Each search is built twice,
// once per width, and the wide build is chosen at run time. The searches add small integers
// only, far below 2^24, so every lane holds an exact value and both builds make the same
// choices.

// Vectors are passed only between always-inlined functions; the ABI note does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"

#define ETCPACK_INLINE __attribute__((always_inline)) inline
#if defined(__x86_64__) && defined(__GNUC__)
#define ETCPACK_WIDE __attribute__((target("avx2,fma")))
#define ETCPACK_HAS_WIDE 1
#else
#define ETCPACK_WIDE
#define ETCPACK_HAS_WIDE 0
#endif

namespace etcpack {

template <int W>
struct Lanes
{
    typedef float F __attribute__((vector_size(W * 4)));
    typedef int Mask __attribute__((vector_size(W * 4)));
};

/// a where mask is set, else b (mask lanes are all ones or all zeros).
template <int W>
ETCPACK_INLINE typename Lanes<W>::F select(typename Lanes<W>::Mask mask, typename Lanes<W>::F a,
                                           typename Lanes<W>::F b)
{
    return mask ? a : b;
}

/// a where a < b, else b: written as the comparison, which the compiler turns into one
/// minimum instruction of the same meaning.
template <int W>
ETCPACK_INLINE typename Lanes<W>::F lanesMin(typename Lanes<W>::F a, typename Lanes<W>::F b)
{
    return a < b ? a : b;
}

/// v limited to 0..255.
template <int W>
ETCPACK_INLINE typename Lanes<W>::F clampLanes(typename Lanes<W>::F v)
{
    const typename Lanes<W>::F zero = {}, top = zero + 255.0f;
    return lanesMin<W>(select<W>(v < zero, zero, v), top);
}

/// Set to true to run the 4-lane builds even where the wide ones could run (tests compare both).
inline bool &narrowLanesOnly()
{
    static bool narrow = false;
    return narrow;
}

/// True when the wide (8-lane) builds run here.
inline bool wideLanes()
{
#if ETCPACK_HAS_WIDE
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide && !narrowLanesOnly();
#else
    return false;
#endif
}

} // namespace etcpack
