#pragma once

// Fast forms of the drawing routines, one source file per routine and instruction set.
// Each gives exactly the bytes of the plain reference form it stands for; scene/forms.cpp
// is the only place that chooses among them.
//
// The instruction-set files are compiled with their own flags (-mavx2 and the like). An
// inline function or template with external linkage that such a file compiles would be a
// copy the linker may hand to generic code, which would then run instructions the
// processor may lack; so the helpers those files share have internal linkage (an unnamed
// namespace), and this header holds only declarations and plain records. The tree rule
// tools/check-tree.sh symbols fails the tests on any weak or unique symbol in those objects.

#include <cstdint>

#include "gfx/frame_copy.h"
#include "gfx/points.h"
#include "gfx/sprite_draw.h"

// The copy memory of the calling thread, for loops that build their copies as they go:
// one copy at a time, each dropping the one before.
CopyStore& threadCopyStore();

// Room in `store` for a frame copy (gfx/frame_copy.h): rows of `columns` entries, and a
// first and a last bound per row, which `copy` is set to describe and the caller then
// fills. False when the memory cannot be had, or for no rows or fewer than two columns.
bool reserveCopyScratch(CopyStore& memory, int32_t rows, int32_t columns, FrameCopy& copy, uint64_t*& entries,
                        int32_t*& first, int32_t*& last);

// The texels the fixed-point draw reads: rows 512 pixels apart, the neighbours past the
// frame's right and lower edges included as they lie in the sheet. False when the sheet
// is not 512 pixels wide (the draw's own precondition).
bool copyFixedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory);

// The interleaved copy of the fixed-point batches (gfx/fast/sprite_fixed_lanes.h), built
// four entries at a time by SSE2 code that any x86-64 processor runs, or by NEON code on
// ARM64 (one of the two in a build): the texels copyFixedFrame takes, each entry holding its
// two texels interleaved byte by byte (texel (y, t) in the even bytes, the one below in the
// odd), whatever the bytes.
bool copyInterleavedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory);

// sprite_fixed_sse2.cpp, sprite_float_sse2.cpp: one sprite, and the loops batched frame by
// frame in 128-bit registers (sprite_fixed_128.h, sprite_float_lanes.h), with plain SSE2.
void drawScaledFixedSse2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawSpritesFixedSse2(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band);
void prepareFramesFixedSse2(const Sprite& sprite, PreparedFrames& frames);
void drawScaledFloatSse2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
void drawSpritesFloatSse2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band);
void prepareFramesFloatSse2(const Sprite& sprite, PreparedFrames& frames);
// sprite_fixed_ssse3.cpp, sprite_float_ssse3.cpp: the same batches with SSSE3's byte
// multiplies and shuffles.
void drawSpritesFixedSsse3(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band);
void prepareFramesFixedSsse3(const Sprite& sprite, PreparedFrames& frames);
void drawSpritesFloatSsse3(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band);
void prepareFramesFloatSsse3(const Sprite& sprite, PreparedFrames& frames);
// sprite_fixed_sse41.cpp, sprite_float_sse41.cpp: the same with SSE4.1's blends.
void drawSpritesFixedSse41(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band);
void prepareFramesFixedSse41(const Sprite& sprite, PreparedFrames& frames);
void drawSpritesFloatSse41(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                           const RowBand* band);
void prepareFramesFloatSse41(const Sprite& sprite, PreparedFrames& frames);
// points_sse2.cpp: four points at a time (gfx/fast/points_lanes.h), and the sum of two
// rows of pixels four at a time.
void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target);
void addPixelsSse2(Pixel* to, const Pixel* from, int32_t count);
void markPointsFixedSse2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void markPointsFloatSse2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void addMarkedGreysSse2(Pixel* to, const uint16_t* from, int32_t count);

// sprite_fixed_avx2.cpp, sprite_float_avx2.cpp: one sprite, and the loops frame by frame
// from frame copies, eight columns a vector (the float batch is sprite_float_lanes.h's). A
// sprite the batch cannot take from its copy is drawn alone by the set's single draw.
void drawScaledFixedAvx2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawSpritesFixedAvx2(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band);
void prepareFramesFixedAvx2(const Sprite& sprite, PreparedFrames& frames);
void drawScaledFloatAvx2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
void drawSpritesFloatAvx2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band);
void prepareFramesFloatAvx2(const Sprite& sprite, PreparedFrames& frames);
// points_avx2.cpp: eight points at a time (gfx/fast/points_lanes.h)
void plotPointsFixedAvx2(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatAvx2(const Vec4* points, int32_t count, PixelBuffer& target);
void addPixelsAvx2(Pixel* to, const Pixel* from, int32_t count);
void markPointsFixedAvx2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void markPointsFloatAvx2(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void addMarkedGreysAvx2(Pixel* to, const uint16_t* from, int32_t count);

// The NEON set, ARM64's counterpart of the 128-bit x86 sets, over the same kernels:
// sprite_fixed_neon.cpp, sprite_float_neon.cpp (one sprite, and the loops batched frame by
// frame) and points_neon.cpp.
void drawScaledFixedNeon(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawSpritesFixedNeon(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band);
void prepareFramesFixedNeon(const Sprite& sprite, PreparedFrames& frames);
void drawScaledFloatNeon(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
void drawSpritesFloatNeon(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band);
void prepareFramesFloatNeon(const Sprite& sprite, PreparedFrames& frames);
void plotPointsFixedNeon(const Vec4* points, int32_t count, PixelBuffer& target);
void plotPointsFloatNeon(const Vec4* points, int32_t count, PixelBuffer& target);
void addPixelsNeon(Pixel* to, const Pixel* from, int32_t count);
void markPointsFixedNeon(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void markPointsFloatNeon(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched);
void addMarkedGreysNeon(Pixel* to, const uint16_t* from, int32_t count);
