#pragma once

// The point loop of the tick, which every form set provides: each point projected as
// gfx/projection.h has it, then plotted as PixelBuffer::plot does, in index order.

#include <cstdint>

#include "gfx/pixel_buffer.h"
#include "math/vec_mat.h"

using PointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target);

void plotPointsFixedReference(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatReference(const Vec4* points, int32_t count, PixelBuffer& target);
