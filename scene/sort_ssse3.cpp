// 128-bit form with SSSE3 (compiled with -mssse3; the caller checks the CPU): the SSE2
// kernel, and the partitions' vector moves, four labels a shuffle by pshufb. On NEON,
// vqtbl1q_u8 shuffles bytes the same way.
#define DOTS_SORT_SSE2_KERNEL_ONLY
#include "scene/sort_sse2.cpp"

#include <tmmintrin.h>

namespace {

// For each 4-bit mask of lanes: the byte shuffle that packs the set lanes at the front, in
// order (compaction), the one that gives the k-th set lane the k-th fill label (expansion),
// and the number of set lanes.
struct LaneTables {
    alignas(16) uint8_t compact[16][16];
    alignas(16) uint8_t expand[16][16];
    int count[16];
};

constexpr LaneTables makeLaneTables()
{
    LaneTables t{};
    for (int m = 0; m < 16; ++m) {
        int k = 0;
        for (int lane = 0; lane < 4; ++lane) {
            for (int b = 0; b < 4; ++b)
                t.expand[m][4 * lane + b] = static_cast<uint8_t>(4 * k + b);
            if (m & (1 << lane)) {
                for (int b = 0; b < 4; ++b)
                    t.compact[m][4 * k + b] = static_cast<uint8_t>(4 * lane + b);
                ++k;
            }
        }
        for (int b = 4 * k; b < 16; ++b)
            t.compact[m][b] = static_cast<uint8_t>(b);
        t.count[m] = k;
    }
    return t;
}

constexpr LaneTables LANES = makeLaneTables();

inline __m128i shuffleOf(const uint8_t (&bytes)[16])
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(bytes));
}

struct Ssse3Kernel : Sse2Kernel {
    // Copies the labels of src[0..n) below `limit` to dst in order and returns their number.
    // dst may be src itself (each vector is read before any store can reach it) or a
    // buffer of n + 4 labels.
    static int64_t compactBelow(const uint32_t* src, int64_t n, uint32_t limit, uint32_t* dst)
    {
        const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(limit));
        int64_t out = 0, j = 0;
        for (; j + 4 <= n; j += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + j));
            const int m = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmplt_epi32(v, bound)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out),
                             _mm_shuffle_epi8(v, shuffleOf(LANES.compact[m])));
            out += LANES.count[m];
        }
        for (; j < n; ++j)
            if (src[j] < limit)
                dst[out++] = src[j];
        return out;
    }

    // Replaces the labels of region[0..n) below `limit` by fill[0], fill[1], ... in order
    // and returns their number. fill is readable 4 labels past the ones it gives, and may
    // lie in the same array before region if it stays 4 labels behind each vector written.
    static int64_t expandBelow(uint32_t* region, int64_t n, uint32_t limit, const uint32_t* fill)
    {
        const uint32_t* const start = fill;
        const __m128i bound = _mm_set1_epi32(static_cast<int32_t>(limit));
        int64_t j = 0;
        for (; j + 4 <= n; j += 4) {
            __m128i* at = reinterpret_cast<__m128i*>(region + j);
            const __m128i v = _mm_loadu_si128(at);
            const __m128i lt = _mm_cmplt_epi32(v, bound);
            const int m = _mm_movemask_ps(_mm_castsi128_ps(lt));
            const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fill));
            const __m128i spread = _mm_shuffle_epi8(f, shuffleOf(LANES.expand[m]));
            _mm_storeu_si128(at, _mm_or_si128(_mm_and_si128(lt, spread), _mm_andnot_si128(lt, v)));
            fill += LANES.count[m];
        }
        for (; j < n; ++j)
            if (region[j] < limit)
                region[j] = *fill++;
        return fill - start;
    }
};

}  // namespace

void sortByYSsse3(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<Ssse3Kernel>(records, first, last);
}
