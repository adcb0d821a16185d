// AVX2 forms of the point loops (gfx/fast/points_lanes.h, eight lanes): eight points at a
// time. Compiled with -mavx2 (and without fused multiply-add); selected at run time only on
// processors that have AVX2.

#include "gfx/fast/points_lanes.h"

void plotPointsFixedAvx2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFixedLanes(points, count, target);
}

void plotPointsFloatAvx2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFloatLanes(points, count, target);
}

void addPixelsAvx2(Pixel* to, const Pixel* from, int32_t count) { addPixelsLanes(to, from, count); }

void markPointsFixedAvx2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    markPointsFixedLanes(points, count, target, touched);
}

void markPointsFloatAvx2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    markPointsFloatLanes(points, count, target, touched);
}

void addMarkedGreysAvx2(Pixel* to, const uint16_t* from, int32_t count)
{
    addMarkedGreysLanes(to, from, count);
}
