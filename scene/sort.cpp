#include <utility>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define DOTS_SORT_SSE2 1
#endif

#include "gfx/draw_paths.h"
#include "scene/scene.h"

namespace {

// First record as pivot, one forward scan: returns where the pivot ends up. Every record
// left of it has a smaller key, none to its right does.
int32_t partitionPlain(Vec4* records, int32_t first, int32_t last)
{
    const float key = records[first].y;
    int32_t store = first;
    for (int32_t j = first + 1; j <= last; ++j) {
        if (records[j].y < key) {  // strict: a NaN never moves left
            ++store;
            std::swap(records[store], records[j]);
        }
    }
    std::swap(records[first], records[store]);
    return store;
}

// The parts are disjoint, so recursing into the shorter one and looping over the longer
// gives the same arrangement as recursing into the left one, with a bounded depth.
template <int32_t (*partition)(Vec4*, int32_t, int32_t)>
void quicksort(Vec4* records, int32_t first, int32_t last)
{
    while (first < last) {
        const int32_t store = partition(records, first, last);
        if (store - first < last - store) {
            quicksort<partition>(records, first, store - 1);
            first = store + 1;
        } else {
            quicksort<partition>(records, store + 1, last);
            last = store - 1;
        }
    }
}

// The same scan without a branch on the keys. `gap` is store + 1, the first record not
// below the key (or the scanned record itself), and `held` is kept equal to *gap. Each
// step writes the scanned record and *gap whether or not the key is below: unchanged
// when it is not, exchanged when it is, so memory passes through exactly the plain scan's
// states. The record that becomes `held` when the gap moves on is read between the two
// writes: after the first, in case it is the record just exchanged; before the second, so
// that an unchanged *gap written back is never waited for.
#if defined(DOTS_SORT_SSE2)
inline __m128 loadRecord(const Vec4* p) { return _mm_loadu_ps(&p->x); }
inline void storeRecord(Vec4* p, __m128 v) { _mm_storeu_ps(&p->x, v); }

int32_t partitionBranchFree(Vec4* records, int32_t first, int32_t last)
{
    const __m128 key = _mm_set1_ps(records[first].y);
    Vec4* gap = records + first + 1;
    Vec4* const end = records + last;
    __m128 held = loadRecord(gap);
    for (Vec4* p = records + first + 1; p <= end; ++p) {
        const __m128 record = loadRecord(p);
        // y < key in all four lanes, false for a NaN.
        const __m128 move = _mm_cmplt_ps(_mm_shuffle_ps(record, record, 0x55), key);
        const __m128 swap = _mm_and_ps(_mm_xor_ps(record, held), move);
        storeRecord(p, _mm_xor_ps(record, swap));
        const __m128 next = loadRecord(gap < end ? gap + 1 : end);
        storeRecord(gap, _mm_xor_ps(held, swap));
        gap += _mm_movemask_ps(move) & 1;
        held = _mm_or_ps(_mm_and_ps(move, next), _mm_andnot_ps(move, held));
    }
    const auto store = static_cast<int32_t>(gap - records) - 1;
    std::swap(records[first], records[store]);
    return store;
}
#endif

}  // namespace

void Scene::sortByY(Vec4* records, int32_t first, int32_t last)
{
#if defined(DOTS_SORT_SSE2)
    if (drawPaths().branchFreeSort) {
        quicksort<partitionBranchFree>(records, first, last);
        return;
    }
#endif
    quicksort<partitionPlain>(records, first, last);
}
