#pragma once

// The point loops in 128-bit registers, for every 128-bit set (the primitives of
// gfx/fast/simd128.h): four points at a time, projected and weighed in vector lanes with the
// reference forms' operations in their order, then each 2 x 2 splat as one saturating add
// of 16 bytes. The splats are saturating adds with alpha 0, so their order does not matter.

#include <cstdint>

#include "gfx/fast/point_group.h"
#include "gfx/fast/simd128.h"
#include "gfx/projection.h"

namespace {

// x, y and z of four points.
HOT void loadPoints(const Vec4* points, F128& x, F128& y, F128& z)
{
    F128 w;
    loadTransposed(&points->x, x, y, z, w);
}

struct Splats {
    int32_t offset[LANES];  // the top-left pixel
    int32_t right[LANES];   // columns from the top-left to the right-hand pixels (float: 1 or 2)
    int32_t below[LANES];   // pixels from the top row to the lower one (float: pitch or 2 pitch)
    int32_t apart[LANES];   // not zero when the four pixels are not a 2 x 2 block
    alignas(16) uint32_t grey[LANES][4];  // top-left, top-right, bottom-left, bottom-right
};

// w * 0x010101 for w up to 255: the grey of a weight.
HOT I128 greys(I128 w) { return orBits(orBits(w, shl32<8>(w)), shl32<16>(w)); }

// Four greys per point, transposed from one vector per corner.
HOT void storeGreys(Splats& s, I128 topLeft, I128 topRight, I128 bottomLeft, I128 bottomRight)
{
    storeTransposed(&s.grey[0][0], topLeft, topRight, bottomLeft, bottomRight);
}

// Adds the splats of points [0, n) in order, each channel saturating, alpha 0: a 2 x 2
// block as one add of 16 bytes, other splats pixel by pixel.
inline void addSplats(const Splats& s, int32_t n, Pixel* pixels)
{
    const I128 noAlpha = set32(0x00FFFFFF);
    for (int32_t j = 0; j < n; ++j) {
        Pixel* top = pixels + s.offset[j];
        Pixel* bottom = top + s.below[j];
        if (s.apart[j] == 0) {
            const I128 grey = loadAligned16(s.grey[j]);
            const I128 old = unpackLo64(load8(top), load8(bottom));
            const I128 sum = andBits(addSat8(old, grey), noAlpha);
            store8(top, sum);
            store8(bottom, unpackHi64(sum, sum));
        } else {
            // x + 1 (or y + 1) rounded up to the column (row) after next: four pixels.
            addGrey(top, s.grey[j][0]);
            addGrey(top + s.right[j], s.grey[j][1]);
            addGrey(bottom, s.grey[j][2]);
            addGrey(bottom + s.right[j], s.grey[j][3]);
        }
    }
}

inline void plotPointsFixed128(const Vec4* points, int32_t count, PixelBuffer& target)
{
    Splats s;
    Vec4 spare[LANES];
    const I128 mask = set32(1023);
    const I128 pitch = set32(target.pitch);
    for (int32_t j = 0; j < LANES; ++j) {
        s.right[j] = 1;
        s.below[j] = target.pitch;
        s.apart[j] = 0;
    }
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        F128 x;
        F128 y;
        F128 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats4> at = projectPointFixedAs<Floats4>(x, y, z);
        const I128 fixedX = truncate(at.x.v);
        const I128 fixedY = truncate(at.y.v);
        const I128 fx = andBits(fixedX, mask);
        const I128 fy = andBits(fixedY, mask);
        const I128 gx = sub32(mask, fx);  // complements from 1023
        const I128 gy = sub32(mask, fy);
        const I128 topLeft = shr32<12>(mulSmall32(gx, gy));
        const I128 topRight = shr32<12>(mulSmall32(fx, gy));
        const I128 bottomLeft = shr32<12>(mulSmall32(gx, fy));
        const I128 bottomRight = sub32(sub32(sub32(set32(255), topLeft), topRight), bottomLeft);
        const I128 offset = add32(mul32(sar32<10>(fixedY), pitch), sar32<10>(fixedX));
        store16(s.offset, offset);
        storeGreys(s, greys(topLeft), greys(topRight), greys(bottomLeft), greys(bottomRight));
        addSplats(s, n, target.pixels);
    }
}

inline void plotPointsFloat128(const Vec4* points, int32_t count, PixelBuffer& target)
{
    Splats s;
    Vec4 spare[LANES];
    const F128 one = setFloats(1.0f);
    const I128 one32 = set32(1);
    const I128 pitch = set32(target.pitch);
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        F128 x;
        F128 y;
        F128 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats4> at = projectPointFloatAs<Floats4>(x, y, z);
        const F128 px = at.x.v;
        const F128 py = at.y.v;
        const I128 ix = truncate(px);
        const I128 iy = truncate(py);
        const F128 fx = subF(px, toFloats(ix));
        const F128 fy = subF(py, toFloats(iy));
        const F128 gx = subF(one, fx);
        const F128 gy = subF(one, fy);
        const F128 topLeft = mulF(gx, gy);
        const F128 topRight = mulF(gy, fx);
        const F128 bottomLeft = mulF(gx, fy);
        const F128 rest = subF(one, addF(addF(topRight, topLeft), bottomLeft));
        // Grey per channel: (w * 255) >> 8 of the weight w = trunc(weight * 255.9).
        const auto grey = [](F128 weight) {
            const I128 w = truncate(mulF(weight, setFloats(255.9f)));
            return greys(shr32<8>(sub32(shl32<8>(w), w)));
        };
        // The right-hand column and the lower row: x + 1 and y + 1 truncated, which can be
        // two columns (rows) on when x (y) lies just below a whole number.
        const I128 right = sub32(truncate(addF(px, one)), ix);
        const I128 lower = sub32(truncate(addF(py, one)), iy);
        store16(s.offset, add32(mul32(iy, pitch), ix));
        store16(s.right, right);
        store16(s.apart, orBits(sub32(right, one32), sub32(lower, one32)));
        store16(s.below, mul32(lower, pitch));
        storeGreys(s, grey(topLeft), grey(topRight), grey(bottomLeft), grey(rest));
        addSplats(s, n, target.pixels);
    }
}

}  // namespace
