#pragma once

// The vector vocabulary of the fast forms, one set of names at every width: the primitives
// of the including file's instruction set (gfx/fast/simd128_x86.h: four lanes of SSE2, or
// of SSSE3 and SSE4.1 where the file is built for them; gfx/fast/simd256_avx2.h: eight
// lanes of AVX2; gfx/fast/simd128_neon.h: four lanes of NEON), chosen by the file's own
// flags, and what every set builds from them. The kernels over them (sprite_float_lanes.h,
// points_lanes.h, sprite_fixed_lanes.h, scene/sort_lanes.h) are written once, for LANES
// lanes; where a set's best instruction differs beyond a primitive, the kernel says so.
// Internal linkage, like every helper shared by files of different flags.

#if defined(__aarch64__) || defined(_M_ARM64)
#include "gfx/fast/simd128_neon.h"
#elif defined(__AVX2__)
#include "gfx/fast/simd256_avx2.h"
#else
#include "gfx/fast/simd128_x86.h"
#endif

#include <bit>
#include <climits>
#include <cstdint>

#include "gfx/fast/forms.h"

namespace {

constexpr int32_t BLOCK = 256;                     // columns (and rows) whose set-up is kept at once
constexpr uint32_t ALL_LANES = (1u << LANES) - 1;  // a laneMask with every lane set

// LANES floats with the operators the projection's formulas take (gfx/projection.h).
struct Floats {
    FVec v;
    Floats(float f) : v(setFloats(f)) {}
    Floats(FVec lanes) : v(lanes) {}
};
inline Floats operator+(Floats a, Floats b) { return addF(a.v, b.v); }
inline Floats operator-(Floats a, Floats b) { return subF(a.v, b.v); }
inline Floats operator*(Floats a, Floats b) { return mulF(a.v, b.v); }
inline Floats operator/(Floats a, Floats b) { return divF(a.v, b.v); }

// One pixel plus a colour, each byte saturating; alpha 0.
DOTS_ALWAYS_INLINE void addGrey(Pixel* p, uint32_t grey)
{
    const Quad sum = addSat8(fromLane0(static_cast<int32_t>(*p)), fromLane0(static_cast<int32_t>(grey)));
    *p = static_cast<Pixel>(lane0(sum)) & 0x00FFFFFFu;
}

// Two pixels at `top` and the two below them at `bottom` plus the colours grey[0..4), each
// byte saturating; alpha 0.
DOTS_ALWAYS_INLINE void addSplat(Pixel* top, Pixel* bottom, const uint32_t* grey)
{
    alignas(16) static constexpr uint32_t NO_ALPHA[4] = {0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu};
    const Quad old = unpackLo64(load8(top), load8(bottom));
    const Quad sum = andBits(addSat8(old, load16(grey)), load16(NO_ALPHA));
    store8(top, sum);
    store8(bottom, unpackHi64(sum, sum));
}

// Adds `add` to the LANES pixels at `row`, each byte saturating; with KEEP, the lanes set in
// `keep` keep what they had (a vector moved back over lanes the one before drew).
template <bool KEEP>
DOTS_ALWAYS_INLINE void addPixels(Pixel* row, IVec add, IVec keep)
{
    const IVec old = load(row);
    IVec out = addSat8(old, add);
    if (KEEP) {
        out = choose(keep, out, old);
    }
    store(row, out);
}

// Column blocks of at most BLOCK + LANES - 1 columns, none narrower than one vector.
inline int32_t blockEnd(int32_t start, int32_t end)
{
    return end - start >= BLOCK + LANES ? start + BLOCK : end;
}

// The lanes of a vector of columns [first, first + LANES) that column c and those after it
// fill: all of them but where the vector was moved back, to end at a block's end, over
// columns the one before took.
inline uint32_t freshLanes(int32_t c, int32_t first) { return (ALL_LANES << (c - first)) & ALL_LANES; }

// Counts, among the `fresh` lanes of a vector of columns, those whose last texel `right`
// lies below `low` in `before` and those whose first texel `left` does not lie above `high`
// in `within`. The texels ascend with the column, so the columns between are
// [before, within).
inline void countReaching(IVec left, IVec right, IVec low, IVec high, uint32_t fresh, int32_t& before,
                          int32_t& within)
{
    before += lanesIn(laneMask(cmpgt32(low, right)) & fresh);
    within += lanesIn(~laneMask(cmpgt32(left, high)) & fresh);
}

// The least lane of `low` and the greatest of `high`.
inline void reduceBounds(IVec low, IVec high, int32_t& lowest, int32_t& highest)
{
    lowest = minLane32(low);
    highest = maxLane32(high);
}

// Pads a row table's bounds past its last vector with a vector of rows that meet nothing
// (the set-ups leave the lanes of that last vector past `count` meeting nothing already).
// Whole vectors, so that every vector load of the table comes from a single store: a load
// that needs a vector store and scalar ones after it waits for all of them to retire.
inline void padBounds(int32_t* first, int32_t* last, int32_t count)
{
    const int32_t end = (count + LANES - 1) / LANES * LANES;
    store(first + end, set32(INT32_MAX));
    store(last + end, set32(INT32_MIN));
}

// The rows [from, to) of a table outside which no row's entries [first, last] meet
// [left, right] (from >= to when none does): a vector of rows a compare, from the top down
// to the first row that meets it and from the bottom up to the last. The table is padded
// with rows that meet nothing up to a whole vector.
inline void rowsReaching(const int32_t* first, const int32_t* last, int32_t count, int32_t left,
                         int32_t right, int32_t& from, int32_t& to)
{
    const IVec before = set32(left - 1);
    const IVec rightmost = set32(right);
    const auto meets = [&](int32_t i) {
        const IVec hit = andNot(cmpgt32(load(first + i), rightmost), cmpgt32(load(last + i), before));
        return laneMask(hit);
    };
    from = count;
    to = 0;
    int32_t i = 0;
    for (; i < count; i += LANES) {
        const uint32_t hits = meets(i);
        if (hits != 0) {
            from = i + std::countr_zero(hits);
            break;
        }
    }
    for (int32_t k = (count - 1) / LANES * LANES; k >= i && from < count; k -= LANES) {
        const uint32_t hits = meets(k);
        if (hits != 0) {
            to = k + static_cast<int32_t>(std::bit_width(hits));
            break;
        }
    }
}

// The bounds of a vector of rows at copy rows `at` (read as unsigned), by scalar loads from
// the copy's tables, stored at first + i and last + i and folded into the least first and
// greatest last so far. Lanes set in `outside` read row 0 and take bounds that meet
// nothing.
inline void storeRowBounds(const FrameCopy& copy, IVec at, IVec outside, int32_t* first, int32_t* last,
                           int32_t i, IVec& lowest, IVec& highest)
{
    alignas(sizeof(IVec)) int32_t rows[LANES];
    storeAligned(rows, andNot(outside, at));
    const IVec low = choose(outside, lookup32(copy.first, rows), set32(INT32_MAX));
    const IVec high = choose(outside, lookup32(copy.last, rows), set32(INT32_MIN));
    store(first + i, low);
    store(last + i, high);
    lowest = min32(lowest, low);
    highest = max32(highest, high);
}

}  // namespace
