// The live controls (the keys' actions), the angle they turn through, the --hud line, the
// benchmark's sprite pixel count, and what a result says of the machine.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/system_info.h"
#include "base/timer.h"
#include "gfx/image_io.h"
#include "scene/controls.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "tests/forms_support.h"
#include "tests/test_support.h"

namespace {

constexpr float TURN = 6.28318548f;

// Each test starts from the still cloud and leaves it so.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override { rotationAngles[1] = 0.0f; }
    void TearDown() override
    {
        rotationAngles[1] = 0.0f;
        useFormSet(saved.c_str());
    }
    const std::string saved = formSet().name;
};

TEST_F(ControlsTest, RateIsScaledWithinTheRangeSpinAccepts)
{
    Controls c;
    EXPECT_EQ(c.scaleRate(true), "spin rate 0.3125 rad/s (still: Space turns it)");
    EXPECT_EQ(c.spinRate, 0.3125f);
    EXPECT_EQ(c.scaleRate(false), "spin rate 0.25 rad/s (still: Space turns it)");
    c.spin = true;
    c.spinRate = 90.0f;
    EXPECT_EQ(c.scaleRate(true), "spin rate 100 rad/s");
    EXPECT_EQ(c.spinRate, SPIN_RATE_MAX);
    EXPECT_EQ(c.scaleRate(true), "spin rate 100 rad/s");
    c.spinRate = 0.0f;  // --spin 0 stays still at any scale
    c.scaleRate(true);
    EXPECT_EQ(c.spinRate, 0.0f);
}

// A page's slider sets the rate outright, 0 included, within what --spin accepts.
TEST_F(ControlsTest, RateIsSetWithinTheRangeSpinAccepts)
{
    struct Case {
        float asked, kept;
        const char* line;
    };
    for (const Case& k : {Case{1.5f, 1.5f, "spin rate 1.5 rad/s (still: Space turns it)"},
                          Case{0.0f, 0.0f, "spin rate 0 rad/s (still: Space turns it)"},
                          Case{100.0f, 100.0f, "spin rate 100 rad/s (still: Space turns it)"},
                          Case{250.0f, 100.0f, "spin rate 100 rad/s (still: Space turns it)"},
                          Case{-2.0f, 0.0f, "spin rate 0 rad/s (still: Space turns it)"},
                          Case{NAN, 0.0f, "spin rate 0 rad/s (still: Space turns it)"},
                          Case{INFINITY, 100.0f, "spin rate 100 rad/s (still: Space turns it)"}}) {
        Controls c;
        EXPECT_EQ(c.setSpinRate(k.asked), k.line) << k.asked;
        EXPECT_EQ(c.spinRate, k.kept) << k.asked;
    }
    Controls turning;
    turning.spin = true;
    EXPECT_EQ(turning.setSpinRate(0.0f), "spin rate 0 rad/s");
    ASSERT_TRUE(turning.beginTick(0));
    ASSERT_TRUE(turning.beginTick(1'000'000'000));
    EXPECT_EQ(rotationAngles[1], 0.0f) << "at 0 rad/s the cloud stands still";
}

TEST_F(ControlsTest, SpaceTurnsAtTheRateAndStops)
{
    Controls c;
    c.spinRate = 2.0f;
    EXPECT_EQ(c.toggleSpin(), "turning at 2 rad/s");
    ASSERT_TRUE(c.beginTick(1'000'000'000));  // the first tick only notes the clock
    EXPECT_EQ(rotationAngles[1], 0.0f);
    ASSERT_TRUE(c.beginTick(1'250'000'000));
    // The programs' formula: rate times the seconds since the last tick, in floats.
    EXPECT_EQ(rotationAngles[1], 2.0f * (static_cast<float>(250'000'000) * 1e-9f));
    EXPECT_EQ(c.toggleSpin(), "still (Space turns it again)");
    const float held = rotationAngles[1];
    ASSERT_TRUE(c.beginTick(2'000'000'000));
    EXPECT_EQ(rotationAngles[1], held);
}

TEST_F(ControlsTest, PauseHoldsTheTicksAndAStepRunsOne)
{
    Controls c;
    c.spin = true;
    c.spinRate = 3.0f;
    ASSERT_TRUE(c.beginTick(0));
    EXPECT_EQ(c.step(), "not paused: . steps only while P holds the scene");
    EXPECT_EQ(c.togglePause(), "paused (. draws one tick, P goes on)");
    EXPECT_FALSE(c.beginTick(500'000'000));
    EXPECT_FALSE(c.beginTick(900'000'000));
    EXPECT_EQ(rotationAngles[1], 0.0f);
    EXPECT_EQ(c.step(), "one tick, turning 0.05 rad");
    EXPECT_TRUE(c.beginTick(950'000'000));
    EXPECT_EQ(rotationAngles[1], 3.0f * STEP_SECONDS);
    EXPECT_FALSE(c.beginTick(990'000'000)) << "a step is one tick";
    // Going on: the time paused is no turn; the next tick notes the clock again.
    frameTimer.startNs = 0;
    EXPECT_EQ(c.togglePause(), "running");
    EXPECT_NE(frameTimer.startNs, 0) << "the frame statistics count the pause";
    ASSERT_TRUE(c.beginTick(60'000'000'000));
    EXPECT_EQ(rotationAngles[1], 3.0f * STEP_SECONDS);
    ASSERT_TRUE(c.beginTick(60'100'000'000));
    EXPECT_GT(rotationAngles[1], 3.0f * STEP_SECONDS);
}

TEST_F(ControlsTest, DragTurnsAPictureWidthAWholeTurnAndResetGoesBack)
{
    Controls c;
    c.drag(640.0f, 1280.0f);
    EXPECT_FLOAT_EQ(rotationAngles[1], TURN / 2);
    c.drag(-1280.0f, 1280.0f);  // a whole turn left: the same picture, the angle kept in range
    EXPECT_NEAR(rotationAngles[1], TURN / 2, 1e-6f);
    c.drag(-960.0f, 1280.0f);
    EXPECT_NEAR(rotationAngles[1], TURN * 3 / 4, 1e-6f);
    EXPECT_EQ(c.dragEnded(), "angle 4.7124 rad (dragged)");
    c.drag(5.0f, 0.0f);  // no width, no turn
    EXPECT_NEAR(rotationAngles[1], TURN * 3 / 4, 1e-6f);
    EXPECT_EQ(c.resetAngle(), "angle 0 rad");
    EXPECT_EQ(rotationAngles[1], 0.0f);
}

TEST_F(ControlsTest, AnglesStayWithinOneTurnBothWays)
{
    for (const float step : {-0.3f, 0.7f, -6.0f, -1e-9f, 6.2831f, -100.0f}) {
        rotationAngles[1] = 0.0f;
        for (int i = 0; i < 50; ++i) {
            advanceYAngle(step);
            ASSERT_GE(rotationAngles[1], 0.0f) << step;
            ASSERT_LT(rotationAngles[1], TURN) << step;
        }
    }
}

TEST_F(ControlsTest, TabGoesThroughEverySetThisProcessorRunsAndBack)
{
    std::vector<std::string> running;
    for (const FormSet* set : formSets()) {
        if (runsHere(*set)) {
            running.emplace_back(set->name);
        }
    }
    ASSERT_TRUE(useFormSet(running.back().c_str()));
    Controls c;
    const std::string n = std::to_string(running.size());
    for (size_t k = 0; k < running.size(); ++k) {
        EXPECT_EQ(c.nextFormSet(1),
                  "form set: " + running[k] + " (" + std::to_string(k + 1) + " of " + n + ")");
        EXPECT_EQ(formSet().name, running[k]);
    }
    EXPECT_EQ(c.nextFormSet(-1), "form set: " + running[running.size() > 1 ? running.size() - 2 : 0] + " (" +
                                     std::to_string(running.size() > 1 ? running.size() - 1 : 1) + " of " +
                                     n + ")");
    const std::string line = c.nextFormSet(1);
    EXPECT_EQ(line, formSetLine());
    EXPECT_EQ(formSet().name, running.back());
}

// Tab switches the set between two ticks: each tick's picture is still the reference's,
// while the cloud turns, through every set in turn and back to the first.
template <NumberForm F>
void switchEveryTick(const char* name)
{
    PixelBuffer expected(1280, 720);
    PixelBuffer actual(1280, 720);
    randomState = RANDOM_SEED;
    Scene reference(&expected);
    reference.init<F>();
    randomState = RANDOM_SEED;
    Scene switched(&actual);
    switched.init<F>();
    Controls c;
    c.spin = true;
    c.spinRate = 1.5f;
    for (int tick = 0; tick < 12; ++tick) {
        ASSERT_TRUE(c.beginTick(int64_t{tick} * 33'333'333));
        const std::string set = formSet().name;
        ASSERT_TRUE(useFormSet("reference"));
        reference.transformPoints();
        reference.sortStage<F>();
        reference.render<F>();
        ASSERT_TRUE(useFormSet(set.c_str()));
        switched.transformPoints();
        switched.sortStage<F>();
        switched.render<F>();
        EXPECT_EQ(dots_test::difference(expected, actual, std::string(name) + "_switched_" + set), "")
            << "tick " << tick << " with " << set;
        c.nextFormSet(tick % 5 == 4 ? -1 : 1);
    }
}

TEST_F(ControlsTest, SwitchingSetsBetweenTicksKeepsEveryPicture)
{
    switchEveryTick<NumberForm::Fixed>("fixed");
    switchEveryTick<NumberForm::Float>("float");
}

TEST(HudLine, DrawnInTheFontOnItsOwnRowsOnly)
{
    PixelBuffer screen(1280, 720);
    screen.clear();
    // Capitals lowered, what the font lacks (_ @ ;) blank, a line longer than the screen cut.
    printHudLine(screen, "DOTS_FIXED, form set AVX2 @ 3.1; present 1.234 ms " + std::string(300, 'x'));
    long lit = 0;
    for (int y = 0; y < screen.height; ++y) {
        for (int x = 0; x < screen.width; ++x) {
            if (dots_test::at(screen, x, y) != 0) {
                ASSERT_GE(y, HUD_ROW) << "at " << x;
                ASSERT_LT(y, HUD_ROW + 5) << "at " << x;
                ASSERT_LT(x, screen.width - 1);
                ++lit;
            }
        }
    }
    EXPECT_GT(lit, 0);
    PixelBuffer expected(1280, 720);
    expected.clear();
    const char* shown = "dots fixed, form set avx2   3.1  present 1.234 ms ";
    expected.print(shown, HUD_ROW);
    for (int x = 0; x < 2 + 6 * static_cast<int>(std::strlen(shown)); ++x) {
        for (int y = HUD_ROW; y < HUD_ROW + 5; ++y) {
            ASSERT_EQ(dots_test::at(screen, x, y), dots_test::at(expected, x, y)) << x << ", " << y;
        }
    }
}

TEST(SpritePixels, EachSpriteAsItsDrawClipsIt)
{
    PixelBuffer screen(1280, 720);
    randomState = RANDOM_SEED;
    Scene scene(&screen);
    scene.init<NumberForm::Fixed>();
    // A point at the origin is a sprite of side 34 at (623, 343), which the fixed-point draw's
    // span covers with 33 x 33 pixels and the float one's with 35 x 35 (their edges' rounding);
    // one far off the screen covers none; one centred on the right edge about half its own.
    for (int32_t i = 0; i < SPRITE_POINT_COUNT; ++i) {
        scene.transformed[i] = Vec4{i % 2 == 0 ? 0.0f : 50.0f, 0.0f, 0.0f, 0.0f};
    }
    const int64_t half = SPRITE_POINT_COUNT / 2;
    EXPECT_EQ(scene.spritePixels<NumberForm::Fixed>(), half * 33 * 33);
    EXPECT_EQ(scene.spritePixels<NumberForm::Float>(), half * 35 * 35);
    scene.transformed[1] = Vec4{657.0f / 600.0f, 0.0f, 0.0f, 0.0f};
    const int64_t part = scene.spritePixels<NumberForm::Float>() - half * 35 * 35;
    EXPECT_GE(part, 16 * 35);
    EXPECT_LE(part, 18 * 35);
    // The cloud's own first frame: every sprite inside, none larger than at distance 1.
    scene.transformPoints();
    scene.sortStage<NumberForm::Fixed>();
    const int64_t covered = scene.spritePixels<NumberForm::Fixed>();
    EXPECT_GT(covered, int64_t{SPRITE_POINT_COUNT} * 20 * 20);
    EXPECT_LT(covered, int64_t{SPRITE_POINT_COUNT} * 170 * 170);
}

TEST(SystemInfo, NamesTheMachine)
{
    EXPECT_FALSE(processorName().empty());
    EXPECT_FALSE(operatingSystemName().empty());
    EXPECT_GT(coreCount(), 0u);
}

}  // namespace
