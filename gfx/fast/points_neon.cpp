// NEON forms of the point loops (gfx/fast/points_lanes.h, four lanes): four points at a
// time, loaded and their greys stored by ld4 and st4, each 2 x 2 splat as one saturating
// add of 16 bytes.

#include "gfx/fast/points_lanes.h"

void plotPointsFixedNeon(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
    plotPointsFixedLanes(points, count, target, band);
}

void plotPointsFloatNeon(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band)
{
    plotPointsFloatLanes(points, count, target, band);
}

void addPixelsNeon(Pixel* to, const Pixel* from, int32_t count) { addPixelsLanes(to, from, count); }
