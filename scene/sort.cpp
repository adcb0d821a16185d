#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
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
template <typename T, int32_t (*partition)(T*, int32_t, int32_t)>
void quicksort(T* records, int32_t first, int32_t last)
{
    while (first < last) {
        const int32_t store = partition(records, first, last);
        if (store - first < last - store) {
            quicksort<T, partition>(records, first, store - 1);
            first = store + 1;
        } else {
            quicksort<T, partition>(records, store + 1, last);
            last = store - 1;
        }
    }
}

#if defined(DOTS_SORT_SSE2)

// ---- the remembered permutation ----
//
// The exchanges a Lomuto quicksort makes depend only on its keys in input order, so the
// same scan over (key, index) pairs yields the permutation it would apply to the records,
// in half the bytes. And the tick sorts the same keys every frame: a range whose keys
// match, bit for bit, the ones it was last sorted with gets the remembered permutation.

// A key's bits in the low half, its offset in the range in the high half.
using Pair = uint64_t;
inline float pairKey(Pair p) { return std::bit_cast<float>(static_cast<uint32_t>(p)); }
inline int32_t pairIndex(Pair p) { return static_cast<int32_t>(p >> 32); }

// The plain scan on pairs without a branch on the keys, a pair in the low half of a
// register. `gap` is store + 1, the first pair not below the key (or the scanned pair
// itself), and `held` is kept equal to *gap. Each step writes the scanned pair and *gap
// whether or not the key is below: unchanged when it is not, exchanged when it is, so
// memory passes through exactly the plain scan's states. The pair that becomes `held`
// when the gap moves on is read between the two writes: after the first, in case it is
// the pair just exchanged; before the second, so that an unchanged *gap written back is
// never waited for.
inline __m128i loadPair(const Pair* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void storePair(Pair* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

int32_t partitionPairs(Pair* pairs, int32_t first, int32_t last)
{
    const __m128 key = _mm_set1_ps(pairKey(pairs[first]));
    Pair* gap = pairs + first + 1;
    Pair* const end = pairs + last;
    __m128i held = loadPair(gap);
    for (Pair* p = pairs + first + 1; p <= end; ++p) {
        const __m128i pair = loadPair(p);
        // The key against the pivot's in both halves: all ones when below, false for a NaN.
        const __m128i move =
            _mm_castps_si128(_mm_cmplt_ps(_mm_castsi128_ps(_mm_shuffle_epi32(pair, 0)), key));
        const __m128i swap = _mm_and_si128(_mm_xor_si128(pair, held), move);
        storePair(p, _mm_xor_si128(pair, swap));
        const __m128i next = loadPair(gap < end ? gap + 1 : end);
        storePair(gap, _mm_xor_si128(held, swap));
        gap += _mm_cvtsi128_si32(move) & 1;
        held = _mm_or_si128(_mm_and_si128(move, next), _mm_andnot_si128(move, held));
    }
    const auto store = static_cast<int32_t>(gap - pairs) - 1;
    std::swap(pairs[first], pairs[store]);
    return store;
}

template <typename T>
struct Buffer {
    T* data = nullptr;
    size_t size = 0;

    Buffer() = default;
    Buffer(const Buffer&) = delete;
    Buffer& operator=(const Buffer&) = delete;
    ~Buffer() { std::free(data); }
    // Contents are not kept; false if the memory is not there.
    bool reserve(size_t n)
    {
        if (n <= size) {
            return true;
        }
        std::free(data);
        data = static_cast<T*>(std::malloc(n * sizeof(T)));
        size = data != nullptr ? n : 0;
        return data != nullptr;
    }
};

struct Slot {
    const Vec4* records = nullptr;
    int32_t first = 0, last = -1;
    uint64_t lastUse = 0;
    bool valid = false;
    Buffer<uint32_t> keys;  // the bits of the keys it was sorted with, in input order
    Buffer<int32_t> order;  // sorted position k takes the record at first + order[k]
};

struct Memo {
    Slot slots[4];
    uint64_t uses = 0;
    Buffer<Vec4> copy;  // the range as it came in, gathered from
    Buffer<Pair> pairs;
};

Memo memo;
std::atomic_flag memoBusy = ATOMIC_FLAG_INIT;  // a second thread sorts in place instead

Slot& slotFor(Vec4* records, int32_t first, int32_t last)
{
    Slot* oldest = &memo.slots[0];
    for (Slot& slot : memo.slots) {
        if (slot.records == records && slot.first == first && slot.last == last) {
            return slot;
        }
        if (slot.lastUse < oldest->lastUse) {
            oldest = &slot;
        }
    }
    oldest->records = records;
    oldest->first = first;
    oldest->last = last;
    oldest->valid = false;
    return *oldest;
}

// Sorts records[first..last] through the memo; false, with the records untouched, if its
// memory cannot be had.
bool sortRemembered(Vec4* records, int32_t first, int32_t last)
{
    const auto n = static_cast<size_t>(last - first) + 1;
    Slot& slot = slotFor(records, first, last);
    slot.lastUse = ++memo.uses;
    if (!memo.copy.reserve(n) || !slot.keys.reserve(n) || !slot.order.reserve(n)) {
        slot.valid = false;
        return false;
    }
    Vec4* const in = records + first;
    Vec4* const copy = memo.copy.data;
    uint32_t* const keys = slot.keys.data;
    // One pass copies the range and compares every key's bits with the remembered ones.
    bool same = slot.valid;
    if (same) {
        uint32_t differ = 0;
        for (size_t i = 0; i < n; ++i) {
            copy[i] = in[i];
            differ |= std::bit_cast<uint32_t>(in[i].y) ^ keys[i];
        }
        same = differ == 0;
    } else {
        std::memcpy(copy, in, n * sizeof(Vec4));
    }
    int32_t* const order = slot.order.data;
    if (!same) {
        slot.valid = false;
        if (!memo.pairs.reserve(n)) {
            return false;
        }
        Pair* const pairs = memo.pairs.data;
        for (size_t i = 0; i < n; ++i) {
            keys[i] = std::bit_cast<uint32_t>(copy[i].y);
            pairs[i] = keys[i] | (static_cast<Pair>(i) << 32);
        }
        quicksort<Pair, partitionPairs>(pairs, 0, static_cast<int32_t>(n) - 1);
        for (size_t k = 0; k < n; ++k) {
            order[k] = pairIndex(pairs[k]);
        }
        slot.valid = true;
    }
    for (size_t k = 0; k < n; ++k) {
        in[k] = copy[order[k]];
    }
    return true;
}
#endif

}  // namespace

void Scene::sortByY(Vec4* records, int32_t first, int32_t last)
{
#if defined(DOTS_SORT_SSE2)
    if (drawPaths().rememberedSort && first < last && !memoBusy.test_and_set(std::memory_order_acquire)) {
        const bool sorted = sortRemembered(records, first, last);
        memoBusy.clear(std::memory_order_release);
        if (sorted) {
            return;
        }
    }
#endif
    // The reference form, and the fast one without memory for its pairs.
    quicksort<Vec4, partitionPlain>(records, first, last);
}
