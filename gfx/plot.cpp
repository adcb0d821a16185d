/*
 * Spreads each plotted point over a 2 x 2 block of pixels as grey light, weighted by how near the
 * point lies to each, and adds it to the buffer with saturation. The two loops project a point,
 * then pass the result straight to the plot overload of the same number form. Nothing here clips,
 * so callers must keep the whole block inside the buffer.
 */
#include "gfx/pixel_buffer.h"
#include "gfx/points.h"
#include "gfx/projection.h"

namespace {

inline void addTo(Pixel* pixel, Pixel grey) { *pixel = addSaturate(*pixel, grey); }

}  // namespace

void PixelBuffer::plot(int32_t x, int32_t y)
{
    const int32_t ix = x >> 10;
    const int32_t iy = y >> 10;
    const int32_t fx = x & 1023;
    const int32_t fy = y & 1023;
    // Complements from 1023, so (1023 * 1023) >> 12 = 255 is the largest weight.
    const int32_t gx = 1023 - fx;
    const int32_t gy = 1023 - fy;
    // For x = 1536, y = 1024 the fractions are 512 and 0: topLeft is (511 * 1023) >> 12 = 127,
    // topRight 127, bottomLeft 0, and bottomRight gets the remaining 1.
    const int32_t topLeft = (gx * gy) >> 12;
    const int32_t topRight = (fx * gy) >> 12;
    const int32_t bottomLeft = (gx * fy) >> 12;
    const int32_t bottomRight = 255 - topLeft - topRight - bottomLeft;  // takes the rounding
    Pixel* p = pixels + iy * pitch + ix;
    // The multiply copies the weight into the three low bytes, 127 becoming 0x7F7F7F, and leaves
    // the top byte 0.
    addTo(p, static_cast<Pixel>(topLeft) * 0x010101u);
    addTo(p + 1, static_cast<Pixel>(topRight) * 0x010101u);
    addTo(p + pitch, static_cast<Pixel>(bottomLeft) * 0x010101u);
    addTo(p + pitch + 1, static_cast<Pixel>(bottomRight) * 0x010101u);
}

namespace {

// The weight times 255.9, truncated, then (w * 255) >> 8 in each of red, green and blue, two channels per
// multiply.
inline Pixel floatGrey(float weight)
{
    // Weight 1 gives w = 255 and a final channel of 254, one below the fixed form's peak.
    const auto w = static_cast<uint32_t>(static_cast<int32_t>(weight * 255.9f));
    return (((w * 0xFF00FFu) >> 8) & 0xFF00FFu) + (((w * 0xFF00u) >> 8) & 0xFF00u);
}

}  // namespace

void PixelBuffer::plot(float x, float y)
{
    // Truncation equals floor only from 0 up, so the fractions below need non-negative
    // coordinates.
    const auto ix = static_cast<int32_t>(x);
    const auto iy = static_cast<int32_t>(y);
    const float fx = x - static_cast<float>(ix);
    const float fy = y - static_cast<float>(iy);
    const float gx = 1.0f - fx;
    const float gy = 1.0f - fy;
    const float topLeft = gx * gy;
    const float topRight = gy * fx;
    const float bottomLeft = gx * fy;
    const float rest = 1.0f - ((topRight + topLeft) + bottomLeft);
    // x + 1 can round up past ix + 1 when x lies just below an integer.
    const auto right = static_cast<int32_t>(x + 1.0f);
    const auto lower = static_cast<int32_t>(y + 1.0f);
    addTo(pixels + iy * pitch + ix, floatGrey(topLeft));
    // For x = 8 - 2^-21, ix is 7 but right is 9.
    addTo(pixels + iy * pitch + right, floatGrey(topRight));
    addTo(pixels + lower * pitch + ix, floatGrey(bottomLeft));
    addTo(pixels + lower * pitch + right, floatGrey(rest));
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
