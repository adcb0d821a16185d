#pragma once

// The WebAssembly build compiles the 128-bit files through Emscripten's SSE headers, which
// give almost every intrinsic those files use as one or a few WebAssembly SIMD
// instructions. Two of them, in the sprite and point loops' hottest code, they give in a
// slow way (a scalar loop over the lanes; a shuffle engines do not lower well): they are
// given here instead, with exactly the x86 results. The build includes this before
// anything else in each of those files (CMakeLists.txt).

#include <emmintrin.h>
#include <wasm_simd128.h>

#include <cstdint>

namespace {

// cvttps2dq: each lane truncated toward zero; NaN and anything outside the 32-bit range
// give 0x80000000. WebAssembly's truncation saturates (NaN to 0, the top to INT32_MAX), so
// those lanes are put right; below the range it already gives INT32_MIN.
inline __m128i truncateLanes(__m128 a)
{
    const v128_t whole = wasm_i32x4_trunc_sat_f32x4(a);
    const v128_t fits = wasm_f32x4_lt(a, wasm_f32x4_splat(2147483648.0f));  // false for NaN too
    return wasm_v128_bitselect(whole, wasm_i32x4_splat(INT32_MIN), fits);
}

// pmulhuw: the high halves of the 16-bit products. Each product's high half fits in 16
// bits, so the unsigned narrowing (packusdw) takes it as it is.
inline __m128i highProducts(__m128i a, __m128i b)
{
    const v128_t low = wasm_u32x4_extmul_low_u16x8(a, b);
    const v128_t high = wasm_u32x4_extmul_high_u16x8(a, b);
    return wasm_u16x8_narrow_i32x4(wasm_u32x4_shr(low, 16), wasm_u32x4_shr(high, 16));
}

}  // namespace

#define _mm_cvttps_epi32(a) truncateLanes(a)
#define _mm_mulhi_epu16(a, b) highProducts(a, b)
