// The loops a threaded tick calls: for every form set and the reference, the sprite loop's
// bands of a frame drawn one after the other give the bytes of the whole loop and a band
// alone writes its own rows and nothing else; the points plotted apart, marked, and added
// to a frame give the bytes of the point loop plotting onto it; a loop draws from the frame
// copies prepared for it, and from no other's; the sprites a thread takes from the cloud
// are the reference's.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "gfx/frame_copy.h"
#include "gfx/points.h"
#include "gfx/sprite.h"
#include "gfx/sprite_draw.h"
#include "scene/forms.h"
#include "scene/sprite_select.h"
#include "tests/forms_support.h"

namespace {

using namespace dots_test;

// Every set this processor runs, the reference first.
std::vector<const FormSet*> everySet()
{
    std::vector<const FormSet*> sets;
    for (const FormSet* set : formSets()) {
        if (runsHere(*set)) {
            sets.push_back(set);
        }
    }
    return sets;
}

// Rows [0, height) cut into bands at `cuts` (any rows, repeats giving empty bands), the
// first band starting above the target and the last ending below it when `beyond`.
std::vector<RowBand> bandsAt(std::vector<int32_t> cuts, int32_t height, bool beyond)
{
    std::sort(cuts.begin(), cuts.end());
    std::vector<RowBand> bands;
    int32_t top = beyond ? -7 : 0;
    for (const int32_t cut : cuts) {
        bands.push_back({top, cut});
        top = cut;
    }
    bands.push_back({top, beyond ? height + 9 : height});
    return bands;
}

// Random cuts: some bands of one row, some empty, the first and last rows bands of their own.
std::vector<RowBand> randomBands(Random& random, int32_t height, std::vector<int32_t> cuts = {})
{
    for (int32_t i = random.range(0, 12); i > 0; --i) {
        const int32_t cut = random.range(0, height);
        cuts.push_back(cut);
        if (random.chance(25)) {
            cuts.push_back(std::min(cut + 1, height));  // a band of one row
        }
        if (random.chance(10)) {
            cuts.push_back(cut);  // an empty band
        }
    }
    if (random.chance(30)) {
        cuts.push_back(1);
        cuts.push_back(height - 1);
    }
    return bandsAt(cuts, height, random.chance(50));
}

// `start` with the rows of `band` taken from `inside`: what a band drawn alone should give.
void withBandFrom(const PixelBuffer& start, const PixelBuffer& inside, const RowBand& band, PixelBuffer& out)
{
    copyImage(start, out);
    for (int32_t y = std::max(band.top, 0); y < std::min(band.bottom, start.height); ++y) {
        std::copy(inside.pixels + int64_t{y} * inside.pitch, inside.pixels + int64_t{y + 1} * inside.pitch,
                  out.pixels + int64_t{y} * out.pitch);
    }
}

template <typename Draw>
void drawLoop(const FormSet& set, const std::vector<Draw>& draws, Sprite& sprite, PixelBuffer& target,
              const RowBand* band)
{
    if constexpr (std::is_same_v<Draw, FixedSpriteDraw>) {
        set.spritesFixed(draws.data(), static_cast<int32_t>(draws.size()), sprite, target, band);
    } else {
        set.spritesFloat(draws.data(), static_cast<int32_t>(draws.size()), sprite, target, band);
    }
}

// Each set's loop band by band against the reference's whole loop, and one band alone.
template <typename Draw>
std::string bandsAgainstWhole(const std::vector<Draw>& draws, Sprite& sprite, const PixelBuffer& start,
                              const std::vector<RowBand>& bands, Random& random, const std::string& name)
{
    PixelBuffer expected(start.width, start.height);
    PixelBuffer actual(start.width, start.height);
    PixelBuffer alone(start.width, start.height);
    PixelBuffer wanted(start.width, start.height);
    copyImage(start, expected);
    for (const Draw& d : draws) {
        sprite.currentFrame = d.frame;
        sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
    }
    for (const FormSet* set : everySet()) {
        copyImage(start, actual);
        for (const RowBand& band : bands) {
            sprite.currentFrame = 99;
            drawLoop(*set, draws, sprite, actual, &band);
            if (sprite.currentFrame != draws.back().frame) {
                return std::string(set->name) + ": the frame left is not the last draw's";
            }
        }
        std::string diff = difference(expected, actual, name + "_" + set->name);
        if (!diff.empty()) {
            return std::string(set->name) + ", band by band: " + diff;
        }
        const RowBand one =
            bands[static_cast<size_t>(random.range(0, static_cast<int32_t>(bands.size()) - 1))];
        copyImage(start, alone);
        drawLoop(*set, draws, sprite, alone, &one);
        withBandFrom(start, expected, one, wanted);
        diff = difference(wanted, alone, name + "_alone_" + set->name);
        if (!diff.empty()) {
            return std::string(set->name) + ", rows " + std::to_string(one.top) + " to " +
                   std::to_string(one.bottom) + " alone: " + diff;
        }
    }
    return {};
}

// Sprites of the programs' sizes and odd ones, crossing the bands' edges and the target's,
// the float ones sometimes where y + 1 rounds up past the next texel row.
TEST(BandedLoops, SpriteBandsGiveTheWholeLoopsRows)
{
    for (const int32_t c : randomCases(240)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0xBA4D5, c);
        const bool fixed = c % 2 == 0;
        PixelBuffer sheet(fixed ? 512 : random.range(4, 300), random.chance(50) ? 128 : random.range(1, 90));
        fill(sheet, random.chance(30) ? Fill::Sparse : anyFill(random), random);
        Sprite sprite(&sheet);
        PixelBuffer start(random.range(8, 300), random.range(1, 200));
        fill(start, c % 5 == 0 ? Fill::Colour : anyFill(random), random);
        std::vector<int32_t> cuts;
        std::vector<FixedSpriteDraw> fixedDraws;
        std::vector<FloatSpriteDraw> floatDraws;
        for (int32_t i = random.range(1, 50); i > 0; --i) {
            const auto frame = static_cast<uint32_t>(random.range(0, 3));
            if (fixed) {
                const int32_t size = fixedSize(random, sprite.frameWidth);
                fixedDraws.push_back({fixedPosition(random, start.width, size),
                                      fixedPosition(random, start.height, size), size, frame});
                // A cut through the sprite: its rows on both sides.
                cuts.push_back(
                    std::clamp((fixedDraws.back().y >> 10) + random.range(-3, 3), 0, start.height));
            } else {
                const float size = floatSize(random, sprite.frameWidth);
                FloatSpriteDraw d{floatPosition(random, start.width, size),
                                  floatPosition(random, start.height, size), size, frame};
                if (random.chance(20) && size > 8.0f && size < 60.0f) {
                    const float scaleY = static_cast<float>(sprite.frameHeight) * (1.0f / size);
                    nudgeToRoundUp(d.y, size, scaleY, random.range(0, 6), start.height);
                }
                floatDraws.push_back(d);
                cuts.push_back(
                    std::clamp(static_cast<int32_t>(std::clamp(d.y, -1e6f, 1e6f)) + random.range(-3, 3), 0,
                               start.height));
            }
        }
        const std::vector<RowBand> bands = randomBands(random, start.height, cuts);
        const std::string diff =
            fixed ? bandsAgainstWhole(fixedDraws, sprite, start, bands, random, "fixed_band")
                  : bandsAgainstWhole(floatDraws, sprite, start, bands, random, "float_band");
        ASSERT_EQ(diff, "") << "case " << c << ", " << bands.size() << " bands onto " << start.width << " x "
                            << start.height;
    }
}

// Points plotted apart into planes of marks, the points split by index among some of
// them as a shared tick splits them, each plane then added to the frame: the point loop's
// bytes, alpha included, on a frame whose alpha is anything (the fixed sprites leave
// some). Each plane holds marks only in the rows it says it touched. The
// float points sometimes where y + 1 rounds up to the row after next.
TEST(BandedLoops, MarkedPointsAddedGiveThePointLoopsBytes)
{
    int roundUps = 0;
    for (const int32_t c : randomCases(120)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0xBA4D9, c);
        const bool fixed = c % 2 == 0;
        PixelBuffer start(1280, 720);
        PixelBuffer expected(1280, 720);
        PixelBuffer actual(1280, 720);
        MarkPlane marks(1280, 720);
        fill(start, anyFill(random), random);
        std::vector<Vec4> points;
        for (int32_t i = c < 4 ? 45000 : random.range(1, 400); i > 0; --i) {
            float sx = static_cast<float>(random.range(2, 1276));
            float sy = static_cast<float>(c % 7 == 1 ? random.range(2, 4) : random.range(2, 716));
            if (random.chance(60)) {
                sx += random.unit();
                sy += random.unit();
            }
            Vec4 p = pointNear(sx, sy, random.unit() * 6.0f - 3.0f);
            if (!fixed && random.chance(4)) {
                p = pointNear(sx, 511.99f, p.z);
                if (nudgeProjection(p, false)) {
                    ++roundUps;
                }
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
        const auto count = static_cast<int32_t>(points.size());
        std::vector<int32_t> cuts{0, count};
        for (int32_t i = random.range(0, 4); i > 0; --i) {
            cuts.push_back(random.range(0, count));
        }
        std::sort(cuts.begin(), cuts.end());
        for (const FormSet* set : everySet()) {
            const MarkedPointLoop mark = fixed ? set->markPointsFixed : set->markPointsFloat;
            copyImage(start, actual);
            for (size_t part = 0; part + 1 < cuts.size(); ++part) {
                marks.clear();
                RowBand touched{};
                mark(points.data() + cuts[part], cuts[part + 1] - cuts[part], marks, touched);
                for (int32_t y = 0; y < marks.height; ++y) {
                    if (y >= touched.top && y < touched.bottom) {
                        continue;
                    }
                    const uint16_t* row = marks.cells + int64_t{y} * marks.pitch;
                    ASSERT_TRUE(std::all_of(row, row + marks.width, [](uint16_t v) { return v == 0; }))
                        << set->name << " case " << c << ": row " << y << " marked outside rows "
                        << touched.top << " to " << touched.bottom;
                }
                const int32_t top = std::max(touched.top, 0);
                const int32_t bottom = std::min(touched.bottom, marks.height);
                if (top < bottom) {
                    set->addMarkedGreys(actual.pixels + int64_t{top} * actual.pitch,
                                        marks.cells + int64_t{top} * marks.pitch,
                                        (bottom - top) * actual.pitch);
                }
            }
            ASSERT_EQ(difference(expected, actual,
                                 std::string(fixed ? "fixed" : "float") + "_marked_points_" + set->name),
                      "")
                << set->name << " case " << c << ": " << count << " points in " << cuts.size() - 1
                << " parts";
        }
    }
    EXPECT_TRUE(!allCases() || roundUps > 10) << "only " << roundUps << " points where y + 1 rounds up";
}

}  // namespace

namespace {

// The loop of `set` over `draws` onto a copy of `start`.
template <typename Draw>
void drawOnto(const FormSet& set, const std::vector<Draw>& draws, Sprite& sprite, const PixelBuffer& start,
              PixelBuffer& out)
{
    copyImage(start, out);
    drawLoop(set, draws, sprite, out, nullptr);
}

template <typename Draw>
void checkPreparedFrames(const std::vector<Draw>& draws, Sprite& a, Sprite& b, const PixelBuffer& start)
{
    constexpr bool fixed = std::is_same_v<Draw, FixedSpriteDraw>;
    PixelBuffer fromA(start.width, start.height);
    PixelBuffer fromB(start.width, start.height);
    PixelBuffer actual(start.width, start.height);
    const std::vector<const FormSet*> sets = everySet();
    for (const FormSet* set : sets) {
        const FramePreparer prepare = fixed ? set->prepareFixed : set->prepareFloat;
        if (prepare == nullptr) {
            continue;
        }
        SCOPED_TRACE(set->name);
        a.prepared = b.prepared = nullptr;
        drawOnto(*set, draws, a, start, fromA);
        drawOnto(*set, draws, b, start, fromB);
        ASSERT_NE(difference(fromA, fromB, "prepared_sheets_differ"), "") << "the two sheets draw alike";
        // Its own frames, of the sheet drawn: the bytes of the loop that builds its own.
        PreparedFrames frames;
        prepare(a, frames);
        a.prepared = &frames;
        drawOnto(*set, draws, a, start, actual);
        ASSERT_EQ(difference(fromA, actual, std::string("prepared_") + set->name), "");
        // Sheet A's frames said to be sheet B's: drawn from, so B's sprite draws A's picture.
        frames.sheet = b.sheet->pixels;
        b.prepared = &frames;
        drawOnto(*set, draws, b, start, actual);
        ASSERT_EQ(difference(fromA, actual, std::string("prepared_used_") + set->name), "");
        // Another set's frames (another file's layout) are left alone, whatever they say.
        for (const FormSet* other : sets) {
            const FramePreparer theirs = fixed ? other->prepareFixed : other->prepareFloat;
            if (other == set || theirs == nullptr) {
                continue;
            }
            PreparedFrames foreign;
            theirs(a, foreign);
            foreign.sheet = b.sheet->pixels;
            b.prepared = &foreign;
            drawOnto(*set, draws, b, start, actual);
            ASSERT_EQ(difference(fromB, actual, std::string("prepared_foreign_") + set->name), "")
                << "frames prepared by " << other->name;
        }
        a.prepared = b.prepared = nullptr;
    }
}

}  // namespace

// Frames prepared once for a set's loop: that loop draws from them and gives the bytes of
// building its own; frames prepared for another set's loop are not taken.
TEST(BandedLoops, PreparedFramesAreTheLoopsOwnCopies)
{
    for (const int32_t c : randomCases(8)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0xF4A3E, c);
        const bool fixed = c % 2 == 0;
        PixelBuffer sheetA(512, 128);
        PixelBuffer sheetB(512, 128);
        fill(sheetA, Fill::Random, random);
        fill(sheetB, Fill::Random, random);
        Sprite a(&sheetA);
        Sprite b(&sheetB);
        PixelBuffer start(320, 240);
        fill(start, anyFill(random), random);
        // Wide sprites inside the target: every one drawn from a frame copy.
        std::vector<FixedSpriteDraw> fixedDraws;
        std::vector<FloatSpriteDraw> floatDraws;
        for (int32_t i = random.range(4, 30); i > 0; --i) {
            const auto frame = static_cast<uint32_t>(random.range(0, 3));
            const int32_t size = random.range(24, 90);
            const int32_t x = random.range(size / 2 + 2, start.width - size / 2 - 2);
            const int32_t y = random.range(size / 2 + 2, start.height - size / 2 - 2);
            fixedDraws.push_back(
                {x * 1024 + random.range(0, 1023), y * 1024 + random.range(0, 1023), size * 1024, frame});
            floatDraws.push_back({static_cast<float>(x) + random.unit(),
                                  static_cast<float>(y) + random.unit(),
                                  static_cast<float>(size) + random.unit(), frame});
        }
        if (fixed) {
            checkPreparedFrames(fixedDraws, a, b, start);
        } else {
            checkPreparedFrames(floatDraws, a, b, start);
        }
    }
}

namespace {

// A cloud's point where its sprite lands about on pixel (sx, sy) of a 1280 x 720 screen at
// depth z (the projection's plane is z = -5), within reach of both number forms' ranges.
Vec4 spriteNear(float sx, float sy, float z)
{
    const float s = 1.0f / (z + 5.0f);
    return Vec4{(sx - 640.0f) / (3000.0f * s), (sy - 360.0f) / (3000.0f * s), z, 1.0f};
}

template <typename Draw>
bool sameDraw(const Draw& a, const Draw& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

template <typename Draw, typename Select, typename Reference>
void checkSelections(Select selectOf, Reference reference)
{
    constexpr bool fixed = std::is_same_v<Draw, FixedSpriteDraw>;
    for (const int32_t c : randomCases(200)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(fixed ? 0x5E1EC7 : 0x5E1EC8, c);
        PixelBuffer sheet(512, random.chance(10) ? 0 : 128);  // a sheet of no rows draws nothing
        Sprite sprite(&sheet);
        const bool programs = random.chance(50);
        PixelBuffer screen(programs ? 1280 : random.range(1, 300), programs ? 720 : random.range(1, 200));
        // The tick's matrices and any others; points on the screen, off each of its edges,
        // behind the eye (no size) and just before it (huge), in any number.
        Mat4 m = Mat4::compose(Mat4::rotationY(random.unit() * 6.3f), Mat4::tiltX());
        if (random.chance(30)) {
            for (float& v : m.m) {
                v = random.unit() * 2.0f - 1.0f;
            }
        }
        std::vector<Vec4> points;
        for (int32_t i = random.range(0, 300); i > 0; --i) {
            const float z = random.chance(10) ? -5.0f + random.unit() * 0.01f : random.unit() * 8.0f - 5.5f;
            const float sx = random.unit() * 1600.0f - 160.0f;
            const float sy = random.unit() * 1000.0f - 140.0f;
            points.push_back(random.chance(80) ? spriteNear(sx, sy, z)
                                               : Vec4{random.unit() - 0.5f, random.unit() - 0.5f, z, 1.0f});
        }
        const int32_t firstRow = random.range(-10, screen.height + 5);
        const int32_t endRow =
            random.chance(20) ? firstRow + random.range(0, 2) : random.range(firstRow, screen.height + 20);
        const auto count = static_cast<int32_t>(points.size());
        std::vector<Draw> expected(points.size() + 1);
        std::vector<PixelBox> expectedBoxes(points.size() + 1);
        const int32_t kept = reference(m, points.data(), count, firstRow, endRow, sprite, screen,
                                       expected.data(), expectedBoxes.data());
        for (const FormSet* set : everySet()) {
            SCOPED_TRACE(set->name);
            std::vector<Draw> draws(points.size() + 1);
            std::vector<PixelBox> boxes(points.size() + 1);
            ASSERT_EQ(selectOf(*set)(m, points.data(), count, firstRow, endRow, sprite, screen, draws.data(),
                                     boxes.data()),
                      kept);
            for (int32_t i = 0; i < kept; ++i) {
                ASSERT_TRUE(sameDraw(draws[i], expected[i])) << "draw " << i << " of " << kept;
                ASSERT_TRUE(sameDraw(boxes[i], expectedBoxes[i])) << "box " << i << " of " << kept;
            }
        }
    }
}

}  // namespace

// The sprites a thread of a shared tick takes: every set keeps the reference's draws and
// boxes, in its order, for points on the screen and off it, behind the eye and just before
// it, rows of any range, counts that leave the vector lanes part full, and a sheet with no
// frames to draw.
TEST(BandedLoops, SpriteSelectionsKeepTheReferenceDraws)
{
    checkSelections<FixedSpriteDraw>([](const FormSet& set) { return set.selectSpritesFixed; },
                                     selectSpritesFixedReference);
    checkSelections<FloatSpriteDraw>([](const FormSet& set) { return set.selectSpritesFloat; },
                                     selectSpritesFloatReference);
}
