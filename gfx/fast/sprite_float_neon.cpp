// NEON forms of the float sprite draw (gfx/fast/sprite_float_128.h): one sprite, the frame
// copy, and the tick's whole sprite loop batched frame by frame, the texels weighed byte by
// byte. NEON is part of every ARM64 processor: no flags, no check.

#include "gfx/fast/sprite_float_128.h"

void drawScaledFloatNeon(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    drawScaledFloat128(sprite, span, target);
}

bool copyFloatFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
{
    return copyFloat128(sprite, frame, copy);
}

void drawSpritesFloatNeon(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target)
{
    drawSpritesFloat128(draws, count, sprite, target);
}
