// The sprite selection (scene/select_lanes.h) with plain SSE2, which every x86-64 processor has: four lanes.

#include "scene/select_lanes.h"

// Passes each number form's arguments unchanged to the header's selection, so the row rules and
// the order of the output are settled there.
int32_t selectSpritesFixedSse2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FixedSpriteDraw* draws, PixelBox* boxes)
{
    return select::selectFixed(m, points, count, firstRow, endRow, sprite, screen, draws, boxes);
}

// Rows are half-open: with firstRow 8 and endRow 16, a sprite starting at row 16 falls to the next
// range, so adjoining ranges never both draw it.
int32_t selectSpritesFloatSse2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FloatSpriteDraw* draws, PixelBox* boxes)
{
    return select::selectFloat(m, points, count, firstRow, endRow, sprite, screen, draws, boxes);
}
