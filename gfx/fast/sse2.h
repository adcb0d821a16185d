#pragma once

// Pieces shared by the SSE2 files. SSE2 is part of every x86-64 processor, so these files
// take no flags of their own; everything here still has internal linkage, as in the other
// instruction sets' headers.

#include <emmintrin.h>

#include <cstdint>

#include "gfx/fast/forms.h"

namespace {

constexpr int32_t LANES = 4;
constexpr int32_t BLOCK = 256;  // columns whose set-up is kept at once

inline __m128i loadPair(const Pixel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// 32-bit lanes multiplied, low halves kept (SSE2 has no pmulld).
inline __m128i multiply32(__m128i a, __m128i b)
{
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// Four floats with the operators the projection's formulas take (gfx/projection.h).
struct Floats4 {
    __m128 v;
    Floats4(float f) : v(_mm_set1_ps(f)) {}
    Floats4(__m128 lanes) : v(lanes) {}
};
inline Floats4 operator+(Floats4 a, Floats4 b) { return _mm_add_ps(a.v, b.v); }
inline Floats4 operator-(Floats4 a, Floats4 b) { return _mm_sub_ps(a.v, b.v); }
inline Floats4 operator*(Floats4 a, Floats4 b) { return _mm_mul_ps(a.v, b.v); }
inline Floats4 operator/(Floats4 a, Floats4 b) { return _mm_div_ps(a.v, b.v); }

// One pixel plus a colour, each byte saturating; alpha 0.
inline void addGrey(Pixel* p, uint32_t grey)
{
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(*p)),
                                      _mm_cvtsi32_si128(static_cast<int32_t>(grey)));
    *p = static_cast<Pixel>(_mm_cvtsi128_si32(sum)) & 0x00FFFFFFu;
}

}  // namespace
