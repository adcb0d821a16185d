// AVX2 forms of the point loops (gfx/fast/points_lanes.h, eight lanes): eight points at a
// time. Compiled with -mavx2 (and without fused multiply-add); selected at run time only on
// processors that have AVX2.

#include "gfx/fast/points_lanes.h"

void plotPointsFixedAvx2(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
    plotPointsFixedLanes(points, count, target, band);
}

void plotPointsFloatAvx2(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
    plotPointsFloatLanes(points, count, target, band);
}

void addPixelsAvx2(Pixel* to, const Pixel* from, int32_t count) { addPixelsLanes(to, from, count); }
