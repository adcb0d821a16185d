#pragma once

// Fast forms of the hot routines, one source file per instruction set. Each gives exactly
// the bytes of the plain reference form beside it; draw_paths.cpp is the only place that
// chooses among them.
//
// The instruction-set files are compiled with their own flags (-mavx2 and the like), so
// they use no inline function or template from a shared header: an out-of-line copy made
// there could replace the generic one at link time and run on a processor without the
// instructions. This header holds only declarations and plain structures.

#include <cstddef>
#include <cstdint>

#include "gfx/sprite_draw.h"

struct Vec4;

// One sprite of the tick's sprite loop: the arguments of Sprite::drawScaled (width and
// height both `size`) and the frame it is drawn with.
struct FixedSpriteDraw {
    int32_t x, y, size;
    uint32_t frame;
};
struct FloatSpriteDraw {
    float x, y, size;
    uint32_t frame;
};

// The whole sprite loop: the same pixels as Sprite::drawScaled for each draw in turn.
// Saturating adds of non-negative contributions commute (min(255, min(255, a + b) + c) is
// min(255, a + b + c)), and the float form writes alpha 0 wherever it draws, so the
// sprites may be drawn in any order: these forms draw them frame by frame.
using FixedSpriteLoop = void (*)(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                                 PixelBuffer& target);
using FloatSpriteLoop = void (*)(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite,
                                 PixelBuffer& target);

// One frame copied so that each 16-byte load fetches a whole texel quartet: entry (y, t)
// holds the texel of row y in its low half and the texel below it in its high half, so
// entries t and t + 1 are top-left, bottom-left, top-right and bottom-right. A draw may
// arrange the bytes within each entry its own way (the AVX2 files say how).
struct FrameCopy {
    const uint64_t* entries;  // `rows` rows of `columns` entries
    int32_t columns;          // frameWidth + 1
    int32_t rows;             // frameHeight
    // Per row: the first and last entry with some byte of 2 or more (first > last when
    // none has), so that quartets wholly outside them, which add nothing, can be passed over.
    const int32_t* first;
    const int32_t* last;
    bool signedBytes;  // every byte below 128: a byte multiply may take texels as signed
};

// The scratch memory of the frame copies, one copy at a time (each batch builds its copies
// one after the other), kept for the life of the program and grown as needed: rows of
// `columns` entries, and a first and a last bound per row, which `copy` is set to describe
// and the caller then fills. False when the memory cannot be had, or for no rows or fewer
// than two columns.
bool reserveCopyScratch(int32_t rows, int32_t columns, FrameCopy& copy, uint64_t*& entries, int32_t*& first,
                        int32_t*& last);

// The texels the fixed-point draw reads: rows 512 pixels apart, the neighbours past the
// frame's right and lower edges included as they lie in the sheet. False when the sheet
// is not 512 pixels wide (the draw's own precondition).
bool copyFixedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy);

// Points 5,000 to 49,999 of the tick: projected as projectPointFixed or projectPointFloat
// does it, then plotted as PixelBuffer::plot does it, in index order.
using PointLoop = void (*)(const Vec4* points, int32_t count, PixelBuffer& target);

void drawScaledFixedSse2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawScaledFloatSse2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target);

void drawSpritesFixedAvx2(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target);
void drawSpritesFloatAvx2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target);
void drawScaledFixedAvx2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void plotPointsFixedAvx2(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatAvx2(const Vec4* points, int32_t count, PixelBuffer& target);
