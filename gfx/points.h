#pragma once

// The point loop of the tick, which every form set provides: each point projected as
// gfx/projection.h has it, then plotted as PixelBuffer::plot does, in index order.

#include <cstdint>

#include "gfx/pixel_buffer.h"
#include "math/vec_mat.h"

using PointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target);

// The point loop into a buffer of zeros of its own, for a tick that shares the drawing out
// among threads: each splat added as the point loop adds it, but every pixel it touches left
// with alpha 255, a mark for addMarkedPixels (gfx/pixel_buffer.h) to clear the alpha of when
// the buffer is added to the screen. `touched` gets the rows the splats reach (none: top
// not below bottom).
using MarkedPointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target, RowBand& touched);

void markPointsFixedReference(const Vec4* points, int32_t count, PixelBuffer& target, RowBand& touched);
void markPointsFloatReference(const Vec4* points, int32_t count, PixelBuffer& target, RowBand& touched);

void plotPointsFixedReference(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatReference(const Vec4* points, int32_t count, PixelBuffer& target);
