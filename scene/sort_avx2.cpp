// AVX2 form: compiled with -mavx2; the caller checks the CPU first.
#include <immintrin.h>

#include "scene/sort.h"
#include "scene/sort_core.h"

namespace {

struct Avx2Kernel {
    // Bit i is set when pair p[i] (i < 64) has a key below `key`. Keys sit in
    // the odd floats; one shuffle gathers 8 of them with pairs 2,3 and 4,5
    // exchanged per byte of the mask, which one delta swap undoes at the end.
    static uint64_t below64(const uint64_t* p, float key)
    {
        const __m256 pivot = _mm256_set1_ps(key);
        const float* f = reinterpret_cast<const float*>(p);
        uint64_t mask = 0;
        for (int g = 0; g < 8; ++g) {
            const __m256 a = _mm256_loadu_ps(f + 16 * g);
            const __m256 b = _mm256_loadu_ps(f + 16 * g + 8);
            const __m256 keys = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
            const __m256 lt = _mm256_cmp_ps(keys, pivot, _CMP_LT_OQ);
            mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(lt))) << (8 * g);
        }
        const uint64_t t = ((mask >> 2) ^ mask) & 0x0C0C0C0C0C0C0C0Cull;
        return mask ^ t ^ (t << 2);
    }

    // Minimum and maximum of k[0..n) (k readable up to a whole vector past n);
    // false if any key is NaN.
    static bool keyRange(const float* k, int64_t n, float& lo, float& hi)
    {
        __m256 mn = _mm256_set1_ps(k[0]), mx = mn, nan = _mm256_setzero_ps();
        for (int64_t i = 0; i < n; i += 8) {
            const __m256 v = _mm256_loadu_ps(k + i);
            mn = _mm256_min_ps(mn, v);
            mx = _mm256_max_ps(mx, v);
            nan = _mm256_or_ps(nan, _mm256_cmp_ps(v, v, _CMP_UNORD_Q));
        }
        if (_mm256_movemask_ps(nan))
            return false;
        alignas(32) float a[8], b[8];
        _mm256_store_ps(a, mn);
        _mm256_store_ps(b, mx);
        lo = a[0];
        hi = b[0];
        for (int i = 1; i < 8; ++i) {
            lo = a[i] < lo ? a[i] : lo;
            hi = b[i] > hi ? b[i] : hi;
        }
        return true;
    }

    // out[i] = truncate(clamp(k[i] * scale - offset, 0, top)), whole vectors.
    static void codes(const float* k, int64_t n, float scale, float offset, float top, uint32_t* out)
    {
        const __m256 s = _mm256_set1_ps(scale), o = _mm256_set1_ps(offset), t = _mm256_set1_ps(top);
        const __m256 zero = _mm256_setzero_ps();
        for (int64_t i = 0; i < n; i += 8) {
            __m256 v = _mm256_sub_ps(_mm256_mul_ps(_mm256_loadu_ps(k + i), s), o);
            v = _mm256_min_ps(_mm256_max_ps(v, zero), t);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_cvttps_epi32(v));
        }
    }
};

}  // namespace

void sortByYAvx2(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<Avx2Kernel>(records, first, last);
}
