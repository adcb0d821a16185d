// SSE2 forms of the point loops (gfx/fast/points_lanes.h, four lanes), for every 128-bit x86
// set: four points at a time, each 2 x 2 splat as one saturating add of 16 bytes.

#include "gfx/fast/points_lanes.h"

void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFixedLanes(points, count, target);
}

void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFloatLanes(points, count, target);
}

void addPixelsSse2(Pixel* to, const Pixel* from, int32_t count) { addPixelsLanes(to, from, count); }

void markPointsFixedSse2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    markPointsFixedLanes(points, count, target, touched);
}

void markPointsFloatSse2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    markPointsFloatLanes(points, count, target, touched);
}

void addMarkedGreysSse2(Pixel* to, const uint16_t* from, int32_t count)
{
    addMarkedGreysLanes(to, from, count);
}
