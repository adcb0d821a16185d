// SSE4.1 form of the batched float sprite loop (gfx/fast/sprite_float_lanes.h, four lanes),
// with SSSE3 beneath it: blends, minima and maxima in one instruction each. Compiled with
// -msse4.1; selected at run time only on processors that have SSE4.1.

#include "gfx/fast/sprite_float_lanes.h"

void drawSpritesFloatSse41(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band)
{
    drawSpritesFloatLanes(draws, count, sprite, target, band);
}

void prepareFramesFloatSse41(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFloatLanes(sprite, frames);
}
