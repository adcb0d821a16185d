#pragma once

// The 128-bit primitives of the shared kernels (gfx/fast/simd128.h) on x86-64: plain SSE2,
// which every x86-64 processor has, or the SSSE3 and SSE4.1 instruction where the including
// file is compiled with -mssse3 or -msse4.1 (the compiler then defines __SSSE3__,
// __SSE4_1__). gfx/fast/simd128_neon.h gives each of them for NEON under the same name, but
// for oddWordsOf, which only the x86 float kernel takes. Internal linkage, like every helper
// shared by files of different flags.

#include <emmintrin.h>
#if defined(__SSSE3__)
#include <tmmintrin.h>
#endif
#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include <cstdint>

#define HOT inline __attribute__((always_inline))

namespace {

using I128 = __m128i;  // integer lanes of any width
using F128 = __m128;

#if defined(__SSSE3__)
constexpr bool HAS_SSSE3 = true;
#else
constexpr bool HAS_SSSE3 = false;
#endif

// ---- Loads and stores ---------------------------------------------------------------------

HOT I128 load16(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
HOT void store16(void* p, I128 v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
// p 16-byte aligned: SSE2 can then fold the load into the instruction that takes it.
HOT I128 loadAligned16(const void* p) { return _mm_load_si128(static_cast<const __m128i*>(p)); }
HOT void storeAligned16(void* p, I128 v) { _mm_store_si128(static_cast<__m128i*>(p), v); }
// The low 8 bytes; a load clears the high ones.
HOT I128 load8(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }
HOT void store8(void* p, I128 v) { _mm_storel_epi64(static_cast<__m128i*>(p), v); }
// x in lane 0, the other lanes 0; and lane 0.
HOT I128 fromLane0(int32_t x) { return _mm_cvtsi32_si128(x); }
HOT int32_t lane0(I128 v) { return _mm_cvtsi128_si32(v); }
HOT F128 loadFloats(const float* p) { return _mm_loadu_ps(p); }
HOT void storeFloats(float* p, F128 v) { _mm_storeu_ps(p, v); }

// Four vectors of four floats from p[0..16), transposed: a holds p[0], p[4], p[8], p[12].
HOT void loadTransposed(const float* p, F128& a, F128& b, F128& c, F128& d)
{
    a = _mm_loadu_ps(p);
    b = _mm_loadu_ps(p + 4);
    c = _mm_loadu_ps(p + 8);
    d = _mm_loadu_ps(p + 12);
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

// p[4 i + k] = lane i of the k-th vector; p 16-byte aligned.
HOT void storeTransposed(uint32_t* p, I128 a, I128 b, I128 c, I128 d)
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

HOT I128 zero() { return _mm_setzero_si128(); }
HOT I128 set32(int32_t x) { return _mm_set1_epi32(x); }
HOT I128 set32(int32_t a, int32_t b, int32_t c, int32_t d) { return _mm_setr_epi32(a, b, c, d); }
HOT I128 set16(int16_t x) { return _mm_set1_epi16(x); }
HOT F128 setFloats(float f) { return _mm_set1_ps(f); }
HOT F128 zeroFloats() { return _mm_setzero_ps(); }
// Lanes 0 1 2 3.
HOT I128 laneNumbers() { return _mm_setr_epi32(0, 1, 2, 3); }

// ---- Bits ---------------------------------------------------------------------------------

HOT I128 andBits(I128 a, I128 b) { return _mm_and_si128(a, b); }
HOT I128 orBits(I128 a, I128 b) { return _mm_or_si128(a, b); }
HOT I128 xorBits(I128 a, I128 b) { return _mm_xor_si128(a, b); }
HOT I128 andNot(I128 a, I128 b) { return _mm_andnot_si128(a, b); }  // ~a & b

// `mask` ? b : a, byte by byte (each mask byte 0 or 0xFF).
HOT I128 choose(I128 mask, I128 a, I128 b)
{
#if defined(__SSE4_1__)
    return _mm_blendv_epi8(a, b, mask);
#else
    return _mm_or_si128(_mm_and_si128(mask, b), _mm_andnot_si128(mask, a));
#endif
}

// Whether any bit of v is set.
HOT bool anyBits(I128 v)
{
#if defined(__SSE4_1__)
    return _mm_testz_si128(v, v) == 0;
#else
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) != 0xFFFF;
#endif
}

// The top bit of each 32-bit lane, lane i as bit i.
HOT uint32_t laneMask(I128 v) { return static_cast<uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(v))); }

// ---- 32-bit lanes -------------------------------------------------------------------------

HOT I128 add32(I128 a, I128 b) { return _mm_add_epi32(a, b); }
HOT I128 sub32(I128 a, I128 b) { return _mm_sub_epi32(a, b); }
template <int N>
HOT I128 shl32(I128 v)
{
    return _mm_slli_epi32(v, N);
}
template <int N>
HOT I128 shr32(I128 v)  // logical
{
    return _mm_srli_epi32(v, N);
}
template <int N>
HOT I128 sar32(I128 v)  // arithmetic
{
    return _mm_srai_epi32(v, N);
}
HOT I128 cmpgt32(I128 a, I128 b) { return _mm_cmpgt_epi32(a, b); }  // signed
HOT I128 cmpeq32(I128 a, I128 b) { return _mm_cmpeq_epi32(a, b); }

HOT I128 min32(I128 a, I128 b)
{
#if defined(__SSE4_1__)
    return _mm_min_epi32(a, b);
#else
    return choose(_mm_cmpgt_epi32(a, b), a, b);
#endif
}

HOT I128 max32(I128 a, I128 b)
{
#if defined(__SSE4_1__)
    return _mm_max_epi32(a, b);
#else
    return choose(_mm_cmpgt_epi32(b, a), a, b);
#endif
}

// Low halves of the products (SSE2 has no pmulld).
HOT I128 mul32(I128 a, I128 b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// Products of lanes below 2^15: pmaddwd of (a, 0) by (b, 0) is the exact 32-bit product.
HOT I128 mulSmall32(I128 a, I128 b) { return _mm_madd_epi16(a, b); }

// The least and the greatest lane (signed).
HOT int32_t minLane32(I128 v)
{
    v = min32(v, _mm_shuffle_epi32(v, 0x4E));
    v = min32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}
HOT int32_t maxLane32(I128 v)
{
    v = max32(v, _mm_shuffle_epi32(v, 0x4E));
    v = max32(v, _mm_shuffle_epi32(v, 0xB1));
    return _mm_cvtsi128_si32(v);
}

// ---- 16-bit and 8-bit lanes ---------------------------------------------------------------

HOT I128 add16(I128 a, I128 b) { return _mm_add_epi16(a, b); }
HOT I128 sub16(I128 a, I128 b) { return _mm_sub_epi16(a, b); }
HOT I128 mul16(I128 a, I128 b) { return _mm_mullo_epi16(a, b); }    // low halves
HOT I128 mulhi16(I128 a, I128 b) { return _mm_mulhi_epu16(a, b); }  // unsigned, high halves
template <int N>
HOT I128 shl16(I128 v)
{
    return _mm_slli_epi16(v, N);
}
template <int N>
HOT I128 shr16(I128 v)
{
    return _mm_srli_epi16(v, N);
}
HOT I128 addSat8(I128 a, I128 b) { return _mm_adds_epu8(a, b); }  // unsigned, saturating

// The odd 16-bit lanes of b, the even ones of a (NEON would take vbslq_u16 with a constant
// mask; its float kernel needs none).
HOT I128 oddWordsOf(I128 a, I128 b)
{
#if defined(__SSE4_1__)
    return _mm_blend_epi16(a, b, 0xAA);
#else
    const __m128i even = _mm_set1_epi32(0x0000FFFF);
    return _mm_or_si128(_mm_and_si128(even, a), _mm_andnot_si128(even, b));
#endif
}

// The 16-bit lanes of a then b, as bytes saturated to 0..255.
HOT I128 packUnsigned16(I128 a, I128 b) { return _mm_packus_epi16(a, b); }

// ---- Interleaving -------------------------------------------------------------------------

// Bytes (32-bit lanes, 64-bit halves) of the low (high) halves of a and b, alternately.
HOT I128 unpackLo8(I128 a, I128 b) { return _mm_unpacklo_epi8(a, b); }
HOT I128 unpackHi8(I128 a, I128 b) { return _mm_unpackhi_epi8(a, b); }
HOT I128 unpackLo32(I128 a, I128 b) { return _mm_unpacklo_epi32(a, b); }
HOT I128 unpackHi32(I128 a, I128 b) { return _mm_unpackhi_epi32(a, b); }
HOT I128 unpackLo64(I128 a, I128 b) { return _mm_unpacklo_epi64(a, b); }
HOT I128 unpackHi64(I128 a, I128 b) { return _mm_unpackhi_epi64(a, b); }
// The high 8 bytes moved down, 0 above them.
HOT I128 high64(I128 v) { return _mm_srli_si128(v, 8); }

// ---- Floats -------------------------------------------------------------------------------

HOT F128 addF(F128 a, F128 b) { return _mm_add_ps(a, b); }
HOT F128 subF(F128 a, F128 b) { return _mm_sub_ps(a, b); }
HOT F128 mulF(F128 a, F128 b) { return _mm_mul_ps(a, b); }
HOT F128 divF(F128 a, F128 b) { return _mm_div_ps(a, b); }
HOT F128 toFloats(I128 v) { return _mm_cvtepi32_ps(v); }
// Toward zero; 0x80000000 past the int32 range or for NaN (NEON saturates instead).
HOT I128 truncate(F128 v) { return _mm_cvttps_epi32(v); }
HOT F128 andF(F128 v, I128 mask) { return _mm_and_ps(v, _mm_castsi128_ps(mask)); }
// Masks of a >= b, a < b and !(a < b) (the last one true for NaN).
HOT I128 cmpgeF(F128 a, F128 b) { return _mm_castps_si128(_mm_cmpge_ps(a, b)); }
HOT I128 cmpltF(F128 a, F128 b) { return _mm_castps_si128(_mm_cmplt_ps(a, b)); }
HOT I128 cmpnltF(F128 a, F128 b) { return _mm_castps_si128(_mm_cmpnlt_ps(a, b)); }

}  // namespace
