#pragma once

// The vector primitives of the fast forms (gfx/fast/simd.h) in AVX2's 256-bit registers:
// eight 32-bit lanes under the names gfx/fast/simd128_x86.h gives four, with the same
// result lane by lane. AVX2 works within two 128-bit parts for most of what crosses lanes,
// so the steps that put lanes in order are kept apart and named as such (transposedLane,
// loadParts, the zips, pairKeys); the kernels over them are written once for both widths.
// Only files built with AVX2 include this (scene/forms.cpp asks the processor first).
// Internal linkage, like every helper shared by files of different flags.

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "base/compiler.h"

namespace {

using IVec = __m256i;  // integer lanes of any width
using FVec = __m256;

constexpr int32_t LANES = 8;  // 32-bit lanes
constexpr bool HAS_SSSE3 = true;
#define DOTS_SSSE3 1  // AVX2 includes SSSE3: shuffleBytes and the lane moves are here

// ---- Loads and stores ---------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
DOTS_ALWAYS_INLINE void store(void* p, IVec v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
DOTS_ALWAYS_INLINE IVec loadAligned(const void* p)
{
    return _mm256_load_si256(static_cast<const __m256i*>(p));
}
DOTS_ALWAYS_INLINE void storeAligned(void* p, IVec v) { _mm256_store_si256(static_cast<__m256i*>(p), v); }
// Four pixels (16 bytes) stay in 128-bit registers: the partial loads, lane 0 and the few
// operations on them that the pixel helpers take (gfx/fast/simd.h) are AVX2's 128-bit ones.
using Quad = __m128i;
// The low 8 (16) bytes; a load clears the bytes above them.
DOTS_ALWAYS_INLINE Quad load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
DOTS_ALWAYS_INLINE void store8(void* p, Quad v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
DOTS_ALWAYS_INLINE Quad load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
DOTS_ALWAYS_INLINE Quad fromLane0(int32_t x) { return _mm_cvtsi32_si128(x); }
DOTS_ALWAYS_INLINE int32_t lane0(Quad v) { return _mm_cvtsi128_si32(v); }
DOTS_ALWAYS_INLINE Quad andBits(Quad a, Quad b) { return _mm_and_si128(a, b); }
DOTS_ALWAYS_INLINE Quad addSat8(Quad a, Quad b) { return _mm_adds_epu8(a, b); }
DOTS_ALWAYS_INLINE Quad unpackLo8(Quad a, Quad b) { return _mm_unpacklo_epi8(a, b); }
DOTS_ALWAYS_INLINE Quad unpackLo64(Quad a, Quad b) { return _mm_unpacklo_epi64(a, b); }
DOTS_ALWAYS_INLINE Quad unpackHi64(Quad a, Quad b) { return _mm_unpackhi_epi64(a, b); }
DOTS_ALWAYS_INLINE FVec loadFloats(const float* p) { return _mm256_loadu_ps(p); }
DOTS_ALWAYS_INLINE void storeFloats(float* p, FVec v) { _mm256_storeu_ps(p, v); }

// 16 bytes at a in the low part, at b in the high one. Two 16-byte loads: 32-byte loads and
// a blend cross cache lines more often and measured slower.
DOTS_ALWAYS_INLINE IVec loadPair(const void* a, const void* b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(static_cast<const __m128i*>(a))),
                                   _mm_loadu_si128(static_cast<const __m128i*>(b)), 1);
}

// Each 128-bit part k: the 16 bytes at base + offsets[first + 4 k].
DOTS_ALWAYS_INLINE IVec loadParts(const char* base, const int64_t* offsets, int first)
{
    return loadPair(base + offsets[first], base + offsets[first + 4]);
}

// Lane i of the result: table[at[i]]. Scalar loads: a gather is slower here.
template <typename T>
DOTS_ALWAYS_INLINE IVec lookup32(const T* table, const int32_t* at)
{
    return _mm256_setr_epi32(static_cast<int32_t>(table[at[0]]), static_cast<int32_t>(table[at[1]]),
                             static_cast<int32_t>(table[at[2]]), static_cast<int32_t>(table[at[3]]),
                             static_cast<int32_t>(table[at[4]]), static_cast<int32_t>(table[at[5]]),
                             static_cast<int32_t>(table[at[6]]), static_cast<int32_t>(table[at[7]]));
}

// out[i] = base + lane i of `rows` (not negative) times pitch (below 2^32), in 64-bit lanes.
DOTS_ALWAYS_INLINE void storeAddresses(const char** out, const char* base, IVec rows, int64_t pitch)
{
    const __m256i start = _mm256_set1_epi64x(reinterpret_cast<int64_t>(base));
    const __m256i step = _mm256_set1_epi64x(pitch);
    const __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(rows));
    const __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(rows, 1));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_add_epi64(start, _mm256_mul_epu32(low, step)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4),
                        _mm256_add_epi64(start, _mm256_mul_epu32(high, step)));
}

// Groups of four values, one group a lane (gfx/fast/simd128_x86.h). Eight groups load as
// four vectors of two, which the in-part unpacks and shuffles transpose with group j in
// lane (j & 1) * 4 + j / 2: lanes 0 2 4 6 | 1 3 5 7, and no step across the parts.
DOTS_ALWAYS_INLINE constexpr int32_t transposedLane(int32_t j) { return (j & 1) * 4 + (j >> 1); }

DOTS_ALWAYS_INLINE void loadTransposed(const float* p, FVec& a, FVec& b, FVec& c, FVec& d)
{
    const __m256 p01 = _mm256_loadu_ps(p);
    const __m256 p23 = _mm256_loadu_ps(p + 8);
    const __m256 p45 = _mm256_loadu_ps(p + 16);
    const __m256 p67 = _mm256_loadu_ps(p + 24);
    const __m256 ab02 = _mm256_unpacklo_ps(p01, p23);  // a0 a2 b0 b2 | a1 a3 b1 b3
    const __m256 cd02 = _mm256_unpackhi_ps(p01, p23);
    const __m256 ab46 = _mm256_unpacklo_ps(p45, p67);
    const __m256 cd46 = _mm256_unpackhi_ps(p45, p67);
    a = _mm256_shuffle_ps(ab02, ab46, 0x44);
    b = _mm256_shuffle_ps(ab02, ab46, 0xEE);
    c = _mm256_shuffle_ps(cd02, cd46, 0x44);
    d = _mm256_shuffle_ps(cd02, cd46, 0xEE);
}

// Element by element: stores that cross the parts cost more than the few moves saved.
DOTS_ALWAYS_INLINE void storeTransposed(uint32_t* p, IVec a, IVec b, IVec c, IVec d)
{
    alignas(32) uint32_t g[4][LANES];
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[0]), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[1]), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[2]), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[3]), d);
    for (int32_t j = 0; j < LANES; ++j) {
        for (int32_t k = 0; k < 4; ++k) {
            p[4 * j + k] = g[k][transposedLane(j)];
        }
    }
}

// ---- Constants ----------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec zero() { return _mm256_setzero_si256(); }
DOTS_ALWAYS_INLINE IVec set32(int32_t x) { return _mm256_set1_epi32(x); }
DOTS_ALWAYS_INLINE IVec set16(int16_t x) { return _mm256_set1_epi16(x); }
DOTS_ALWAYS_INLINE FVec setFloats(float f) { return _mm256_set1_ps(f); }
DOTS_ALWAYS_INLINE FVec zeroFloats() { return _mm256_setzero_ps(); }
// Lanes 0 to 7.
DOTS_ALWAYS_INLINE IVec laneNumbers() { return _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7); }

// ---- Bits ---------------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec andBits(IVec a, IVec b) { return _mm256_and_si256(a, b); }
DOTS_ALWAYS_INLINE IVec orBits(IVec a, IVec b) { return _mm256_or_si256(a, b); }
DOTS_ALWAYS_INLINE IVec xorBits(IVec a, IVec b) { return _mm256_xor_si256(a, b); }
DOTS_ALWAYS_INLINE IVec andNot(IVec a, IVec b) { return _mm256_andnot_si256(a, b); }  // ~a & b
DOTS_ALWAYS_INLINE IVec choose(IVec mask, IVec a, IVec b) { return _mm256_blendv_epi8(a, b, mask); }
DOTS_ALWAYS_INLINE bool anyBits(IVec v) { return _mm256_testz_si256(v, v) == 0; }
DOTS_ALWAYS_INLINE uint32_t laneMask(IVec v)
{
    return static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(v)));
}
DOTS_ALWAYS_INLINE int32_t lanesIn(uint32_t mask) { return std::popcount(mask); }  // popcnt

// ---- 32-bit lanes -------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec add32(IVec a, IVec b) { return _mm256_add_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec sub32(IVec a, IVec b) { return _mm256_sub_epi32(a, b); }
template <int N>
DOTS_ALWAYS_INLINE IVec shl32(IVec v)
{
    return _mm256_slli_epi32(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec shr32(IVec v)  // logical
{
    return _mm256_srli_epi32(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec sar32(IVec v)  // arithmetic
{
    return _mm256_srai_epi32(v, N);
}
DOTS_ALWAYS_INLINE IVec cmpgt32(IVec a, IVec b) { return _mm256_cmpgt_epi32(a, b); }  // signed
DOTS_ALWAYS_INLINE IVec cmpeq32(IVec a, IVec b) { return _mm256_cmpeq_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec min32(IVec a, IVec b) { return _mm256_min_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec max32(IVec a, IVec b) { return _mm256_max_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec mul32(IVec a, IVec b) { return _mm256_mullo_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec mulSmall32(IVec a, IVec b) { return _mm256_madd_epi16(a, b); }

// The least and the greatest lane (signed).
DOTS_ALWAYS_INLINE int32_t minLane32(IVec v)
{
    __m128i m = _mm_min_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_min_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}
DOTS_ALWAYS_INLINE int32_t maxLane32(IVec v)
{
    __m128i m = _mm_max_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0x4E));
    m = _mm_max_epi32(m, _mm_shuffle_epi32(m, 0xB1));
    return _mm_cvtsi128_si32(m);
}

// ---- 16-bit and 8-bit lanes ---------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec add16(IVec a, IVec b) { return _mm256_add_epi16(a, b); }
DOTS_ALWAYS_INLINE IVec sub16(IVec a, IVec b) { return _mm256_sub_epi16(a, b); }
DOTS_ALWAYS_INLINE IVec mul16(IVec a, IVec b) { return _mm256_mullo_epi16(a, b); }    // low halves
DOTS_ALWAYS_INLINE IVec mulhi16(IVec a, IVec b) { return _mm256_mulhi_epu16(a, b); }  // unsigned, high halves
template <int N>
DOTS_ALWAYS_INLINE IVec shl16(IVec v)
{
    return _mm256_slli_epi16(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec shr16(IVec v)
{
    return _mm256_srli_epi16(v, N);
}
DOTS_ALWAYS_INLINE IVec addSat8(IVec a, IVec b) { return _mm256_adds_epu8(a, b); }  // unsigned, saturating
DOTS_ALWAYS_INLINE IVec oddWordsOf(IVec a, IVec b) { return _mm256_blend_epi16(a, b, 0xAA); }
DOTS_ALWAYS_INLINE IVec addHalves16(IVec v) { return _mm256_madd_epi16(v, _mm256_set1_epi16(1)); }

// Byte i of each 128-bit part is byte pattern[i] of that part, or 0 where it is negative.
DOTS_ALWAYS_INLINE IVec shuffleBytes(IVec v, const int8_t (&pattern)[16])
{
    return _mm256_shuffle_epi8(
        v, _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern))));
}

// ---- Interleaving -------------------------------------------------------------------------

// Within each 128-bit part, as AVX2's unpacks work.
DOTS_ALWAYS_INLINE IVec unpackLo8(IVec a, IVec b) { return _mm256_unpacklo_epi8(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi8(IVec a, IVec b) { return _mm256_unpackhi_epi8(a, b); }
DOTS_ALWAYS_INLINE IVec unpackLo32(IVec a, IVec b) { return _mm256_unpacklo_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi32(IVec a, IVec b) { return _mm256_unpackhi_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec unpackLo64(IVec a, IVec b) { return _mm256_unpacklo_epi64(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi64(IVec a, IVec b) { return _mm256_unpackhi_epi64(a, b); }

// Across the whole vector: the bytes of a's and b's low (high) halves, alternately. The
// in-part unpacks give the two halves' results a part each, which one permute puts in
// order.
DOTS_ALWAYS_INLINE IVec zipLo8(IVec a, IVec b)
{
    return _mm256_permute2x128_si256(_mm256_unpacklo_epi8(a, b), _mm256_unpackhi_epi8(a, b), 0x20);
}
DOTS_ALWAYS_INLINE IVec zipHi8(IVec a, IVec b)
{
    return _mm256_permute2x128_si256(_mm256_unpacklo_epi8(a, b), _mm256_unpackhi_epi8(a, b), 0x31);
}
// The same for 32-bit lanes: the quarters 0 1 2 3 of each input taken as 0 2 1 3 first, so
// that the in-part unpacks give lanes 0 to 3 (4 to 7) of the result.
DOTS_ALWAYS_INLINE IVec zipLo32(IVec a, IVec b)
{
    return _mm256_unpacklo_epi32(_mm256_permute4x64_epi64(a, 0xD8), _mm256_permute4x64_epi64(b, 0xD8));
}
DOTS_ALWAYS_INLINE IVec zipHi32(IVec a, IVec b)
{
    return _mm256_unpackhi_epi32(_mm256_permute4x64_epi64(a, 0xD8), _mm256_permute4x64_epi64(b, 0xD8));
}

// ---- Floats -------------------------------------------------------------------------------

DOTS_ALWAYS_INLINE FVec addF(FVec a, FVec b) { return _mm256_add_ps(a, b); }
DOTS_ALWAYS_INLINE FVec subF(FVec a, FVec b) { return _mm256_sub_ps(a, b); }
DOTS_ALWAYS_INLINE FVec mulF(FVec a, FVec b) { return _mm256_mul_ps(a, b); }
DOTS_ALWAYS_INLINE FVec divF(FVec a, FVec b) { return _mm256_div_ps(a, b); }
DOTS_ALWAYS_INLINE FVec minF(FVec a, FVec b) { return _mm256_min_ps(a, b); }
DOTS_ALWAYS_INLINE FVec maxF(FVec a, FVec b) { return _mm256_max_ps(a, b); }
DOTS_ALWAYS_INLINE FVec toFloats(IVec v) { return _mm256_cvtepi32_ps(v); }
DOTS_ALWAYS_INLINE IVec truncate(FVec v) { return _mm256_cvttps_epi32(v); }
DOTS_ALWAYS_INLINE FVec andF(FVec v, IVec mask) { return _mm256_and_ps(v, _mm256_castsi256_ps(mask)); }
DOTS_ALWAYS_INLINE IVec bitsOf(FVec v) { return _mm256_castps_si256(v); }
DOTS_ALWAYS_INLINE FVec floatsOf(IVec v) { return _mm256_castsi256_ps(v); }
DOTS_ALWAYS_INLINE IVec cmpgeF(FVec a, FVec b)
{
    return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_GE_OQ));
}
DOTS_ALWAYS_INLINE IVec cmpltF(FVec a, FVec b)
{
    return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_LT_OQ));
}
DOTS_ALWAYS_INLINE IVec cmpnltF(FVec a, FVec b)
{
    return _mm256_castps_si256(_mm256_cmp_ps(a, b, _CMP_NLT_UQ));
}
DOTS_ALWAYS_INLINE IVec isNaN(FVec v) { return _mm256_castps_si256(_mm256_cmp_ps(v, v, _CMP_UNORD_Q)); }

// ---- The sort's keys and label moves (scene/sort_lanes.h) -----------------------------------

// The keys of eight pairs: the in-part shuffle gives pairs 0 1 4 5 | 2 3 6 7, so in a mask of
// 64 the bits of pairs 2 3 and 4 5 of each eight stand exchanged, which one delta swap
// undoes.
DOTS_ALWAYS_INLINE FVec pairKeys(const float* f)
{
    return _mm256_shuffle_ps(_mm256_loadu_ps(f), _mm256_loadu_ps(f + 8), _MM_SHUFFLE(3, 1, 3, 1));
}
DOTS_ALWAYS_INLINE uint64_t inPairOrder(uint64_t mask)
{
    const uint64_t t = ((mask >> 2) ^ mask) & 0x0C0C0C0C0C0C0C0Cull;
    return mask ^ t ^ (t << 2);
}

// For each 8-bit mask of lanes: the lanes that are set, in order, one byte each
// (compaction), and for each set lane its rank among them (expansion).
struct LaneMoves {
    uint64_t compact[256];
    uint64_t expand[256];
};

constexpr LaneMoves makeLaneMoves()
{
    LaneMoves t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if ((m & (1 << lane)) != 0) {
                t.compact[m] |= static_cast<uint64_t>(lane) << (8 * k);
                t.expand[m] |= static_cast<uint64_t>(k) << (8 * lane);
                ++k;
            }
        }
    }
    return t;
}

alignas(64) constexpr LaneMoves LANE_MOVES = makeLaneMoves();

DOTS_ALWAYS_INLINE IVec lanesOf(uint64_t bytes)
{
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(bytes)));
}

// The lanes of v set in `mask`, in order, at the front; and the k-th lane set in `mask`
// taking lane k of `fill`.
DOTS_ALWAYS_INLINE IVec compactLanes(IVec v, uint32_t mask)
{
    return _mm256_permutevar8x32_epi32(v, lanesOf(LANE_MOVES.compact[mask]));
}
DOTS_ALWAYS_INLINE IVec expandLanes(IVec fill, uint32_t mask)
{
    return _mm256_permutevar8x32_epi32(fill, lanesOf(LANE_MOVES.expand[mask]));
}

}  // namespace
