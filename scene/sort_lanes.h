#pragma once

// The x86 kernels of the fast sort (scene/sort_core.h), written once over the vector
// vocabulary (gfx/fast/simd.h): LaneKernel, the compares and the codes, which
// sort_sse2.cpp builds four lanes wide with plain SSE2; and MovingKernel, the same with the
// partitions' vector moves, which sort_ssse3.cpp builds four lanes wide with SSSE3's byte
// shuffles and sort_avx2.cpp eight lanes wide with AVX2's lane permutes. NEON narrows its
// compares to bits another way and has its own kernel (sort_neon.cpp).

#include <cstdint>

#include "gfx/fast/simd.h"
#include "scene/sort_core.h"

namespace {
namespace sortcore {

struct LaneKernel {
    // Bit i is set when pair p[i] (i < 64) has a key below `key`.
    static uint64_t below64(const uint64_t* p, float key)
    {
        const FVec pivot = setFloats(key);
        const float* f = reinterpret_cast<const float*>(p);
        uint64_t mask = 0;
        for (int32_t g = 0; g < 64 / LANES; ++g) {
            mask |= uint64_t{laneMask(cmpltF(pairKeys(f + 2 * LANES * g), pivot))} << (LANES * g);
        }
        return inPairOrder(mask);
    }

    // Bit i is set when label e[i] (i < 64) is below `limit`; both are below 2^31.
    static uint64_t below64(const uint32_t* e, uint32_t limit)
    {
        const IVec bound = set32(static_cast<int32_t>(limit));
        uint64_t mask = 0;
        for (int32_t g = 0; g < 64 / LANES; ++g) {
            mask |= uint64_t{laneMask(cmpgt32(bound, load(e + LANES * g)))} << (LANES * g);
        }
        return mask;
    }

    // Minimum and maximum of k[0..n) (k readable up to a whole vector past n); false if
    // any key is NaN.
    static bool keyRange(const float* k, int64_t n, float& lo, float& hi)
    {
        FVec least = setFloats(k[0]);
        FVec most = least;
        IVec nan = zero();
        for (int64_t i = 0; i < n; i += LANES) {
            const FVec v = loadFloats(k + i);
            least = minF(least, v);
            most = maxF(most, v);
            nan = orBits(nan, isNaN(v));
        }
        if (laneMask(nan) != 0) {
            return false;
        }
        float a[LANES];
        float b[LANES];
        storeFloats(a, least);
        storeFloats(b, most);
        lo = a[0];
        hi = b[0];
        for (int32_t i = 1; i < LANES; ++i) {
            lo = a[i] < lo ? a[i] : lo;
            hi = b[i] > hi ? b[i] : hi;
        }
        return true;
    }

    // out[i] = truncate(clamp(k[i] * scale - offset, 0, top)), whole vectors.
    static void codes(const float* k, int64_t n, float scale, float offset, float top, uint32_t* out)
    {
        const FVec s = setFloats(scale);
        const FVec o = setFloats(offset);
        const FVec t = setFloats(top);
        for (int64_t i = 0; i < n; i += LANES) {
            const FVec v = subF(mulF(loadFloats(k + i), s), o);
            store(out + i, truncate(minF(maxF(v, zeroFloats()), t)));
        }
    }
};

#if defined(DOTS_SSSE3)
struct MovingKernel : LaneKernel {
    // Copies the labels of src[0..n) below `limit` to dst in order and returns their number.
    // dst may be src itself (each vector is read before any store can reach it) or a
    // buffer of n + LANES labels.
    static int64_t compactBelow(const uint32_t* src, int64_t n, uint32_t limit, uint32_t* dst)
    {
        const IVec bound = set32(static_cast<int32_t>(limit));
        int64_t out = 0;
        int64_t j = 0;
        for (; j + LANES <= n; j += LANES) {
            const IVec v = load(src + j);
            const uint32_t m = laneMask(cmpgt32(bound, v));
            store(dst + out, compactLanes(v, m));
            out += lanesIn(m);
        }
        for (; j < n; ++j) {
            if (src[j] < limit) {
                dst[out++] = src[j];
            }
        }
        return out;
    }

    // Replaces the labels of region[0..n) below `limit` by fill[0], fill[1], ... in order
    // and returns their number. fill is readable LANES labels past the ones it gives, and
    // may lie in the same array before region if it stays LANES labels behind each vector
    // written.
    static int64_t expandBelow(uint32_t* region, int64_t n, uint32_t limit, const uint32_t* fill)
    {
        const uint32_t* const start = fill;
        const IVec bound = set32(static_cast<int32_t>(limit));
        int64_t j = 0;
        for (; j + LANES <= n; j += LANES) {
            const IVec v = load(region + j);
            const IVec below = cmpgt32(bound, v);
            const uint32_t m = laneMask(below);
            store(region + j, choose(below, v, expandLanes(load(fill), m)));
            fill += lanesIn(m);
        }
        for (; j < n; ++j) {
            if (region[j] < limit) {
                region[j] = *fill++;
            }
        }
        return fill - start;
    }
};
#endif

}  // namespace sortcore
}  // namespace
