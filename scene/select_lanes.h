#pragma once

// The sprite selection (scene/sprite_select.h) in vector lanes, for every set (the
// vocabulary of gfx/fast/simd.h, LANES wide): LANES records at a time transformed,
// tagged, projected and bounded with the reference forms' operations in their order, then
// the lanes kept stored one by one in index order.

#include <cstdint>

#include "gfx/fast/point_group.h"
#include "gfx/fast/simd.h"
#include "gfx/projection.h"
#include "scene/sprite_select.h"

namespace {
namespace select {

// A lane's results, stored for the lanes kept to be taken one by one.
template <typename Coordinate>
struct Lanes {
    Coordinate x[LANES];
    Coordinate y[LANES];
    Coordinate size[LANES];
    int32_t left[LANES];
    int32_t right[LANES];
    int32_t top[LANES];
    int32_t bottom[LANES];
    int32_t kept[LANES];
};

// The records of LANES points (point j in lane transposedLane(j)), as Mat4::transformPoint
// gives them, z with the frame tags `tags` in its two low bits.
struct Records {
    FVec x, y, z;
};

DOTS_ALWAYS_INLINE Records transformed(const Mat4& m, const Vec4* points, IVec tags)
{
    FVec x;
    FVec y;
    FVec z;
    FVec w;
    loadTransposed(&points->x, x, y, z, w);
    const auto row = [&](int32_t r) {
        const float* c = m.m + 4 * r;
        return addF(addF(addF(mulF(setFloats(c[0]), x), mulF(setFloats(c[1]), y)), mulF(setFloats(c[2]), z)),
                    setFloats(c[3]));
    };
    const FVec tz = row(2);
    return {row(0), row(1), floatsOf(orBits(andNot(set32(3), bitsOf(tz)), tags))};
}

// Each lane's frame tag: its point's index, which for a group starting at a multiple of
// LANES (of four at least) is its place in the group, modulo 4.
DOTS_ALWAYS_INLINE IVec groupTags()
{
    alignas(64) int32_t tags[LANES];
    for (int32_t j = 0; j < LANES; ++j) {
        tags[transposedLane(j)] = j & 3;
    }
    return load(tags);
}

// The lanes of a group that are kept: drawn, with the first row in [firstRow, endRow).
template <typename Coordinate, typename Draw>
DOTS_ALWAYS_INLINE int32_t keep(const Lanes<Coordinate>& l, int32_t n, Draw* draws, PixelBox* boxes)
{
    int32_t kept = 0;
    for (int32_t j = 0; j < n; ++j) {
        const int32_t lane = transposedLane(j);
        if (l.kept[lane] != 0) {
            draws[kept] = {l.x[lane], l.y[lane], l.size[lane], static_cast<uint32_t>(j & 3)};
            boxes[kept++] = {l.left[lane], l.right[lane], l.top[lane], l.bottom[lane]};
        }
    }
    return kept;
}

// floor((edge + offset) / 1024) of 64-bit sums, for any int32 edge and a non-negative
// offset below 2^30, in 32-bit lanes: the quotients and remainders apart. `upper`: the
// sum is edge + offset, else edge - offset + 1024.
template <bool UPPER>
DOTS_ALWAYS_INLINE IVec fixedEdge(IVec edge, IVec offset)
{
    const IVec mask = set32(1023);
    const IVec q = sar32<10>(edge);
    const IVec r = andBits(edge, mask);
    const IVec qo = sar32<10>(offset);
    const IVec ro = andBits(offset, mask);
    if (UPPER) {
        return add32(add32(q, qo), shr32<10>(add32(r, ro)));  // r + ro is below 2048
    }
    return add32(sub32(add32(q, set32(1)), qo), sar32<31>(sub32(r, ro)));  // r - ro above -1024
}

DOTS_ALWAYS_INLINE IVec clampLanes(IVec v, IVec limit) { return min32(max32(v, zero()), limit); }

// The loop of both number forms over groups of LANES records: `bound` puts a group's draws
// and boxes in `l` and gives the lanes drawn, and the ones whose first row lies in
// [firstRow, endRow) are kept.
template <typename Coordinate, typename Draw, typename Bound>
DOTS_ALWAYS_INLINE int32_t selectWith(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                      int32_t endRow, const Sprite& sprite, Draw* draws, PixelBox* boxes,
                                      Bound bound)
{
    if (sprite.frameWidth <= 0 || sprite.frameHeight <= 0) {
        return 0;
    }
    const IVec tags = groupTags();
    const IVec first = set32(firstRow);
    const IVec end = set32(endRow);
    Lanes<Coordinate> l;
    Vec4 spare[LANES];
    int32_t kept = 0;
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        const IVec drawn = bound(transformed(m, pointGroup(points, i, count, spare, n), tags), l);
        const IVec top = load(l.top);
        store(l.kept, andBits(drawn, andNot(cmpgt32(first, top), cmpgt32(end, top))));
        kept += keep(l, n, draws + kept, boxes + kept);
    }
    return kept;
}

// A group's boxes in `l`, and the lanes that cover a pixel: of those `sized`, the ones whose
// boxes are not empty.
template <typename Coordinate>
DOTS_ALWAYS_INLINE IVec storeBoxes(Lanes<Coordinate>& l, IVec left, IVec right, IVec top, IVec bottom,
                                   IVec sized)
{
    store(l.left, left);
    store(l.right, right);
    store(l.top, top);
    store(l.bottom, bottom);
    return andBits(andBits(sized, cmpgt32(bottom, top)), cmpgt32(right, left));
}

inline int32_t selectFixed(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow, int32_t endRow,
                           const Sprite& sprite, const PixelBuffer& screen, FixedSpriteDraw* draws,
                           PixelBox* boxes)
{
    const IVec width = set32(screen.width);
    const IVec height = set32(screen.height);
    return selectWith<int32_t>(
        m, points, count, firstRow, endRow, sprite, draws, boxes, [&](const Records& r, Lanes<int32_t>& l) {
            const ProjectedSprite<Floats> a = projectSpriteFixedAs<Floats>(r.x, r.y, r.z);
            const IVec x = truncate(a.x.v);
            const IVec y = truncate(a.y.v);
            const IVec size = truncate(a.size.v);
            store(l.x, x);
            store(l.y, y);
            store(l.size, size);
            // width / 2 for the sizes drawn, which are above 0.
            const IVec half = shr32<1>(andNot(sar32<31>(size), size));
            return storeBoxes(l, clampLanes(fixedEdge<false>(x, half), width),
                              clampLanes(fixedEdge<true>(x, half), width),
                              clampLanes(fixedEdge<false>(y, half), height),
                              clampLanes(fixedEdge<true>(y, half), height), cmpgt32(size, zero()));
        });
}

// floatStart (START) or floatEnd of edges in lanes: 0 below 0 (or at it, for an end) and
// for NaN, the limit from it on, else the edge truncated.
template <bool START>
DOTS_ALWAYS_INLINE IVec floatEdge(FVec edge, IVec limit, FVec limitF)
{
    const IVec inside = START ? cmpgeF(edge, zeroFloats()) : cmpltF(zeroFloats(), edge);
    const IVec below = cmpltF(edge, limitF);
    return andBits(inside, choose(below, limit, truncate(edge)));
}

inline int32_t selectFloat(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow, int32_t endRow,
                           const Sprite& sprite, const PixelBuffer& screen, FloatSpriteDraw* draws,
                           PixelBox* boxes)
{
    const IVec width = set32(screen.width);
    const IVec height = set32(screen.height);
    const FVec widthF = setFloats(static_cast<float>(screen.width));
    const FVec heightF = setFloats(static_cast<float>(screen.height));
    const FVec halfOf = setFloats(0.5f);
    const FVec one = setFloats(1.0f);
    return selectWith<float>(
        m, points, count, firstRow, endRow, sprite, draws, boxes, [&](const Records& r, Lanes<float>& l) {
            const ProjectedSprite<Floats> a = projectSpriteFloatAs<Floats>(r.x, r.y, r.z);
            storeFloats(l.x, a.x.v);
            storeFloats(l.y, a.y.v);
            storeFloats(l.size, a.size.v);
            const FVec half = mulF(a.size.v, halfOf);
            return storeBoxes(l, floatEdge<true>(subF(a.x.v, half), width, widthF),
                              floatEdge<false>(addF(addF(a.x.v, one), half), width, widthF),
                              floatEdge<true>(subF(a.y.v, half), height, heightF),
                              floatEdge<false>(addF(addF(a.y.v, one), half), height, heightF),
                              cmpltF(zeroFloats(), a.size.v));
        });
}

}  // namespace select
}  // namespace
