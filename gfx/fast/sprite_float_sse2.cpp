// SSE2 forms of the float sprite draw (gfx/fast/sprite_float_lanes.h, four lanes): one
// sprite, four pixels at a time with the reference form's arithmetic; and the tick's whole
// sprite loop, batched frame by frame. SSE2 is the baseline of every x86-64 processor.

#include "gfx/fast/sprite_float_lanes.h"

void drawScaledFloatSse2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    drawScaledFloatLanes(sprite, span, target);
}

void drawSpritesFloatSse2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band)
{
    drawSpritesFloatLanes(draws, count, sprite, target, band);
}

void prepareFramesFloatSse2(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFloatLanes(sprite, frames);
}
