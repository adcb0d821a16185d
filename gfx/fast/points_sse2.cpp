// SSE2 forms of the point loops (gfx/fast/points_128.h), for every 128-bit x86 set: four
// points at a time, each 2 x 2 splat as one saturating add of 16 bytes.

#include "gfx/fast/points_128.h"

void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFixed128(points, count, target);
}

void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFloat128(points, count, target);
}
