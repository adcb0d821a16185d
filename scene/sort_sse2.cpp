// The fast form of the vertical sort, in SSE2 (part of every x86-64 processor).

#include <emmintrin.h>

#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include "base/scratch.h"
#include "scene/sort.h"

namespace {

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

// Scratch memory of `n` items of T; null when it cannot be had.
template <typename T>
T* reserve(Scratch& scratch, size_t n)
{
    return static_cast<T*>(reserveScratch(scratch, n, sizeof(T)));
}

struct Slot {
    const Vec4* records = nullptr;
    int32_t first = 0, last = -1;
    uint64_t lastUse = 0;
    bool valid = false;
    Scratch keys;   // the bits of the keys it was sorted with, in input order
    Scratch order;  // sorted position k takes the record at first + order[k]
};

struct Memo {
    Slot slots[4];
    uint64_t uses = 0;
    Scratch copy;  // the range as it came in, gathered from
    Scratch pairs;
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
    Vec4* const copy = reserve<Vec4>(memo.copy, n);
    uint32_t* const keys = reserve<uint32_t>(slot.keys, n);
    int32_t* const order = reserve<int32_t>(slot.order, n);
    if (copy == nullptr || keys == nullptr || order == nullptr) {
        slot.valid = false;
        return false;
    }
    Vec4* const in = records + first;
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
    if (!same) {
        slot.valid = false;
        Pair* const pairs = reserve<Pair>(memo.pairs, n);
        if (pairs == nullptr) {
            return false;
        }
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

}  // namespace

void sortByYRemembered(Vec4* records, int32_t first, int32_t last)
{
    if (first < last && !memoBusy.test_and_set(std::memory_order_acquire)) {
        const bool sorted = sortRemembered(records, first, last);
        memoBusy.clear(std::memory_order_release);
        if (sorted) {
            return;
        }
    }
    // Without memory for its pairs (or while another thread holds the memo): in place.
    sortByYReference(records, first, last);
}
