#pragma once

// Pieces shared by the AVX2 sprite draws. Include only from files compiled with -mavx2:
// everything here has internal linkage, so no copy of it can stand in for generic code.

#include <immintrin.h>

#include <cstdint>
#include "base/scratch.h"
#include "gfx/fast/forms.h"
#include "gfx/fast/frame_batch.h"

// The per-pixel helpers must be inlined into their loops, whatever the compiler's budget.
#define HOT inline __attribute__((always_inline))

namespace {

constexpr int32_t CHUNK = 8;  // target columns per vector

constexpr int32_t BLOCK = 256;  // columns (and rows) whose set-up is kept at once

// Eight floats with the operators the projection's formulas take (gfx/projection.h).
struct Floats8 {
    __m256 v;
    Floats8(float f) : v(_mm256_set1_ps(f)) {}
    Floats8(__m256 lanes) : v(lanes) {}
};
inline Floats8 operator+(Floats8 a, Floats8 b) { return _mm256_add_ps(a.v, b.v); }
inline Floats8 operator-(Floats8 a, Floats8 b) { return _mm256_sub_ps(a.v, b.v); }
inline Floats8 operator*(Floats8 a, Floats8 b) { return _mm256_mul_ps(a.v, b.v); }
inline Floats8 operator/(Floats8 a, Floats8 b) { return _mm256_div_ps(a.v, b.v); }

// Column blocks of at most BLOCK + CHUNK - 1 columns, none narrower than one chunk.
inline int32_t blockEnd(int32_t start, int32_t end)
{
    return end - start >= BLOCK + CHUNK ? start + BLOCK : end;
}

// The quartets at `a` (low half) and `b` (high half). Two 16-byte loads: 32-byte loads
// and a blend cross cache lines more often and measured slower.
HOT __m256i quartetPair(const char* a, const char* b)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(b)), 1);
}

// Adds `add` to the eight pixels at `row`, each byte saturating; with KEEP, the lanes set
// in `keep` keep what they had (a chunk moved back over lanes the chunk before drew).
template <bool KEEP>
HOT void addPixels(Pixel* row, __m256i add, __m256i keep)
{
    auto* at = reinterpret_cast<__m256i*>(row);
    const __m256i old = _mm256_loadu_si256(at);
    __m256i out = _mm256_adds_epu8(old, add);
    if (KEEP) {
        out = _mm256_blendv_epi8(out, old, keep);
    }
    _mm256_storeu_si256(at, out);
}

// The same for four pixels.
template <bool KEEP>
HOT void addPixels(Pixel* row, __m128i add, __m128i keep)
{
    auto* at = reinterpret_cast<__m128i*>(row);
    const __m128i old = _mm_loadu_si128(at);
    __m128i out = _mm_adds_epu8(old, add);
    if (KEEP) {
        out = _mm_blendv_epi8(out, old, keep);
    }
    _mm_storeu_si128(at, out);
}

// Per row of a block of rows: the non-zero entries of its copy row, where the row starts
// and the row's weights. Rows past the block never match.
struct RowTable {
    int32_t first[BLOCK + CHUNK];
    int32_t last[BLOCK + CHUNK];
    int32_t source[BLOCK + CHUNK];   // bytes from the copy's start
    int32_t weights[BLOCK + CHUNK];  // bytes fy, 15 - fy, 15 - fy, fy; signed copies: see setUpRows
    int32_t totals[BLOCK + CHUNK];   // signed copies only
    int32_t count;
};

inline void padRows(RowTable& rows)
{
    for (int32_t i = rows.count; i < rows.count + CHUNK; ++i) {
        rows.first[i] = INT32_MAX;
        rows.last[i] = INT32_MIN;
    }
}

// The least lane of `low` and the greatest of `high`.
inline void reduceBounds(__m256i low, __m256i high, int32_t& lowest, int32_t& highest)
{
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0x4E));
    low = _mm256_min_epi32(low, _mm256_shuffle_epi32(low, 0xB1));
    high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, 0x4E));
    high = _mm256_max_epi32(high, _mm256_shuffle_epi32(high, 0xB1));
    const int32_t low0 = _mm256_extract_epi32(low, 0);
    const int32_t low4 = _mm256_extract_epi32(low, 4);
    const int32_t high0 = _mm256_extract_epi32(high, 0);
    const int32_t high4 = _mm256_extract_epi32(high, 4);
    lowest = low0 < low4 ? low0 : low4;
    highest = high0 > high4 ? high0 : high4;
}

// The rows [from, to) of a table outside which no row's entries [first, last] meet
// [left, right] (from >= to when none does): eight rows a compare, from the top down to the
// first row that meets it and from the bottom up to the last. The table is padded with rows
// that meet nothing up to a multiple of eight.
inline void rowsReaching(const int32_t* first, const int32_t* last, int32_t count, int32_t left,
                         int32_t right, int32_t& from, int32_t& to)
{
    const __m256i before = _mm256_set1_epi32(left - 1);
    const __m256i rightmost = _mm256_set1_epi32(right);
    const auto meets = [&](int32_t i) {
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first + i));
        const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(last + i));
        const __m256i hit =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(f, rightmost), _mm256_cmpgt_epi32(l, before));
        return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(hit)));
    };
    from = count;
    to = 0;
    int32_t i = 0;
    for (; i < count; i += CHUNK) {
        const uint32_t hits = meets(i);
        if (hits != 0) {
            from = i + __builtin_ctz(hits);
            break;
        }
    }
    for (int32_t k = (count - 1) / CHUNK * CHUNK; k >= i && from < count; k -= CHUNK) {
        const uint32_t hits = meets(k);
        if (hits != 0) {
            to = k + 32 - __builtin_clz(hits);
            break;
        }
    }
}

}  // namespace
