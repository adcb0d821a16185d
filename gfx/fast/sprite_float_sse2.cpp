// SSE2 forms of the float sprite draw (gfx/fast/sprite_float_128.h): one sprite, four
// pixels at a time with the reference form's arithmetic; the frame copy of the 128-bit
// batches; and the tick's whole sprite loop, batched frame by frame. SSE2 is the baseline of
// every x86-64 processor.

#include "gfx/fast/sprite_float_128.h"

void drawScaledFloatSse2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    drawScaledFloat128(sprite, span, target);
}

bool copyFloatFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
{
    return copyFloat128(sprite, frame, copy);
}

void drawSpritesFloatSse2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target)
{
    drawSpritesFloat128(draws, count, sprite, target);
}
