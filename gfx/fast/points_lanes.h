#pragma once

// The point loops in vector lanes, for every set (the vocabulary of gfx/fast/simd.h, LANES
// wide): LANES points at a time, projected and weighed in vector lanes with the reference
// forms' operations in their order (divps is correctly rounded like the scalar division),
// then each 2 x 2 splat as one saturating add of 16 bytes. The splats are saturating adds
// with alpha 0, so their order does not matter.

#include <cstdint>
#include <cstring>

#include "gfx/fast/point_group.h"
#include "gfx/fast/simd.h"
#include "gfx/points.h"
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

// Two cells side by side plus two marked greys (pair: the left cell's in the low half),
// each grey saturating: one add of four bytes, whose marks saturate at 0xFF.
DOTS_ALWAYS_INLINE void addMarkedPair(uint16_t* cells, uint32_t pair)
{
    uint32_t both = 0;
    std::memcpy(&both, cells, sizeof both);
    both = static_cast<uint32_t>(
        lane0(addSat8(fromLane0(static_cast<int32_t>(both)), fromLane0(static_cast<int32_t>(pair)))));
    std::memcpy(cells, &both, sizeof both);
}

// Adds the splats of points [0, n) in order, each channel saturating, alpha 0: a 2 x 2
// block as one add of 16 bytes, other splats pixel by pixel. MARK: into a plane of marks,
// whose greys (storeSplatGreys) come in pairs, the top row's and the lower row's.
template <bool MARK, typename Cell>
inline void addSplats(const Splats& s, int32_t n, Cell* cells)
{
    for (int32_t j = 0; j < n; ++j) {
        const int32_t lane = transposedLane(j);
        Cell* top = cells + s.offset[lane];
        Cell* bottom = top + s.below[lane];
        if constexpr (MARK) {
            if (s.apart[lane] == 0) {
                addMarkedPair(top, s.grey[j][0]);
                addMarkedPair(bottom, s.grey[j][1]);
            } else {
                *top = addMarkedCell(*top, s.grey[j][0] & 0xFFu);
                top[s.right[lane]] = addMarkedCell(top[s.right[lane]], s.grey[j][0] >> 16 & 0xFFu);
                *bottom = addMarkedCell(*bottom, s.grey[j][1] & 0xFFu);
                bottom[s.right[lane]] = addMarkedCell(bottom[s.right[lane]], s.grey[j][1] >> 16 & 0xFFu);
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

// The four weights of each point as greys; for MARK as cells' pairs, each weight with the
// mark 0xFF above it: the top-left and top-right cells', then the lower row's.
template <bool MARK>
DOTS_ALWAYS_INLINE void storeSplatGreys(Splats& s, IVec topLeft, IVec topRight, IVec bottomLeft,
                                        IVec bottomRight)
{
    if (MARK) {
        const IVec mark = set32(0xFF00);
        const IVec top = orBits(orBits(topLeft, mark), shl32<16>(orBits(topRight, mark)));
        const IVec lower = orBits(orBits(bottomLeft, mark), shl32<16>(orBits(bottomRight, mark)));
        storeGreys(s, top, lower, zero(), zero());
    } else {
        storeGreys(s, greys(topLeft), greys(topRight), greys(bottomLeft), greys(bottomRight));
    }
}

// Into `cells`, rows `rowPitch` apart: a buffer's pixels, or for MARK a plane's cells; MARK:
// `touched` gets the rows the splats reach.
template <bool MARK, typename Cell>
inline void plotFixedLanes(const Vec4* points, int32_t count, Cell* cells, int32_t rowPitch, RowBand* touched)
{
    IVec upperMost = set32(INT32_MAX);
    IVec lowerMost = set32(INT32_MIN);
    Splats s;
    Vec4 spare[LANES];
    const IVec mask = set32(1023);
    const IVec pitch = set32(rowPitch);
    for (int32_t j = 0; j < LANES; ++j) {
        s.right[j] = 1;
        s.below[j] = rowPitch;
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
        storeSplatGreys<MARK>(s, topLeft, topRight, bottomLeft, bottomRight);
        addSplats<MARK>(s, n, cells);
    }
    if (MARK) {
        reduceBounds(upperMost, lowerMost, touched->top, touched->bottom);
    }
}

// addMarkedGreysReference two vectors of pixels at a time: a vector of cells, each widened
// to a lane as its grey | mark << 16.
inline void addMarkedGreysLanes(Pixel* to, const uint16_t* from, int32_t count)
{
    const IVec grey = set32(0xFF);
    const IVec mark = set32(0xFF0000);
    const auto add = [&](Pixel* pixels, IVec cells) {
        const IVec alpha = shl32<8>(andBits(cells, mark));  // 0xFF000000 where marked
        store(pixels, andNot(alpha, addSat8(load(pixels), greys(andBits(cells, grey)))));
    };
    int32_t i = 0;
    for (; i + 2 * LANES <= count; i += 2 * LANES) {
        const IVec cells = load(from + i);
        add(to + i, zipLo8(cells, zero()));
        add(to + i + LANES, zipHi8(cells, zero()));
    }
    for (; i < count; ++i) {
        to[i] = addMarkedGrey(to[i], from[i]);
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
    plotFixedLanes<false>(points, count, target.pixels, target.pitch, nullptr);
}

template <bool MARK, typename Cell>
inline void plotFloatLanes(const Vec4* points, int32_t count, Cell* cells, int32_t rowPitch, RowBand* touched)
{
    IVec upperMost = set32(INT32_MAX);
    IVec lowerMost = set32(INT32_MIN);
    Splats s;
    Vec4 spare[LANES];
    const FVec one = setFloats(1.0f);
    const IVec one32 = set32(1);
    const IVec pitch = set32(rowPitch);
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
        // The grey of a channel: (w * 255) >> 8 of the weight w = trunc(weight * 255.9).
        const auto grey = [](FVec weight) {
            const IVec w = truncate(mulF(weight, setFloats(255.9f)));
            return shr32<8>(sub32(shl32<8>(w), w));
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
        addSplats<MARK>(s, n, cells);
    }
    if (MARK) {
        reduceBounds(upperMost, lowerMost, touched->top, touched->bottom);
    }
}

inline void plotPointsFloatLanes(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotFloatLanes<false>(points, count, target.pixels, target.pitch, nullptr);
}

// markPointsReference's loops, a vector of points at a time.
inline void markPointsFixedLanes(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    plotFixedLanes<true>(points, count, target.cells, target.pitch, &touched);
}

inline void markPointsFloatLanes(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    plotFloatLanes<true>(points, count, target.cells, target.pitch, &touched);
}

}  // namespace
