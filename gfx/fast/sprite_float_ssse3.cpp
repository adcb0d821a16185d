// SSSE3 form of the batched float sprite loop (gfx/fast/sprite_float_lanes.h, four lanes):
// the weights placed in their 16-bit lanes by one pshufb. Compiled with -mssse3; selected
// at run time only on processors that have SSSE3.

#include "gfx/fast/sprite_float_lanes.h"

void drawSpritesFloatSsse3(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band)
{
    drawSpritesFloatLanes(draws, count, sprite, target, band);
}

void prepareFramesFloatSsse3(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesFloatLanes(sprite, frames);
}
