// The anti-aliased point plot in both number forms, and every fast form set's point loops
// against the reference loop, byte for byte.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "gfx/pixel_buffer.h"
#include "gfx/projection.h"
#include "scene/scene.h"
#include "tests/forms_support.h"
#include "tests/test_support.h"

namespace {

using namespace dots_test;

constexpr Pixel PLOT_BASE = 0xAA000000u;  // colour 0, so a grey shows as added; alpha shows a write

// The four splat pixels of a plot get grey[i] in each colour channel and alpha 0; every other
// pixel keeps PLOT_BASE.
::testing::AssertionResult splatIs(const PixelBuffer& b, const int xs[2], const int ys[2],
                                   const uint32_t grey[4])
{
    return matches(b, [&](int x, int y) {
        for (int i = 0; i < 4; ++i) {
            if (x == xs[i % 2] && y == ys[i / 2]) {
                return grey[i] * 0x010101u;
            }
        }
        return PLOT_BASE;
    });
}

TEST(PlotFixed, Weights)
{
    struct Case {
        int32_t x, y;
        uint32_t weight[4];  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {10 * 1024, 20 * 1024, {255, 0, 0, 0}},
        {10 * 1024 + 512, 20 * 1024 + 512, {63, 63, 63, 66}},
        {10 * 1024 + 256, 20 * 1024 + 768, {47, 15, 143, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        auto b = makeBuffer(32, 32, PLOT_BASE);
        b->plot(c.x, c.y);
        const int xs[2] = {10, 11};
        const int ys[2] = {20, 21};
        EXPECT_TRUE(splatIs(*b, xs, ys, c.weight));
    }
}

TEST(PlotFloat, Greys)
{
    struct Case {
        float x, y;
        int xs[2], ys[2];  // left and right column, upper and lower row
        uint32_t grey[4];  // top-left, top-right, bottom-left, bottom-right
    };
    const Case cases[] = {
        {10.0f, 20.0f, {10, 11}, {20, 21}, {254, 0, 0, 0}},
        {10.5f, 20.5f, {10, 11}, {20, 21}, {62, 62, 62, 62}},
        {10.25f, 20.75f, {10, 11}, {20, 21}, {46, 14, 142, 46}},
        // x + 1 rounds up to 2: the right column is 2 and column 1 is left alone.
        {std::nextafter(1.0f, 0.0f), 5.0f, {0, 2}, {5, 6}, {0, 254, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
        auto b = makeBuffer(32, 32, PLOT_BASE);
        b->plot(c.x, c.y);
        EXPECT_TRUE(splatIs(*b, c.xs, c.ys, c.grey));
    }
}

// One pixel of the splat before and after; the first row of each pair shows the grey added.
struct AddCase {
    float x, y;  // pixels; the fixed form takes x * 1024 and y * 1024
    int px, py;
    Pixel before, after;
};

void expectAdds(NumberForm form, const std::vector<AddCase>& cases)
{
    for (const AddCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " onto " << hex(c.before));
        auto b = makeBuffer(32, 32, c.before);
        if (form == NumberForm::Fixed) {
            b->plot(static_cast<int32_t>(c.x * 1024.0f), static_cast<int32_t>(c.y * 1024.0f));
        } else {
            b->plot(c.x, c.y);
        }
        EXPECT_EQ(hex(at(*b, c.px, c.py)), hex(c.after));
    }
}

TEST(PlotFixed, SaturatesPerChannelAndClearsAlpha)
{
    // Fractions of 129 and 65 units give the top-right pixel weights 32 and 16.
    const float x32 = 10.0f + 129.0f / 1024.0f;
    const float x16 = 10.0f + 65.0f / 1024.0f;
    expectAdds(NumberForm::Fixed, {
                                      {x32, 20.0f, 11, 20, 0x00000000u, 0x00202020u},
                                      {x32, 20.0f, 11, 20, 0x00F0F0F0u, 0x00FFFFFFu},
                                      {x16, 20.0f, 11, 20, 0x00000000u, 0x00101010u},
                                      {x16, 20.0f, 11, 20, 0x0000FF10u, 0x0010FF20u},
                                      {10.0f, 20.0f, 11, 20, 0xFF123456u, 0x00123456u},
                                      {10.0f, 20.0f, 10, 20, 0x11FFFFFFu, 0x00FFFFFFu},
                                  });
}

TEST(PlotFloat, SaturatesPerChannelAndClearsAlpha)
{
    // Top-right weights 33 and 17, greys 32 and 16.
    expectAdds(NumberForm::Float, {
                                      {10.13f, 20.0f, 11, 20, 0x00000000u, 0x00202020u},
                                      {10.13f, 20.0f, 11, 20, 0x00F0F0F0u, 0x00FFFFFFu},
                                      {10.068f, 20.0f, 11, 20, 0x00000000u, 0x00101010u},
                                      {10.068f, 20.0f, 11, 20, 0x0000FF10u, 0x0010FF20u},
                                      {10.0f, 20.0f, 11, 20, 0xFF123456u, 0x00123456u},
                                      {10.0f, 20.0f, 10, 20, 0x11FFFFFFu, 0x00FFFFFFu},
                                  });
}

// The point loops against projectPointFixed / projectPointFloat and PixelBuffer::plot,
// point by point: every fraction, crowded splats on bright targets, ragged counts.
TEST_F(FastForms, PointLoopsMatchReference)
{
    int roundUps = 0;
    for (const int32_t c : randomCases(120)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0x9017, c);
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
                points.push_back(
                    points[static_cast<size_t>(random.range(0, i - 1))]);  // the same splat again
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
        copyImage(start, expected);
        for (const Vec4& p : points) {
            if (fixed) {
                const FixedPointArgs a = projectPointFixed(p);
                expected.plot(a.x, a.y);
            } else {
                const FloatPointArgs a = projectPointFloat(p);
                expected.plot(a.x, a.y);
            }
        }
        for (const FormSet* set : sets) {
            const std::string path = set->name;
            const PointLoop loop = fixed ? set->pointsFixed : set->pointsFloat;
            copyImage(start, actual);
            loop(points.data(), count, actual);
            const std::string diff =
                difference(expected, actual, std::string(fixed ? "fixed" : "float") + "_points_" + path);
            ASSERT_EQ(diff, "") << path << " case " << c << ": " << count << " points";
        }
    }
    EXPECT_TRUE(!allCases() || roundUps > 20)
        << "only " << roundUps << " points where x + 1 or y + 1 rounds up past the next pixel";
}

}  // namespace
