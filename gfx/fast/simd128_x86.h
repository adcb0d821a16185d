#pragma once

// The vector primitives of the fast forms (gfx/fast/simd.h) in 128-bit x86 registers: four
// lanes of plain SSE2, which every x86-64 processor has, or the SSSE3 and SSE4.1
// instruction where the including file is built for them. gfx/fast/simd256_avx2.h gives the
// same names eight lanes wide, gfx/fast/simd128_neon.h four lanes of NEON; a name only some
// of them give says so. Internal linkage, like every helper shared by files of different
// flags (gfx/fast/forms.h says why).

#include <emmintrin.h>

// GCC and Clang say which instructions a file may use by their -m flags; MSVC has no flag
// below AVX, and CMake names the file's set for it instead.
#if defined(__SSSE3__) || defined(DOTS_USE_SSSE3)
#define DOTS_SSSE3 1
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__) || defined(DOTS_USE_SSE41)
#define DOTS_SSE41 1
#include <smmintrin.h>
#endif

#include <cstdint>

#include "base/compiler.h"

namespace {

using IVec = __m128i;  // integer lanes of any width
using FVec = __m128;

constexpr int32_t LANES = 4;  // 32-bit lanes

#if defined(DOTS_SSSE3)
constexpr bool HAS_SSSE3 = true;
#else
constexpr bool HAS_SSSE3 = false;
#endif

// ---- Loads and stores ---------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
DOTS_ALWAYS_INLINE void store(void* p, IVec v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// p aligned to the vector's size: SSE2 can then fold the load into the instruction that
// takes it.
DOTS_ALWAYS_INLINE IVec loadAligned(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
DOTS_ALWAYS_INLINE void storeAligned(void* p, IVec v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
// Four pixels (16 bytes): a whole vector here.
using Quad = IVec;
// The low 8 (16) bytes; a load clears the bytes above them.
DOTS_ALWAYS_INLINE IVec load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
DOTS_ALWAYS_INLINE void store8(void* p, IVec v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
DOTS_ALWAYS_INLINE IVec load16(const void* p) { return load(p); }
// x in lane 0, the other lanes 0; and lane 0.
DOTS_ALWAYS_INLINE IVec fromLane0(int32_t x) { return _mm_cvtsi32_si128(x); }
DOTS_ALWAYS_INLINE int32_t lane0(IVec v) { return _mm_cvtsi128_si32(v); }
DOTS_ALWAYS_INLINE FVec loadFloats(const float* p) { return _mm_loadu_ps(p); }
DOTS_ALWAYS_INLINE void storeFloats(float* p, FVec v) { _mm_storeu_ps(p, v); }

// Each 128-bit part k of a vector (one here): the 16 bytes at base + offsets[first + 4 k].
DOTS_ALWAYS_INLINE IVec loadParts(const char* base, const int64_t* offsets, int first)
{
    return load(base + offsets[first]);
}

// Lane i of the result: table[at[i]].
template <typename T>
DOTS_ALWAYS_INLINE IVec lookup32(const T* table, const int32_t* at)
{
    return _mm_setr_epi32(static_cast<int32_t>(table[at[0]]), static_cast<int32_t>(table[at[1]]),
                          static_cast<int32_t>(table[at[2]]), static_cast<int32_t>(table[at[3]]));
}

// out[i] = base + lane i of `rows` (not negative) times pitch.
DOTS_ALWAYS_INLINE void storeAddresses(const char** out, const char* base, IVec rows, int64_t pitch)
{
    alignas(16) int32_t r[LANES];
    storeAligned(r, rows);
    for (int32_t k = 0; k < LANES; ++k) {
        out[k] = base + r[k] * pitch;
    }
}

// Groups of four floats or 32-bit values, one group a lane: loadTransposed gives a the first
// of each of the LANES groups at p, b the second and so on, group j in lane
// transposedLane(j); storeTransposed stores them back so (p 16-byte aligned). Here group j
// is simply lane j.
DOTS_ALWAYS_INLINE constexpr int32_t transposedLane(int32_t j) { return j; }

DOTS_ALWAYS_INLINE void loadTransposed(const float* p, FVec& a, FVec& b, FVec& c, FVec& d)
{
    a = _mm_loadu_ps(p);
    b = _mm_loadu_ps(p + 4);
    c = _mm_loadu_ps(p + 8);
    d = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

DOTS_ALWAYS_INLINE void storeTransposed(uint32_t* p, IVec a, IVec b, IVec c, IVec d)
{
    __m128 g0 = _mm_castsi128_ps(a);
    __m128 g1 = _mm_castsi128_ps(b);
    __m128 g2 = _mm_castsi128_ps(c);
    __m128 g3 = _mm_castsi128_ps(d);
    _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
    _mm_store_ps(reinterpret_cast<float*>(p), g0);
    _mm_store_ps(reinterpret_cast<float*>(p + 4), g1);
    _mm_store_ps(reinterpret_cast<float*>(p + 8), g2);
    _mm_store_ps(reinterpret_cast<float*>(p + 12), g3);
}

// ---- Constants ----------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec zero() { return _mm_setzero_si128(); }
DOTS_ALWAYS_INLINE IVec set32(int32_t x) { return _mm_set1_epi32(x); }
// 128-bit only: the four lanes given.
DOTS_ALWAYS_INLINE IVec set32(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return _mm_setr_epi32(a, b, c, d);
}
DOTS_ALWAYS_INLINE IVec set16(int16_t x) { return _mm_set1_epi16(x); }
DOTS_ALWAYS_INLINE FVec setFloats(float f) { return _mm_set1_ps(f); }
DOTS_ALWAYS_INLINE FVec zeroFloats() { return _mm_setzero_ps(); }
// Lanes 0 1 2 3.
DOTS_ALWAYS_INLINE IVec laneNumbers() { return _mm_setr_epi32(0, 1, 2, 3); }

// ---- Bits ---------------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec andBits(IVec a, IVec b) { return _mm_and_si128(a, b); }
DOTS_ALWAYS_INLINE IVec orBits(IVec a, IVec b) { return _mm_or_si128(a, b); }
DOTS_ALWAYS_INLINE IVec xorBits(IVec a, IVec b) { return _mm_xor_si128(a, b); }
DOTS_ALWAYS_INLINE IVec andNot(IVec a, IVec b) { return _mm_andnot_si128(a, b); }  // ~a & b

// `mask` ? b : a, byte by byte (each mask byte 0 or 0xFF).
DOTS_ALWAYS_INLINE IVec choose(IVec mask, IVec a, IVec b)
{
#if defined(DOTS_SSE41)
    return _mm_blendv_epi8(a, b, mask);
#else
    return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
#endif
}

// Whether any bit of v is set.
DOTS_ALWAYS_INLINE bool anyBits(IVec v)
{
#if defined(DOTS_SSE41)
    return _mm_testz_si128(v, v) == 0;
#else
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
#endif
}

// The top bit of each 32-bit lane, lane i as bit i.
DOTS_ALWAYS_INLINE uint32_t laneMask(IVec v)
{
    return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v)));
}
// How many lanes a laneMask has set: nibble m of the constant is the count of m. (Below
// SSE4.2 there is no popcnt, and the compiler calls a library routine for it.)
DOTS_ALWAYS_INLINE int32_t lanesIn(uint32_t mask)
{
    return static_cast<int32_t>((0x4332322132212110ull >> (4 * mask)) & 15);
}

// ---- 32-bit lanes -------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec add32(IVec a, IVec b) { return _mm_add_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec sub32(IVec a, IVec b) { return _mm_sub_epi32(a, b); }
template <int N>
DOTS_ALWAYS_INLINE IVec shl32(IVec v)
{
    return _mm_slli_epi32(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec shr32(IVec v)  // logical
{
    return _mm_srli_epi32(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec sar32(IVec v)  // arithmetic
{
    return _mm_srai_epi32(v, N);
}
DOTS_ALWAYS_INLINE IVec cmpgt32(IVec a, IVec b) { return _mm_cmpgt_epi32(a, b); }  // signed
DOTS_ALWAYS_INLINE IVec cmpeq32(IVec a, IVec b) { return _mm_cmpeq_epi32(a, b); }

DOTS_ALWAYS_INLINE IVec min32(IVec a, IVec b)
{
#if defined(DOTS_SSE41)
    return _mm_min_epi32(a, b);
#else
    return choose(_mm_cmpgt_epi32(a, b), a, b);
#endif
}

DOTS_ALWAYS_INLINE IVec max32(IVec a, IVec b)
{
#if defined(DOTS_SSE41)
    return _mm_max_epi32(a, b);
#else
    return choose(_mm_cmpgt_epi32(b, a), a, b);
#endif
}

// Low halves of the products (SSE2 has no pmulld).
DOTS_ALWAYS_INLINE IVec mul32(IVec a, IVec b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// Products of lanes below 2^15: pmaddwd of (a, 0) by (b, 0) is the exact 32-bit product.
DOTS_ALWAYS_INLINE IVec mulSmall32(IVec a, IVec b) { return _mm_madd_epi16(a, b); }

// The least and the greatest lane (signed).
DOTS_ALWAYS_INLINE int32_t minLane32(IVec v)
{
    v = min32(v, _mm_shuffle_epi32(v, 0x4E));
    v = min32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}
DOTS_ALWAYS_INLINE int32_t maxLane32(IVec v)
{
    v = max32(v, _mm_shuffle_epi32(v, 0x4E));
    v = max32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// ---- 16-bit and 8-bit lanes ---------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec add16(IVec a, IVec b) { return _mm_add_epi16(a, b); }
DOTS_ALWAYS_INLINE IVec sub16(IVec a, IVec b) { return _mm_sub_epi16(a, b); }
DOTS_ALWAYS_INLINE IVec mul16(IVec a, IVec b) { return _mm_mullo_epi16(a, b); }    // low halves
DOTS_ALWAYS_INLINE IVec mulhi16(IVec a, IVec b) { return _mm_mulhi_epu16(a, b); }  // unsigned, high halves
template <int N>
DOTS_ALWAYS_INLINE IVec shl16(IVec v)
{
    return _mm_slli_epi16(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec shr16(IVec v)
{
    return _mm_srli_epi16(v, N);
}
DOTS_ALWAYS_INLINE IVec addSat8(IVec a, IVec b) { return _mm_adds_epu8(a, b); }  // unsigned, saturating

// x86 only: the odd 16-bit lanes of b, the even ones of a.
DOTS_ALWAYS_INLINE IVec oddWordsOf(IVec a, IVec b)
{
#if defined(DOTS_SSE41)
    return _mm_blend_epi16(a, b, 0xAA);
#else
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    return _mm_or_si128(_mm_and_si128(even, a), _mm_andnot_si128(even, b));
#endif
}

// x86 only: the two 16-bit halves of each 32-bit lane added, as signed values.
DOTS_ALWAYS_INLINE IVec addHalves16(IVec v) { return _mm_madd_epi16(v, _mm_set1_epi16(1)); }

// 128-bit only: the 16-bit lanes of a then b, as bytes saturated to 0..255.
DOTS_ALWAYS_INLINE IVec packUnsigned16(IVec a, IVec b) { return _mm_packus_epi16(a, b); }

#if defined(DOTS_SSSE3)
// x86 from SSSE3 on: byte i of each 128-bit part is byte pattern[i] of that part, or 0 where
// pattern[i] is negative (pshufb).
DOTS_ALWAYS_INLINE IVec shuffleBytes(IVec v, const int8_t (&pattern)[16])
{
    return _mm_shuffle_epi8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pattern)));
}
#endif

// ---- Interleaving -------------------------------------------------------------------------

// Within each 128-bit part: bytes (32-bit lanes, 64-bit halves) of the low (high) halves of
// a and b, alternately.
DOTS_ALWAYS_INLINE IVec unpackLo8(IVec a, IVec b) { return _mm_unpacklo_epi8(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi8(IVec a, IVec b) { return _mm_unpackhi_epi8(a, b); }
DOTS_ALWAYS_INLINE IVec unpackLo32(IVec a, IVec b) { return _mm_unpacklo_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi32(IVec a, IVec b) { return _mm_unpackhi_epi32(a, b); }
DOTS_ALWAYS_INLINE IVec unpackLo64(IVec a, IVec b) { return _mm_unpacklo_epi64(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi64(IVec a, IVec b) { return _mm_unpackhi_epi64(a, b); }
// Across the whole vector: the bytes (32-bit lanes) of the low (high) halves of a and b,
// alternately; with one part, the unpacks.
DOTS_ALWAYS_INLINE IVec zipLo8(IVec a, IVec b) { return unpackLo8(a, b); }
DOTS_ALWAYS_INLINE IVec zipHi8(IVec a, IVec b) { return unpackHi8(a, b); }
DOTS_ALWAYS_INLINE IVec zipLo32(IVec a, IVec b) { return unpackLo32(a, b); }
DOTS_ALWAYS_INLINE IVec zipHi32(IVec a, IVec b) { return unpackHi32(a, b); }
// 128-bit only: the high 8 bytes moved down, 0 above them.
DOTS_ALWAYS_INLINE IVec high64(IVec v) { return _mm_srli_si128(v, 8); }

// ---- Floats -------------------------------------------------------------------------------

DOTS_ALWAYS_INLINE FVec addF(FVec a, FVec b) { return _mm_add_ps(a, b); }
DOTS_ALWAYS_INLINE FVec subF(FVec a, FVec b) { return _mm_sub_ps(a, b); }
DOTS_ALWAYS_INLINE FVec mulF(FVec a, FVec b) { return _mm_mul_ps(a, b); }
DOTS_ALWAYS_INLINE FVec divF(FVec a, FVec b) { return _mm_div_ps(a, b); }
// minps and maxps: b where either lane is NaN, and where both are zeros of either sign.
DOTS_ALWAYS_INLINE FVec minF(FVec a, FVec b) { return _mm_min_ps(a, b); }
DOTS_ALWAYS_INLINE FVec maxF(FVec a, FVec b) { return _mm_max_ps(a, b); }
DOTS_ALWAYS_INLINE FVec toFloats(IVec v) { return _mm_cvtepi32_ps(v); }
// Toward zero; 0x80000000 past the int32 range or for NaN (NEON saturates instead).
DOTS_ALWAYS_INLINE IVec truncate(FVec v) { return _mm_cvttps_epi32(v); }
DOTS_ALWAYS_INLINE FVec andF(FVec v, IVec mask) { return _mm_and_ps(v, _mm_castsi128_ps(mask)); }
// The lanes' bits as the other kind of lane, unchanged.
DOTS_ALWAYS_INLINE IVec bitsOf(FVec v) { return _mm_castps_si128(v); }
DOTS_ALWAYS_INLINE FVec floatsOf(IVec v) { return _mm_castsi128_ps(v); }
// Masks of a >= b, a < b and !(a < b) (the last one true for NaN), and of NaN lanes.
DOTS_ALWAYS_INLINE IVec cmpgeF(FVec a, FVec b) { return _mm_castps_si128(_mm_cmpge_ps(a, b)); }
DOTS_ALWAYS_INLINE IVec cmpltF(FVec a, FVec b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
DOTS_ALWAYS_INLINE IVec cmpnltF(FVec a, FVec b) { return _mm_castps_si128(_mm_cmpnlt_ps(a, b)); }
DOTS_ALWAYS_INLINE IVec isNaN(FVec v) { return _mm_castps_si128(_mm_cmpunord_ps(v, v)); }

// ---- The sort's keys and label moves (scene/sort_lanes.h) -----------------------------------

// x86 only: the keys (odd floats) of the LANES (key, index) pairs at f, in the lane order
// that inPairOrder puts right in a mask of 64 of them; here the pairs' own order.
DOTS_ALWAYS_INLINE FVec pairKeys(const float* f)
{
    return _mm_shuffle_ps(_mm_loadu_ps(f), _mm_loadu_ps(f + 4), _MM_SHUFFLE(3, 1, 3, 1));
}
DOTS_ALWAYS_INLINE uint64_t inPairOrder(uint64_t mask) { return mask; }

#if defined(DOTS_SSSE3)
// x86 from SSSE3 on. For each 4-bit mask of lanes: the byte shuffle that packs the set
// lanes at the front, in order (compaction), and the one that gives the k-th set lane the
// k-th lane of another vector (expansion).
struct LaneMoves {
    alignas(16) int8_t compact[16][16];
    alignas(16) int8_t expand[16][16];
};

constexpr LaneMoves makeLaneMoves()
{
    LaneMoves t{};
    for (int m = 0; m < 16; ++m) {
        int k = 0;
        for (int lane = 0; lane < 4; ++lane) {
            for (int b = 0; b < 4; ++b) {
                t.expand[m][4 * lane + b] = static_cast<int8_t>(4 * k + b);
            }
            if ((m & (1 << lane)) != 0) {
                for (int b = 0; b < 4; ++b) {
                    t.compact[m][4 * k + b] = static_cast<int8_t>(4 * lane + b);
                }
                ++k;
            }
        }
        for (int b = 4 * k; b < 16; ++b) {
            t.compact[m][b] = static_cast<int8_t>(b);
        }
    }
    return t;
}

constexpr LaneMoves LANE_MOVES = makeLaneMoves();

// The lanes of v set in `mask` (a laneMask), in order, at the front; the others after them.
DOTS_ALWAYS_INLINE IVec compactLanes(IVec v, uint32_t mask)
{
    return _mm_shuffle_epi8(v, _mm_load_si128(reinterpret_cast<const __m128i*>(LANE_MOVES.compact[mask])));
}
// The k-th lane set in `mask` takes lane k of `fill`; the others take what the table gives,
// for the caller to choose away.
DOTS_ALWAYS_INLINE IVec expandLanes(IVec fill, uint32_t mask)
{
    return _mm_shuffle_epi8(fill, _mm_load_si128(reinterpret_cast<const __m128i*>(LANE_MOVES.expand[mask])));
}
#endif

}  // namespace
