// SSSE3 form of the batched fixed-point sprite loop (gfx/fast/sprite_fixed_128.h): copies
// whose bytes are all below 128 take pmaddubsw, two pixels a multiply. Compiled with
// -mssse3; selected at run time only on processors that have SSSE3.

#include "gfx/fast/sprite_fixed_128.h"

void drawSpritesFixedSsse3(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band)
{
    drawSpritesFixed128(draws, count, sprite, target, band);
}

void prepareFramesFixedSsse3(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFixed128(sprite, frames);
}
