// NEON forms of the point loops (gfx/fast/points_lanes.h, four lanes): four points at a
// time, loaded and their greys stored by ld4 and st4, each 2 x 2 splat as one saturating
// add of 16 bytes.

#include "gfx/fast/points_lanes.h"

void plotPointsFixedNeon(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFixedLanes(points, count, target);
}

void plotPointsFloatNeon(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFloatLanes(points, count, target);
}

void addPixelsNeon(Pixel* to, const Pixel* from, int32_t count) { addPixelsLanes(to, from, count); }

void markPointsFixedNeon(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    markPointsFixedLanes(points, count, target, touched);
}

void markPointsFloatNeon(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    markPointsFloatLanes(points, count, target, touched);
}

void addMarkedGreysNeon(Pixel* to, const uint16_t* from, int32_t count)
{
    addMarkedGreysLanes(to, from, count);
}
