#pragma once

// Fast forms of the hot routines, one source file per instruction set. Each gives exactly
// the bytes of the plain reference form beside it; draw_paths.cpp is the only place that
// chooses among them.
//
// The instruction-set files are compiled with their own flags (-mavx2 and the like), so
// they use no inline function or template from a shared header: an out-of-line copy made
// there could replace the generic one at link time and run on a processor without the
// instructions. This header holds only declarations and plain structures.

#include <cstdint>

#include "gfx/sprite_draw.h"

struct Vec4;

// Points 5,000 to 49,999 of the tick: projected as projectPointFixed or projectPointFloat
// does it, then plotted as PixelBuffer::plot does it, in index order.
using PointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target);

void drawScaledFixedSse2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawScaledFloatSse2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target);

void drawScaledFixedAvx2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawScaledFloatAvx2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
void plotPointsFixedAvx2(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatAvx2(const Vec4* points, int32_t count, PixelBuffer& target);
