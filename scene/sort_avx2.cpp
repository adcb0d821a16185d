// AVX2 form: compiled with -mavx2; the caller checks the CPU first.
#include <immintrin.h>

#include "scene/sort.h"
#include "scene/sort_core.h"

namespace {

// For each 8-bit mask of lanes: the lanes that are set, in order, one byte each (compaction),
// and for each set lane its rank among them (expansion).
struct LaneTables {
    uint64_t compact[256];
    uint64_t expand[256];
};

constexpr LaneTables makeLaneTables()
{
    LaneTables t{};
    for (int m = 0; m < 256; ++m) {
        int k = 0;
        for (int lane = 0; lane < 8; ++lane) {
            if (m & (1 << lane)) {
                t.compact[m] |= static_cast<uint64_t>(lane) << (8 * k);
                t.expand[m] |= static_cast<uint64_t>(k) << (8 * lane);
                ++k;
            }
        }
    }
    return t;
}

alignas(64) constexpr LaneTables LANES = makeLaneTables();

inline __m256i lanesOf(uint64_t bytes)
{
    return _mm256_cvtepu8_epi32(_mm_cvtsi64_si128(static_cast<int64_t>(bytes)));
}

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

    // Bit i is set when label e[i] (i < 64) is below `limit`; both are below 2^31.
    static uint64_t below64(const uint32_t* e, uint32_t limit)
    {
        const __m256i bound = _mm256_set1_epi32(static_cast<int32_t>(limit));
        const __m256i* v = reinterpret_cast<const __m256i*>(e);
        uint64_t mask = 0;
        for (int g = 0; g < 8; ++g) {
            const __m256i lt = _mm256_cmpgt_epi32(bound, _mm256_loadu_si256(v + g));
            mask |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(lt))))
                    << (8 * g);
        }
        return mask;
    }

    // Copies the labels of src[0..n) below `limit` to dst in order and returns their number.
    // dst may be src itself (each vector is read before any store can reach it) or a
    // buffer of n + 8 labels.
    static int64_t compactBelow(const uint32_t* src, int64_t n, uint32_t limit, uint32_t* dst)
    {
        const __m256i bound = _mm256_set1_epi32(static_cast<int32_t>(limit));
        int64_t out = 0, j = 0;
        for (; j + 8 <= n; j += 8) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + j));
            const __m256i lt = _mm256_cmpgt_epi32(bound, v);
            const int m = _mm256_movemask_ps(_mm256_castsi256_ps(lt));
            const __m256i packed = _mm256_permutevar8x32_epi32(v, lanesOf(LANES.compact[m]));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + out), packed);
            out += __builtin_popcount(static_cast<unsigned>(m));
        }
        for (; j < n; ++j)
            if (src[j] < limit)
                dst[out++] = src[j];
        return out;
    }

    // Replaces the labels of region[0..n) below `limit` by fill[0], fill[1], ... in order
    // and returns their number. fill is readable 8 labels past the ones it gives, and may
    // lie in the same array before region if it stays 8 labels behind each vector written.
    static int64_t expandBelow(uint32_t* region, int64_t n, uint32_t limit, const uint32_t* fill)
    {
        const uint32_t* const start = fill;
        const __m256i bound = _mm256_set1_epi32(static_cast<int32_t>(limit));
        int64_t j = 0;
        for (; j + 8 <= n; j += 8) {
            __m256i* at = reinterpret_cast<__m256i*>(region + j);
            const __m256i v = _mm256_loadu_si256(at);
            const __m256i lt = _mm256_cmpgt_epi32(bound, v);
            const int m = _mm256_movemask_ps(_mm256_castsi256_ps(lt));
            const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(fill));
            const __m256i spread = _mm256_permutevar8x32_epi32(f, lanesOf(LANES.expand[m]));
            _mm256_storeu_si256(at, _mm256_blendv_epi8(v, spread, lt));
            fill += __builtin_popcount(static_cast<unsigned>(m));
        }
        for (; j < n; ++j)
            if (region[j] < limit)
                region[j] = *fill++;
        return fill - start;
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
