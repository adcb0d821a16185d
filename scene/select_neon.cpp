// The sprite selection (scene/select_lanes.h) with NEON, which every ARM64 processor has: four lanes.

#include "scene/select_lanes.h"

// Hands both number forms to the selection code in the header, returning how many sprites were
// taken; draws[i] and boxes[i] describe the same sprite.
int32_t selectSpritesFixedNeon(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FixedSpriteDraw* draws, PixelBox* boxes)
{
    return select::selectFixed(m, points, count, firstRow, endRow, sprite, screen, draws, boxes);
}

// `draws` and `boxes` need room for `count` entries, as one range of rows may take in every
// sprite.
int32_t selectSpritesFloatNeon(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FloatSpriteDraw* draws, PixelBox* boxes)
{
    return select::selectFloat(m, points, count, firstRow, endRow, sprite, screen, draws, boxes);
}
