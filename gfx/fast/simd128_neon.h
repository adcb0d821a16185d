#pragma once

// The 128-bit primitives of the shared kernels (gfx/fast/simd128.h) for NEON, which every
// ARM64 processor has: each one the counterpart of the x86 primitive of the same name
// (gfx/fast/simd128_x86.h) and the same bytes for every input the kernels give it. Where
// the instructions part for other inputs, the comment says so. Internal linkage, like every
// helper shared by the fast forms.

#include <arm_neon.h>

#include <cstdint>

#define HOT inline __attribute__((always_inline))

namespace {

using I128 = uint32x4_t;  // integer lanes of any width, reinterpreted as each use needs
using F128 = float32x4_t;

HOT uint8x16_t asBytes(I128 v) { return vreinterpretq_u8_u32(v); }
HOT uint16x8_t asWords(I128 v) { return vreinterpretq_u16_u32(v); }
HOT int32x4_t asSigned(I128 v) { return vreinterpretq_s32_u32(v); }
HOT I128 lanes(uint8x16_t v) { return vreinterpretq_u32_u8(v); }
HOT I128 lanes(uint16x8_t v) { return vreinterpretq_u32_u16(v); }
HOT I128 lanes(int32x4_t v) { return vreinterpretq_u32_s32(v); }
HOT I128 lanes(uint64x2_t v) { return vreinterpretq_u32_u64(v); }

// ---- Loads and stores ---------------------------------------------------------------------

// Through byte pointers, so that any object's bytes may be read and written so.
HOT I128 load16(const void* p) { return lanes(vld1q_u8(static_cast<const uint8_t*>(p))); }
HOT void store16(void* p, I128 v) { vst1q_u8(static_cast<uint8_t*>(p), asBytes(v)); }
HOT I128 loadAligned16(const void* p) { return load16(p); }
HOT void storeAligned16(void* p, I128 v) { store16(p, v); }
HOT I128 load8(const void* p)
{
    return lanes(vcombine_u8(vld1_u8(static_cast<const uint8_t*>(p)), vdup_n_u8(0)));
}
HOT void store8(void* p, I128 v) { vst1_u8(static_cast<uint8_t*>(p), vget_low_u8(asBytes(v))); }
HOT I128 fromLane0(int32_t x) { return vsetq_lane_u32(static_cast<uint32_t>(x), vdupq_n_u32(0), 0); }
HOT int32_t lane0(I128 v) { return static_cast<int32_t>(vgetq_lane_u32(v, 0)); }
HOT F128 loadFloats(const float* p) { return vld1q_f32(p); }
HOT void storeFloats(float* p, F128 v) { vst1q_f32(p, v); }

// ld4 and st4 transpose as they load and store.
HOT void loadTransposed(const float* p, F128& a, F128& b, F128& c, F128& d)
{
    const float32x4x4_t v = vld4q_f32(p);
    a = v.val[0];
    b = v.val[1];
    c = v.val[2];
    d = v.val[3];
}

HOT void storeTransposed(uint32_t* p, I128 a, I128 b, I128 c, I128 d)
{
    const uint32x4x4_t v = {{a, b, c, d}};
    vst4q_u32(p, v);
}

// ---- Constants ----------------------------------------------------------------------------

HOT I128 zero() { return vdupq_n_u32(0); }
HOT I128 set32(int32_t x) { return vdupq_n_u32(static_cast<uint32_t>(x)); }
HOT I128 set32(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return I128{static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                static_cast<uint32_t>(d)};
}
HOT I128 set16(int16_t x) { return lanes(vdupq_n_u16(static_cast<uint16_t>(x))); }
HOT F128 setFloats(float f) { return vdupq_n_f32(f); }
HOT F128 zeroFloats() { return vdupq_n_f32(0.0f); }
HOT I128 laneNumbers() { return I128{0, 1, 2, 3}; }

// ---- Bits ---------------------------------------------------------------------------------

HOT I128 andBits(I128 a, I128 b) { return vandq_u32(a, b); }
HOT I128 orBits(I128 a, I128 b) { return vorrq_u32(a, b); }
HOT I128 xorBits(I128 a, I128 b) { return veorq_u32(a, b); }
HOT I128 andNot(I128 a, I128 b) { return vbicq_u32(b, a); }  // ~a & b
HOT I128 choose(I128 mask, I128 a, I128 b) { return vbslq_u32(mask, b, a); }
HOT bool anyBits(I128 v) { return vmaxvq_u32(v) != 0; }

HOT uint32_t laneMask(I128 v)
{
    const int32x4_t place = {0, 1, 2, 3};
    return vaddvq_u32(vshlq_u32(vshrq_n_u32(v, 31), place));
}

// ---- 32-bit lanes -------------------------------------------------------------------------

HOT I128 add32(I128 a, I128 b) { return vaddq_u32(a, b); }
HOT I128 sub32(I128 a, I128 b) { return vsubq_u32(a, b); }
template <int N>
HOT I128 shl32(I128 v)
{
    return vshlq_n_u32(v, N);
}
template <int N>
HOT I128 shr32(I128 v)
{
    return vshrq_n_u32(v, N);
}
template <int N>
HOT I128 sar32(I128 v)
{
    return lanes(vshrq_n_s32(asSigned(v), N));
}
HOT I128 cmpgt32(I128 a, I128 b) { return vcgtq_s32(asSigned(a), asSigned(b)); }
HOT I128 cmpeq32(I128 a, I128 b) { return vceqq_u32(a, b); }
HOT I128 min32(I128 a, I128 b) { return lanes(vminq_s32(asSigned(a), asSigned(b))); }
HOT I128 max32(I128 a, I128 b) { return lanes(vmaxq_s32(asSigned(a), asSigned(b))); }
HOT I128 mul32(I128 a, I128 b) { return vmulq_u32(a, b); }
HOT I128 mulSmall32(I128 a, I128 b) { return vmulq_u32(a, b); }
HOT int32_t minLane32(I128 v) { return vminvq_s32(asSigned(v)); }
HOT int32_t maxLane32(I128 v) { return vmaxvq_s32(asSigned(v)); }

// ---- 16-bit and 8-bit lanes ---------------------------------------------------------------

HOT I128 add16(I128 a, I128 b) { return lanes(vaddq_u16(asWords(a), asWords(b))); }
HOT I128 sub16(I128 a, I128 b) { return lanes(vsubq_u16(asWords(a), asWords(b))); }
HOT I128 mul16(I128 a, I128 b) { return lanes(vmulq_u16(asWords(a), asWords(b))); }

// No 16-bit multiply-high: the whole products, then their high halves.
HOT I128 mulhi16(I128 a, I128 b)
{
    const uint16x8_t x = asWords(a);
    const uint16x8_t y = asWords(b);
    const uint32x4_t low = vmull_u16(vget_low_u16(x), vget_low_u16(y));
    const uint32x4_t high = vmull_high_u16(x, y);
    return lanes(vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high)));
}

template <int N>
HOT I128 shl16(I128 v)
{
    return lanes(vshlq_n_u16(asWords(v), N));
}
template <int N>
HOT I128 shr16(I128 v)
{
    return lanes(vshrq_n_u16(asWords(v), N));
}
HOT I128 addSat8(I128 a, I128 b) { return lanes(vqaddq_u8(asBytes(a), asBytes(b))); }

HOT I128 packUnsigned16(I128 a, I128 b)
{
    return lanes(vcombine_u8(vqmovun_s16(vreinterpretq_s16_u32(a)), vqmovun_s16(vreinterpretq_s16_u32(b))));
}

// ---- Interleaving -------------------------------------------------------------------------

HOT I128 unpackLo8(I128 a, I128 b) { return lanes(vzip1q_u8(asBytes(a), asBytes(b))); }
HOT I128 unpackHi8(I128 a, I128 b) { return lanes(vzip2q_u8(asBytes(a), asBytes(b))); }
HOT I128 unpackLo32(I128 a, I128 b) { return vzip1q_u32(a, b); }
HOT I128 unpackHi32(I128 a, I128 b) { return vzip2q_u32(a, b); }
HOT I128 unpackLo64(I128 a, I128 b)
{
    return lanes(vzip1q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
}
HOT I128 unpackHi64(I128 a, I128 b)
{
    return lanes(vzip2q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
}
HOT I128 high64(I128 v) { return lanes(vextq_u8(asBytes(v), vdupq_n_u8(0), 8)); }

// ---- Floats -------------------------------------------------------------------------------

// Plain multiplies and adds: the build's -ffp-contract=off keeps them from fusing.
HOT F128 addF(F128 a, F128 b) { return vaddq_f32(a, b); }
HOT F128 subF(F128 a, F128 b) { return vsubq_f32(a, b); }
HOT F128 mulF(F128 a, F128 b) { return vmulq_f32(a, b); }
HOT F128 divF(F128 a, F128 b) { return vdivq_f32(a, b); }
HOT F128 toFloats(I128 v) { return vcvtq_f32_s32(asSigned(v)); }
// Saturates past the int32 range, NaN to 0, where x86 gives 0x80000000: the kernels clamp
// such lanes themselves (split4), or take them from points no test or program feeds them
// (the point loops, whose reference converts with the same saturation here).
HOT I128 truncate(F128 v) { return lanes(vcvtq_s32_f32(v)); }
HOT F128 andF(F128 v, I128 mask) { return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(v), mask)); }
HOT I128 cmpgeF(F128 a, F128 b) { return vcgeq_f32(a, b); }
HOT I128 cmpltF(F128 a, F128 b) { return vcltq_f32(a, b); }
HOT I128 cmpnltF(F128 a, F128 b) { return vmvnq_u32(vcltq_f32(a, b)); }

}  // namespace
