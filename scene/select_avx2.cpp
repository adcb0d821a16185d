// The sprite selection (scene/select_lanes.h) with AVX2: eight lanes. Compiled with -mavx2 (and without fused
// multiply-add); selected at run time only on processors that have AVX2.

#include "scene/select_lanes.h"

int32_t selectSpritesFixedAvx2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FixedSpriteDraw* draws, PixelBox* boxes)
{
    return select::selectFixed(m, points, count, firstRow, endRow, sprite, screen, draws, boxes);
}

int32_t selectSpritesFloatAvx2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FloatSpriteDraw* draws, PixelBox* boxes)
{
    return select::selectFloat(m, points, count, firstRow, endRow, sprite, screen, draws, boxes);
}
