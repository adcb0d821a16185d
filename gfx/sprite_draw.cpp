/*
 * Draws scaled, bilinearly filtered sprites in two stages: a span function clips the rectangle to
 * the target and works out the sampling steps and frame origin, then a reference form walks the
 * span and adds the filtered texels with saturation. Sprite::drawScaled runs both stages for one
 * sprite. drawEach runs them for a list and cuts the span to a band of rows in between. The
 * fixed-point form also reads a shared weight table, which has to exist before its pixel loop
 * starts.
 */
#include "gfx/sprite_draw.h"

#include <algorithm>

namespace {

uint32_t weightTable[256];

void buildBilinearWeights()
{
    for (uint32_t fy = 0; fy < 16; ++fy) {
        for (uint32_t fx = 0; fx < 16; ++fx) {
            // For fx = 4, fy = 8 the weights are 77, 28, 88 and 62. Each one fits a byte, up to
            // 255 for w3 at fx = fy = 15, so the packed fields cannot overlap.
            const uint32_t w0 = (15 - fx) * (15 - fy);
            const uint32_t w1 = fx * (15 - fy);
            const uint32_t w2 = (15 - fx) * fy;
            const uint32_t w3 = 255 - (w0 + w1 + w2);  // fx * fy + 30: the total is 255
            weightTable[fy * 16 + fx] = w0 | w1 << 8 | w2 << 16 | w3 << 24;
        }
    }
    // The pointer doubles as the flag that the table is built, so it is set only after all 256
    // entries are written.
    bilinearWeights = weightTable;
}

}  // namespace

const uint32_t* bilinearWeights = nullptr;

bool fixedSpriteSpan(const Sprite& sprite, int32_t x, int32_t y, int32_t width, int32_t height,
                     const PixelBuffer& target, FixedSpriteSpan& span)
{
    if (bilinearWeights == nullptr) {
        buildBilinearWeights();  // on the first call, whether or not it draws
    }
    // Must come before the divisions below, as it turns away a width or height of zero or less.
    if (!fixedSpriteBounds(sprite, x, y, width, height, target, span)) {
        return false;
    }
    // The step is for 1/1024 of a pixel, the unit of width. A 128-texel frame drawn 256 pixels
    // wide gives (128 << 20) / 262144 = 512. Frame sizes below 2048 keep the shift within 31 bits.
    span.xstep = (sprite.frameWidth << 20) / width;
    span.ystep = (sprite.frameHeight << 20) / height;
    // The frame is fixed here: changing currentFrame after this has no effect on a draw that uses
    // this span.
    span.origin = sprite.sheet->pixels + sprite.currentFrame * static_cast<uint32_t>(sprite.frameWidth);
    return true;
}

void drawScaledFixedReference(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    (void)sprite;
    for (int32_t r = span.y0; r < span.y1; ++r) {
        const uint32_t v = fixedTexelPosition(r, span.top, span.ystep);
        const uint32_t ty = v >> 20;
        const uint32_t fy = (v >> 16) & 15;
        const Pixel* src = span.origin + ty * 512;  // the sheet is 512 wide: a shift by 9
        Pixel* dst = target.pixels + r * target.pitch;
        for (int32_t c = span.x0; c < span.x1; ++c) {
            // With left = 0 and a step of 512, column 3 gives 3 * 1024 * 512 = 1.5 * 2^20, so tx
            // is 1 and fx is 8 sixteenths.
            const uint32_t u = fixedTexelPosition(c, span.left, span.xstep);
            const uint32_t tx = u >> 20;
            const uint32_t fx = (u >> 16) & 15;
            const uint32_t w = bilinearWeights[fy * 16 + fx];
            const Pixel t0 = src[tx];
            const Pixel t1 = src[tx + 1];
            const Pixel t2 = src[tx + 512];
            const Pixel t3 = src[tx + 513];
            Pixel out = 0;
            for (uint32_t shift = 0; shift < 32; shift += 8) {
                // All four bytes alike, alpha included; one shift of the weighted sum.
                const uint32_t sum =
                    (t0 >> shift & 0xFF) * (w & 0xFF) + (t1 >> shift & 0xFF) * (w >> 8 & 0xFF) +
                    (t2 >> shift & 0xFF) * (w >> 16 & 0xFF) + (t3 >> shift & 0xFF) * (w >> 24);
                // The weights total 255, so four texel bytes of 255 add 65025 >> 8 = 254; the
                // minimum then stops the byte from carrying into the next.
                const uint32_t channel = std::min<uint32_t>(255, (dst[c] >> shift & 0xFF) + (sum >> 8));
                out |= channel << shift;
            }
            dst[c] = out;
        }
    }
}

bool floatSpriteSpan(const Sprite& sprite, float x, float y, float width, float height,
                     const PixelBuffer& target, FloatSpriteSpan& span)
{
    // Also rejects sizes that are zero, negative or NaN, so the reciprocals below have a positive
    // divisor.
    if (!floatSpriteBounds(sprite, x, y, width, height, target, span)) {
        return false;
    }
    const float invW = 1.0f / width;
    const float invH = 1.0f / height;
    // Multiplying by the reciprocal can differ in the last bit from a direct division, which would
    // move the sample points.
    span.scaleX = static_cast<float>(sprite.frameWidth) * invW;
    span.scaleY = static_cast<float>(sprite.frameHeight) * invH;
    span.origin = sprite.sheet->pixels + sprite.currentFrame * static_cast<uint32_t>(sprite.frameWidth);
    return true;
}

void drawScaledFloatReference(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    const int32_t lastColumn = sprite.frameWidth - 1;
    const int32_t lastRow = sprite.frameHeight - 1;
    const int32_t stride = sprite.stride;
    // Columns are the outer loop, so the horizontal sample and its two clamped texel columns are
    // worked out once per column.
    for (int32_t c = span.x0; c < span.x1; ++c) {
        int32_t ix = 0;
        float fx = 0.0f;
        const float sx = floatSample(span.scaleX, c, span.left);
        splitSample(sx, ix, fx);
        int32_t ix1 = 0;
        float unused = 0.0f;
        // Taken from sx + 1 rather than ix + 1, which can differ: for the largest float below 8,
        // ix is 7 but the sum rounds to 9.
        splitSample(sx + 1.0f, ix1, unused);
        // Clamping keeps the filter inside the frame, not merely the sheet. In a 128-wide frame a
        // sample at 127.5 blends column 127 with itself instead of the next frame's first column.
        const int32_t c0 = clampTexel(ix, lastColumn);
        const int32_t c1 = clampTexel(ix1, lastColumn);
        for (int32_t r = span.y0; r < span.y1; ++r) {
            int32_t iy = 0;
            float fy = 0.0f;
            const float sy = floatSample(span.scaleY, r, span.top);
            splitSample(sy, iy, fy);
            int32_t iy1 = 0;
            splitSample(sy + 1.0f, iy1, unused);
            const Pixel* row0 = span.origin + clampTexel(iy, lastRow) * stride;
            const Pixel* row1 = span.origin + clampTexel(iy1, lastRow) * stride;
            const float a = (1.0f - fx) * (1.0f - fy);
            const float b = fx * (1.0f - fy);
            const float d = (1.0f - fx) * fy;
            const float e = 1.0f - ((b + a) + d);
            // The four integer weights total at most 255, so each channel's sum stays at or below
            // 254 and the packed additions never carry between channels.
            const uint32_t sum =
                weightedTexel(row0[c0], floatWeight(a)) + weightedTexel(row0[c1], floatWeight(b)) +
                weightedTexel(row1[c0], floatWeight(d)) + weightedTexel(row1[c1], floatWeight(e));
            Pixel* dst = target.pixels + r * target.pitch + c;
            *dst = addSaturate(*dst, sum);
        }
    }
}

void Sprite::drawScaled(int32_t x, int32_t y, int32_t width, int32_t height, PixelBuffer& target)
{
    FixedSpriteSpan span{};
    if (fixedSpriteSpan(*this, x, y, width, height, target, span)) {
        drawScaledFixedReference(*this, span, target);
    }
}

void Sprite::drawScaled(float x, float y, float width, float height, PixelBuffer& target)
{
    FloatSpriteSpan span{};
    if (floatSpriteSpan(*this, x, y, width, height, target, span)) {
        drawScaledFloatReference(*this, span, target);
    }
}

namespace {

// The two spanOf overloads let drawEach serve both number forms; each passes the one size as width
// and height.
bool spanOf(const Sprite& sprite, const FixedSpriteDraw& d, const PixelBuffer& target, FixedSpriteSpan& span)
{
    return fixedSpriteSpan(sprite, d.x, d.y, d.size, d.size, target, span);
}

bool spanOf(const Sprite& sprite, const FloatSpriteDraw& d, const PixelBuffer& target, FloatSpriteSpan& span)
{
    return floatSpriteSpan(sprite, d.x, d.y, d.size, d.size, target, span);
}

template <typename Span, typename Draw, typename Form>
void drawEach(const Draw* draws, int32_t count, Sprite& sprite, PixelBuffer& target, Form draw,
              const RowBand* band)
{
    for (int32_t i = 0; i < count; ++i) {
        // Set before spanOf, which derives the origin from it, and set even for a sprite that
        // turns out to lie off the target or band.
        sprite.currentFrame = draws[i].frame;
        Span span{};
        // The span has to be filled before its rows are cut: rows 10 to 40 with a band of 32 to 64
        // leave rows 32 to 39 to draw.
        if (spanOf(sprite, draws[i], target, span) && clipRows(span, band)) {
            draw(sprite, span, target);
        }
    }
}

}  // namespace

void drawEachSprite(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                    FixedSpriteForm draw, const RowBand* band)
{
    // The span type is named because it appears in no parameter from which it could be deduced on
    // its own.
    drawEach<FixedSpriteSpan>(draws, count, sprite, target, draw, band);
}

void drawEachSprite(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                    FloatSpriteForm draw, const RowBand* band)
{
    drawEach<FloatSpriteSpan>(draws, count, sprite, target, draw, band);
}

void drawSpritesFixedReference(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                               PixelBuffer& target, const RowBand* band)
{
    drawEachSprite(draws, count, sprite, target, drawScaledFixedReference, band);
}

void drawSpritesFloatReference(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite,
                               PixelBuffer& target, const RowBand* band)
{
    drawEachSprite(draws, count, sprite, target, drawScaledFloatReference, band);
}

void prepareBilinearWeights()
{
    // The same test as in fixedSpriteSpan, so whichever runs first builds the table and later
    // calls leave it alone.
    if (bilinearWeights == nullptr) {
        buildBilinearWeights();
    }
}
