#pragma once

// The 128-bit pieces of the batched draws, for every x86 set of them: plain SSE2, which
// every x86-64 processor has, or the SSSE3 and SSE4.1 instruction where the including file
// is compiled with -mssse3 or -msse4.1 (the compiler then defines __SSSE3__, __SSE4_1__).
// Internal linkage, like every helper shared by files of different flags.
//
// Each piece is small so that another 128-bit instruction set can give its own; the NEON
// counterpart of each SSSE3 and SSE4.1 instruction is named beside it.

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include <cstdint>

#include "gfx/fast/sse2.h"

#define HOT inline __attribute__((always_inline))

namespace {

#if defined(__SSSE3__)
constexpr bool HAS_SSSE3 = true;
#else
constexpr bool HAS_SSSE3 = false;
#endif

HOT __m128i load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
HOT void store16(void* p, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }

// `mask` ? b : a, byte by byte (each mask byte 0 or 0xFF).
HOT __m128i choose(__m128i mask, __m128i a, __m128i b)
{
#if defined(__SSE4_1__)
    return _mm_blendv_epi8(a, b, mask);  // NEON: vbslq_u8(mask, b, a)
#else
    return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
#endif
}

HOT __m128i min32(__m128i a, __m128i b)
{
#if defined(__SSE4_1__)
    return _mm_min_epi32(a, b);  // NEON: vminq_s32
#else
    return choose(_mm_cmpgt_epi32(a, b), a, b);
#endif
}

HOT __m128i max32(__m128i a, __m128i b)
{
#if defined(__SSE4_1__)
    return _mm_max_epi32(a, b);  // NEON: vmaxq_s32
#else
    return choose(_mm_cmpgt_epi32(b, a), a, b);
#endif
}

// The odd 16-bit lanes of b, the even ones of a.
HOT __m128i oddWordsOf(__m128i a, __m128i b)
{
#if defined(__SSE4_1__)
    return _mm_blend_epi16(a, b, 0xAA);  // NEON: vbslq_u16 with a constant mask
#else
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    return _mm_or_si128(_mm_and_si128(even, a), _mm_andnot_si128(even, b));
#endif
}

// Whether any bit of v is set.
HOT bool anyBits(__m128i v)
{
#if defined(__SSE4_1__)
    return _mm_testz_si128(v, v) == 0;  // NEON: vmaxvq_u32(v) != 0
#else
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
#endif
}

HOT uint32_t laneMask(__m128i v) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v))); }

// Lanes 0 1 2 3.
HOT __m128i laneNumbers() { return _mm_setr_epi32(0, 1, 2, 3); }

// Adds `add` to the four pixels at `row`, each byte saturating; with KEEP, the lanes set in
// `keep` keep what they had (a vector moved back over lanes the one before drew).
template <bool KEEP>
HOT void addPixels(Pixel* row, __m128i add, __m128i keep)
{
    const __m128i old = load16(row);
    __m128i out = _mm_adds_epu8(old, add);
    if (KEEP) {
        out = choose(keep, out, old);
    }
    store16(row, out);
}

// Column blocks of at most BLOCK + LANES - 1 columns, none narrower than one vector.
inline int32_t blockEnd4(int32_t start, int32_t end)
{
    return end - start >= BLOCK + LANES ? start + BLOCK : end;
}

// The least lane of `low` and the greatest of `high`.
inline void reduceBounds(__m128i low, __m128i high, int32_t& lowest, int32_t& highest)
{
    low = min32(low, _mm_shuffle_epi32(low, 0x4E));
    low = min32(low, _mm_shuffle_epi32(low, 0xB1));
    high = max32(high, _mm_shuffle_epi32(high, 0x4E));
    high = max32(high, _mm_shuffle_epi32(high, 0xB1));
    lowest = _mm_cvtsi128_si32(low);
    highest = _mm_cvtsi128_si32(high);
}

// Pads a row table's bounds past `count` with rows that meet nothing, up to a whole vector.
inline void padBounds(int32_t* first, int32_t* last, int32_t count)
{
    for (int32_t i = count; i < count + LANES; ++i) {
        first[i] = INT32_MAX;
        last[i] = INT32_MIN;
    }
}

// The rows [from, to) of a table outside which no row's entries [first, last] meet
// [left, right] (from >= to when none does): four rows a compare, from the top down to the
// first row that meets it and from the bottom up to the last. The table is padded with
// rows that meet nothing up to a multiple of four.
inline void rowsReaching(const int32_t* first, const int32_t* last, int32_t count, int32_t left,
                         int32_t right, int32_t& from, int32_t& to)
{
    const __m128i before = _mm_set1_epi32(left - 1);
    const __m128i rightmost = _mm_set1_epi32(right);
    const auto meets = [&](int32_t i) {
        const __m128i hit = _mm_andnot_si128(_mm_cmpgt_epi32(load16(first + i), rightmost),
                                             _mm_cmpgt_epi32(load16(last + i), before));
        return laneMask(hit);
    };
    from = count;
    to = 0;
    int32_t i = 0;
    for (; i < count; i += LANES) {
        const uint32_t hits = meets(i);
        if (hits != 0) {
            from = i + __builtin_ctz(hits);
            break;
        }
    }
    for (int32_t k = (count - 1) / LANES * LANES; k >= i && from < count; k -= LANES) {
        const uint32_t hits = meets(k);
        if (hits != 0) {
            to = k + 32 - __builtin_clz(hits);
            break;
        }
    }
}

// Four bounds from a copy's table by scalar loads, at the rows in `at` (read as unsigned);
// lanes set in `outside` take `none` instead (and read row 0).
inline __m128i boundsAt(const int32_t* table, __m128i at, __m128i outside, int32_t none)
{
    alignas(16) int32_t t[LANES];
    _mm_store_si128(reinterpret_cast<__m128i*>(t), _mm_andnot_si128(outside, at));
    return choose(outside, _mm_setr_epi32(table[t[0]], table[t[1]], table[t[2]], table[t[3]]),
                  _mm_set1_epi32(none));
}

}  // namespace
