// The frame tick: a point's projection into sprite and plot arguments, the sprite-frame tag,
// the four statistics lines, and the first image of each program, pinned.

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "base/platform.h"
#include "base/timer.h"
#include "gfx/image_io.h"
#include "gfx/sprite.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "tests/forms_support.h"
#include "tests/test_support.h"

namespace {

using dots_test::at;
using dots_test::hex;
using dots_test::makeBuffer;
using dots_test::matches;
using dots_test::sameImage;
using dots_test::sameRegion;

constexpr Pixel LIT = 0x11FFFFFFu;
constexpr Pixel PAPER = 0x5A3C1E0Fu;

template <NumberForm F>
struct Form {
    static constexpr NumberForm value = F;
};
using Forms = ::testing::Types<Form<NumberForm::Fixed>, Form<NumberForm::Float>>;
struct FormNames {
    template <typename T>
    static std::string GetName(int)
    {
        return T::value == NumberForm::Fixed ? "Fixed" : "Float";
    }
};

TEST(Projection, SpriteAndPointArguments)
{
    struct Case {
        Vec4 p;
        FixedSpriteArgs fixedSprite;
        FloatSpriteArgs floatSprite;
        FixedPointArgs fixedPoint;
        FloatPointArgs floatPoint;
    };
    const Case cases[] = {
        {{0, 0, 0, 0},
         {623 * 1024, 343 * 1024, 34 * 1024},
         {623.0f, 343.0f, 34.0f},
         {655360, 368640},
         {640.0f, 360.0f}},
        // Distance 1: the full sprite size.
        {{0, 0, -4, 0},
         {555 * 1024, 275 * 1024, 174080},
         {555.0f, 275.0f, 170.0f},
         {655360, 368640},
         {640.0f, 360.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "z = " << c.p.z);
        const FixedSpriteArgs fs = projectSpriteFixed(c.p);
        EXPECT_EQ(fs.x, c.fixedSprite.x);
        EXPECT_EQ(fs.y, c.fixedSprite.y);
        EXPECT_EQ(fs.size, c.fixedSprite.size);
        const FloatSpriteArgs s = projectSpriteFloat(c.p);
        EXPECT_EQ(s.x, c.floatSprite.x);
        EXPECT_EQ(s.y, c.floatSprite.y);
        EXPECT_EQ(s.size, c.floatSprite.size);
        const FixedPointArgs fp = projectPointFixed(c.p);
        EXPECT_EQ(fp.x, c.fixedPoint.x);
        EXPECT_EQ(fp.y, c.fixedPoint.y);
        const FloatPointArgs p = projectPointFloat(c.p);
        EXPECT_EQ(p.x, c.floatPoint.x);
        EXPECT_EQ(p.y, c.floatPoint.y);
    }
}

TEST(Projection, FixedConversionsTruncateTowardZero)
{
    // At (-1.5, 0, 2) the plot's x is -2925.6875 in floats, the sprite's x -15360.036 and its
    // size 24868.572: flooring or rounding gives -2926, -15361 and 24869.
    const Vec4 p{-1.5f, 0.0f, 2.0f, 0.0f};
    EXPECT_EQ(projectPointFixed(p).x, -2925);
    const FixedSpriteArgs s = projectSpriteFixed(p);
    EXPECT_EQ(s.x, -15360);
    EXPECT_EQ(s.size, 24868);
}

// A Scene on `screen` whose sheet has four uniform, distinct frames, with a transformed array
// for the test to fill.
constexpr Pixel FRAME_COLOURS[4] = {0x10101010u, 0x30303030u, 0x60606060u, 0x90909090u};

std::unique_ptr<Scene> sceneWithFrames(PixelBuffer* screen)
{
    auto scene = std::make_unique<Scene>(screen);
    auto* sheet = new PixelBuffer(512, 128);
    dots_test::fill(*sheet, [](int x, int) { return FRAME_COLOURS[x / 128]; });
    scene->sprite = new Sprite(sheet);  // the Scene deletes both
    scene->transformed = static_cast<Vec4*>(alignedAlloc(sizeof(Vec4) * POINT_COUNT));
    return scene;
}

template <typename T>
class TickLoops : public ::testing::Test {
};
TYPED_TEST_SUITE(TickLoops, Forms, FormNames);

TYPED_TEST(TickLoops, SpriteLoopUsesEachRecordsTagAndProjection)
{
    constexpr NumberForm F = TypeParam::value;
    auto screen = makeBuffer(1280, 720);
    auto scene = sceneWithFrames(screen.get());
    // Records 0..4998 lie far to the right of the screen and draw nothing; their tags vary.
    for (int i = 0; i < SPRITE_POINT_COUNT - 1; ++i) {
        scene->transformed[i] = Vec4{100.0f, 0.0f, tagDepth(0.0f, static_cast<uint32_t>(i)), 0.0f};
    }
    // The last is the origin with a z whose bit pattern ends in binary 10.
    scene->transformed[SPRITE_POINT_COUNT - 1] = Vec4{0.0f, 0.0f, std::bit_cast<float>(0x00000002u), 0.0f};
    scene->drawSprites<F>();
    EXPECT_EQ(scene->sprite->currentFrame, 2u);

    auto expected = makeBuffer(1280, 720);
    Sprite sprite(scene->sprite->sheet);
    sprite.currentFrame = 2;
    if constexpr (F == NumberForm::Fixed) {
        sprite.drawScaled(623 * 1024, 343 * 1024, 34 * 1024, 34 * 1024, *expected);
    } else {
        sprite.drawScaled(623.0f, 343.0f, 34.0f, 34.0f, *expected);
    }
    ASSERT_NE(at(*expected, 620, 330), 0u);
    EXPECT_TRUE(sameImage(*screen, *expected));
}

TYPED_TEST(TickLoops, PointLoopPlotsRecords5000To49999)
{
    constexpr NumberForm F = TypeParam::value;
    auto screen = makeBuffer(1280, 720);
    auto scene = sceneWithFrames(screen.get());
    // Sprite records far off the screen: plotting one would write outside the buffer.
    for (int i = 0; i < SPRITE_POINT_COUNT; ++i) {
        scene->transformed[i] = Vec4{100.0f, 0.0f, 0.0f, 0.0f};
    }
    for (int i = SPRITE_POINT_COUNT; i < POINT_COUNT - 1; ++i) {
        scene->transformed[i] = Vec4{0.0f, 0.0f, 0.0f, 0.0f};
    }
    // The last lands exactly on pixel (790, 270).
    scene->transformed[POINT_COUNT - 1] = Vec4{0.05f, -0.03f, -4.0f, 0.0f};
    scene->plotPoints<F>();
    // A whole weight of 255 adds 255 in fixed point, 254 in floats; many at the origin saturate.
    const Pixel single = F == NumberForm::Fixed ? 0x00FFFFFFu : 0x00FEFEFEu;
    EXPECT_TRUE(matches(*screen, [&](int x, int y) {
        if (x == 640 && y == 360) {
            return 0x00FFFFFFu;
        }
        return x == 790 && y == 270 ? single : 0u;
    }));
}

// ---------------------------------------------------------------------------------------
// Statistics lines

// The four lines as the picture shows them.
void printExpectedStats(PixelBuffer& b, const FrameStats& s)
{
    char line[512];
    std::snprintf(line, sizeof line, "transform: %7.4f", static_cast<double>(s.transformMs));
    ASSERT_LE(std::strlen(line), 213u);
    b.print(line, 2);
    std::snprintf(line, sizeof line, "sort:      %7.4f", static_cast<double>(s.sortMs));
    b.print(line, 12);
    std::snprintf(line, sizeof line, "render:    %7.4f - smooth: %4.1f fps: %4.1f peak: %5.2f",
                  static_cast<double>(s.renderMs), static_cast<double>(s.smoothFrameMs),
                  static_cast<double>(s.smoothFps), static_cast<double>(s.peakFps));
    ASSERT_LE(std::strlen(line), 213u);  // 6 pixels a character within 1280 columns
    b.print(line, 22);
    std::snprintf(line, sizeof line, "clear:     %7.4f", static_cast<double>(s.clearMs));
    b.print(line, 32);
}

FrameStats allFields(float v) { return FrameStats{v, v, v, v, v, v, v}; }

TEST(Stats, WidestValuesFitTheScreen)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float values[] = {FLT_MAX, -FLT_MAX, inf,          -inf,       nan,        -nan,
                            0.0f,    -0.0f,    FLT_TRUE_MIN, 999.99994f, -999.99994f};
    for (const float v : values) {
        SCOPED_TRACE(v);
        frameStats = allFields(v);
        auto screen = makeBuffer(1280, 720, PAPER);
        Scene scene(screen.get());
        scene.printStats();
        auto expected = makeBuffer(1280, 720, PAPER);
        printExpectedStats(*expected, frameStats);
        EXPECT_TRUE(sameImage(*screen, *expected));
    }
    frameStats = FrameStats{};
}

TEST(Stats, NarrowScreenKeepsEveryLineInside)
{
    frameStats = allFields(-FLT_MAX);
    for (const int width : {64, 13, 12, 7, 6, 3}) {
        SCOPED_TRACE(width);
        auto screen = makeBuffer(width, 40, PAPER);
        Scene scene(screen.get());
        scene.printStats();
        // Whole cells only: n characters end at column 6n, the last is width - 1 at most.
        const int cells = (width - 1) / 6;
        for (int y = 0; y < screen->height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (y < 2 || y > 37 || x < 2 || x > 6 * cells) {
                    ASSERT_EQ(hex(at(*screen, x, y)), hex(PAPER)) << "at (" << x << ", " << y << ")";
                }
            }
        }
        if (cells > 0) {
            EXPECT_EQ(hex(at(*screen, 2, 2)), hex(LIT));   // top left of the "t" of line 1
            EXPECT_EQ(hex(at(*screen, 2, 22)), hex(LIT));  // and of the "r" of line 3
        }
    }
    frameStats = FrameStats{};
}

// ---------------------------------------------------------------------------------------
// The first tick of each program, from the fixed seed on a cleared screen

struct Tick {
    std::unique_ptr<PixelBuffer> screen;
    std::unique_ptr<Scene> scene;
};

// The first tick with the cloud at a Y angle (0 is the programs' still cloud).
template <NumberForm F>
Tick firstTick(float angle = 0.0f)
{
    randomState = RANDOM_SEED;
    for (float& a : rotationAngles) {
        a = 0.0f;
    }
    frameStats = FrameStats{};
    Tick t;
    t.screen = makeBuffer(1280, 720);
    t.scene = std::make_unique<Scene>(t.screen.get());
    t.scene->init<F>();
    rotationAngles[1] = angle;
    t.scene->tick<F>();
    rotationAngles[1] = 0.0f;
    return t;
}

std::string digestOf(const PixelBuffer& screen)
{
    return hex(static_cast<unsigned long long>(frameDigest(screen)));
}

// frameDigest of the first frame, still and at two turned angles, as every platform draws
// it (docs/same-pixels.md lists them); 0.800104558 is an angle where glibc's cosf is not the
// nearest float.
struct PinnedFrame {
    float angle;
    unsigned long long fixed, floating;
};
constexpr PinnedFrame PINNED_FRAMES[] = {
    {0.0f, 0xB0A8B7A2944DBD0Bull, 0x3F8619EF21242EBCull},
    {0.800104558f, 0xEBDE6E1DAD7C7DD9ull, 0xEF1F4284AC4D4E52ull},
    {2.5f, 0xE35D6D1B59165BC1ull, 0x19CAE1456A4C5D5Aull},
};
template <NumberForm F>
constexpr unsigned long long PINNED_DIGEST =
    F == NumberForm::Fixed ? PINNED_FRAMES[0].fixed : PINNED_FRAMES[0].floating;

// Puts back whichever form set was in use.
struct FormSetGuard {
    std::string saved = formSet().name;
    ~FormSetGuard() { useFormSet(saved.c_str()); }
};

template <typename T>
class FirstTick : public ::testing::Test {
};
TYPED_TEST_SUITE(FirstTick, Forms, FormNames);

TYPED_TEST(FirstTick, Line3ShowsTheInitialSmoothedValues)
{
    constexpr NumberForm F = TypeParam::value;
    const Tick t = firstTick<F>();
    char line[128];
    std::snprintf(line, sizeof line, "render:    %7.4f - smooth: 100.0 fps:  1.0 peak:  0.00",
                  static_cast<double>(frameStats.renderMs));
    // The same picture drawn again without text, with only that line printed on it.
    auto expected = makeBuffer(1280, 720);
    t.scene->screen = expected.get();
    t.scene->render<F>();
    t.scene->screen = t.screen.get();
    expected->print(line, 22);
    EXPECT_TRUE(sameRegion(*t.screen, 0, 22, *expected, 0, 22, 1280, 6)) << line;
    // The update comes after the text: the first one makes the peak the new smoothed rate.
    EXPECT_GT(frameStats.smoothFps, 0.98f);
    EXPECT_EQ(frameStats.peakFps, frameStats.smoothFps);
}

TYPED_TEST(FirstTick, ImageOutsideTheTextIsPinned)
{
    constexpr NumberForm F = TypeParam::value;
    for (const PinnedFrame& pinned : PINNED_FRAMES) {
        const Tick t = firstTick<F>(pinned.angle);
        EXPECT_EQ(digestOf(*t.screen), hex(F == NumberForm::Fixed ? pinned.fixed : pinned.floating))
            << "angle " << pinned.angle;
    }
}

TYPED_TEST(FirstTick, BothDrawPathsGiveTheSameImage)
{
    constexpr NumberForm F = TypeParam::value;
    const FormSetGuard guard;
    const bool fastPresent = useReferenceForms(false);
    const Tick fast = firstTick<F>();
    ASSERT_TRUE(useReferenceForms(true));
    const Tick reference = firstTick<F>();
    EXPECT_TRUE(sameRegion(*fast.screen, 0, 40, *reference.screen, 0, 40, 1280, 680));
    EXPECT_EQ(digestOf(*fast.screen), hex(PINNED_DIGEST<F>));
    EXPECT_EQ(digestOf(*reference.screen), hex(PINNED_DIGEST<F>));
    if (!fastPresent) {
        this->RecordProperty("fast_paths", "absent: both images came from the reference forms");
    }
}

using dots_test::difference;
using dots_test::FastForms;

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
void checkFirstFrame(const std::vector<const FormSet*>& sets, const char* name)
{
    PixelBuffer expected(1280, 720);
    PixelBuffer actual(1280, 720);
    std::vector<Vec4> expectedPoints;
    std::vector<Vec4> actualPoints;
    ASSERT_TRUE(useFormSet("reference"));
    firstFrame<F>(expected, expectedPoints);
    for (const FormSet* set : sets) {
        ASSERT_TRUE(useFormSet(set->name));
        const std::string path = set->name;
        firstFrame<F>(actual, actualPoints);
        EXPECT_EQ(std::memcmp(expectedPoints.data(), actualPoints.data(), sizeof(Vec4) * POINT_COUNT), 0)
            << path << ": the sorted points differ";
        EXPECT_EQ(difference(expected, actual, std::string(name) + "_frame_" + path), "") << path;
    }
}

TEST_F(FastForms, FirstFrameOfBothProgramsMatchesReference)
{
    checkFirstFrame<NumberForm::Fixed>(sets, "fixed");
    checkFirstFrame<NumberForm::Float>(sets, "float");
}

}  // namespace
