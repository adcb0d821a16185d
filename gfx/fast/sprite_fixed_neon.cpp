// NEON forms of the fixed-point sprite draw (gfx/fast/sprite_fixed_128.h): one sprite, the
// interleaved frame copy, and the tick's whole sprite loop batched frame by frame, every
// copy by the byte kernel. NEON is part of every ARM64 processor: no flags, no check.

#include "gfx/fast/sprite_fixed_128.h"

void drawScaledFixedNeon(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    (void)sprite;
    drawScaledFixed128(span, target);
}

bool copyInterleavedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory)
{
    return copyInterleavedLanes(sprite, frame, copy, memory);
}

void drawSpritesFixedNeon(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band)
{
    drawSpritesFixed128(draws, count, sprite, target, band);
}

void prepareFramesFixedNeon(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFixed128(sprite, frames);
}
