// NEON form (every ARM64 processor): the kernel of the shared core, in the shape of the
// SSE2 one. vld2q_f32 splits four keys from their indices, vcltq_f32 compares them, and
// the compare bytes are narrowed to the 64-bit mask by masking each byte to its bit and
// adding pairs of bytes (the bits never carry). FPCR.FZ flushes denormal keys for these
// compares as it does for the scalar ones, as DAZ does on x86.
#include <arm_neon.h>

#include "scene/sort.h"
#include "scene/sort_core.h"

namespace {

struct NeonKernel {
    // Bit i is set when pair p[i] (i < 64) has a key below `key`.
    static uint64_t below64(const uint64_t* p, float key)
    {
        const float32x4_t pivot = vdupq_n_f32(key);
        const float* f = reinterpret_cast<const float*>(p);
        const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t sixteens[4];
        for (int q = 0; q < 4; ++q) {
            uint32x4_t lt[4];
            for (int g = 0; g < 4; ++g) {
                lt[g] = vcltq_f32(vld2q_f32(f + 32 * q + 8 * g).val[1], pivot);
            }
            // Keys 16 q .. 16 q + 15, one byte each, in order.
            const uint16x8_t low = vuzp1q_u16(vreinterpretq_u16_u32(lt[0]), vreinterpretq_u16_u32(lt[1]));
            const uint16x8_t high = vuzp1q_u16(vreinterpretq_u16_u32(lt[2]), vreinterpretq_u16_u32(lt[3]));
            sixteens[q] = vandq_u8(vuzp1q_u8(vreinterpretq_u8_u16(low), vreinterpretq_u8_u16(high)), bit);
        }
        // Three rounds of pairwise adds gather each run of eight keys into one byte.
        uint8x16_t sum = vpaddq_u8(vpaddq_u8(sixteens[0], sixteens[1]), vpaddq_u8(sixteens[2], sixteens[3]));
        sum = vpaddq_u8(sum, sum);
        return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
    }

    // Bit i is set when label e[i] (i < 64) is below `limit`: the labels' compare, narrowed
    // to bits as the pairs' is.
    static uint64_t below64(const uint32_t* e, uint32_t limit)
    {
        const uint32x4_t bound = vdupq_n_u32(limit);
        const uint8x16_t bit = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t sixteens[4];
        for (int q = 0; q < 4; ++q) {
            uint32x4_t lt[4];
            for (int g = 0; g < 4; ++g) {
                lt[g] = vcltq_u32(vld1q_u32(e + 16 * q + 4 * g), bound);
            }
            const uint16x8_t low = vuzp1q_u16(vreinterpretq_u16_u32(lt[0]), vreinterpretq_u16_u32(lt[1]));
            const uint16x8_t high = vuzp1q_u16(vreinterpretq_u16_u32(lt[2]), vreinterpretq_u16_u32(lt[3]));
            sixteens[q] = vandq_u8(vuzp1q_u8(vreinterpretq_u8_u16(low), vreinterpretq_u8_u16(high)), bit);
        }
        uint8x16_t sum = vpaddq_u8(vpaddq_u8(sixteens[0], sixteens[1]), vpaddq_u8(sixteens[2], sixteens[3]));
        sum = vpaddq_u8(sum, sum);
        return vgetq_lane_u64(vreinterpretq_u64_u8(sum), 0);
    }

    // Minimum and maximum of k[0..n) (k readable up to a whole vector past n);
    // false if any key is NaN.
    static bool keyRange(const float* k, int64_t n, float& lo, float& hi)
    {
        float32x4_t mn = vdupq_n_f32(k[0]);
        float32x4_t mx = mn;
        uint32x4_t ordered = vdupq_n_u32(~0u);
        for (int64_t i = 0; i < n; i += 4) {
            const float32x4_t v = vld1q_f32(k + i);
            mn = vminq_f32(mn, v);
            mx = vmaxq_f32(mx, v);
            ordered = vandq_u32(ordered, vceqq_f32(v, v));
        }
        if (vminvq_u32(ordered) == 0) {
            return false;
        }
        lo = vminvq_f32(mn);
        hi = vmaxvq_f32(mx);
        return true;
    }

    // out[i] = truncate(clamp(k[i] * scale - offset, 0, top)), whole vectors. fmaxnm takes
    // the number where maxps takes its second operand, 0, for a NaN lane; the clamp keeps
    // every lane within the range where both conversions agree.
    static void codes(const float* k, int64_t n, float scale, float offset, float top, uint32_t* out)
    {
        const float32x4_t s = vdupq_n_f32(scale);
        const float32x4_t o = vdupq_n_f32(offset);
        const float32x4_t t = vdupq_n_f32(top);
        const float32x4_t zero = vdupq_n_f32(0.0f);
        for (int64_t i = 0; i < n; i += 4) {
            float32x4_t v = vsubq_f32(vmulq_f32(vld1q_f32(k + i), s), o);
            v = vminq_f32(vmaxnmq_f32(v, zero), t);
            vst1q_u32(out + i, vcvtq_u32_f32(v));
        }
    }
};

}  // namespace

void sortByYNeon(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<NeonKernel>(records, first, last);
}
