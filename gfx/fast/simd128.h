#pragma once

// The 128-bit pieces of the fast forms for every 128-bit set: the primitives of the
// including file's instruction set (simd128_x86.h: SSE2, or SSSE3 and SSE4.1 where the file
// is compiled for them; simd128_neon.h: NEON), and what every set builds from them. The
// kernels over them (sprite_fixed_128.h, sprite_float_128.h, points_128.h) are written once;
// where a set's best instruction differs beyond a primitive, the kernel says so. Internal
// linkage, like every helper shared by files of different flags.

#if defined(__aarch64__)
#include "gfx/fast/simd128_neon.h"
#else
#include "gfx/fast/simd128_x86.h"
#endif

#include <cstdint>

#include "gfx/fast/forms.h"

namespace {

constexpr int32_t LANES = 4;
constexpr int32_t BLOCK = 256;  // columns whose set-up is kept at once

// Four floats with the operators the projection's formulas take (gfx/projection.h).
struct Floats4 {
    F128 v;
    Floats4(float f) : v(setFloats(f)) {}
    Floats4(F128 lanes) : v(lanes) {}
};
inline Floats4 operator+(Floats4 a, Floats4 b) { return addF(a.v, b.v); }
inline Floats4 operator-(Floats4 a, Floats4 b) { return subF(a.v, b.v); }
inline Floats4 operator*(Floats4 a, Floats4 b) { return mulF(a.v, b.v); }
inline Floats4 operator/(Floats4 a, Floats4 b) { return divF(a.v, b.v); }

// One pixel plus a colour, each byte saturating; alpha 0.
inline void addGrey(Pixel* p, uint32_t grey)
{
    const I128 sum = addSat8(fromLane0(static_cast<int32_t>(*p)), fromLane0(static_cast<int32_t>(grey)));
    *p = static_cast<Pixel>(lane0(sum)) & 0x00FFFFFFu;
}

// Adds `add` to the four pixels at `row`, each byte saturating; with KEEP, the lanes set in
// `keep` keep what they had (a vector moved back over lanes the one before drew).
template <bool KEEP>
HOT void addPixels(Pixel* row, I128 add, I128 keep)
{
    const I128 old = load16(row);
    I128 out = addSat8(old, add);
    if (KEEP) {
        out = choose(keep, out, old);
    }
    store16(row, out);
}

// Column blocks of at most BLOCK + LANES - 1 columns, none narrower than one vector.
inline int32_t blockEnd4(int32_t start, int32_t end)
{
    return end - start >= BLOCK + LANES ? start + BLOCK : end;
}

// The least lane of `low` and the greatest of `high`.
inline void reduceBounds(I128 low, I128 high, int32_t& lowest, int32_t& highest)
{
    lowest = minLane32(low);
    highest = maxLane32(high);
}

// Pads a row table's bounds past `count` with rows that meet nothing, up to a whole vector.
inline void padBounds(int32_t* first, int32_t* last, int32_t count)
{
    for (int32_t i = count; i < count + LANES; ++i) {
        first[i] = INT32_MAX;
        last[i] = INT32_MIN;
    }
}

// The rows [from, to) of a table outside which no row's entries [first, last] meet
// [left, right] (from >= to when none does): four rows a compare, from the top down to the
// first row that meets it and from the bottom up to the last. The table is padded with
// rows that meet nothing up to a multiple of four.
inline void rowsReaching(const int32_t* first, const int32_t* last, int32_t count, int32_t left,
                         int32_t right, int32_t& from, int32_t& to)
{
    const I128 before = set32(left - 1);
    const I128 rightmost = set32(right);
    const auto meets = [&](int32_t i) {
        const I128 hit = andNot(cmpgt32(load16(first + i), rightmost), cmpgt32(load16(last + i), before));
        return laneMask(hit);
    };
    from = count;
    to = 0;
    int32_t i = 0;
    for (; i < count; i += LANES) {
        const uint32_t hits = meets(i);
        if (hits != 0) {
            from = i + __builtin_ctz(hits);
            break;
        }
    }
    for (int32_t k = (count - 1) / LANES * LANES; k >= i && from < count; k -= LANES) {
        const uint32_t hits = meets(k);
        if (hits != 0) {
            to = k + 32 - __builtin_clz(hits);
            break;
        }
    }
}

// Four bounds from a copy's table by scalar loads, at the rows in `at` (read as unsigned);
// lanes set in `outside` take `none` instead (and read row 0).
inline I128 boundsAt(const int32_t* table, I128 at, I128 outside, int32_t none)
{
    alignas(16) int32_t t[LANES];
    storeAligned16(t, andNot(outside, at));
    return choose(outside, set32(table[t[0]], table[t[1]], table[t[2]], table[t[3]]), set32(none));
}

}  // namespace
