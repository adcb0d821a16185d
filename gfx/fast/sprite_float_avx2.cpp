// AVX2 forms of the float sprite draw (gfx/fast/sprite_float_lanes.h, eight lanes): one
// sprite, eight pixels at a time, and the tick's whole sprite loop batched frame by frame.
// Compiled with -mavx2 (and without fused multiply-add); selected at run time only on
// processors that have AVX2.

#include "gfx/fast/sprite_float_lanes.h"

void drawScaledFloatAvx2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    drawScaledFloatLanes(sprite, span, target);
}

void drawSpritesFloatAvx2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band)
{
    drawSpritesFloatLanes(draws, count, sprite, target, band);
}

void prepareFramesFloatAvx2(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFloatLanes(sprite, frames);
}
