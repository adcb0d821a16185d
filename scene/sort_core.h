#pragma once

// The fast forms of the vertical sort, apart from the few kernel routines each instruction
// set supplies: LaneKernel and MovingKernel in scene/sort_lanes.h, written once over the
// vector vocabulary (gfx/fast/simd.h) and built by sort_sse2.cpp (LaneKernel, four lanes of
// SSE2), sort_ssse3.cpp (MovingKernel, four lanes with SSSE3's byte shuffles) and
// sort_avx2.cpp (MovingKernel, eight lanes of AVX2); NeonKernel in sort_neon.cpp. A kernel
// gives below64 for pairs and for labels, keyRange and codes, and, where the instructions
// allow, compactBelow and expandBelow (VectorMoves). Everything here has internal linkage,
// so each of those files compiles its own copy with its own flags.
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
//     larger one, and lists the positions whose key equals their predecessor's: with none,
//     that is the answer;
//  4. otherwise labels each record with its position q in that sorted order and carries out
//     the plain sort's partitions on the labels, from the input order, but only for ranges
//     that hold two members of one class (a range's records end in that same range of
//     final positions, so that is a listed position inside it: a binary search). A key is
//     below the pivot's exactly when its label is below the first position of the pivot's
//     class, so the partitions compare integers, and the pivot's final position is known
//     at once. A child without two members of a class is in ascending order but perhaps
//     for its lowest position, where the one member of a class crossing its lower end goes;
//  5. each such partition performs the Lomuto exchanges off masks of the labels below the
//     pivot, 64 at a time: the scan swaps the t-th label below the pivot, at b_t, with the
//     one at first + t, then the pivot with first + m. When only one child is needed, only
//     its half is done. Kernels with vector compaction build the lower half by compaction
//     (into a second label array when the upper half is needed too) and the upper half
//     from the moves that end in it (partitionByMoves says how).
//  6. With a NaN key the result is not sorted: every partition is carried out, on (key,
//     index) pairs. Ranges under 16 records, and calls without scratch memory, take the
//     plain sort itself (sortByYReference).
// The partitions carried out are the plain sort's on the same arrangements, so their pivots
// and ranges are the plain sort's; every member of a class is placed by one of them, and
// every other record stands at its rank. Records move whole, all 16 bytes.
//
// A "pair" is one uint64_t: the key's bits in the high half, the record's index in the
// range in the low half. A "label" is one uint32_t, a position in the sorted order.

#include <algorithm>
#include <bit>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "base/compiler.h"
#include "base/scratch.h"
#include "math/vec_mat.h"
#include "scene/sort.h"

namespace {
namespace sortcore {

constexpr int64_t PAD = 64;             // pairs or labels readable past the end of their buffer
constexpr int64_t TINY_RANGE = 16;      // below this, the plain sort itself
constexpr int64_t SMALL_RANGE = 24;     // carried-out ranges this short use scalar Lomuto
constexpr int64_t PREFETCH_AHEAD = 16;  // gather prefetch distance, in records
constexpr int PACKED_SHIFT = 22;        // index bits when a 10-bit digit shares the word
constexpr uint32_t PACKED_IDS = 1u << PACKED_SHIFT;
constexpr int64_t MAX_RANGE = int64_t{1} << 30;  // labels and indices stay below 2^31

inline uint32_t bitsOf(float f) { return std::bit_cast<uint32_t>(f); }

inline float keyOf(uint64_t pair) { return std::bit_cast<float>(static_cast<uint32_t>(pair >> 32)); }

inline uint32_t idOf(uint64_t pair) { return static_cast<uint32_t>(pair); }

// Local rather than std::swap, whose instantiations are shared between the
// instruction-set files when not inlined.
template <class T>
inline void exchange(T& a, T& b)
{
    const T t = a;
    a = b;
    b = t;
}

// The plain sort's partition of e[first..last] around e[first]: each element below the
// pivot (`below`) exchanged in turn with the one after the last such, then the pivot with
// the last of them. Returns where the pivot ends.
template <class T, class Below>
inline int64_t lomuto(T* e, int64_t first, int64_t last, Below below)
{
    int64_t store = first;
    for (int64_t j = first + 1; j <= last; ++j) {
        if (below(e[j])) {
            ++store;
            exchange(e[store], e[j]);
        }
    }
    exchange(e[first], e[store]);
    return store;
}

// The plain sort of a short range of pairs or labels, recursing into the left part as it
// does; belowPivot(p) gives the test of an element against the pivot p.
template <class T, class BelowPivot>
inline void sortShort(T* e, int64_t first, int64_t last, BelowPivot belowPivot)
{
    while (first < last) {
        const int64_t store = lomuto(e, first, last, belowPivot(e[first]));
        sortShort(e, first, store - 1, belowPivot);
        first = store + 1;
    }
}

// sortShort's test for pairs: a key below the pivot pair's.
inline auto belowPairKey(uint64_t pivot)
{
    const float key = keyOf(pivot);
    return [key](uint64_t pair) { return keyOf(pair) < key; };
}

// Scratch memory of each thread, grown as needed; its contents carry nothing from one call
// to the next.
inline void* threadScratch(size_t bytes)
{
    thread_local Scratch scratch;
    return reserveScratch(scratch, bytes, 1);
}

// Reads a word of every cache line. The tick's drawing evicts the scratch memory between
// sorts, and a scatter into lines that are not cached stalls on each one in turn; a
// sequential read brings them in at streaming speed first.
inline uint32_t warm(const void* p, size_t bytes)
{
    const auto* b = static_cast<const unsigned char*>(p);
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; i += 64) {
        sum += b[i];
    }
    return sum;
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

// Kernels that can compact and expand vectors of labels (see partitionByMoves).
template <class Kernel>
concept VectorMoves = requires(const uint32_t* c, uint32_t* m, int64_t n, uint32_t limit)
{
    {
        Kernel::compactBelow(c, n, limit, m)
        } -> std::same_as<int64_t>;
    {
        Kernel::expandBelow(m, n, limit, c)
        } -> std::same_as<int64_t>;
};

// The labels of e[0..n) below limit moved, in order, to its start: one store a label and no
// branch, which beats a move per set bit of the masks once a third or so are below.
inline void compactInPlace(uint32_t* e, int64_t n, uint32_t limit)
{
    int64_t out = 0;
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v = e[i];
        e[out] = v;
        out += v < limit;
    }
}

// Sorts the range with the help of the kernel routines, as the comment at the top says.
template <class Kernel>
class Sorter {
public:
    Sorter(Vec4* range, int64_t n) : records(range), count(n) {}

    // Returns false when no scratch memory could be had (nothing was changed).
    bool run()
    {
        if (!allocate()) {
            return false;
        }
        extract();
        float lo = 0.0f;
        float hi = 0.0f;
        if (!Kernel::keyRange(keys, count, lo, hi)) {
            sortWithNaN();
            return true;
        }
        sortByCode(lo, hi);
        gatherSorted();
        if (equalCount == 0) {
            return true;  // all keys distinct: sorted order is the answer
        }
        markClasses();
        simulate(labels, 0, count - 1);  // equal keys exist, so the whole range needs it
        applyPlacements();
        return true;
    }

private:
    // The scratch memory is four regions, each holding one array after another as the call
    // goes on; an array's name says what it holds while it lives:
    //   records: copy (count records, then 512 bytes), the input order, from sortByCode
    //     (or sortWithNaN) to the gather; then otherLabels (count + PAD labels), the
    //     partitions' second array, in simulate; then the placed records, in
    //     applyPlacements.
    //   pairs (count + PAD pairs): the (key, index) pairs of a NaN or of resort; in
    //     sortByCode's wide pass the sorted ids before they move to `ids`; then placedPos
    //     and placedSrc (count labels each), from simulate to applyPlacements.
    //   keys (count + PAD floats): the keys, until sortByCode has their codes; then labels,
    //     from the gather to the end.
    //   codes (count + 8 labels) and spare (count labels after them): the codes and the
    //     first counting pass's ids in sortByCode; then ids over the codes, from the second
    //     pass to the gather, and equalAt over spare, from the gather to the end; then
    //     classStartAt over the ids, from markClasses to the end.
    // The 512 bytes after the records let otherLabels, four bytes a label, fit the records'
    // region even for the shortest range sorted here (TINY_RANGE).
    bool allocate()
    {
        const size_t n = static_cast<size_t>(count);
        const size_t recordBytes = n * sizeof(Vec4) + 512;
        const size_t pairBytes = (n + PAD) * sizeof(uint64_t);
        const size_t keyBytes = (n + PAD) * sizeof(float);
        const size_t codeBytes = (2 * n + 8) * sizeof(uint32_t);
        char* region = static_cast<char*>(threadScratch(recordBytes + pairBytes + keyBytes + codeBytes));
        if (region == nullptr) {
            return false;
        }
        char* const recordRegion = region;
        char* const pairRegion = recordRegion + recordBytes;
        char* const keyRegion = pairRegion + pairBytes;
        char* const codeRegion = keyRegion + keyBytes;
        copy = reinterpret_cast<Vec4*>(recordRegion);
        otherLabels = reinterpret_cast<uint32_t*>(recordRegion);
        pairs = reinterpret_cast<uint64_t*>(pairRegion);
        placedPos = reinterpret_cast<uint32_t*>(pairRegion);
        placedSrc = placedPos + n;
        keys = reinterpret_cast<float*>(keyRegion);
        labels = reinterpret_cast<uint32_t*>(keyRegion);
        codes = reinterpret_cast<uint32_t*>(codeRegion);
        ids = codes;
        classStartAt = codes;
        spare = codes + n + 8;
        equalAt = spare;
        return true;
    }

    void extract()
    {
        for (int64_t i = 0; i < count; ++i) {
            keys[i] = records[i].y;
        }
        for (int64_t i = count; i < count + 8; ++i) {
            keys[i] = keys[0];  // whole vectors stay in range
        }
    }

    // A NaN key: the output is not sorted, so every partition is carried out on pairs,
    // and the records are then written in their order.
    void sortWithNaN()
    {
        for (int64_t i = 0; i < count; ++i) {
            copy[i] = records[i];
            pairs[i] = pairOf(keys[i], i);
        }
        for (int64_t i = count; i < count + PAD; ++i) {
            pairs[i] = 0;
        }
        quicksortPairs(0, count - 1);
        for (int64_t i = 0; i < count; ++i) {
            records[i] = copy[idOf(pairs[i])];
        }
    }

    void quicksortPairs(int64_t lo, int64_t hi)
    {
        uint64_t* p = pairs;
        while (hi - lo >= SMALL_RANGE) {
            const int64_t below =
                forEachBelow(p, lo + 1, hi, keyOf(p[lo]), [](uint64_t* s, uint64_t* b) { exchange(*s, *b); });
            const int64_t store = lo + below;
            exchange(p[lo], p[store]);
            if (store - lo < hi - store) {
                quicksortPairs(lo, store - 1);
                lo = store + 1;
            } else {
                quicksortPairs(store + 1, hi);
                hi = store - 1;
            }
        }
        sortShort(p, lo, hi, belowPairKey);
    }

    // Stable LSD radix sort of the indices on a monotone integer code of the
    // key: an affine map onto 2*digit bits, so equal keys share a code and a
    // smaller code never belongs to a larger key. Keys that differ but share
    // a code are ordered while gathering. Also copies the records, which the
    // gather then overwrites.
    void sortByCode(float lo, float hi)
    {
        int digit = 5;
        while (digit < 10 && (int64_t{1} << (2 * digit - 9)) < count) {
            ++digit;  // ~2^9 codes per key, at most two passes of 10 bits
        }
        // Double only chooses the scale: the codes are computed in float below, and any
        // monotone map gives the same arrangement.
        const double top = static_cast<double>((int64_t{1} << (2 * digit)) - 1);
        const double scale = top / (static_cast<double>(hi) - static_cast<double>(lo));
        const double reach =
            (std::fabs(static_cast<double>(lo)) + std::fabs(static_cast<double>(hi))) * scale;
        if (!(lo < hi) || !(scale > 0.0) || !(scale < 1e30) || !(reach < 1e30)) {
            // All keys equal, or a range too wide or too narrow for a float map:
            // the gather falls back to a comparison sort if the order is poor.
            for (int64_t i = 0; i < count; ++i) {
                ids[i] = static_cast<uint32_t>(i);
                copy[i] = records[i];
            }
            return;
        }
        // k * scale - lo * scale rounds monotonically in k.
        const float fscale = static_cast<float>(scale);
        Kernel::codes(keys, count, fscale, lo * fscale, static_cast<float>(top), codes);
        const uint32_t digitMask = (1u << digit) - 1;
        uint32_t low[1024] = {};
        uint32_t high[1024] = {};
        int64_t at = 0;  // four codes a step: less loop work around the counts
        for (; at + 4 <= count; at += 4) {
            const uint32_t c0 = codes[at];
            const uint32_t c1 = codes[at + 1];
            const uint32_t c2 = codes[at + 2];
            const uint32_t c3 = codes[at + 3];
            ++low[c0 & digitMask];
            ++high[c0 >> digit];
            ++low[c1 & digitMask];
            ++high[c1 >> digit];
            ++low[c2 & digitMask];
            ++high[c2 >> digit];
            ++low[c3 & digitMask];
            ++high[c3 >> digit];
        }
        for (; at < count; ++at) {
            ++low[codes[at] & digitMask];
            ++high[codes[at] >> digit];
        }
        uint32_t sumLow = 0;
        uint32_t sumHigh = 0;
        for (uint32_t d = 0; d <= digitMask; ++d) {
            const uint32_t c = low[d];
            const uint32_t h = high[d];
            low[d] = sumLow;
            high[d] = sumHigh;
            sumLow += c;
            sumHigh += h;
        }
        volatile uint32_t sink = warm(spare, static_cast<size_t>(count) * sizeof(uint32_t));
        (void)sink;
        if (count <= static_cast<int64_t>(PACKED_IDS)) {
            // The high digit rides along with the index, so the second pass reads no code;
            // the ids then go to the codes' memory, read just before and cached.
            const int toTag = PACKED_SHIFT - digit;
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t c = codes[i];
                spare[low[c & digitMask]++] = ((c & ~digitMask) << toTag) | static_cast<uint32_t>(i);
                copy[i] = records[i];
            }
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t x = spare[i];
                ids[high[x >> PACKED_SHIFT]++] = x & (PACKED_IDS - 1);
            }
        } else {
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t c = codes[i];
                spare[low[c & digitMask]++] = static_cast<uint32_t>(i);
                copy[i] = records[i];
            }
            // The codes are still needed here, so the ids go to the pairs' memory first.
            uint32_t* out = reinterpret_cast<uint32_t*>(pairs);
            for (int64_t i = 0; i < count; ++i) {
                const uint32_t id = spare[i];
                out[high[codes[id] >> digit]++] = id;
            }
            std::memcpy(ids, out, static_cast<size_t>(count) * sizeof(uint32_t));
        }
    }

    // Writes the records in sorted order, and each record's label (its position in that
    // order) at its input index, inserting any key that its code placed after a larger
    // one (rare). Lists the positions whose key equals their predecessor's in equalAt, in
    // increasing order; where there are none the records are in the reference arrangement.
    void gatherSorted()
    {
        uint32_t run = 0;
        int64_t shifted = 0;
        const int64_t shiftBudget = 4 * count + 1024;
        records[0] = copy[ids[0]];
        labels[ids[0]] = 0;
        float prev = records[0].y;
        const int64_t ahead = count - PREFETCH_AHEAD;
        for (int64_t i = 1; i < count; ++i) {
            if (i < ahead) {
                DOTS_PREFETCH(copy + ids[i + PREFETCH_AHEAD]);
            }
            const uint32_t id = ids[i];
            const Vec4 r = copy[id];
            const float k = r.y;
            records[i] = r;
            labels[id] = static_cast<uint32_t>(i);
            if (prev < k) {
                prev = k;
                continue;
            }
            if (k == prev) {
                equalAt[run++] = static_cast<uint32_t>(i);
                continue;
            }
            int64_t j = i;
            do {
                records[j] = records[j - 1];
                ids[j] = ids[j - 1];
                labels[ids[j]] = static_cast<uint32_t>(j);
                --j;
            } while (j > 0 && k < records[j - 1].y);
            records[j] = r;
            ids[j] = id;
            labels[id] = static_cast<uint32_t>(j);
            shifted += i - j;
            if (shifted > shiftBudget) {
                resort();
                return;
            }
            // Positions from j on are listed again.
            while (run > 0 && equalAt[run - 1] >= j) {
                --run;
            }
            for (int64_t t = j > 0 ? j : 1; t <= i; ++t) {
                if (records[t].y == records[t - 1].y) {
                    equalAt[run++] = static_cast<uint32_t>(t);
                }
            }
        }
        equalCount = run;
        for (int64_t i = count; i < count + PAD; ++i) {
            labels[i] = 0;
        }
    }

    // Keys crowded far below the code resolution: finish with a comparison
    // sort of (key, index) pairs and gather again.
    void resort()
    {
        uint64_t* s = pairs;  // unused unless there is a NaN
        for (int64_t i = 0; i < count; ++i) {
            s[i] = pairOf(copy[i].y, i);
        }
        std::sort(s, s + count, KeyLess{});
        uint32_t run = 0;
        for (int64_t i = 0; i < count; ++i) {
            const uint32_t id = idOf(s[i]);
            records[i] = copy[id];
            labels[id] = static_cast<uint32_t>(i);
            if (i > 0 && keyOf(s[i]) == keyOf(s[i - 1])) {
                equalAt[run++] = static_cast<uint32_t>(i);
            }
        }
        equalCount = run;
        for (int64_t i = count; i < count + PAD; ++i) {
            labels[i] = 0;
        }
    }

    // The first listed position above a (equalCount if none).
    int64_t listedAbove(int64_t a) const
    {
        int64_t lo = 0;
        int64_t hi = equalCount;
        while (lo < hi) {
            const int64_t c = lo + (hi - lo) / 2;
            if (equalAt[c] <= a) {
                lo = c + 1;
            } else {
                hi = c;
            }
        }
        return lo;
    }

    // Where position q stands in equalAt, or equalCount if it is not listed (its key does
    // not equal its predecessor's).
    int64_t listed(int64_t q) const
    {
        const int64_t k = listedAbove(q - 1);
        return k < equalCount && equalAt[k] == q ? k : equalCount;
    }

    // The first position of the class of each listed position.
    void markClasses()
    {
        for (int64_t k = 0; k < equalCount; ++k) {
            const uint32_t q = equalAt[k];
            classStartAt[k] = k > 0 && equalAt[k - 1] == q - 1 ? classStartAt[k - 1] : q - 1;
        }
    }

    uint32_t classStartOf(uint32_t q) const
    {
        const int64_t k = listed(q);
        return k < equalCount ? classStartAt[k] : q;
    }

    // Final position pos takes the record at sorted position q; only moves are listed.
    void place(int64_t pos, uint32_t q)
    {
        if (q != pos) {
            placedPos[placedCount] = static_cast<uint32_t>(pos);
            placedSrc[placedCount] = q;
            ++placedCount;
        }
    }

    // The placed records permute among themselves: fetch them all first, then store.
    void applyPlacements()
    {
        Vec4* held = copy;  // the labels are dead now
        for (int64_t k = 0; k < placedCount; ++k) {
            held[k] = records[placedSrc[k]];
        }
        for (int64_t k = 0; k < placedCount; ++k) {
            records[placedPos[k]] = held[k];
        }
    }

    // Whether final positions a..b hold two records of one class: a listed position in
    // a+1..b.
    bool needs(int64_t a, int64_t b) const
    {
        if (a >= b) {
            return false;
        }
        const int64_t k = listedAbove(a);
        return k < equalCount && equalAt[k] <= b;
    }

    // Settles child a..b of the partition of lo..hi when it will not be carried out, before
    // the partition is: its records are labels of lo+1..hi, and holding no two records of
    // one class, it is in sorted order except where a class crosses its lower end (the top
    // end of every range lies below a pivot or at the array's end, so no class crosses
    // there): that position belongs to the one member of that class inside. The left
    // child's crossing class lies below the pivot, the right child's is the pivot's, and
    // the pivot is at lo, so the one label of the class in lo+1..hi is that member.
    void settleSide(const uint32_t* e, int64_t a, int64_t b, int64_t lo, int64_t hi)
    {
        if (a > b) {
            return;
        }
        int64_t k = listed(a);
        if (k == equalCount) {
            return;
        }
        const uint32_t first = classStartAt[k];
        while (k + 1 < equalCount && equalAt[k + 1] == equalAt[k] + 1) {
            ++k;
        }
        const uint32_t span = equalAt[k] - first;
        for (int64_t i = lo + 1; i <= hi; ++i) {
            if (e[i] - first <= span) {
                place(a, e[i]);
                return;
            }
        }
    }

    // Bit i: e[j + i] (a pair or a label) is below limit (a key or a label), for j + i <= hi.
    template <class T, class Limit>
    static uint64_t belowMask(const T* e, int64_t j, int64_t hi, Limit limit)
    {
        const uint64_t mask = Kernel::below64(e + j, limit);
        return hi - j < 63 ? mask & ((uint64_t{2} << (hi - j)) - 1) : mask;
    }

    // The Lomuto scan off the masks: calls step(s, b) for the t-th element of e[a..hi] below
    // limit, at b, with s = a - 1 + t, and returns how many there are.
    template <class T, class Limit, class Step>
    static int64_t forEachBelow(T* e, int64_t a, int64_t hi, Limit limit, Step step)
    {
        T* const before = e + a - 1;
        T* s = before;
        for (int64_t j = a; j <= hi; j += 64) {
            uint64_t mask = belowMask(e, j, hi, limit);
            while (mask != 0) {
                step(++s, e + j + std::countr_zero(mask));
                mask &= mask - 1;
            }
        }
        return s - before;
    }

    // The Lomuto scan of lo..hi swaps the label at the t-th below position b_t with the
    // one at lo+t, for t = 1..m, then the pivot with lo+m. These run the swaps off the
    // masks: all of them, or only the half that builds the part still needed (the below
    // labels move to lo+1..lo+m in order; each b_t receives what lo+t holds at that
    // moment). Returns the array the lower part is in (this one).
    static uint32_t* partitionBySwaps(uint32_t* e, int64_t lo, int64_t hi, int64_t mid, uint32_t limit,
                                      bool left, bool right)
    {
        const uint32_t pivot = e[lo];
        if (left && right) {
            forEachBelow(e, lo + 1, hi, limit, [](uint32_t* s, uint32_t* b) { exchange(*s, *b); });
        } else if (left && 3 * (mid - lo) > hi - lo) {
            compactInPlace(e + lo + 1, hi - lo, limit);
        } else if (left) {
            forEachBelow(e, lo + 1, hi, limit, [](uint32_t* s, uint32_t* b) { *s = *b; });
        } else {
            forEachBelow(e, lo + 1, hi, limit, [](uint32_t* s, uint32_t* b) { *b = *s; });
        }
        e[lo] = e[mid];
        e[mid] = pivot;
        return e;
    }

    // The same from vector moves. The lower part is the below labels in order, the last
    // of them first: a compaction, into the other array when the upper part is needed too.
    // The upper part keeps its labels that are not below the pivot, and its below
    // positions b_t (t > m', where m' of the b_t lie in lo+1..mid) receive, in order, what
    // lo+t holds once the moves b_t <- lo+t for t <= m' are done; only those m' moves,
    // which stay inside lo+1..mid, are made one by one. Returns the lower part's array.
    uint32_t* partitionByMoves(uint32_t* e, int64_t lo, int64_t hi, int64_t mid, uint32_t limit, bool left,
                               bool right)
    {
        uint32_t* low = right ? (e == labels ? otherLabels : labels) : e;
        if (left) {
            const uint32_t pivot = e[lo];
            Kernel::compactBelow(e + lo + 1, hi - lo, limit, low + lo + 1);
            low[lo] = low[mid];
            low[mid] = pivot;
        }
        if (right) {
            // The moves inside lo+1..mid take, in order, the labels from lo+1 on as they then
            // are: an expansion of the region into itself, once its source is 8 labels behind.
            uint32_t* inside = e + lo + 1;
            const int64_t n = mid - lo;
            int64_t i = 0;
            int64_t taken = 0;
            for (; i < n && i - taken < 8; ++i) {
                if (inside[i] < limit) {
                    inside[i] = inside[taken++];
                }
            }
            taken += Kernel::expandBelow(inside + i, n - i, limit, inside + taken);
            Kernel::expandBelow(e + mid + 1, hi - mid, limit, inside + taken);
        }
        return low;
    }

    // Carries out the reference on e[lo..hi], a range that needs it, and places what
    // leaves sorted order; children that do not need it are settled without being
    // arranged. The range's labels are in e (labels or otherLabels, at their positions).
    void simulate(uint32_t* e, int64_t lo, int64_t hi)
    {
        for (;;) {
            if (hi - lo < SMALL_RANGE) {
                // The plain sort itself: a label is below the pivot's exactly when it is
                // below the first position of the pivot's class.
                sortShort(e, lo, hi, [this](uint32_t pivot) {
                    const uint32_t limit = classStartOf(pivot);
                    return [limit](uint32_t label) { return label < limit; };
                });
                for (int64_t i = lo; i <= hi; ++i) {
                    place(i, e[i]);
                }
                return;
            }
            // The range holds the records of final positions lo..hi, in ascending order, so
            // those below the pivot are the ones before its class starts (if inside).
            const uint32_t limit = classStartOf(e[lo]);
            const int64_t mid = limit > lo ? limit : lo;
            place(mid, e[lo]);
            const bool left = needs(lo, mid - 1);
            const bool right = needs(mid + 1, hi);
            if (!left) {
                settleSide(e, lo, mid - 1, lo, hi);
            }
            if (!right) {
                settleSide(e, mid + 1, hi, lo, hi);
            }
            if (!left && !right) {
                return;
            }
            uint32_t* low = nullptr;
            if constexpr (VectorMoves<Kernel>) {
                low = partitionByMoves(e, lo, hi, mid, limit, left, right);
            } else {
                low = partitionBySwaps(e, lo, hi, mid, limit, left, right);
            }
            if (left && right) {
                if (mid - lo < hi - mid) {
                    simulate(low, lo, mid - 1);
                    lo = mid + 1;
                } else {
                    simulate(e, mid + 1, hi);
                    hi = mid - 1;
                    e = low;
                }
            } else if (left) {
                hi = mid - 1;
                e = low;
            } else {
                lo = mid + 1;
            }
        }
    }

    Vec4* records;
    int64_t count;
    Vec4* copy = nullptr;       // the records in input order
    uint64_t* pairs = nullptr;  // (key, index), after a NaN or for a comparison sort
    float* keys = nullptr;
    uint32_t* codes = nullptr;
    uint32_t* ids = nullptr;  // index of the record at each sorted position
    uint32_t* spare = nullptr;
    uint32_t* equalAt = nullptr;  // positions whose key equals their predecessor's
    int64_t equalCount = 0;
    uint32_t* labels = nullptr;  // the arrangement being carried out, by input index first
    uint32_t* otherLabels = nullptr;
    uint32_t* classStartAt = nullptr;
    uint32_t* placedPos = nullptr;
    uint32_t* placedSrc = nullptr;
    int64_t placedCount = 0;
};

template <class Kernel>
void sortByY(Vec4* records, int32_t first, int32_t last)
{
    if (first >= last) {
        return;
    }
    const int64_t n = int64_t{last} - first + 1;
    if (n < TINY_RANGE || n > MAX_RANGE) {
        sortByYReference(records, first, last);
        return;
    }
    Sorter<Kernel> sorter(records + first, n);
    if (!sorter.run()) {
        sortByYReference(records, first, last);
    }
}

}  // namespace sortcore
}  // namespace
