// 128-bit form, SSE2 only (every x86-64 CPU). The kernel below is all that
// depends on the instruction set; on NEON, vld2q_f32 splits keys from indices,
// vcltq_f32 compares four, and a shift-and-accumulate narrows them to bits; the
// labels take vcltq_u32 the same way. Without compactBelow and expandBelow (see
// sort_ssse3.cpp) the core moves labels one by one.
#include <emmintrin.h>

#include "scene/sort.h"
#include "scene/sort_core.h"

namespace {

struct Sse2Kernel {
    // Bit i is set when pair p[i] (i < 64) has a key below `key`.
    static uint64_t below64(const uint64_t* p, float key)
    {
        const __m128 pivot = _mm_set1_ps(key);
        const float* f = reinterpret_cast<const float*>(p);
        uint64_t mask = 0;
        for (int g = 0; g < 16; ++g) {
            const __m128 a = _mm_loadu_ps(f + 8 * g);
            const __m128 b = _mm_loadu_ps(f + 8 * g + 4);
            const __m128 keys = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            mask |= static_cast<uint64_t>(_mm_movemask_ps(_mm_cmplt_ps(keys, pivot))) << (4 * g);
        }
        return mask;
    }

    // Bit i is set when label e[i] (i < 64) is below `limit`; both are below 2^31.
    static uint64_t below64(const uint32_t* e, uint32_t limit)
    {
        const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(limit));
        const __m128i* v = reinterpret_cast<const __m128i*>(e);
        uint64_t mask = 0;
        for (int g = 0; g < 16; ++g) {
            const __m128 lt = _mm_castsi128_ps(_mm_cmplt_epi32(_mm_loadu_si128(v + g), bound));
            mask |= static_cast<uint64_t>(_mm_movemask_ps(lt)) << (4 * g);
        }
        return mask;
    }

    // Minimum and maximum of k[0..n) (k readable up to a whole vector past n);
    // false if any key is NaN.
    static bool keyRange(const float* k, int64_t n, float& lo, float& hi)
    {
        __m128 mn = _mm_set1_ps(k[0]), mx = mn, nan = _mm_setzero_ps();
        for (int64_t i = 0; i < n; i += 4) {
            const __m128 v = _mm_loadu_ps(k + i);
            mn = _mm_min_ps(mn, v);
            mx = _mm_max_ps(mx, v);
            nan = _mm_or_ps(nan, _mm_cmpunord_ps(v, v));
        }
        if (_mm_movemask_ps(nan))
            return false;
        alignas(16) float a[4], b[4];
        _mm_store_ps(a, mn);
        _mm_store_ps(b, mx);
        lo = a[0];
        hi = b[0];
        for (int i = 1; i < 4; ++i) {
            lo = a[i] < lo ? a[i] : lo;
            hi = b[i] > hi ? b[i] : hi;
        }
        return true;
    }

    // out[i] = truncate(clamp(k[i] * scale - offset, 0, top)), whole vectors.
    static void codes(const float* k, int64_t n, float scale, float offset, float top, uint32_t* out)
    {
        const __m128 s = _mm_set1_ps(scale), o = _mm_set1_ps(offset), t = _mm_set1_ps(top);
        const __m128 zero = _mm_setzero_ps();
        for (int64_t i = 0; i < n; i += 4) {
            __m128 v = _mm_sub_ps(_mm_mul_ps(_mm_loadu_ps(k + i), s), o);
            v = _mm_min_ps(_mm_max_ps(v, zero), t);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_cvttps_epi32(v));
        }
    }
};

}  // namespace

// sort_ssse3.cpp includes this file for the kernel alone.
#if !defined(DOTS_SORT_SSE2_KERNEL_ONLY)
void sortByYSse2(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<Sse2Kernel>(records, first, last);
}
#endif
