// SSE4.1 form of the batched fixed sprite loop (gfx/fast/sprite_fixed_128.h), with SSSE3
// beneath it: blends, minima and maxima in one instruction each. Compiled with -msse4.1;
// selected at run time only on processors that have SSE4.1.

#include "gfx/fast/sprite_fixed_128.h"

void drawSpritesFixedSse41(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band)
{
    drawSpritesFixed128(draws, count, sprite, target, band);
}

void prepareFramesFixedSse41(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFixed128(sprite, frames);
}
