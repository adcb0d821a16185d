#pragma once

// Helpers for the drawing and tick tests: buffers filled with a known colour, pixel access,
// and whole-image checks that name the first differing pixels in hex.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "gfx/pixel_buffer.h"

namespace dots_test {

inline std::string hex(Pixel p)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", p);
    return text;
}

inline std::string hex(unsigned long long v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%016llX", v);
    return text;
}

inline std::unique_ptr<PixelBuffer> makeBuffer(int32_t width, int32_t height, Pixel fill = 0)
{
    auto buffer = std::make_unique<PixelBuffer>(width, height);
    std::fill(buffer->pixels, buffer->pixels + int64_t{width} * height, fill);
    return buffer;
}

inline Pixel& at(PixelBuffer& b, int x, int y) { return b.pixels[int64_t{y} * b.pitch + x]; }
inline Pixel at(const PixelBuffer& b, int x, int y) { return b.pixels[int64_t{y} * b.pitch + x]; }

// Byte 0 is blue, 1 green, 2 red, 3 alpha.
inline uint32_t byteOf(Pixel p, int index) { return p >> (8 * index) & 0xFFu; }

// Well-mixed values in every byte, a different one at each position.
inline Pixel noise(int x, int y)
{
    uint32_t h =
        static_cast<uint32_t>(x) * 0x9E3779B1u ^ (static_cast<uint32_t>(y) + 0x51ED27u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    return h;
}

template <typename F>
void fill(PixelBuffer& b, F value)
{
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            at(b, x, y) = value(x, y);
        }
    }
}

// Every pixel of b against expected(x, y); reports up to five mismatches.
template <typename F>
::testing::AssertionResult matches(const PixelBuffer& b, F expected)
{
    std::ostringstream out;
    int bad = 0;
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            const Pixel want = expected(x, y);
            const Pixel got = at(b, x, y);
            if (got != want) {
                if (bad < 5) {
                    out << " (" << x << ", " << y << "): " << hex(got) << " wanted " << hex(want) << ";";
                }
                ++bad;
            }
        }
    }
    if (bad == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << bad << " pixels differ:" << out.str();
}

// A w x h region of a at (ax, ay) against b at (bx, by).
inline ::testing::AssertionResult sameRegion(const PixelBuffer& a, int ax, int ay, const PixelBuffer& b,
                                             int bx, int by, int w, int h)
{
    std::ostringstream out;
    int bad = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Pixel pa = at(a, ax + x, ay + y);
            const Pixel pb = at(b, bx + x, by + y);
            if (pa != pb) {
                if (bad < 5) {
                    out << " (+" << x << ", +" << y << "): " << hex(pa) << " vs " << hex(pb) << ";";
                }
                ++bad;
            }
        }
    }
    if (bad == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << bad << " pixels differ:" << out.str();
}

inline ::testing::AssertionResult sameImage(const PixelBuffer& a, const PixelBuffer& b)
{
    if (a.width != b.width || a.height != b.height) {
        return ::testing::AssertionFailure() << "sizes differ";
    }
    return sameRegion(a, 0, 0, b, 0, 0, a.width, a.height);
}

}  // namespace dots_test
