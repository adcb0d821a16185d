#pragma once

// The fast forms of the vertical sort, apart from the few kernel routines each instruction
// set supplies (sort_sse2.cpp, sort_avx2.cpp). Everything here has internal linkage, so each
// of those files compiles its own copy with its own flags.
//
// They leave exactly the arrangement of the plain first-record-pivot Lomuto quicksort, and
// remember nothing from one call to the next. Without NaN keys the plain sort's result is
// in ascending order, so a record whose key equals no other key ends at its rank; only the
// members of a class of equal keys (+0 and -0 in one class: every comparison here is the
// float < and == of the plain sort) can stand anywhere in their class's block of positions,
// and only they need the plain sort's partitions. So a call:
//  1. reads the keys, finds their range and any NaN;
//  2. sorts the indices by a monotone integer code of the key (two stable counting passes),
//     where equal keys share a code and a smaller code never belongs to a larger key; the
//     code only speeds the sort up, it cannot change the arrangement;
//  3. writes the records in that order, moving back the rare key that shares a code with a
//     larger one, and counts adjacent equal keys: with none, that is the answer;
//  4. otherwise carries out the plain sort's partitions on (key, index) pairs, from the
//     input order, but only for ranges that hold two members of one class (a range's
//     records end in that same range of final positions, so that is one compare of running
//     counts). A child without such a pair is in ascending order but perhaps for its lowest
//     position, where the one member of the pivot's class goes;
//  5. each such partition finds the pivot's final position by a binary search in the sorted
//     keys and performs the Lomuto exchanges off masks of the keys below the pivot, 64 at a
//     time: the scan swaps the t-th record below the pivot, at b_t, with the one at first + t,
//     then the pivot with first + m. When only one child is needed, only its half is done.
//  6. With a NaN key the result is not sorted: every partition is carried out and every
//     record placed. Ranges under 16 records, and calls without scratch memory, take the
//     plain sort itself.
// The partitions carried out are the plain sort's on the same arrangements, so their pivots
// and ranges are the plain sort's; every member of a class is placed by one of them, and
// every other record stands at its rank. Records move whole, all 16 bytes.
//
// A "pair" is one uint64_t: the key's bits in the high half, the record's index in the
// range (plus CLASS_FLAG for a class member) in the low half.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/scratch.h"
#include "math/vec_mat.h"

namespace {
namespace sortcore {

constexpr uint64_t CLASS_FLAG = uint64_t{1} << 31;  // member of a class of equal keys
constexpr uint64_t ID_MASK = CLASS_FLAG - 1;
constexpr int64_t PAIR_PAD = 64;        // pairs readable past the end of a pair buffer
constexpr int64_t TINY_RANGE = 16;      // below this, sort the records directly
constexpr int64_t SMALL_RANGE = 24;     // simulated ranges this short use scalar Lomuto
constexpr int64_t PREFETCH_AHEAD = 16;  // gather prefetch distance, in records
constexpr int PACKED_SHIFT = 22;        // index bits when a 10-bit digit shares the word
constexpr uint32_t PACKED_IDS = 1u << PACKED_SHIFT;
constexpr int64_t MAX_RANGE = int64_t{1} << 30;  // indices must fit below CLASS_FLAG

inline uint32_t bitsOf(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline float keyOf(uint64_t pair)
{
    const uint32_t u = static_cast<uint32_t>(pair >> 32);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

inline uint32_t idOf(uint64_t pair) { return static_cast<uint32_t>(pair & ID_MASK); }

// Local rather than std::swap, whose instantiations are shared between the
// instruction-set files when not inlined.
template <class T>
inline void exchange(T& a, T& b)
{
    const T t = a;
    a = b;
    b = t;
}

// The reference itself, on records, with the shorter part recursed so the
// stack stays logarithmic. Used for tiny ranges and when no scratch memory
// can be had.
inline void exactOnRecords(Vec4* r, int64_t first, int64_t last)
{
    while (first < last) {
        const float key = r[first].y;
        int64_t store = first;
        for (int64_t j = first + 1; j <= last; ++j)
            if (r[j].y < key) {
                ++store;
                exchange(r[store], r[j]);
            }
        exchange(r[first], r[store]);
        if (store - first < last - store) {
            exactOnRecords(r, first, store - 1);
            first = store + 1;
        } else {
            exactOnRecords(r, store + 1, last);
            last = store - 1;
        }
    }
}

// Same, on pairs; only ever called on short ranges.
inline void exactOnPairs(uint64_t* p, int64_t first, int64_t last)
{
    while (first < last) {
        const float key = keyOf(p[first]);
        int64_t store = first;
        for (int64_t j = first + 1; j <= last; ++j)
            if (keyOf(p[j]) < key) {
                ++store;
                exchange(p[store], p[j]);
            }
        exchange(p[first], p[store]);
        exactOnPairs(p, first, store - 1);
        first = store + 1;
    }
}

// Scratch memory of each thread, grown as needed; its contents carry nothing from one call
// to the next.
inline void* threadScratch(size_t bytes)
{
    thread_local Scratch scratch;
    return reserveScratch(scratch, bytes, 1);
}

inline uint64_t pairOf(float key, int64_t index)
{
    return (uint64_t{bitsOf(key)} << 32) | static_cast<uint64_t>(index);
}

// A type of this unnamed namespace, so std::sort's instantiations stay
// internal to each instruction-set file.
struct KeyLess {
    bool operator()(uint64_t a, uint64_t b) const { return keyOf(a) < keyOf(b); }
};

// Sorts the range with the help of the kernel routines, as the comment at the top says.
template <class Kernel>
class Sorter {
public:
    Sorter(Vec4* range, int64_t n) : records(range), count(n) {}

    // Returns false when no scratch memory could be had (nothing was changed).
    bool run()
    {
        if (!allocate())
            return false;
        extract();
        float lo, hi;
        if (!Kernel::keyRange(keys, count, lo, hi)) {
            // A NaN key: the output is not sorted, so every partition is
            // simulated and every record is placed from the copy.
            everything = true;
            copyRecords();
            for (int64_t i = 0; i < count; ++i)
                pairs[i] |= CLASS_FLAG;
            simulate(0, count - 1);
            applyPlacements();
            return true;
        }
        sortByCode(lo, hi);
        const int64_t equalCount = gatherSorted();
        if (equalCount == 0)
            return true;  // all keys distinct: sorted order is the answer
        markEqualClasses(equalCount);
        simulate(0, count - 1);  // equal keys exist, so the whole range needs it
        applyPlacements();
        return true;
    }

private:
    bool allocate()
    {
        const size_t n = static_cast<size_t>(count);
        const size_t bytes = n * sizeof(Vec4) + (2 * n + PAIR_PAD) * sizeof(uint64_t) +
                             (n + 8) * sizeof(float) + (5 * n + 8) * sizeof(uint32_t);
        char* p = static_cast<char*>(threadScratch(bytes));
        if (!p)
            return false;
        copy = reinterpret_cast<Vec4*>(p);
        pairs = reinterpret_cast<uint64_t*>(copy + n);
        placed = pairs + n + PAIR_PAD;
        keys = reinterpret_cast<float*>(placed + n);
        codes = reinterpret_cast<uint32_t*>(keys + n + 8);
        ids = codes + n + 8;
        spare = ids + n;
        equalBefore = spare + n;
        sortedPos = equalBefore + n;
        equalAt = spare;  // the radix spare is dead once the ids are sorted
        return true;
    }

    // The keys, and the (key, index) pairs in the original order: the
    // arrangement any simulation starts from.
    void extract()
    {
        for (int64_t i = 0; i < count; ++i) {
            const float k = records[i].y;
            keys[i] = k;
            pairs[i] = pairOf(k, i);
        }
        for (int64_t i = count; i < count + 8; ++i)
            keys[i] = keys[0];  // whole vectors stay in range
        for (int64_t i = count; i < count + PAIR_PAD; ++i)
            pairs[i] = 0;
    }

    void copyRecords()
    {
        for (int64_t i = 0; i < count; ++i)
            copy[i] = records[i];
    }

    // Stable LSD radix sort of the indices on a monotone integer code of the
    // key: an affine map onto 2*digit bits, so equal keys share a code and a
    // smaller code never belongs to a larger key. Keys that differ but share
    // a code are ordered while gathering.
    void sortByCode(float lo, float hi)
    {
        int digit = 5;
        while (digit < 10 && (int64_t{1} << (2 * digit - 9)) < count)
            ++digit;  // ~2^9 codes per key, at most two passes of 10 bits
        const double top = static_cast<double>((int64_t{1} << (2 * digit)) - 1);
        const double scale = top / (static_cast<double>(hi) - static_cast<double>(lo));
        const double reach =
            (std::fabs(static_cast<double>(lo)) + std::fabs(static_cast<double>(hi))) * scale;
        if (!(lo < hi) || !(scale > 0.0) || !(scale < 1e30) || !(reach < 1e30)) {
            // All keys equal, or a range too wide or too narrow for a float map:
            // the gather falls back to a comparison sort if the order is poor.
            for (int64_t i = 0; i < count; ++i)
                ids[i] = static_cast<uint32_t>(i);
            copyRecords();
            return;
        }
        // k * scale - lo * scale rounds monotonically in k.
        const float fscale = static_cast<float>(scale);
        Kernel::codes(keys, count, fscale, lo * fscale, static_cast<float>(top), codes);
        const uint32_t digitMask = (1u << digit) - 1;
        uint32_t low[2048] = {}, high[2048] = {};
        for (int64_t i = 0; i < count; ++i)
            ++low[codes[i] & digitMask];
        uint32_t sum = 0;
        for (uint32_t d = 0; d <= digitMask; ++d) {
            const uint32_t c = low[d];
            low[d] = sum;
            sum += c;
        }
        // Up to PACKED_IDS records, the high digit rides along with the index
        // (a random read of the code per record costs more than the pass).
        const bool packed = count <= static_cast<int64_t>(PACKED_IDS);
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t c = codes[i];
            ++high[c >> digit];
            const uint32_t tag = packed ? (c >> digit) << PACKED_SHIFT : 0;
            spare[low[c & digitMask]++] = tag | static_cast<uint32_t>(i);
            copy[i] = records[i];
        }
        sum = 0;
        for (uint32_t d = 0; d <= digitMask; ++d) {
            const uint32_t c = high[d];
            high[d] = sum;
            sum += c;
        }
        if (packed) {
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t x = spare[i];
                ids[high[x >> PACKED_SHIFT]++] = x & (PACKED_IDS - 1);
            }
        } else {
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t id = spare[i];
                ids[high[codes[id] >> digit]++] = id;
            }
        }
    }

    float sortedKey(int64_t pos) const { return records[pos].y; }

    // Writes the records in sorted order (through a fresh copy, so the random
    // reads hit recently written lines), inserting any key that its code
    // placed after a larger one (rare). equalBefore[i] counts the adjacent
    // equal keys up to position i, so final positions lo..hi hold two records
    // of one class exactly when the counts at lo and hi differ; the positions
    // that equal their predecessor are listed in equalAt. Returns their
    // number: where it is 0 the records are in the reference arrangement.
    int64_t gatherSorted()
    {
        uint32_t* equal = equalBefore;
        uint32_t run = 0;
        int64_t shifted = 0;
        const int64_t shiftBudget = 4 * count + 1024;
        float prev = -INFINITY;
        for (int64_t i = 0; i < count; ++i) {
            if (i + PREFETCH_AHEAD < count)
                __builtin_prefetch(copy + ids[i + PREFETCH_AHEAD]);
            const uint32_t id = ids[i];
            const Vec4 r = copy[id];
            const float k = r.y;
            if (!(k < prev)) {
                records[i] = r;
                if (k == prev)
                    equalAt[run++] = static_cast<uint32_t>(i);
                equal[i] = run;
                prev = k;
                continue;
            }
            int64_t j = i;
            do {
                records[j] = records[j - 1];
                ids[j] = ids[j - 1];
                --j;
            } while (j > 0 && k < records[j - 1].y);
            records[j] = r;
            ids[j] = id;
            shifted += i - j;
            if (shifted > shiftBudget)
                return resort();
            // Recount j..i; listed positions from j on are dropped and listed again.
            run = j > 0 ? equal[j - 1] : 0;
            for (int64_t t = j; t <= i; ++t) {
                if (t > 0 && records[t].y == records[t - 1].y)
                    equalAt[run++] = static_cast<uint32_t>(t);
                equal[t] = run;
            }
        }
        return run;
    }

    // Keys crowded far below the code resolution: finish with a comparison
    // sort of (key, index) pairs and gather again.
    int64_t resort()
    {
        uint64_t* s = placed;  // free until the simulation
        for (int64_t i = 0; i < count; ++i)
            s[i] = pairOf(keys[i], i);
        std::sort(s, s + count, KeyLess{});
        uint32_t run = 0;
        for (int64_t i = 0; i < count; ++i) {
            ids[i] = idOf(s[i]);
            records[i] = copy[ids[i]];
            if (i > 0 && keyOf(s[i]) == keyOf(s[i - 1]))
                equalAt[run++] = static_cast<uint32_t>(i);
            equalBefore[i] = run;
        }
        return run;
    }

    // Members of a class of equal keys get CLASS_FLAG and their sorted position noted.
    void markEqualClasses(int64_t classes)
    {
        for (int64_t k = 0; k < classes; ++k) {
            const uint32_t pos = equalAt[k];
            for (uint32_t q = pos - 1; q <= pos; ++q) {
                const uint32_t id = ids[q];
                pairs[id] |= CLASS_FLAG;
                sortedPos[id] = q;
            }
        }
    }

    // Only members of equal classes (every record, after a NaN) can differ
    // from the sorted order; their final positions are collected.
    void place(int64_t pos, uint64_t pair)
    {
        if (pair & CLASS_FLAG)
            placed[placedCount++] = (static_cast<uint64_t>(pos) << 32) | idOf(pair);
    }

    // The placed records permute among themselves: fetch them all first (from
    // their sorted position, or from the copy after a NaN), then store.
    void applyPlacements()
    {
        if (everything) {
            for (int64_t k = 0; k < placedCount; ++k) {
                const uint64_t x = placed[k];
                records[x >> 32] = copy[idOf(x)];
            }
            return;
        }
        for (int64_t k = 0; k < placedCount; ++k)
            copy[k] = records[sortedPos[idOf(placed[k])]];
        for (int64_t k = 0; k < placedCount; ++k)
            records[placed[k] >> 32] = copy[k];
    }

    // Whether final positions a..b must be simulated further: they hold two
    // records of one class (any two records, after a NaN).
    bool needs(int64_t a, int64_t b) const
    {
        return a < b && (everything || equalBefore[b] != equalBefore[a]);
    }

    // Settles child a..b of the partition of lo..hi when it will not be
    // simulated, before the partition is carried out: its records are those
    // of lo+1..hi on the given side of the pivot, in some order. Holding no
    // two records of one class, it is in sorted order except where a class
    // crosses its lower end (the top end of every range lies below a pivot
    // or at the array's end, so no class crosses there): that position
    // belongs to the one flagged record inside. After a NaN only single
    // records are left to settle.
    void settleSide(int64_t a, int64_t b, int64_t lo, int64_t hi, bool below)
    {
        if (a > b)
            return;
        if (!everything && !(a > 0 && sortedKey(a - 1) == sortedKey(a)))
            return;
        const float key = keyOf(pairs[lo]);
        for (int64_t i = lo + 1; i <= hi; ++i) {
            const uint64_t p = pairs[i];
            if ((p & CLASS_FLAG) && (keyOf(p) < key) == below) {
                place(a, p);
                return;
            }
        }
    }

    // How many pairs of lo+1..hi are below the pivot pairs[lo]. With sorted
    // keys that is where the pivot's key starts among the range's final
    // positions; after a NaN it takes a scan.
    int64_t countBelow(int64_t lo, int64_t hi) const
    {
        const float key = keyOf(pairs[lo]);
        if (!everything) {
            int64_t a = lo, b = hi + 1;  // first position whose key is not below the pivot's
            while (a < b) {
                const int64_t c = a + (b - a) / 2;
                if (sortedKey(c) < key)
                    a = c + 1;
                else
                    b = c;
            }
            return a - lo;
        }
        int64_t m = 0;
        for (int64_t j = lo + 1; j <= hi; j += 64)
            m += __builtin_popcountll(belowMask(j, hi, key));
        return m;
    }

    uint64_t belowMask(int64_t j, int64_t hi, float key) const
    {
        const uint64_t mask = Kernel::below64(pairs + j, key);
        return hi - j < 63 ? mask & ((uint64_t{2} << (hi - j)) - 1) : mask;
    }

    // The Lomuto scan of lo..hi swaps the pair at the t-th below position b_t
    // with the one at lo+t, for t = 1..m, then the pivot with lo+m. These run
    // the swaps off below-pivot masks of 64 pairs: all of them, or only the
    // half that builds the part still needed (the below pairs move to
    // lo+1..lo+m in order; each b_t receives what lo+t holds at that moment).
    template <class Step>
    void forEachBelow(int64_t lo, int64_t hi, Step step)
    {
        const float key = keyOf(pairs[lo]);
        int64_t store = lo;
        for (int64_t j = lo + 1; j <= hi; j += 64) {
            uint64_t mask = belowMask(j, hi, key);
            while (mask) {
                const int64_t b = j + __builtin_ctzll(mask);
                mask &= mask - 1;
                step(++store, b);
            }
        }
    }

    void partition(int64_t lo, int64_t hi, int64_t mid, bool left, bool right)
    {
        uint64_t* p = pairs;
        const uint64_t pivot = p[lo];
        if (left && right) {
            forEachBelow(lo, hi, [p](int64_t s, int64_t b) {
                const uint64_t t = p[s];
                p[s] = p[b];
                p[b] = t;
            });
            p[lo] = p[mid];
        } else if (left) {
            forEachBelow(lo, hi, [p](int64_t s, int64_t b) { p[s] = p[b]; });
            p[lo] = p[mid];
        } else {
            forEachBelow(lo, hi, [p](int64_t s, int64_t b) { p[b] = p[s]; });
        }
        p[mid] = pivot;
    }

    // Carries out the reference on pairs[lo..hi], a range that needs it, and
    // places what leaves sorted order; children that do not need it are
    // settled without being arranged.
    void simulate(int64_t lo, int64_t hi)
    {
        for (;;) {
            if (hi - lo < SMALL_RANGE) {
                exactOnPairs(pairs, lo, hi);
                for (int64_t i = lo; i <= hi; ++i)
                    place(i, pairs[i]);
                return;
            }
            const int64_t mid = lo + countBelow(lo, hi);
            place(mid, pairs[lo]);
            const bool left = needs(lo, mid - 1), right = needs(mid + 1, hi);
            if (!left)
                settleSide(lo, mid - 1, lo, hi, true);
            if (!right)
                settleSide(mid + 1, hi, lo, hi, false);
            if (!left && !right)
                return;
            partition(lo, hi, mid, left, right);
            if (left && right) {
                if (mid - lo < hi - mid) {
                    simulate(lo, mid - 1);
                    lo = mid + 1;
                } else {
                    simulate(mid + 1, hi);
                    hi = mid - 1;
                }
            } else if (left) {
                hi = mid - 1;
            } else {
                lo = mid + 1;
            }
        }
    }

    Vec4* records;
    int64_t count;
    Vec4* copy = nullptr;
    uint64_t* pairs = nullptr;   // (key, index) in the arrangement being simulated
    uint64_t* placed = nullptr;  // (final position, index) of records that leave sorted order
    float* keys = nullptr;
    uint32_t* codes = nullptr;
    uint32_t* ids = nullptr;  // index of the record at each sorted position
    uint32_t* spare = nullptr;
    uint32_t* equalBefore = nullptr;
    uint32_t* equalAt = nullptr;
    uint32_t* sortedPos = nullptr;
    int64_t placedCount = 0;
    bool everything = false;
};

template <class Kernel>
void sortByY(Vec4* records, int32_t first, int32_t last)
{
    if (first >= last)
        return;
    const int64_t n = int64_t{last} - first + 1;
    Vec4* rec = records + first;
    if (n < TINY_RANGE || n > MAX_RANGE) {
        exactOnRecords(rec, 0, n - 1);
        return;
    }
    Sorter<Kernel> sorter(rec, n);
    if (!sorter.run())
        exactOnRecords(rec, 0, n - 1);
}

}  // namespace sortcore
}  // namespace
