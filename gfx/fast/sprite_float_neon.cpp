// NEON forms of the float sprite draw (gfx/fast/sprite_float_lanes.h, four lanes): one
// sprite, and the tick's whole sprite loop batched frame by frame, the texels weighed byte
// by byte. NEON is part of every ARM64 processor: no flags, no check.

#include "gfx/fast/sprite_float_lanes.h"

void drawScaledFloatNeon(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    drawScaledFloatLanes(sprite, span, target);
}

void drawSpritesFloatNeon(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band)
{
    drawSpritesFloatLanes(draws, count, sprite, target, band);
}

void prepareFramesFloatNeon(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFloatLanes(sprite, frames);
}
