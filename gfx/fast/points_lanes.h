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

// Per lane: offset, right, below and apart, and with a band the two rows; per point: its
// four greys.
struct Splats {
    int32_t offset[LANES];  // the top-left pixel
    int32_t right[LANES];   // columns from the top-left to the right-hand pixels (float: 1 or 2)
    int32_t below[LANES];   // pixels from the top row to the lower one (float: pitch or 2 pitch)
    int32_t apart[LANES];   // not zero when the four pixels are not a 2 x 2 block
    int32_t upper[LANES];   // the top row
    int32_t lower[LANES];   // the lower row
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

// Adds the splats of points [0, n) in order, each channel saturating, alpha 0: a 2 x 2
// block as one add of 16 bytes, other splats pixel by pixel. CLIP: only the pixels in the
// band's rows, a splat across the band's edge one row of it.
template <bool CLIP>
inline void addSplats(const Splats& s, int32_t n, Pixel* pixels, const RowBand* band)
{
    for (int32_t j = 0; j < n; ++j) {
        const int32_t lane = transposedLane(j);
        Pixel* top = pixels + s.offset[lane];
        Pixel* bottom = top + s.below[lane];
        if (CLIP) {
            const bool upper = s.upper[lane] >= band->top && s.upper[lane] < band->bottom;
            const bool lower = s.lower[lane] >= band->top && s.lower[lane] < band->bottom;
            if (!upper || !lower) {
                if (upper) {
                    addGrey(top, s.grey[j][0]);
                    addGrey(top + s.right[lane], s.grey[j][1]);
                }
                if (lower) {
                    addGrey(bottom, s.grey[j][2]);
                    addGrey(bottom + s.right[lane], s.grey[j][3]);
                }
                continue;
            }
        }
        if (s.apart[lane] == 0) {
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

template <bool CLIP>
inline void plotFixedLanes(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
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
        if (CLIP) {
            store(s.upper, row);
            store(s.lower, add32(row, set32(1)));
        }
        storeGreys(s, greys(topLeft), greys(topRight), greys(bottomLeft), greys(bottomRight));
        addSplats<CLIP>(s, n, target.pixels, band);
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

inline void plotPointsFixedLanes(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
    if (band != nullptr) {
        plotFixedLanes<true>(points, count, target, band);
    } else {
        plotFixedLanes<false>(points, count, target, band);
    }
}

template <bool CLIP>
inline void plotFloatLanes(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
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
        if (CLIP) {
            store(s.upper, iy);
            store(s.lower, add32(iy, lower));
        }
        storeGreys(s, grey(topLeft), grey(topRight), grey(bottomLeft), grey(rest));
        addSplats<CLIP>(s, n, target.pixels, band);
    }
}

inline void plotPointsFloatLanes(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
    if (band != nullptr) {
        plotFloatLanes<true>(points, count, target, band);
    } else {
        plotFloatLanes<false>(points, count, target, band);
    }
}

}  // namespace
