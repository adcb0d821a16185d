// NEON forms of the point loops (gfx/fast/points_128.h): four points at a time, loaded and
// their greys stored by ld4 and st4, each 2 x 2 splat as one saturating add of 16 bytes.

#include "gfx/fast/points_128.h"

void plotPointsFixedNeon(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFixed128(points, count, target);
}

void plotPointsFloatNeon(const Vec4* points, int32_t count, PixelBuffer& target)
{
    plotPointsFloat128(points, count, target);
}
