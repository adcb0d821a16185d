// The fast forms of the hot routines against the plain reference forms, byte for byte:
// seeded random cases for each routine, then whole images of both programs. On a mismatch
// the actual and expected images are written as PNG files and the case is printed in
// full, so that it can be looked at and re-run alone.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/platform.h"
#include "gfx/draw_paths.h"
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

enum class Fill { Random, Bright, Sparse, Zero };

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
        }
        buffer.pixels[i] = p;
    }
}

Fill anyFill(Random& random) { return static_cast<Fill>(random.range(0, 3)); }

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

TEST_F(FastPaths, FixedSpritesMatchReference)
{
    Random random(0xF1CED);
    for (int32_t c = 0; c < 4000; ++c) {
        const int32_t sheetHeight = random.chance(50) ? 128 : random.range(2, 90);
        PixelBuffer sheet(512, sheetHeight);
        fill(sheet, random.chance(20) ? Fill::Bright : anyFill(random), random);
        Sprite sprite(&sheet);
        sprite.currentFrame = static_cast<uint32_t>(random.range(0, 3));
        PixelBuffer expected(random.range(1, 300), random.range(1, 200));
        PixelBuffer actual(expected.width, expected.height);
        fill(expected, anyFill(random), random);
        const int32_t w = fixedSize(random, sprite.frameWidth);
        const int32_t h = random.chance(70) ? w : fixedSize(random, sprite.frameHeight);
        const int32_t x = fixedPosition(random, expected.width, w);
        const int32_t y = fixedPosition(random, expected.height, h);
        PixelBuffer start(expected.width, expected.height);
        copyPixels(expected, start);
        ASSERT_TRUE(usePaths("reference"));
        sprite.drawScaled(x, y, w, h, expected);
        for (const std::string& path : paths) {
            ASSERT_TRUE(usePaths(path.c_str()));
            copyPixels(start, actual);
            sprite.drawScaled(x, y, w, h, actual);
            const std::string diff = difference(expected, actual, "fixed_sprite_" + path);
            ASSERT_EQ(diff, "") << path << " case " << c << ": frame " << sprite.currentFrame << " of a 512 x "
                                << sheetHeight << " sheet, x " << x << " y " << y << " w " << w << " h " << h
                                << " onto " << expected.width << " x " << expected.height;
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
