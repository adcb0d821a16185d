#pragma once

// The point loops in vector lanes, for every set (the vocabulary of gfx/fast/simd.h, LANES
// wide): LANES points at a time, projected and weighed in vector lanes with the reference
// forms' operations in their order (divps is correctly rounded like the scalar division),
// then each 2 x 2 splat as one saturating add of 16 bytes. The splats are saturating adds
// with alpha 0, so their order does not matter.

#include <cstdint>

#include "gfx/fast/point_group.h"
#include "gfx/fast/simd.h"
#include "gfx/projection.h"

namespace {

// x, y and z of LANES points, point j in lane transposedLane(j).
DOTS_ALWAYS_INLINE void loadPoints(const Vec4* points, FVec& x, FVec& y, FVec& z)
{
    FVec w;
    loadTransposed(&points->x, x, y, z, w);
}

// Per lane: offset, right, below and apart; per point: its four greys.
struct Splats {
    int32_t offset[LANES];  // the top-left pixel
    int32_t right[LANES];   // columns from the top-left to the right-hand pixels (float: 1 or 2)
    int32_t below[LANES];   // pixels from the top row to the lower one (float: pitch or 2 pitch)
    int32_t apart[LANES];   // not zero when the four pixels are not a 2 x 2 block
    alignas(16) uint32_t grey[LANES][4];  // top-left, top-right, bottom-left, bottom-right
};

// w * 0x010101 for w up to 255: the grey of a weight.
DOTS_ALWAYS_INLINE IVec greys(IVec w)
{
#if defined(DOTS_SSSE3)
    static constexpr int8_t THRICE[16] = {0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1};
    return shuffleBytes(w, THRICE);
#else
    return orBits(orBits(w, shl32<8>(w)), shl32<16>(w));
#endif
}

// Four greys per point, transposed from one vector per corner.
DOTS_ALWAYS_INLINE void storeGreys(Splats& s, IVec topLeft, IVec topRight, IVec bottomLeft, IVec bottomRight)
{
    storeTransposed(&s.grey[0][0], topLeft, topRight, bottomLeft, bottomRight);
}

// One pixel plus a grey whose alpha is 255: the colour saturating, alpha 255.
DOTS_ALWAYS_INLINE void addMarkedGrey(Pixel* p, uint32_t grey)
{
    *p = static_cast<Pixel>(
        lane0(addSat8(fromLane0(static_cast<int32_t>(*p)), fromLane0(static_cast<int32_t>(grey)))));
}

// addSplat with greys whose alpha is 255: every pixel ends with alpha 255.
DOTS_ALWAYS_INLINE void addMarkedSplat(Pixel* top, Pixel* bottom, const uint32_t* grey)
{
    const Quad sum = addSat8(unpackLo64(load8(top), load8(bottom)), load16(grey));
    store8(top, sum);
    store8(bottom, unpackHi64(sum, sum));
}

// Adds the splats of points [0, n) in order, each channel saturating, alpha 0: a 2 x 2
// block as one add of 16 bytes, other splats pixel by pixel. MARK: the greys carry alpha
// 255 (storeSplatGreys), which every pixel touched keeps.
template <bool MARK>
inline void addSplats(const Splats& s, int32_t n, Pixel* pixels)
{
    for (int32_t j = 0; j < n; ++j) {
        const int32_t lane = transposedLane(j);
        Pixel* top = pixels + s.offset[lane];
        Pixel* bottom = top + s.below[lane];
        if (MARK) {
            if (s.apart[lane] == 0) {
                addMarkedSplat(top, bottom, s.grey[j]);
            } else {
                addMarkedGrey(top, s.grey[j][0]);
                addMarkedGrey(top + s.right[lane], s.grey[j][1]);
                addMarkedGrey(bottom, s.grey[j][2]);
                addMarkedGrey(bottom + s.right[lane], s.grey[j][3]);
            }
        } else if (s.apart[lane] == 0) {
            addSplat(top, bottom, s.grey[j]);
        } else {
            // x + 1 (or y + 1) rounded up to the column (row) after next: four pixels.
            addGrey(top, s.grey[j][0]);
            addGrey(top + s.right[lane], s.grey[j][1]);
            addGrey(bottom, s.grey[j][2]);
            addGrey(bottom + s.right[lane], s.grey[j][3]);
        }
    }
}

// The four greys of each point, with alpha 255 for MARK.
template <bool MARK>
DOTS_ALWAYS_INLINE void storeSplatGreys(Splats& s, IVec topLeft, IVec topRight, IVec bottomLeft,
                                        IVec bottomRight)
{
    if (MARK) {
        const IVec alpha = set32(static_cast<int32_t>(0xFF000000u));
        storeGreys(s, orBits(topLeft, alpha), orBits(topRight, alpha), orBits(bottomLeft, alpha),
                   orBits(bottomRight, alpha));
    } else {
        storeGreys(s, topLeft, topRight, bottomLeft, bottomRight);
    }
}

// MARK: `touched` gets the rows the splats reach.
template <bool MARK>
inline void plotFixedLanes(const Vec4* points, int32_t count, PixelBuffer& target, RowBand* touched)
{
    IVec upperMost = set32(INT32_MAX);
    IVec lowerMost = set32(INT32_MIN);
    Splats s;
    Vec4 spare[LANES];
    const IVec mask = set32(1023);
    const IVec pitch = set32(target.pitch);
    for (int32_t j = 0; j < LANES; ++j) {
        s.right[j] = 1;
        s.below[j] = target.pitch;
        s.apart[j] = 0;
    }
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        FVec x;
        FVec y;
        FVec z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats> at = projectPointFixedAs<Floats>(x, y, z);
        const IVec fixedX = truncate(at.x.v);
        const IVec fixedY = truncate(at.y.v);
        const IVec fx = andBits(fixedX, mask);
        const IVec fy = andBits(fixedY, mask);
        const IVec gx = sub32(mask, fx);  // complements from 1023
        const IVec gy = sub32(mask, fy);
        const IVec topLeft = shr32<12>(mulSmall32(gx, gy));
        const IVec topRight = shr32<12>(mulSmall32(fx, gy));
        const IVec bottomLeft = shr32<12>(mulSmall32(gx, fy));
        const IVec bottomRight = sub32(sub32(sub32(set32(255), topLeft), topRight), bottomLeft);
        const IVec row = sar32<10>(fixedY);
        const IVec offset = add32(mul32(row, pitch), sar32<10>(fixedX));
        store(s.offset, offset);
        if (MARK) {  // the lanes past n repeat the last point
            upperMost = min32(upperMost, row);
            lowerMost = max32(lowerMost, add32(row, set32(2)));
        }
        storeSplatGreys<MARK>(s, greys(topLeft), greys(topRight), greys(bottomLeft), greys(bottomRight));
        addSplats<MARK>(s, n, target.pixels);
    }
    if (MARK) {
        reduceBounds(upperMost, lowerMost, touched->top, touched->bottom);
    }
}

// addMarkedPixelsReference a vector of pixels at a time.
inline void addMarkedPixelsLanes(Pixel* to, const Pixel* from, int32_t count)
{
    const IVec colour = set32(0x00FFFFFF);
    const IVec alpha = set32(static_cast<int32_t>(0xFF000000u));
    int32_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        const IVec marked = load(from + i);
        store(to + i, andNot(andBits(marked, alpha), addSat8(load(to + i), andBits(marked, colour))));
    }
    for (; i < count; ++i) {
        to[i] = addMarked(to[i], from[i]);
    }
}

// addPixelsReference a vector of pixels at a time.
inline void addPixelsLanes(Pixel* to, const Pixel* from, int32_t count)
{
    int32_t i = 0;
    for (; i + LANES <= count; i += LANES) {
        store(to + i, addSat8(load(to + i), load(from + i)));
    }
    for (; i < count; ++i) {
        to[i] = addBytes(to[i], from[i]);
    }
}

inline void plotPointsFixedLanes(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotFixedLanes<false>(points, count, target, nullptr);
}

template <bool MARK>
inline void plotFloatLanes(const Vec4* points, int32_t count, PixelBuffer& target, RowBand* touched)
{
    IVec upperMost = set32(INT32_MAX);
    IVec lowerMost = set32(INT32_MIN);
    Splats s;
    Vec4 spare[LANES];
    const FVec one = setFloats(1.0f);
    const IVec one32 = set32(1);
    const IVec pitch = set32(target.pitch);
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        FVec x;
        FVec y;
        FVec z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats> at = projectPointFloatAs<Floats>(x, y, z);
        const FVec px = at.x.v;
        const FVec py = at.y.v;
        const IVec ix = truncate(px);
        const IVec iy = truncate(py);
        const FVec fx = subF(px, toFloats(ix));
        const FVec fy = subF(py, toFloats(iy));
        const FVec gx = subF(one, fx);
        const FVec gy = subF(one, fy);
        const FVec topLeft = mulF(gx, gy);
        const FVec topRight = mulF(gy, fx);
        const FVec bottomLeft = mulF(gx, fy);
        const FVec rest = subF(one, addF(addF(topRight, topLeft), bottomLeft));
        // Grey per channel: (w * 255) >> 8 of the weight w = trunc(weight * 255.9).
        const auto grey = [](FVec weight) {
            const IVec w = truncate(mulF(weight, setFloats(255.9f)));
            return greys(shr32<8>(sub32(shl32<8>(w), w)));
        };
        // The right-hand column and the lower row: x + 1 and y + 1 truncated, which can be
        // two columns (rows) on when x (y) lies just below a whole number.
        const IVec right = sub32(truncate(addF(px, one)), ix);
        const IVec lower = sub32(truncate(addF(py, one)), iy);
        store(s.offset, add32(mul32(iy, pitch), ix));
        store(s.right, right);
        store(s.apart, orBits(sub32(right, one32), sub32(lower, one32)));
        store(s.below, mul32(lower, pitch));
        if (MARK) {
            upperMost = min32(upperMost, iy);
            lowerMost = max32(lowerMost, add32(add32(iy, lower), one32));
        }
        storeSplatGreys<MARK>(s, grey(topLeft), grey(topRight), grey(bottomLeft), grey(rest));
        addSplats<MARK>(s, n, target.pixels);
    }
    if (MARK) {
        reduceBounds(upperMost, lowerMost, touched->top, touched->bottom);
    }
}

inline void plotPointsFloatLanes(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotFloatLanes<false>(points, count, target, nullptr);
}

// markPointsReference's loops, a vector of points at a time.
inline void markPointsFixedLanes(const Vec4* points, int32_t count, PixelBuffer& target, RowBand& touched)
{
    plotFixedLanes<true>(points, count, target, &touched);
}

inline void markPointsFloatLanes(const Vec4* points, int32_t count, PixelBuffer& target, RowBand& touched)
{
    plotFloatLanes<true>(points, count, target, &touched);
}

}  // namespace
