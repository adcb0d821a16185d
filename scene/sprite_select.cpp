/*
 * Works out, one point at a time, which sprites of a cloud have their first covered row in a given
 * range of rows. Both public functions run selectSprites; they differ in the projection they pass
 * and in the draw type, which picks the bound overload and so the fixed or float span arithmetic.
 */
#include "scene/sprite_select.h"

#include "gfx/projection.h"
#include "scene/scene.h"

namespace {

// The pixels a draw covers, as Sprite::drawScaled bounds it; false when none.
bool bound(const Sprite& sprite, const FixedSpriteDraw& d, const PixelBuffer& screen, PixelBox& box)
{
    FixedSpriteSpan span{};
    const bool drawn = fixedSpriteBounds(sprite, d.x, d.y, d.size, d.size, screen, span);
    box = {span.x0, span.x1, span.y0, span.y1};
    return drawn;
}

bool bound(const Sprite& sprite, const FloatSpriteDraw& d, const PixelBuffer& screen, PixelBox& box)
{
    FloatSpriteSpan span{};
    const bool drawn = floatSpriteBounds(sprite, d.x, d.y, d.size, d.size, screen, span);
    box = {span.x0, span.x1, span.y0, span.y1};
    return drawn;
}

template <typename Draw, typename Project>
int32_t selectSprites(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow, int32_t endRow,
                      const Sprite& sprite, const PixelBuffer& screen, Draw* draws, PixelBox* boxes,
                      Project project)
{
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Vec4 record = transformedRecord(m, points[i], i);
        const auto a = project(record);
        const Draw d{a.x, a.y, a.size, depthTag(record.z)};
        PixelBox box{};
        // bound comes first because the box counts only when it returns true. The row test is half
        // open, so ranges that meet share no sprite: with [0, 100) and [100, 200), a box of rows
        // 90 to 130 goes whole to the first range, and one starting at row 100 goes to the second.
        if (bound(sprite, d, screen, box) && box.top >= firstRow && box.top < endRow) {
            draws[kept] = d;
            // One index serves both arrays, so draws[j] and boxes[j] describe the same sprite.
            boxes[kept++] = box;
        }
    }
    return kept;
}

}  // namespace

int32_t selectSpritesFixedReference(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                    int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                                    FixedSpriteDraw* draws, PixelBox* boxes)
{
    return selectSprites(m, points, count, firstRow, endRow, sprite, screen, draws, boxes,
                         projectSpriteFixed);
}

int32_t selectSpritesFloatReference(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                    int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                                    FloatSpriteDraw* draws, PixelBox* boxes)
{
    return selectSprites(m, points, count, firstRow, endRow, sprite, screen, draws, boxes,
                         projectSpriteFloat);
}
