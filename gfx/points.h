#pragma once

// The point loop of the tick, which every form set provides: each point projected as
// gfx/projection.h has it, then plotted as PixelBuffer::plot does, in index order. With a
// band, only the splats' pixels in its rows are added (a splat may straddle two bands).

#include <cstdint>

#include "gfx/pixel_buffer.h"
#include "math/vec_mat.h"

using PointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band);

void plotPointsFixedReference(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band);
void plotPointsFloatReference(const Vec4* points, int32_t count, PixelBuffer& target, const RowBand* band);
