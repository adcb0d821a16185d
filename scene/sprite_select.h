#pragma once

// The sprites of a tick shared among threads that one thread draws: the cloud's sprite
// records transformed, projected and bounded, and those whose first row lies in the
// thread's rows kept. Every thread takes its own from the whole cloud, so none waits for
// another's, and nothing passes between them. Its plain reference form (sprite_select.cpp)
// and its fast forms, one file per instruction set; scene/forms.cpp chooses among them.

#include <cstdint>

#include "gfx/pixel_buffer.h"
#include "gfx/sprite.h"
#include "gfx/sprite_draw.h"
#include "math/vec_mat.h"

// Columns [left, right) of rows [top, bottom).
struct PixelBox {
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
};

// Points [0, count) of a cloud, each transformed by `m` into its record (transformedRecord,
// scene/scene.h: its frame tag is its index), projected as the sprite loop projects it and
// bounded on `screen` as Sprite::drawScaled bounds it: of those that cover a pixel, the ones
// whose first row lies in [firstRow, endRow) go in index order to `draws`, with the pixels
// each covers in `boxes` (room for `count` each). Returns how many.
using FixedSpriteSelect = int32_t (*)(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                      int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                                      FixedSpriteDraw* draws, PixelBox* boxes);
using FloatSpriteSelect = int32_t (*)(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                      int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                                      FloatSpriteDraw* draws, PixelBox* boxes);

int32_t selectSpritesFixedReference(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                    int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                                    FixedSpriteDraw* draws, PixelBox* boxes);
int32_t selectSpritesFloatReference(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                                    int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                                    FloatSpriteDraw* draws, PixelBox* boxes);

// The fast forms (scene/select_lanes.h), LANES points at a time: select_sse2.cpp on every
// x86-64 processor, select_avx2.cpp where it has AVX2, select_neon.cpp on every ARM64 one.
// The same draws and boxes, byte for byte.
int32_t selectSpritesFixedSse2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FixedSpriteDraw* draws, PixelBox* boxes);
int32_t selectSpritesFloatSse2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FloatSpriteDraw* draws, PixelBox* boxes);
int32_t selectSpritesFixedAvx2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FixedSpriteDraw* draws, PixelBox* boxes);
int32_t selectSpritesFloatAvx2(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FloatSpriteDraw* draws, PixelBox* boxes);
int32_t selectSpritesFixedNeon(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FixedSpriteDraw* draws, PixelBox* boxes);
int32_t selectSpritesFloatNeon(const Mat4& m, const Vec4* points, int32_t count, int32_t firstRow,
                               int32_t endRow, const Sprite& sprite, const PixelBuffer& screen,
                               FloatSpriteDraw* draws, PixelBox* boxes);
