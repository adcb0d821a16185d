/*
 * Spreads each projected point over a 2 x 2 block of pixels, weighting four greys by how near the
 * position lies to each. The two splat templates work out the cells and weights and hand each grey
 * to a callable, so the same splat can go straight into a PixelBuffer or into a MarkPlane to be
 * added up later. The loops project the points in index order and splat them without clipping, so
 * positions must land on the target. The marking loops also gather the range of rows their splats
 * reach.
 */
#include <cstdint>
#include <cstring>
#include <new>

#include "base/message.h"
#include "gfx/pixel_buffer.h"
#include "gfx/points.h"
#include "gfx/projection.h"

namespace {

inline void addTo(Pixel* pixel, Pixel grey) { *pixel = addSaturate(*pixel, grey); }

// The splat of a fixed-point position: add(row, pixel, grey) for the top-left, top-right,
// bottom-left and bottom-right pixels in turn, `pixel` counted from the buffer's first.
template <typename Add>
inline void splatFixed(int32_t x, int32_t y, int32_t pitch, Add add)
{
    // At x = 1536, y = 2048 this gives pixel (1, 2) with fx = 512 and fy = 0; the weights are 127,
    // 127, 0 and, by subtraction, 1.
    const int32_t ix = x >> 10;
    const int32_t iy = y >> 10;
    const int32_t fx = x & 1023;
    const int32_t fy = y & 1023;
    // Complements from 1023, so (1023 * 1023) >> 12 = 255 is the largest weight.
    const int32_t gx = 1023 - fx;
    const int32_t gy = 1023 - fy;
    const int32_t topLeft = (gx * gy) >> 12;
    const int32_t topRight = (fx * gy) >> 12;
    const int32_t bottomLeft = (gx * fy) >> 12;
    // The three truncated products never total more than 255, so this stays within 0..255 and the
    // four weights add up to exactly 255.
    const int32_t bottomRight = 255 - topLeft - topRight - bottomLeft;  // takes the rounding
    const int32_t at = iy * pitch + ix;
    add(iy, at, static_cast<Pixel>(topLeft) * 0x010101u);
    add(iy, at + 1, static_cast<Pixel>(topRight) * 0x010101u);
    add(iy + 1, at + pitch, static_cast<Pixel>(bottomLeft) * 0x010101u);
    add(iy + 1, at + pitch + 1, static_cast<Pixel>(bottomRight) * 0x010101u);
}

// The weight times 255.9, truncated, then (w * 255) >> 8 in each of red, green and blue, two channels per
// multiply.
inline Pixel floatGrey(float weight)
{
    // Full weight gives w = 255 and a channel of 65025 >> 8 = 254; a weight rounded slightly below
    // zero truncates to 0.
    const auto w = static_cast<uint32_t>(static_cast<int32_t>(weight * 255.9f));
    return (((w * 0xFF00FFu) >> 8) & 0xFF00FFu) + (((w * 0xFF00u) >> 8) & 0xFF00u);
}

// The splat of a float position, as splatFixed gives it.
template <typename Add>
inline void splatFloat(float x, float y, int32_t pitch, Add add)
{
    const auto ix = static_cast<int32_t>(x);
    const auto iy = static_cast<int32_t>(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    // At (10.25, 20.5) the four weights are 0.375, 0.125, 0.375 and 0.125, which floatGrey turns
    // into 94, 30, 94 and 30.
    const float topLeft = gx * gy;
    const float topRight = gy * fx;
    const float bottomLeft = gx * fy;
    const float rest = 1.0f - ((topRight + topLeft) + bottomLeft);
    // x + 1 can round up past ix + 1 when x lies just below an integer.
    const auto right = static_cast<int32_t>(x + 1.0f);
    const auto lower = static_cast<int32_t>(y + 1.0f);
    add(iy, iy * pitch + ix, floatGrey(topLeft));
    add(iy, iy * pitch + right, floatGrey(topRight));
    add(lower, lower * pitch + ix, floatGrey(bottomLeft));
    add(lower, lower * pitch + right, floatGrey(rest));
}

}  // namespace

void PixelBuffer::plot(int32_t x, int32_t y)
{
    splatFixed(x, y, pitch, [this](int32_t, int32_t at, Pixel grey) { addTo(pixels + at, grey); });
}

void PixelBuffer::plot(float x, float y)
{
    splatFloat(x, y, pitch, [this](int32_t, int32_t at, Pixel grey) { addTo(pixels + at, grey); });
}

void plotPointsFixedReference(const Vec4* points, int32_t count, PixelBuffer& target)
{
    for (int32_t i = 0; i < count; ++i) {
        const FixedPointArgs a = projectPointFixed(points[i]);
        target.plot(a.x, a.y);
    }
}

void plotPointsFloatReference(const Vec4* points, int32_t count, PixelBuffer& target)
{
    for (int32_t i = 0; i < count; ++i) {
        const FloatPointArgs a = projectPointFloat(points[i]);
        target.plot(a.x, a.y);
    }
}

namespace {

// A splat's cell with the grey added, marked. The three channels of a splat's grey are
// alike: its low byte is the grey.
inline auto addMarking(MarkPlane& target, RowBand& touched)
{
    return [&target, &touched](int32_t row, int32_t at, Pixel grey) {
        uint16_t* cell = target.cells + at;
        *cell = addMarkedCell(*cell, grey & 0xFFu);
        // A grey of 0 still marks its cell and widens the band, because the mark alone decides
        // whether alpha is cleared later.
        touched.top = row < touched.top ? row : touched.top;
        touched.bottom = row + 1 > touched.bottom ? row + 1 : touched.bottom;
    };
}

}  // namespace

MarkPlane::MarkPlane(int32_t newWidth, int32_t newHeight)
{
    // Multiplied in 64 bits so that large sizes cannot overflow before the check; the sign tests
    // catch two negatives, whose product is positive.
    const int64_t count = int64_t{newWidth} * int64_t{newHeight};
    if (newWidth < 0 || newHeight < 0 || count > MAX_PIXELS) {
        fatalErrorf("Image too large: a plane of marks of %d x %d cells", newWidth, newHeight);
    }
    // A splat on the last cell also writes one right, one row down and both. For 4 x 3 that is
    // cell 11 reaching cell 16, the last of 17.
    const int64_t cellCount = count + newWidth + 1;
    storage.reset(new (std::nothrow) uint16_t[static_cast<size_t>(cellCount)]());
    if (storage == nullptr) {
        fatalErrorf("Out of memory: a plane of marks of %d x %d cells", newWidth, newHeight);
    }
    cells = storage.get();
    width = newWidth;
    height = newHeight;
    pitch = newWidth;
}

void MarkPlane::clear(int32_t top, int32_t bottom)
{
    // The band left by a loop without points has top above bottom, so it passes through the
    // clipping and clears nothing.
    top = top > 0 ? top : 0;
    bottom = bottom < height ? bottom : height;
    if (top < bottom) {
        std::memset(cells + int64_t{top} * pitch, 0,
                    static_cast<size_t>(int64_t{bottom - top} * pitch) * sizeof(uint16_t));
    }
}

void addMarkedGreysReference(Pixel* to, const uint16_t* from, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        to[i] = addMarkedGrey(to[i], from[i]);
    }
}

void markPointsFixedReference(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    // An empty band that any row replaces: a first splat at row 5 makes it top 5, bottom 7.
    // Earlier contents are overwritten, not merged.
    touched = {INT32_MAX, INT32_MIN};
    for (int32_t i = 0; i < count; ++i) {
        const FixedPointArgs a = projectPointFixed(points[i]);
        splatFixed(a.x, a.y, target.pitch, addMarking(target, touched));
    }
}

void markPointsFloatReference(const Vec4* points, int32_t count, MarkPlane& target, RowBand& touched)
{
    touched = {INT32_MAX, INT32_MIN};
    for (int32_t i = 0; i < count; ++i) {
        const FloatPointArgs a = projectPointFloat(points[i]);
        splatFloat(a.x, a.y, target.pitch, addMarking(target, touched));
    }
}
