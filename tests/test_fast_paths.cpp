// The fast forms of the hot routines against the plain reference forms, byte for byte:
// seeded random cases for each routine, then whole images of both programs. On a mismatch
// the actual and expected images are written as PNG files and the case is printed in
// full, so that it can be looked at and re-run alone.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "app/platform.h"
#include "gfx/draw_paths.h"
#include "gfx/fast_paths.h"
#include "scene/scene.h"
#include "tools/image_io.h"

namespace {

// splitmix64: the same cases on every compiler and library.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive
    int32_t range(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(int64_t{hi} - lo + 1));
    }
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    bool chance(int percent) { return range(0, 99) < percent; }
};

// The fast paths this build and processor have.
std::vector<std::string> fastPaths()
{
    const std::string saved = drawPaths().name;
    std::vector<std::string> names;
    for (const char* name : {"sse2", "avx2"}) {
        if (usePaths(name)) {
            names.emplace_back(name);
        }
    }
    usePaths(saved.c_str());
    return names;
}

// Restores the paths the process started with.
class FastPaths : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = drawPaths().name;
        paths = fastPaths();
        if (paths.empty()) {
            GTEST_SKIP() << "no fast paths in this build";
        }
    }
    void TearDown() override { usePaths(saved.c_str()); }
    std::string saved;
    std::vector<std::string> paths;
};

void copyPixels(const PixelBuffer& from, PixelBuffer& to)
{
    std::memcpy(to.pixels, from.pixels, static_cast<size_t>(from.width) * from.height * 4);
}

// Empty when equal; otherwise where and how they differ, with both images saved.
std::string difference(const PixelBuffer& expected, const PixelBuffer& actual, const std::string& name)
{
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            const Pixel e = expected.pixels[y * expected.pitch + x];
            const Pixel a = actual.pixels[y * actual.pitch + x];
            if (e != a) {
                const std::string base = ::testing::TempDir() + name;
                savePng(expected, base + "_expected.png");
                savePng(actual, base + "_actual.png");
                char text[256];
                std::snprintf(text, sizeof text, "pixel (%d, %d): expected %08X, got %08X; images in %s_*.png", x, y, e, a,
                              base.c_str());
                return text;
            }
        }
    }
    return {};
}

enum class Fill { Random, Bright, Sparse, Zero, Colour };

void fill(PixelBuffer& buffer, Fill how, Random& random)
{
    const size_t count = static_cast<size_t>(buffer.width) * buffer.height;
    for (size_t i = 0; i < count; ++i) {
        Pixel p = 0;
        switch (how) {
        case Fill::Random: p = static_cast<Pixel>(random.next()); break;
        case Fill::Bright: p = static_cast<Pixel>(random.next()) | 0xC0C0C0C0u; break;  // sums saturate
        case Fill::Sparse: p = random.chance(30) ? static_cast<Pixel>(random.next()) : 0; break;
        case Fill::Zero: break;
        case Fill::Colour: p = static_cast<Pixel>(random.next()) & 0x00FFFFFFu; break;  // alpha 0, as the tick's screen
        }
        buffer.pixels[i] = p;
    }
}

Fill anyFill(Random& random) { return static_cast<Fill>(random.range(0, 4)); }

// A size near the frame's, where the far neighbours leave the frame, or anything else.
int32_t fixedSize(Random& random, int32_t frame)
{
    switch (random.range(0, 4)) {
    case 0: return frame * 1024 + random.range(-40, 40);
    case 1: return random.range(1, 3 * 1024);
    case 2: return random.range(20 * 1024, 45 * 1024);  // the programs' sprites
    default: return random.range(1, frame * 1024 * 3 / 2);
    }
}

// Anywhere from wholly off one edge to wholly off the other.
int32_t fixedPosition(Random& random, int32_t extent, int32_t size)
{
    return random.range(-size, extent * 1024 + size);
}

// Float sizes: the programs' sprites, ones near the frame size, tiny and huge ones.
float floatSize(Random& random, int32_t frame)
{
    switch (random.range(0, 4)) {
    case 0: return static_cast<float>(frame) + (random.unit() - 0.5f) * 4.0f;
    case 1: return random.unit() * 2.0f + 1e-6f;
    case 2: return 20.0f + random.unit() * 25.0f;
    case 3: return random.chance(50) ? 1e-7f : 3e6f;
    default: return random.unit() * static_cast<float>(frame) * 1.5f + 1e-3f;
    }
}

float floatPosition(Random& random, int32_t extent, float size)
{
    switch (random.range(0, 3)) {
    case 0: return static_cast<float>(random.range(-2, extent + 2));  // on a pixel edge
    case 1: return static_cast<float>(random.range(-2, extent + 2)) + 0.5f;
    default: return (random.unit() * 1.2f - 0.1f) * (static_cast<float>(extent) + size) - size * 0.5f;
    }
}

// Moves `x` by whole ulps until the sample of some covered column (or row) is the float
// just below a power of two, 2^m: there `s + 1` rounds up past the next texel, a case the
// copies' quartets do not hold, so it must take the reference way. False when none is
// found nearby.
bool nudgeToRoundUp(float& x, float size, float scale, int m, int32_t extent)
{
    const float reach = std::ldexp(1.0f, m) / scale;
    const auto c = static_cast<int32_t>(std::lround(reach));  // the rectangle's left edge near 0
    float up = static_cast<float>(c) - reach + size * 0.5f;
    float down = up;
    for (int step = 0; step < 3000; ++step) {
        for (const float probe : {up, down}) {
            const float left = probe - size * 0.5f;
            for (int32_t k = std::max(0, c - 2); k <= c + 2 && k < extent; ++k) {
                const float s = scale * (static_cast<float>(k) - left);
                if (s > 0.0f && s < 8388608.0f && static_cast<int32_t>(s + 1.0f) == static_cast<int32_t>(s) + 2) {
                    x = probe;
                    return true;
                }
            }
        }
        up = std::nextafter(up, 1e9f);
        down = std::nextafter(down, -1e9f);
    }
    return false;
}

// Single draws through Sprite::drawScaled: sheets of any height (and, for the float form,
// any width), every frame, rectangles off every edge, sizes from tiny to huge.
TEST_F(FastPaths, SpriteDrawsMatchReference)
{
    Random random(0xF1CED);
    int roundUps = 0;
    for (int32_t c = 0; c < 6000; ++c) {
        const bool fixed = c % 2 == 0;
        const int32_t sheetWidth = fixed ? 512 : random.range(4, 300);
        const int32_t sheetHeight = random.chance(50) ? 128 : random.range(2, 90);
        PixelBuffer sheet(sheetWidth, sheetHeight);
        fill(sheet, random.chance(20) ? Fill::Bright : anyFill(random), random);
        Sprite sprite(&sheet);
        sprite.currentFrame = static_cast<uint32_t>(random.range(0, 3));
        PixelBuffer expected(random.range(1, 300), random.range(1, 200));
        PixelBuffer actual(expected.width, expected.height);
        PixelBuffer start(expected.width, expected.height);
        fill(start, anyFill(random), random);
        int32_t fixedArgs[4] = {};
        float floatArgs[4] = {};
        if (fixed) {
            const int32_t w = fixedSize(random, sprite.frameWidth);
            const int32_t h = random.chance(70) ? w : fixedSize(random, sprite.frameHeight);
            fixedArgs[0] = fixedPosition(random, expected.width, w);
            fixedArgs[1] = fixedPosition(random, expected.height, h);
            fixedArgs[2] = w;
            fixedArgs[3] = h;
        } else {
            const float w = floatSize(random, sprite.frameWidth);
            const float h = random.chance(70) ? w : floatSize(random, sprite.frameHeight);
            floatArgs[0] = floatPosition(random, expected.width, w);
            floatArgs[1] = floatPosition(random, expected.height, h);
            floatArgs[2] = w;
            floatArgs[3] = h;
            if (random.chance(20) && w > 8.0f && w < 60.0f) {
                roundUps += nudgeToRoundUp(floatArgs[0], w, static_cast<float>(sprite.frameWidth) * (1.0f / w),
                                           random.range(0, 6), expected.width) ? 1 : 0;
            }
        }
        const auto draw = [&](PixelBuffer& target) {
            if (fixed) {
                sprite.drawScaled(fixedArgs[0], fixedArgs[1], fixedArgs[2], fixedArgs[3], target);
            } else {
                sprite.drawScaled(floatArgs[0], floatArgs[1], floatArgs[2], floatArgs[3], target);
            }
        };
        copyPixels(start, expected);
        ASSERT_TRUE(usePaths("reference"));
        draw(expected);
        for (const std::string& path : paths) {
            ASSERT_TRUE(usePaths(path.c_str()));
            copyPixels(start, actual);
            draw(actual);
            const std::string diff = difference(expected, actual, std::string(fixed ? "fixed" : "float") + "_sprite_" + path);
            char args[160];
            if (fixed) {
                std::snprintf(args, sizeof args, "x %d y %d w %d h %d", fixedArgs[0], fixedArgs[1], fixedArgs[2], fixedArgs[3]);
            } else {
                std::snprintf(args, sizeof args, "x %.9g y %.9g w %.9g h %.9g", static_cast<double>(floatArgs[0]),
                              static_cast<double>(floatArgs[1]), static_cast<double>(floatArgs[2]),
                              static_cast<double>(floatArgs[3]));
            }
            ASSERT_EQ(diff, "") << path << " case " << c << ": frame " << sprite.currentFrame << " of a " << sheetWidth
                                << " x " << sheetHeight << " sheet, " << args << " onto " << expected.width << " x "
                                << expected.height;
        }
    }
    EXPECT_GT(roundUps, 20) << "too few draws where x + 1 rounds up past the next texel";
}

template <typename Draw>
std::string describe(const std::vector<Draw>& draws)
{
    std::string text;
    for (const Draw& d : draws) {
        char item[96];
        std::snprintf(item, sizeof item, "(%.9g, %.9g, %.9g, frame %u) ", static_cast<double>(d.x), static_cast<double>(d.y),
                      static_cast<double>(d.size), d.frame);
        text += item;
    }
    return text;
}

// Whole sprite loops: the batched forms against Sprite::drawScaled, draw by draw, on
// sprites that overlap, leave the target and sample every part of the frame.
TEST_F(FastPaths, SpriteLoopsMatchReference)
{
    Random random(0x5B817E5);
    int tried = 0;
    int roundUps = 0;
    for (int32_t c = 0; c < 1500; ++c) {
        const bool fixed = c % 2 == 0;
        const int32_t sheetWidth = fixed ? 512 : random.range(4, 300);
        const int32_t sheetHeight = random.chance(40) ? 128 : random.range(1, 90);
        PixelBuffer sheet(sheetWidth, sheetHeight);
        fill(sheet, random.chance(30) ? Fill::Sparse : anyFill(random), random);
        Sprite sprite(&sheet);
        PixelBuffer expected(random.range(8, 260), random.range(1, 160));
        PixelBuffer actual(expected.width, expected.height);
        PixelBuffer start(expected.width, expected.height);
        fill(start, anyFill(random), random);
        const int32_t count = random.range(1, 40);
        std::vector<FixedSpriteDraw> fixedDraws;
        std::vector<FloatSpriteDraw> floatDraws;
        for (int32_t i = 0; i < count; ++i) {
            const auto frame = static_cast<uint32_t>(random.range(0, 3));
            if (fixed) {
                const int32_t size = fixedSize(random, sprite.frameWidth);
                fixedDraws.push_back({fixedPosition(random, expected.width, size), fixedPosition(random, expected.height, size),
                                      size, frame});
            } else {
                const float size = floatSize(random, sprite.frameWidth);
                FloatSpriteDraw d{floatPosition(random, expected.width, size), floatPosition(random, expected.height, size),
                                  size, frame};
                if (random.chance(20) && size > 8.0f && size < 60.0f) {
                    const float scale = static_cast<float>(sprite.frameWidth) * (1.0f / size);
                    roundUps += nudgeToRoundUp(d.x, size, scale, random.range(0, 6), expected.width) ? 1 : 0;
                    const float scaleY = static_cast<float>(sprite.frameHeight) * (1.0f / size);
                    roundUps += nudgeToRoundUp(d.y, size, scaleY, random.range(0, 6), expected.height) ? 1 : 0;
                }
                floatDraws.push_back(d);
            }
        }
        copyPixels(start, expected);
        ASSERT_TRUE(usePaths("reference"));
        for (const FixedSpriteDraw& d : fixedDraws) {
            sprite.currentFrame = d.frame;
            sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
        }
        for (const FloatSpriteDraw& d : floatDraws) {
            sprite.currentFrame = d.frame;
            sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
        }
        for (const std::string& path : paths) {
            ASSERT_TRUE(usePaths(path.c_str()));
            const DrawPaths& p = drawPaths();
            if ((fixed && p.spritesFixed == nullptr) || (!fixed && p.spritesFloat == nullptr)) {
                continue;
            }
            ++tried;
            copyPixels(start, actual);
            if (fixed) {
                p.spritesFixed(fixedDraws.data(), count, sprite, actual);
            } else {
                p.spritesFloat(floatDraws.data(), count, sprite, actual);
            }
            EXPECT_EQ(sprite.currentFrame, fixed ? fixedDraws.back().frame : floatDraws.back().frame);
            const std::string diff = difference(expected, actual, std::string(fixed ? "fixed" : "float") + "_loop_" + path);
            ASSERT_EQ(diff, "") << path << " case " << c << ": " << sheetWidth << " x " << sheetHeight << " sheet onto "
                                << expected.width << " x " << expected.height << ", draws "
                                << (fixed ? describe(fixedDraws) : describe(floatDraws));
        }
    }
    if (tried == 0) {
        GTEST_SKIP() << "no batched sprite loop in these paths";
    }
    EXPECT_GT(roundUps, 20) << "too few draws where x + 1 rounds up past the next texel";
}

// Draws `draws` from `start` with Sprite::drawScaled, draw by draw, and then with each fast
// path's batched loop (`tried` counts the loops compared): "" when all give the same bytes,
// else the path and the first difference.
template <typename Draw>
std::string loopsAgainstReference(const std::vector<Draw>& draws, Sprite& sprite, const PixelBuffer& start,
                                  const std::vector<std::string>& paths, const std::string& name, int& tried)
{
    PixelBuffer expected(start.width, start.height);
    PixelBuffer actual(start.width, start.height);
    copyPixels(start, expected);
    if (!usePaths("reference")) {
        return "no reference paths";
    }
    for (const Draw& d : draws) {
        sprite.currentFrame = d.frame;
        sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
    }
    for (const std::string& path : paths) {
        if (!usePaths(path.c_str())) {
            return "paths " + path + " not there";
        }
        const auto loop = [] {
            if constexpr (std::is_same_v<Draw, FixedSpriteDraw>) {
                return drawPaths().spritesFixed;
            } else {
                return drawPaths().spritesFloat;
            }
        }();
        if (loop == nullptr) {
            continue;
        }
        ++tried;
        copyPixels(start, actual);
        loop(draws.data(), static_cast<int32_t>(draws.size()), sprite, actual);
        const std::string diff = difference(expected, actual, name + "_" + path);
        if (!diff.empty()) {
            return path + ": " + diff;
        }
    }
    return {};
}

// Sheets whose every byte is below 128, which the fixed batch multiplies as signed bytes
// with the table's own weights: faint random texels, every byte at 127 (the largest
// products), a glow like the program's, and one byte of 128 that must send the whole
// frame the general way. Then a glow on a halo of bytes 0 and 1, which the copies' row
// bounds leave out (their quartets add nothing), in both ways. Targets near saturation
// and the program's sprite sizes too.
TEST_F(FastPaths, FixedSpriteLoopsOnSignedByteSheets)
{
    Random random(0x51C9ED);
    int tried = 0;
    for (int32_t c = 0; c < 600; ++c) {
        const int kind = c % 6;
        const bool general = kind == 3 || kind == 5;  // one byte of 128 or more
        const Pixel halo = c % 12 < 6 ? 0x01010101u : 0x03030303u;  // 2 and 3 do add something
        PixelBuffer sheet(512, random.chance(50) ? 128 : random.range(1, 90));
        const size_t count = static_cast<size_t>(sheet.width) * sheet.height;
        for (size_t i = 0; i < count; ++i) {
            const auto x = static_cast<int32_t>(i % 512 % 128);
            const auto y = static_cast<int32_t>(i / 512);
            const int32_t dx = x - 64;
            const int32_t dy = y - sheet.height / 2;
            switch (kind) {
                case 0:
                    sheet.pixels[i] = static_cast<Pixel>(random.next()) & 0x7F7F7F7Fu;
                    break;
                case 1:
                    sheet.pixels[i] = 0x7F7F7F7Fu;
                    break;
                case 2:
                    sheet.pixels[i] = dx * dx + dy * dy < 3600 ? 0x2C281F0Au + static_cast<Pixel>(x & 7) : 0;
                    break;
                case 3:
                    sheet.pixels[i] = static_cast<Pixel>(random.next()) & 0x7F7F7F7Fu;
                    break;
                default:
                    sheet.pixels[i] = dx * dx + dy * dy < 900 ? static_cast<Pixel>(random.next()) & 0x7F7F7F7Fu
                                                              : static_cast<Pixel>(random.next()) & halo;
                    break;
            }
        }
        if (general) {
            sheet.pixels[random.range(0, static_cast<int32_t>(count) - 1)] |= 0x80u
                                                                              << (8 * random.range(0, 3));
        }
        Sprite sprite(&sheet);
#if defined(__x86_64__) && defined(__GNUC__)
        // Each case takes the way it is meant for: all frames signed, or (the odd byte)
        // at least one frame the general way.
        int signedFrames = 0;
        for (uint32_t f = 0; f < 4; ++f) {
            FrameCopy copy{};
            ASSERT_TRUE(copyFixedFrame(sprite, f, copy));
            signedFrames += copy.signedBytes ? 1 : 0;
        }
        ASSERT_EQ(signedFrames == 4, !general) << "case " << c;
#endif
        PixelBuffer start(random.range(8, 260), random.range(1, 160));
        fill(start, random.chance(40) ? Fill::Bright : anyFill(random), random);
        std::vector<FixedSpriteDraw> draws;
        for (int32_t i = random.range(1, 40); i > 0; --i) {
            const int32_t size =
                random.chance(50) ? random.range(20 * 1024, 45 * 1024) : fixedSize(random, 128);
            draws.push_back({fixedPosition(random, start.width, size), fixedPosition(random, start.height, size),
                             size, static_cast<uint32_t>(random.range(0, 3))});
        }
        ASSERT_EQ(loopsAgainstReference(draws, sprite, start, paths, "fixed_signed", tried), "")
            << "case " << c << " (sheet kind " << kind << ", " << sheet.width << " x " << sheet.height
            << ") onto " << start.width << " x " << start.height << ", draws " << describe(draws);
    }
    if (tried == 0) {
        GTEST_SKIP() << "no batched sprite loop in these paths";
    }
}

// A rectangle as wide as the frame samples texel column frameWidth - 1, whose right-hand
// neighbour is the next frame's first column (for the last frame, the next row's first
// pixel). Only those columns hold anything here, so a copy that misjudges that neighbour
// (its bounds, or whether its bytes fit a signed byte) draws a different image.
TEST_F(FastPaths, FixedSpriteLoopsReadTheNeighbouringColumn)
{
    Random random(0xC0117);
    int tried = 0;
    for (int32_t c = 0; c < 60; ++c) {
        PixelBuffer sheet(512, random.range(2, 128));
        const Pixel value = c % 2 == 0 ? 0x05060708u : 0x40302010u;
        for (int32_t y = 0; y < sheet.height; ++y) {
            for (int32_t f = 0; f < 4; ++f) {
                sheet.pixels[static_cast<size_t>(y) * 512 + static_cast<size_t>(f) * 128] = value;
            }
        }
        if (c % 3 == 0) {  // a byte of 128 or more in one frame's first column alone
            sheet.pixels[static_cast<size_t>(random.range(0, sheet.height - 1)) * 512 +
                         static_cast<size_t>(random.range(1, 3)) * 128] |= 0x80u << (8 * random.range(0, 3));
        }
        Sprite sprite(&sheet);
        PixelBuffer start(random.range(140, 300), random.range(140, 300));
        fill(start, anyFill(random), random);
        std::vector<FixedSpriteDraw> draws;
        for (int32_t i = random.range(1, 6); i > 0; --i) {
            const int32_t size = random.range(128 * 1024, 280 * 1024);
            draws.push_back({fixedPosition(random, start.width, size),
                             fixedPosition(random, start.height, size), size,
                             static_cast<uint32_t>(random.range(0, 3))});
        }
        ASSERT_EQ(loopsAgainstReference(draws, sprite, start, paths, "fixed_neighbour", tried), "")
            << "case " << c << " (" << sheet.height << " rows) onto " << start.width << " x " << start.height
            << ", draws " << describe(draws);
    }
    if (tried == 0) {
        GTEST_SKIP() << "no batched sprite loop in these paths";
    }
}

// A transformed point that projects near screen position (sx, sy) at depth z.
Vec4 pointNear(float sx, float sy, float z)
{
    return Vec4{(sx - 640.0f) * (z + 5.0f) / 3000.0f, (sy - 360.0f) * (z + 5.0f) / 3000.0f, z, 1.0f};
}

// Moves p.x (or p.y) by whole ulps until the float projection lands on the float just
// below 1024 (512), where x + 1 (y + 1) rounds up to the column (row) after next.
bool nudgeProjection(Vec4& p, bool horizontal)
{
    const float bound = horizontal ? 1024.0f : 512.0f;
    float& v = horizontal ? p.x : p.y;
    for (int step = 0; step < 100000; ++step) {
        const FloatPointArgs a = projectPointFloat(p);
        const float coordinate = horizontal ? a.x : a.y;
        if (static_cast<int32_t>(coordinate + 1.0f) == static_cast<int32_t>(coordinate) + 2) {
            return true;
        }
        v = coordinate < bound ? std::nextafter(v, 1e9f) : std::nextafter(v, -1e9f);
    }
    return false;
}

// The point loops against projectPointFixed / projectPointFloat and PixelBuffer::plot,
// point by point: every fraction, crowded splats on bright targets, ragged counts.
TEST_F(FastPaths, PointLoopsMatchReference)
{
    Random random(0x9017);
    int roundUps = 0;
    int tried = 0;
    for (int32_t c = 0; c < 120; ++c) {
        const bool fixed = c % 2 == 0;
        PixelBuffer start(1280, 720);
        PixelBuffer expected(1280, 720);
        PixelBuffer actual(1280, 720);
        fill(start, anyFill(random), random);
        const int32_t count = c < 4 ? 45000 : random.range(1, 300);
        std::vector<Vec4> points;
        for (int32_t i = 0; i < count; ++i) {
            const float z = random.unit() * 6.0f - 3.0f;
            float sx = static_cast<float>(random.range(2, 1276));
            float sy = static_cast<float>(random.range(2, 716));
            if (random.chance(60)) {
                sx += random.unit();
                sy += random.unit();
            }
            if (random.chance(20) && i > 0) {
                points.push_back(points[static_cast<size_t>(random.range(0, i - 1))]);  // the same splat again
                continue;
            }
            Vec4 p = pointNear(sx, sy, z);
            if (!fixed && random.chance(3)) {
                p = pointNear(1023.99f, sy, z);
                roundUps += nudgeProjection(p, true) ? 1 : 0;
            } else if (!fixed && random.chance(3)) {
                p = pointNear(sx, 511.99f, z);
                roundUps += nudgeProjection(p, false) ? 1 : 0;
            }
            points.push_back(p);
        }
        copyPixels(start, expected);
        for (const Vec4& p : points) {
            if (fixed) {
                const FixedPointArgs a = projectPointFixed(p);
                expected.plot(a.x, a.y);
            } else {
                const FloatPointArgs a = projectPointFloat(p);
                expected.plot(a.x, a.y);
            }
        }
        for (const std::string& path : paths) {
            ASSERT_TRUE(usePaths(path.c_str()));
            const PointLoop loop = fixed ? drawPaths().pointsFixed : drawPaths().pointsFloat;
            if (loop == nullptr) {
                continue;
            }
            ++tried;
            copyPixels(start, actual);
            loop(points.data(), count, actual);
            const std::string diff = difference(expected, actual, std::string(fixed ? "fixed" : "float") + "_points_" + path);
            ASSERT_EQ(diff, "") << path << " case " << c << ": " << count << " points";
        }
    }
    if (tried == 0) {
        GTEST_SKIP() << "no point loop in these paths";
    }
    EXPECT_GT(roundUps, 20) << "too few points where x + 1 or y + 1 rounds up past the next pixel";
}

// The sort without branches against the plain one: the same arrangement, equal keys and
// NaNs included, for ranges of every size and order.
TEST_F(FastPaths, SortGivesTheSameArrangement)
{
    Random random(0x5027);
    for (int32_t c = 0; c < 400; ++c) {
        // Whole cloud-sized ranges only of keys in random order: sorted or equal keys make
        // the first-record pivot quadratic.
        const int kind = c < 8 ? (c % 2 == 0 ? 5 : 3) : random.range(0, 5);
        const int32_t count = c < 8 ? 50000 : random.range(0, c < 200 ? 40 : 3000);
        std::vector<Vec4> records(static_cast<size_t>(count) + 2);
        for (int32_t i = 0; i < count + 2; ++i) {
            float y = random.unit() * 2.0f - 1.0f;
            switch (kind) {
            case 0: y = static_cast<float>(random.range(0, 4)); break;  // many equal keys
            case 1: y = static_cast<float>(i); break;  // ascending
            case 2: y = static_cast<float>(-i); break;  // descending
            case 3: y = random.chance(5) ? std::nanf("") : y; break;
            case 4: y = random.chance(50) ? 0.0f : -0.0f; break;
            default: break;
            }
            // Every record told apart by its other components, the tag in z among them.
            records[static_cast<size_t>(i)] = Vec4{static_cast<float>(i), y, tagDepth(random.unit(), static_cast<uint32_t>(i)),
                                                   static_cast<float>(random.next() & 0xFFFF)};
        }
        // Sort [1, count] of count + 2 records: the ones outside must stay untouched.
        std::vector<Vec4> expected = records;
        ASSERT_TRUE(usePaths("reference"));
        Scene::sortByY(expected.data(), 1, count);
        for (const std::string& path : paths) {
            ASSERT_TRUE(usePaths(path.c_str()));
            std::vector<Vec4> actual = records;
            Scene::sortByY(actual.data(), 1, count);
            ASSERT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(Vec4) * expected.size()), 0)
                << path << " case " << c << ": " << count << " records of kind " << kind;
        }
    }
}

// The first frame of each program, drawn completely through the reference forms and
// through each fast form (everything but the statistics text, whose figures are timings).
template <NumberForm F>
void firstFrame(PixelBuffer& screen, std::vector<Vec4>& sorted)
{
    const uint32_t savedState = randomState;
    randomState = RANDOM_SEED;
    Scene scene(&screen);
    scene.init<F>();
    randomState = savedState;
    screen.clear();
    scene.transformPoints();
    scene.sortStage<F>();
    scene.render<F>();
    sorted.assign(scene.transformed, scene.transformed + POINT_COUNT);
}

template <NumberForm F>
void checkFirstFrame(const std::vector<std::string>& paths, const char* name)
{
    PixelBuffer expected(1280, 720);
    PixelBuffer actual(1280, 720);
    std::vector<Vec4> expectedPoints;
    std::vector<Vec4> actualPoints;
    ASSERT_TRUE(usePaths("reference"));
    firstFrame<F>(expected, expectedPoints);
    for (const std::string& path : paths) {
        ASSERT_TRUE(usePaths(path.c_str()));
        firstFrame<F>(actual, actualPoints);
        EXPECT_EQ(std::memcmp(expectedPoints.data(), actualPoints.data(), sizeof(Vec4) * POINT_COUNT), 0)
            << path << ": the sorted points differ";
        EXPECT_EQ(difference(expected, actual, std::string(name) + "_frame_" + path), "") << path;
    }
}

TEST_F(FastPaths, FirstFrameOfBothProgramsMatchesReference)
{
    checkFirstFrame<NumberForm::Fixed>(paths, "fixed");
    checkFirstFrame<NumberForm::Float>(paths, "float");
}

}  // namespace

// ---- Float sprite loops on sheets that probe the batched forms' shortcuts -----------------
//
// The batched float forms pass over texels that cannot add anything (a colour channel of
// 0 or 1 gives 0 under any weight, and alpha adds nothing), and over the rows and columns
// of a sprite that reach only such texels. Faint sheets put exactly those texels beside
// ones that do add (a channel of 2), glows fade into them as the programs' sheet does,
// and full 0xFF and random sheets leave nothing to pass over.

namespace {

enum class FloatSheet { Faint, Glow, Full, Random };

// Channels 0 and 1 mostly, 2 now and then, any alpha.
Pixel faintTexel(Random& random)
{
    Pixel p = static_cast<Pixel>(random.next()) & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const int32_t roll = random.range(0, 99);
        p |= static_cast<Pixel>(roll < 55 ? 0 : roll < 93 ? 1 : 2) << shift;
    }
    return p;
}

void fillFloatSheet(PixelBuffer& sheet, FloatSheet kind, int32_t frameWidth, Random& random)
{
    const float radius =
        0.5f * static_cast<float>(std::max(frameWidth, sheet.height)) * (0.6f + random.unit());
    for (int32_t y = 0; y < sheet.height; ++y) {
        for (int32_t x = 0; x < sheet.width; ++x) {
            Pixel p = 0;
            switch (kind) {
                case FloatSheet::Faint:
                    p = random.chance(80) ? faintTexel(random) : 0;
                    break;
                case FloatSheet::Full:
                    p = 0xFFFFFFFFu;
                    break;
                case FloatSheet::Random:
                    p = static_cast<Pixel>(random.next());
                    break;
                case FloatSheet::Glow: {
                    // Falls off with the distance from the frame's centre; channels of 0 to 2
                    // with a little noise at the rim, and alpha anything.
                    const float dx = static_cast<float>(x % std::max(frameWidth, 1)) -
                                     0.5f * static_cast<float>(frameWidth);
                    const float dy = static_cast<float>(y) - 0.5f * static_cast<float>(sheet.height);
                    const float near = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy) / radius);
                    const auto level = static_cast<int32_t>(255.0f * near * near * near);
                    p = static_cast<Pixel>(random.next()) & 0xFF000000u;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const int32_t channel =
                            std::clamp(level * (4 - shift / 8) / 4 + random.range(-1, 1), 0, 255);
                        p |= static_cast<Pixel>(channel) << shift;
                    }
                    break;
                }
            }
            sheet.pixels[y * sheet.pitch + x] = p;
        }
    }
}

// Rectangles across the left or top edge, across the right or bottom one, or anywhere.
float edgePosition(Random& random, int32_t extent, float size)
{
    switch (random.range(0, 2)) {
        case 0:
            return size * (random.unit() - 0.5f);
        case 1:
            return static_cast<float>(extent) + size * (random.unit() - 0.5f);
        default:
            return random.unit() * static_cast<float>(extent);
    }
}

TEST_F(FastPaths, FloatSpriteLoopsOnFaintFullAndGlowSheets)
{
    Random random(0xFA1D7);
    int tried = 0;
    for (int32_t c = 0; c < 400; ++c) {
        const auto kind = static_cast<FloatSheet>(c % 4);
        const bool programSheet = random.chance(50);
        const int32_t sheetWidth = programSheet ? 512 : random.range(4, 300);
        const int32_t sheetHeight = programSheet ? 128 : random.range(1, 90);
        PixelBuffer sheet(sheetWidth, sheetHeight);
        Sprite sprite(&sheet);
        fillFloatSheet(sheet, kind, sprite.frameWidth, random);
        PixelBuffer start(random.range(8, 300), random.range(1, 200));
        // Near saturation, alpha not 0, or the tick's alpha-0 screen.
        const Fill targets[] = {Fill::Bright, Fill::Random, Fill::Colour, Fill::Zero};
        fill(start, targets[random.range(0, 3)], random);
        std::vector<FloatSpriteDraw> draws;
        const int32_t count = random.range(1, 40);
        for (int32_t i = 0; i < count; ++i) {
            // The programs' sizes scaled to the frame, or any other.
            const float size = random.chance(70) ? static_cast<float>(sprite.frameWidth) *
                                                       (29.0f + random.unit() * 13.0f) / 128.0f
                                                 : floatSize(random, sprite.frameWidth);
            draws.push_back({edgePosition(random, start.width, size), edgePosition(random, start.height, size),
                             size, static_cast<uint32_t>(random.range(0, 3))});
        }
        ASSERT_EQ(loopsAgainstReference(draws, sprite, start, paths, "float_sheets", tried), "")
            << "case " << c << ": sheet kind " << static_cast<int>(kind) << ", " << sheetWidth << " x "
            << sheetHeight << " onto " << start.width << " x " << start.height << ", draws " << describe(draws);
    }
    if (tried == 0) {
        GTEST_SKIP() << "no batched float sprite loop in these paths";
    }
}

}  // namespace
