// SSE2 forms of the fixed-point sprite draw (gfx/fast/sprite_fixed_128.h): one sprite, two
// pixels at a time with the reference form's arithmetic; the interleaved frame copy of the
// 128-bit batches (gfx/fast/sprite_fixed_lanes.h); and the tick's whole sprite loop, batched frame by frame.
// SSE2 is the baseline of every x86-64 processor.

#include "gfx/fast/sprite_fixed_128.h"

void drawScaledFixedSse2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    (void)sprite;
    drawScaledFixed128(span, target);
}

bool copyInterleavedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory)
{
    return copyInterleavedLanes(sprite, frame, copy, memory);
}

void drawSpritesFixedSse2(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band)
{
    drawSpritesFixed128(draws, count, sprite, target, band);
}

void prepareFramesFixedSse2(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFixed128(sprite, frames);
}
