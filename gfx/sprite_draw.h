#pragma once

// The per-call geometry of the two sprite draws, shared by the plain reference forms and
// the fast forms so that both cover exactly the same pixels with the same sample points,
// and the sprite loop of the tick that every form set provides.

#include <algorithm>
#include <cstdint>

#include "gfx/sprite.h"

// Fixed point: columns x0..x1-1 and rows y0..y1-1, already clipped to the target.
struct FixedSpriteSpan {
    int32_t x0, x1, y0, y1;
    uint32_t left, top;    // rectangle edges, 10 fraction bits, modulo 2^32
    int32_t xstep, ystep;  // texels per target pixel, 20 fraction bits
    const Pixel* origin;   // row 0, column 0 of the current frame
};

// False when nothing is drawn. Also the bounds alone (fixedSpriteBounds, below): the pixels
// covered, and the edges.
bool fixedSpriteSpan(const Sprite& sprite, int32_t x, int32_t y, int32_t width, int32_t height,
                     const PixelBuffer& target, FixedSpriteSpan& span);

struct FloatSpriteSpan {
    int32_t x0, x1, y0, y1;  // clipped to the target
    float left, top;
    float scaleX, scaleY;  // frameWidth * (1 / width), frameHeight * (1 / height)
    const Pixel* origin;   // row 0, column 0 of the current frame
};

bool floatSpriteSpan(const Sprite& sprite, float x, float y, float width, float height,
                     const PixelBuffer& target, FloatSpriteSpan& span);

// Scalar helpers of the reference forms that the fast forms take as they are. Internal
// linkage: a file compiled for another instruction set keeps its own copies.
namespace {

// v clipped to [lo, hi].
inline int32_t clampToInt(int64_t v, int32_t lo, int32_t hi)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, lo, hi));
}

// First covered column or row for a float edge: trunc(edge), clipped to 0..limit.
inline int32_t floatStart(float edge, int32_t limit)
{
    if (!(edge >= 0.0f)) {
        return 0;
    }
    return edge < static_cast<float>(limit) ? static_cast<int32_t>(edge) : limit;
}

// One past the last covered column or row: trunc(edge), clipped to 0..limit.
inline int32_t floatEnd(float edge, int32_t limit)
{
    if (!(edge > 0.0f)) {
        return 0;
    }
    return edge < static_cast<float>(limit) ? static_cast<int32_t>(edge) : limit;
}

// The pixels a sprite covers and its edges, without what drawing it needs: inline, as the
// reference sprite selection (scene/sprite_select.h) bounds every sprite of the cloud.
inline bool fixedSpriteBounds(const Sprite& sprite, int32_t x, int32_t y, int32_t width, int32_t height,
                              const PixelBuffer& target, FixedSpriteSpan& span)
{
    if (width <= 0 || height <= 0 || sprite.frameWidth <= 0 || sprite.frameHeight <= 0) {
        return false;
    }
    // Edges in 64 bits so that no rectangle, however far off, overflows.
    const int64_t hw = width / 2;
    const int64_t hh = height / 2;
    const int64_t left = int64_t{x} - hw;
    const int64_t top = int64_t{y} - hh;
    // Column c is covered when c * 1024 > left and (c + 1) * 1024 <= x + hw.
    span.x0 = clampToInt((left + 1024) >> 10, 0, target.width);
    span.x1 = clampToInt((int64_t{x} + hw) >> 10, 0, target.width);
    span.y0 = clampToInt((top + 1024) >> 10, 0, target.height);
    span.y1 = clampToInt((int64_t{y} + hh) >> 10, 0, target.height);
    // Covered pixels lie inside the rectangle, so c * 1024 - left fits 32 bits.
    span.left = static_cast<uint32_t>(left);
    span.top = static_cast<uint32_t>(top);
    return span.y0 < span.y1 && span.x0 < span.x1;
}

inline bool floatSpriteBounds(const Sprite& sprite, float x, float y, float width, float height,
                              const PixelBuffer& target, FloatSpriteSpan& span)
{
    if (!(width > 0.0f) || !(height > 0.0f) || sprite.frameWidth <= 0 || sprite.frameHeight <= 0) {
        return false;
    }
    span.left = x - width * 0.5f;
    span.top = y - height * 0.5f;
    // One extra trailing column and row: the bounds start from x + 1 and y + 1.
    const float right = (x + 1.0f) + width * 0.5f;
    const float bottom = (y + 1.0f) + height * 0.5f;
    span.x0 = floatStart(span.left, target.width);
    span.x1 = floatEnd(right, target.width);
    span.y0 = floatStart(span.top, target.height);
    span.y1 = floatEnd(bottom, target.height);
    return span.x0 < span.x1 && span.y0 < span.y1;
}

// u or v of a target column or row: its left or top edge mapped into the frame.
// Unsigned arithmetic: the true value always fits, whatever the edge's own magnitude.
inline uint32_t fixedTexelPosition(int32_t pixel, uint32_t edge, int32_t step)
{
    return (static_cast<uint32_t>(pixel) * 1024u - edge) * static_cast<uint32_t>(step);
}

// Splits a non-negative sample position into texel and fraction as truncation does.
// Positions of 2^23 and more are whole numbers; the guard keeps huge ones defined.
inline void splitSample(float s, int32_t& whole, float& fraction)
{
    if (s < 8388608.0f) {
        whole = static_cast<int32_t>(s);
        fraction = s - static_cast<float>(whole);
    } else {
        whole = s < 2147483520.0f ? static_cast<int32_t>(s) : INT32_MAX;
        fraction = 0.0f;
    }
}

inline int32_t clampTexel(int32_t t, int32_t last) { return t < 0 ? 0 : (t > last ? last : t); }

// Sample position of column c (or row r); a negative one becomes 0 (NaN too).
inline float floatSample(float scale, int32_t pixel, float edge)
{
    const float s = scale * (static_cast<float>(pixel) - edge);
    return s >= 0.0f ? s : 0.0f;
}

inline uint32_t floatWeight(float w) { return static_cast<uint32_t>(static_cast<int32_t>(w * 255.9f)); }

// (texel * w) >> 8 per colour channel, red and blue in one multiply, green in another.
inline uint32_t weightedTexel(Pixel t, uint32_t w)
{
    return (((t & 0x00FF00FFu) * w >> 8) & 0x00FF00FFu) + (((t & 0x0000FF00u) * w >> 8) & 0x0000FF00u);
}

// A span's rows cut to a band (none: the whole span); false when none is left. Both draws
// work out each row from its own number, so the rows kept get what they get uncut.
template <typename Span>
inline bool clipRows(Span& span, const RowBand* band)
{
    if (band != nullptr) {
        span.y0 = span.y0 > band->top ? span.y0 : band->top;
        span.y1 = span.y1 < band->bottom ? span.y1 : band->bottom;
    }
    return span.y0 < span.y1;
}

}  // namespace

void drawScaledFixedReference(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
void drawScaledFloatReference(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);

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

// The whole sprite loop: the same pixels as Sprite::drawScaled for each draw in turn, and
// currentFrame left at the last draw's frame. Saturating adds of non-negative contributions
// commute (min(255, min(255, a + b) + c) is min(255, a + b + c)), and the float form writes
// alpha 0 wherever it draws, so the batched forms may draw the sprites in any order. With a
// band, only its rows are drawn, each as the whole loop draws it; without (null), the target.
using FixedSpriteLoop = void (*)(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                                 PixelBuffer& target, const RowBand* band);
using FloatSpriteLoop = void (*)(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite,
                                 PixelBuffer& target, const RowBand* band);

using FixedSpriteForm = void (*)(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
using FloatSpriteForm = void (*)(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);

// The loop sprite by sprite, in order, through one form of the single draw; within the
// band's rows when there is one.
void drawEachSprite(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                    FixedSpriteForm draw, const RowBand* band = nullptr);
void drawEachSprite(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                    FloatSpriteForm draw, const RowBand* band = nullptr);

void drawSpritesFixedReference(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                               PixelBuffer& target, const RowBand* band);
void drawSpritesFloatReference(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite,
                               PixelBuffer& target, const RowBand* band);

// Builds the fixed-point weight table now, if no draw has; a draw builds it on first use,
// so threads that may draw at once have it built before they start.
void prepareBilinearWeights();
