#pragma once

// The vector primitives of the fast forms (gfx/fast/simd.h) for NEON, which every ARM64
// processor has: four lanes, each primitive the counterpart of the x86 one of the same name
// (gfx/fast/simd128_x86.h) and the same bytes for every input the kernels give it. Where
// the instructions part for other inputs, the comment says so. Internal linkage, like every
// helper shared by the fast forms.

#include <arm_neon.h>

#include <bit>
#include <cstdint>

#include "base/compiler.h"

namespace {

using IVec = uint32x4_t;  // integer lanes of any width, reinterpreted as each use needs
using FVec = float32x4_t;

constexpr int32_t LANES = 4;  // 32-bit lanes

DOTS_ALWAYS_INLINE uint8x16_t asBytes(IVec v) { return vreinterpretq_u8_u32(v); }
DOTS_ALWAYS_INLINE uint16x8_t asWords(IVec v) { return vreinterpretq_u16_u32(v); }
DOTS_ALWAYS_INLINE int32x4_t asSigned(IVec v) { return vreinterpretq_s32_u32(v); }
DOTS_ALWAYS_INLINE IVec lanes(uint8x16_t v) { return vreinterpretq_u32_u8(v); }
DOTS_ALWAYS_INLINE IVec lanes(uint16x8_t v) { return vreinterpretq_u32_u16(v); }
DOTS_ALWAYS_INLINE IVec lanes(int32x4_t v) { return vreinterpretq_u32_s32(v); }
DOTS_ALWAYS_INLINE IVec lanes(uint64x2_t v) { return vreinterpretq_u32_u64(v); }

// ---- Loads and stores ---------------------------------------------------------------------

// Through byte pointers, so that any object's bytes may be read and written so.
DOTS_ALWAYS_INLINE IVec load(const void* p) { return lanes(vld1q_u8(static_cast<const uint8_t*>(p))); }
DOTS_ALWAYS_INLINE void store(void* p, IVec v) { vst1q_u8(static_cast<uint8_t*>(p), asBytes(v)); }
DOTS_ALWAYS_INLINE IVec loadAligned(const void* p) { return load(p); }
DOTS_ALWAYS_INLINE void storeAligned(void* p, IVec v) { store(p, v); }
using Quad = IVec;  // four pixels (16 bytes): a whole vector here
DOTS_ALWAYS_INLINE IVec load8(const void* p)
{
    return lanes(vcombine_u8(vld1_u8(static_cast<const uint8_t*>(p)), vdup_n_u8(0)));
}
DOTS_ALWAYS_INLINE void store8(void* p, IVec v)
{
    vst1_u8(static_cast<uint8_t*>(p), vget_low_u8(asBytes(v)));
}
DOTS_ALWAYS_INLINE IVec load16(const void* p) { return load(p); }
DOTS_ALWAYS_INLINE IVec fromLane0(int32_t x)
{
    return vsetq_lane_u32(static_cast<uint32_t>(x), vdupq_n_u32(0), 0);
}
DOTS_ALWAYS_INLINE int32_t lane0(IVec v) { return static_cast<int32_t>(vgetq_lane_u32(v, 0)); }
DOTS_ALWAYS_INLINE FVec loadFloats(const float* p) { return vld1q_f32(p); }
DOTS_ALWAYS_INLINE void storeFloats(float* p, FVec v) { vst1q_f32(p, v); }

DOTS_ALWAYS_INLINE IVec loadParts(const char* base, const int64_t* offsets, int first)
{
    return load(base + offsets[first]);
}

template <typename T>
DOTS_ALWAYS_INLINE IVec lookup32(const T* table, const int32_t* at)
{
    const uint32_t v[LANES] = {static_cast<uint32_t>(table[at[0]]), static_cast<uint32_t>(table[at[1]]),
                               static_cast<uint32_t>(table[at[2]]), static_cast<uint32_t>(table[at[3]])};
    return vld1q_u32(v);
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

// ld4 and st4 transpose as they load and store, group j in lane j.
DOTS_ALWAYS_INLINE constexpr int32_t transposedLane(int32_t j) { return j; }

DOTS_ALWAYS_INLINE void loadTransposed(const float* p, FVec& a, FVec& b, FVec& c, FVec& d)
{
    const float32x4x4_t v = vld4q_f32(p);
    a = v.val[0];
    b = v.val[1];
    c = v.val[2];
    d = v.val[3];
}

DOTS_ALWAYS_INLINE void storeTransposed(uint32_t* p, IVec a, IVec b, IVec c, IVec d)
{
    const uint32x4x4_t v = {{a, b, c, d}};
    vst4q_u32(p, v);
}

// ---- Constants ----------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec zero() { return vdupq_n_u32(0); }
DOTS_ALWAYS_INLINE IVec set32(int32_t x) { return vdupq_n_u32(static_cast<uint32_t>(x)); }
DOTS_ALWAYS_INLINE IVec set32(int32_t a, int32_t b, int32_t c, int32_t d)
{
    return IVec{static_cast<uint32_t>(a), static_cast<uint32_t>(b), static_cast<uint32_t>(c),
                static_cast<uint32_t>(d)};
}
DOTS_ALWAYS_INLINE IVec set16(int16_t x) { return lanes(vdupq_n_u16(static_cast<uint16_t>(x))); }
DOTS_ALWAYS_INLINE FVec setFloats(float f) { return vdupq_n_f32(f); }
DOTS_ALWAYS_INLINE FVec zeroFloats() { return vdupq_n_f32(0.0f); }
DOTS_ALWAYS_INLINE IVec laneNumbers() { return IVec{0, 1, 2, 3}; }

// ---- Bits ---------------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec andBits(IVec a, IVec b) { return vandq_u32(a, b); }
DOTS_ALWAYS_INLINE IVec orBits(IVec a, IVec b) { return vorrq_u32(a, b); }
DOTS_ALWAYS_INLINE IVec xorBits(IVec a, IVec b) { return veorq_u32(a, b); }
DOTS_ALWAYS_INLINE IVec andNot(IVec a, IVec b) { return vbicq_u32(b, a); }  // ~a & b
DOTS_ALWAYS_INLINE IVec choose(IVec mask, IVec a, IVec b) { return vbslq_u32(mask, b, a); }
DOTS_ALWAYS_INLINE bool anyBits(IVec v) { return vmaxvq_u32(v) != 0; }

DOTS_ALWAYS_INLINE uint32_t laneMask(IVec v)
{
    const int32x4_t place = {0, 1, 2, 3};
    return vaddvq_u32(vshlq_u32(vshrq_n_u32(v, 31), place));
}
DOTS_ALWAYS_INLINE int32_t lanesIn(uint32_t mask) { return std::popcount(mask); }  // cnt

// ---- 32-bit lanes -------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec add32(IVec a, IVec b) { return vaddq_u32(a, b); }
DOTS_ALWAYS_INLINE IVec sub32(IVec a, IVec b) { return vsubq_u32(a, b); }
template <int N>
DOTS_ALWAYS_INLINE IVec shl32(IVec v)
{
    return vshlq_n_u32(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec shr32(IVec v)
{
    return vshrq_n_u32(v, N);
}
template <int N>
DOTS_ALWAYS_INLINE IVec sar32(IVec v)
{
    return lanes(vshrq_n_s32(asSigned(v), N));
}
DOTS_ALWAYS_INLINE IVec cmpgt32(IVec a, IVec b) { return vcgtq_s32(asSigned(a), asSigned(b)); }
DOTS_ALWAYS_INLINE IVec cmpeq32(IVec a, IVec b) { return vceqq_u32(a, b); }
DOTS_ALWAYS_INLINE IVec min32(IVec a, IVec b) { return lanes(vminq_s32(asSigned(a), asSigned(b))); }
DOTS_ALWAYS_INLINE IVec max32(IVec a, IVec b) { return lanes(vmaxq_s32(asSigned(a), asSigned(b))); }
DOTS_ALWAYS_INLINE IVec mul32(IVec a, IVec b) { return vmulq_u32(a, b); }
DOTS_ALWAYS_INLINE IVec mulSmall32(IVec a, IVec b) { return vmulq_u32(a, b); }
DOTS_ALWAYS_INLINE int32_t minLane32(IVec v) { return vminvq_s32(asSigned(v)); }
DOTS_ALWAYS_INLINE int32_t maxLane32(IVec v) { return vmaxvq_s32(asSigned(v)); }

// ---- 16-bit and 8-bit lanes ---------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec add16(IVec a, IVec b) { return lanes(vaddq_u16(asWords(a), asWords(b))); }
DOTS_ALWAYS_INLINE IVec sub16(IVec a, IVec b) { return lanes(vsubq_u16(asWords(a), asWords(b))); }
DOTS_ALWAYS_INLINE IVec mul16(IVec a, IVec b) { return lanes(vmulq_u16(asWords(a), asWords(b))); }

// No 16-bit multiply-high: the whole products, then their high halves.
DOTS_ALWAYS_INLINE IVec mulhi16(IVec a, IVec b)
{
    const uint16x8_t x = asWords(a);
    const uint16x8_t y = asWords(b);
    const uint32x4_t low = vmull_u16(vget_low_u16(x), vget_low_u16(y));
    const uint32x4_t high = vmull_high_u16(x, y);
    return lanes(vuzp2q_u16(vreinterpretq_u16_u32(low), vreinterpretq_u16_u32(high)));
}

template <int N>
DOTS_ALWAYS_INLINE IVec shl16(IVec v)
{
    return lanes(vshlq_n_u16(asWords(v), N));
}
template <int N>
DOTS_ALWAYS_INLINE IVec shr16(IVec v)
{
    return lanes(vshrq_n_u16(asWords(v), N));
}
DOTS_ALWAYS_INLINE IVec addSat8(IVec a, IVec b) { return lanes(vqaddq_u8(asBytes(a), asBytes(b))); }

DOTS_ALWAYS_INLINE IVec packUnsigned16(IVec a, IVec b)
{
    return lanes(vcombine_u8(vqmovun_s16(vreinterpretq_s16_u32(a)), vqmovun_s16(vreinterpretq_s16_u32(b))));
}

// ---- Interleaving -------------------------------------------------------------------------

DOTS_ALWAYS_INLINE IVec unpackLo8(IVec a, IVec b) { return lanes(vzip1q_u8(asBytes(a), asBytes(b))); }
DOTS_ALWAYS_INLINE IVec unpackHi8(IVec a, IVec b) { return lanes(vzip2q_u8(asBytes(a), asBytes(b))); }
DOTS_ALWAYS_INLINE IVec unpackLo32(IVec a, IVec b) { return vzip1q_u32(a, b); }
DOTS_ALWAYS_INLINE IVec unpackHi32(IVec a, IVec b) { return vzip2q_u32(a, b); }
DOTS_ALWAYS_INLINE IVec unpackLo64(IVec a, IVec b)
{
    return lanes(vzip1q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
}
DOTS_ALWAYS_INLINE IVec unpackHi64(IVec a, IVec b)
{
    return lanes(vzip2q_u64(vreinterpretq_u64_u32(a), vreinterpretq_u64_u32(b)));
}
DOTS_ALWAYS_INLINE IVec zipLo8(IVec a, IVec b) { return unpackLo8(a, b); }
DOTS_ALWAYS_INLINE IVec zipHi8(IVec a, IVec b) { return unpackHi8(a, b); }
DOTS_ALWAYS_INLINE IVec zipLo32(IVec a, IVec b) { return unpackLo32(a, b); }
DOTS_ALWAYS_INLINE IVec zipHi32(IVec a, IVec b) { return unpackHi32(a, b); }
DOTS_ALWAYS_INLINE IVec high64(IVec v) { return lanes(vextq_u8(asBytes(v), vdupq_n_u8(0), 8)); }

// ---- Floats -------------------------------------------------------------------------------

// Plain multiplies and adds: the build's -ffp-contract=off keeps them from fusing.
DOTS_ALWAYS_INLINE FVec addF(FVec a, FVec b) { return vaddq_f32(a, b); }
DOTS_ALWAYS_INLINE FVec subF(FVec a, FVec b) { return vsubq_f32(a, b); }
DOTS_ALWAYS_INLINE FVec mulF(FVec a, FVec b) { return vmulq_f32(a, b); }
DOTS_ALWAYS_INLINE FVec divF(FVec a, FVec b) { return vdivq_f32(a, b); }
DOTS_ALWAYS_INLINE FVec toFloats(IVec v) { return vcvtq_f32_s32(asSigned(v)); }
// Saturates past the int32 range, NaN to 0, where x86 gives 0x80000000: the kernels clamp
// such lanes themselves (split4), or take them from points no test or program feeds them
// (the point loops, whose reference converts with the same saturation here).
DOTS_ALWAYS_INLINE IVec truncate(FVec v) { return lanes(vcvtq_s32_f32(v)); }
DOTS_ALWAYS_INLINE FVec andF(FVec v, IVec mask)
{
    return vreinterpretq_f32_u32(vandq_u32(vreinterpretq_u32_f32(v), mask));
}
DOTS_ALWAYS_INLINE IVec bitsOf(FVec v) { return vreinterpretq_u32_f32(v); }
DOTS_ALWAYS_INLINE FVec floatsOf(IVec v) { return vreinterpretq_f32_u32(v); }
DOTS_ALWAYS_INLINE IVec cmpgeF(FVec a, FVec b) { return vcgeq_f32(a, b); }
DOTS_ALWAYS_INLINE IVec cmpltF(FVec a, FVec b) { return vcltq_f32(a, b); }
DOTS_ALWAYS_INLINE IVec cmpnltF(FVec a, FVec b) { return vmvnq_u32(vcltq_f32(a, b)); }

}  // namespace
