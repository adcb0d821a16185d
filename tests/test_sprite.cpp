// The sprite: row starts, construction from sheets of unusual widths, the Scene's flag and
// which sheets each number form refuses; the scaled draw in both number forms with its
// clipping; and every fast form set's sprite draws and loops against the reference, byte
// for byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "gfx/fast/forms.h"
#include "gfx/sprite.h"
#include "gfx/sprite_draw.h"
#include "scene/scene.h"
#include "tests/forms_support.h"
#include "tests/test_support.h"

namespace {

using namespace dots_test;

struct SetPixel {
    int x, y;
    Pixel value;
};

// A zeroed sheet with the given pixels set.
void paint(PixelBuffer& sheet, const std::vector<SetPixel>& set)
{
    for (int k = 0; k < sheet.width * sheet.height; ++k) {
        sheet.pixels[k] = 0;
    }
    for (const SetPixel& p : set) {
        sheet.pixels[p.y * sheet.width + p.x] = p.value;
    }
}

void expectRowStarts(const Sprite& s, const std::vector<std::vector<int32_t>>& byFrame)
{
    for (uint32_t f = 0; f < 4; ++f) {
        for (int32_t y = 0; y < s.frameHeight; ++y) {
            EXPECT_EQ(s.rowStart[f][y], byFrame[f][y]) << "frame " << f << ", row " << y;
        }
    }
}

TEST(SpriteRowStarts, Width512)
{
    PixelBuffer sheet(512, 7);
    paint(sheet, {
                     // row 0 empty everywhere
                     {0, 1, 0xFFFFFFFFu},          // frame 0, first pixel
                     {128 + 40, 1, 0x00000001u},   // frame 1: blue 1, alpha 0
                     {256 + 37, 2, 0x01000000u},   // frame 2: colour 0, alpha 1
                     {128, 3, 0x00FFFFFFu},        // frame 0 empty, frame 1's first column set
                     {384 + 127, 3, 0x80000000u},  // frame 3, last column
                     {256 + 9, 4, 0x00000100u},    // frame 2: the first of two
                     {256 + 5, 4, 0x00010000u},
                     {511, 5, 0x12345678u},  // frame 3's last column only
                     {127, 6, 0x01000000u},  // frame 0's last column; frame 1 empty
                 });
    const Sprite s(&sheet);
    EXPECT_EQ(s.frameWidth, 128);
    EXPECT_EQ(s.frameHeight, 7);
    EXPECT_EQ(s.stride, 512);
    EXPECT_EQ(s.frameCount, 4u);
    EXPECT_EQ(s.currentFrame, 0u);
    EXPECT_EQ(s.flags, 0);
    EXPECT_EQ(s.sheet, &sheet);
    expectRowStarts(s, {
                           {128, 0, 128, 128, 128, 128, 127},
                           {128, 40, 128, 0, 128, 128, 128},
                           {128, 128, 37, 128, 5, 128, 128},
                           {128, 128, 128, 127, 128, 127, 128},
                       });
}

TEST(SpriteRowStarts, Width513StepsByTheWholeRow)
{
    // Rows are 513 apart; the last column belongs to no frame.
    PixelBuffer sheet(513, 4);
    paint(sheet, {
                     {512, 0, 0xFFFFFFFFu},  // no frame's column
                     {0, 1, 0xFFFFFFFFu},
                     {128 + 5, 2, 0x00000001u},
                     {512, 2, 0xFFFFFFFFu},
                     {384 + 127, 3, 0x01000000u},
                 });
    const Sprite s(&sheet);
    EXPECT_EQ(s.frameWidth, 128);
    EXPECT_EQ(s.stride, 513);
    expectRowStarts(s, {
                           {128, 0, 128, 128},
                           {128, 128, 5, 128},
                           {128, 128, 128, 128},
                           {128, 128, 128, 127},
                       });
}

TEST(SpriteRowStarts, NarrowerThanFourHasEmptyFrames)
{
    for (const int w : {1, 2, 3}) {
        PixelBuffer sheet(w, 3);
        for (int k = 0; k < w * 3; ++k) {
            sheet.pixels[k] = 0xFFFFFFFFu;
        }
        const Sprite s(&sheet);
        EXPECT_EQ(s.frameWidth, 0) << "width " << w;
        EXPECT_EQ(s.stride, w);
        EXPECT_EQ(s.frameCount, 4u);
        expectRowStarts(s, {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    }
}

TEST(SpriteRowStarts, SceneSetsTheFlagOnTheCommittedSheet)
{
    PixelBuffer screen(8, 8);
    Scene scene(&screen);
    randomState = RANDOM_SEED;
    scene.init<NumberForm::Fixed>();
    ASSERT_NE(scene.sprite, nullptr);
    EXPECT_EQ(scene.sprite->flags, 1);
    EXPECT_EQ(scene.sprite->currentFrame, 0u);
    EXPECT_EQ(scene.sprite->frameWidth, 128);
    EXPECT_EQ(scene.sprite->stride, 512);
    EXPECT_EQ(scene.sprite->frameHeight, scene.sprite->sheet->height);
    // The sheet's glows leave their corners exactly zero: row 0 is empty in every frame.
    for (uint32_t f = 0; f < 4; ++f) {
        EXPECT_EQ(scene.sprite->rowStart[f][0], 128) << "frame " << f;
    }
    randomState = RANDOM_SEED;
}

TEST(SpriteSheetProblem, WhichSheetsEachFormRefuses)
{
    struct Case {
        int32_t w, h;
        bool fixedOk, floatOk;
        const char* mentions;  // the message names the offending size
    };
    const Case cases[] = {
        {512, 128, true, true, nullptr},         {512, 1, true, true, nullptr},
        {512, 2047, true, true, nullptr},        {512, 2048, false, true, "2048 pixels"},
        {3, 128, false, false, "3 pixels"},      {1, 1, false, false, "1 pixels"},
        {0, 0, false, false, "0 pixels"},        {4, 128, false, true, "4 pixels"},
        {511, 128, false, true, "511 pixels"},   {513, 128, false, true, "513 pixels"},
        {1024, 128, false, true, "1024 pixels"},
    };
    for (const Case& c : cases) {
        const PixelBuffer sheet(c.w, c.h);
        const std::string fixed = sheetProblem(sheet, NumberForm::Fixed);
        const std::string flt = sheetProblem(sheet, NumberForm::Float);
        EXPECT_EQ(fixed.empty(), c.fixedOk) << c.w << " x " << c.h << ": " << fixed;
        EXPECT_EQ(flt.empty(), c.floatOk) << c.w << " x " << c.h << ": " << flt;
        if (c.mentions != nullptr) {
            EXPECT_NE(fixed.find(c.mentions), std::string::npos) << fixed;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Scaled sprite draw

constexpr int FRAME = 128;               // a 512 x 128 sheet: four frames of 128 x 128
constexpr Pixel NO_FRAME = 0x7F7F7F7Fu;  // sheet columns that belong to no frame

// Texel (k, j) of a frame: blue 2k and alpha 2j name it; green is 255 in odd columns and red
// 255 in odd rows, so any weight on a right or lower neighbour shows.
Pixel texelCode(int k, int j)
{
    return static_cast<uint32_t>(2 * j) << 24 | ((j & 1) ? 0xFFu : 0u) << 16 | ((k & 1) ? 0xFFu : 0u) << 8 |
           static_cast<uint32_t>(2 * k);
}

struct SpriteOnSheet {
    std::unique_ptr<PixelBuffer> sheet;
    std::unique_ptr<Sprite> sprite;
};

// texel(frame, k, j) fills the frames; the sprite is made after the sheet is filled.
template <typename F>
SpriteOnSheet makeSprite(uint32_t frame, F texel, int sheetWidth = 4 * FRAME, int height = FRAME)
{
    SpriteOnSheet s;
    s.sheet = makeBuffer(sheetWidth, height);
    const int frameWidth = sheetWidth / 4;
    dots_test::fill(*s.sheet, [&](int x, int y) {
        return x < 4 * frameWidth ? texel(x / frameWidth, x % frameWidth, y) : NO_FRAME;
    });
    s.sprite = std::make_unique<Sprite>(s.sheet.get());
    s.sprite->currentFrame = frame;
    return s;
}

// Frame `frame` holds `inside`, the other frames `outside`.
SpriteOnSheet uniformSprite(uint32_t frame, Pixel inside, Pixel outside = 0)
{
    return makeSprite(frame,
                      [=](int f, int, int) { return f == static_cast<int>(frame) ? inside : outside; });
}

SpriteOnSheet codedSprite(uint32_t frame, int sheetWidth = 4 * FRAME, int height = FRAME)
{
    return makeSprite(
        frame,
        [=](int f, int k, int j) { return f == static_cast<int>(frame) ? texelCode(k, j) : 0x40404040u; },
        sheetWidth, height);
}

constexpr int32_t FX(float pixels) { return static_cast<int32_t>(pixels * 1024.0f); }

// (t0 w0 + t1 w1 + t2 w2 + t3 w3) >> 8 in each of the four bytes.
Pixel fixedBlend(Pixel t0, Pixel t1, Pixel t2, Pixel t3, const uint32_t w[4])
{
    Pixel out = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t sum =
            byteOf(t0, i) * w[0] + byteOf(t1, i) * w[1] + byteOf(t2, i) * w[2] + byteOf(t3, i) * w[3];
        out |= (sum >> 8) << (8 * i);
    }
    return out;
}

bool inside(int v, int first, int count) { return v >= first && v < first + count; }

TEST(SpriteFixed, WeightTable)
{
    auto target = makeBuffer(16, 16);
    auto s = uniformSprite(0, 0xFFFFFFFFu);
    s.sprite->drawScaled(FX(8), FX(8), FX(4), FX(4), *target);
    ASSERT_NE(bilinearWeights, nullptr);
    struct Entry {
        int index;
        uint32_t bytes[4];
    };
    const Entry entries[] = {
        {0x00, {225, 0, 0, 30}},  {0x01, {210, 15, 0, 30}},  {0x0F, {0, 225, 0, 30}},
        {0x10, {210, 0, 15, 30}}, {0x11, {196, 14, 14, 31}}, {0x88, {49, 56, 56, 94}},
        {0xF0, {0, 0, 225, 30}},  {0xFF, {0, 0, 0, 255}},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(e.index);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(byteOf(bilinearWeights[e.index], i), e.bytes[i]) << "byte " << i;
        }
    }
    for (int index = 0; index < 256; ++index) {
        const uint32_t w = bilinearWeights[index];
        EXPECT_EQ(byteOf(w, 0) + byteOf(w, 1) + byteOf(w, 2) + byteOf(w, 3), 255u) << "entry " << index;
    }
}

// Frame 128 x 128, rectangle 32 x 32 centred on (640, 360): steps of 4096, so column 625 + k
// samples texel column 4 + 4k and row 345 + k texel row 4 + 4k, all at sixteenth 0.
TEST(SpriteFixed, ThirtyTwoPixelsWide)
{
    auto target = makeBuffer(1280, 720);
    auto s = codedSprite(2);
    s.sprite->drawScaled(FX(640), FX(360), FX(32), FX(32), *target);
    const uint32_t atZero[4] = {225, 0, 0, 30};
    EXPECT_TRUE(matches(*target, [&](int x, int y) {
        if (!inside(x, 625, 31) || !inside(y, 345, 31)) {
            return Pixel{0};
        }
        const int tx = 4 + 4 * (x - 625);
        const int ty = 4 + 4 * (y - 345);
        return fixedBlend(texelCode(tx, ty), texelCode(tx + 1, ty), texelCode(tx, ty + 1),
                          texelCode(tx + 1, ty + 1), atZero);
    }));
    // Blue and alpha 8 name texel (4, 4); green and red 29 are the bottom-right weight 30 alone
    // on an odd column and row.
    EXPECT_EQ(hex(at(*target, 625, 345)), hex(0x081D1D08u));
}

TEST(SpriteFixed, OneAndTwoPixelSizes)
{
    struct Case {
        int32_t width, height, dx, dy;  // dx, dy: offsets of the centre from (640, 360)
        int column, columns, row, rows;
    };
    const Case cases[] = {
        {1024, FX(32), 0, 0, 0, 0, 0, 0},         {1024, FX(32), 512, 0, 0, 0, 0, 0},
        {1024, FX(32), 1023, 0, 0, 0, 0, 0},      {FX(32), 1024, 0, 700, 0, 0, 0, 0},
        {2048, FX(32), 0, 0, 640, 1, 345, 31},    {2048, FX(32), 300, 0, 640, 1, 345, 31},
        {2048, FX(32), 1023, 0, 640, 1, 345, 31}, {FX(32), 2048, 0, 0, 625, 31, 360, 1},
        {FX(32), 2048, 0, 511, 625, 31, 360, 1},  {2048, 2048, 1024, 1024, 641, 1, 361, 1},
    };
    auto s = uniformSprite(0, 0x80808080u);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " at +" << c.dx << ", +" << c.dy);
        auto target = makeBuffer(1280, 720);
        s.sprite->drawScaled(FX(640) + c.dx, FX(360) + c.dy, c.width, c.height, *target);
        EXPECT_TRUE(matches(*target, [&](int x, int y) {
            return inside(x, c.column, c.columns) && inside(y, c.row, c.rows) ? 0x7F7F7F7Fu : 0u;
        }));
    }
}

// Weights sum to 255, so a white frame gives (255 * 255) >> 8 = 254 wherever it samples.
TEST(SpriteFixed, WhiteFrameGives254InAllFourBytes)
{
    auto s = uniformSprite(1, 0xFFFFFFFFu);
    struct Case {
        int32_t x, y, size;
        int column, columns, row, rows;
    };
    const Case cases[] = {
        {FX(640), FX(360), FX(32), 625, 31, 345, 31},
        // A step that is no whole number of sixteenths: samples at many different sixteenths.
        {FX(300) + 700, FX(200) + 77, FX(45) + 333, 279, 44, 178, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto target = makeBuffer(1280, 720);
        s.sprite->drawScaled(c.x, c.y, c.size, c.size, *target);
        EXPECT_TRUE(matches(*target, [&](int x, int y) {
            return inside(x, c.column, c.columns) && inside(y, c.row, c.rows) ? 0xFEFEFEFEu : 0u;
        }));
    }
}

TEST(SpriteFixed, ZeroFrameLeavesTargetUnchanged)
{
    auto s = uniformSprite(3, 0, 0xFFFFFFFFu);
    auto target = makeBuffer(200, 100);
    dots_test::fill(*target, noise);
    s.sprite->drawScaled(FX(100), FX(50), FX(57) + 3, FX(33) + 900, *target);
    EXPECT_TRUE(matches(*target, noise));
}

// u = 0xFFFF and u = 0x10000 are one unit apart but on either side of a sixteenth: fx 0 and
// fx 1. Columns whose u lies in the same sixteenth get the same weights. Likewise v and fy.
TEST(SpriteFixed, SixteenthBoundaries)
{
    auto s = codedSprite(0);
    const int32_t unitStep = FRAME << 20;  // a rectangle this wide or high steps 1 per unit
    // Green 29: fx 0, the bottom-right weight 30 alone on odd column 1; green 44: fx 1 adds
    // the top-right weight 15. Red reads fy the same way from the odd row 1.
    {
        SCOPED_TRACE("columns");
        // Column 10 at u = 0xFFFF; column 9 at 0xFBFF; column 11 at 0x103FF.
        const int32_t x = 10 * 1024 - 0xFFFF + unitStep / 2;
        auto a = makeBuffer(64, 16);
        auto b = makeBuffer(64, 16);
        s.sprite->drawScaled(x, FX(8), unitStep, FX(32), *a);
        s.sprite->drawScaled(x - 1, FX(8), unitStep, FX(32), *b);  // column 10 at u = 0x10000
        EXPECT_EQ(byteOf(at(*a, 10, 0), 1), 29u);
        EXPECT_EQ(byteOf(at(*b, 10, 0), 1), 44u);
        EXPECT_EQ(hex(at(*a, 9, 0)), hex(at(*a, 10, 0)));
        EXPECT_EQ(hex(at(*a, 11, 0)), hex(at(*b, 10, 0)));
    }
    {
        SCOPED_TRACE("rows");
        const int32_t y = 5 * 1024 - 0xFFFF + unitStep / 2;
        auto a = makeBuffer(16, 64);
        auto b = makeBuffer(16, 64);
        s.sprite->drawScaled(FX(8), y, FX(32), unitStep, *a);
        s.sprite->drawScaled(FX(8), y - 1, FX(32), unitStep, *b);
        EXPECT_EQ(byteOf(at(*a, 2, 5), 2), 29u);
        EXPECT_EQ(byteOf(at(*b, 2, 5), 2), 44u);
        EXPECT_EQ(hex(at(*a, 2, 4)), hex(at(*a, 2, 5)));
        EXPECT_EQ(hex(at(*a, 2, 6)), hex(at(*b, 2, 5)));
    }
}

// One sample at fractions in both directions, on frames of 128 x 64 so that width and height
// cannot stand in for each other. A rectangle of (128 << 20) x (64 << 20) steps one unit per
// unit, so pixel (10, 10) samples u = 7.3 and v = 9.5 texels plus a little, in sixteenths.
TEST(SpriteFixed, SampleBetweenTexels)
{
    auto s = codedSprite(1, 4 * FRAME, 64);
    const int32_t u = 7 << 20 | 3 << 16 | 0x1234;
    const int32_t v = 9 << 20 | 5 << 16 | 0x0ABC;
    const int32_t left = 10 * 1024 - u;
    const int32_t top = 10 * 1024 - v;
    auto target = makeBuffer(16, 16);
    s.sprite->drawScaled(left + (64 << 20), top + (32 << 20), 128 << 20, 64 << 20, *target);
    // Weights 120, 30, 60, 45 on texels (7, 9), (8, 9), (7, 10), (8, 10).
    EXPECT_EQ(hex(at(*target, 10, 10)), hex(0x1295B30Eu));
}

// Scale 1 both ways on frames of 128 x 64: pixel (10, 10) samples (7.9000015, 9.2999992),
// weights 17, 161, 7 and 69 after the factor 255.9 (a factor of 255 would give 160 and 68).
TEST(SpriteFloat, SampleBetweenTexels)
{
    auto s = codedSprite(1, 4 * FRAME, 64);
    auto target = makeBuffer(16, 16);
    s.sprite->drawScaled(66.1f, 32.7f, 128.0f, 64.0f, *target);
    EXPECT_EQ(hex(at(*target, 10, 10)), hex(0x00B0160Eu));
}

// Frame 128 x 128, rectangle 32 x 32 centred on (640, 360): the float form covers one more
// column and row, 624..656 and 344..376; sample positions 4 per pixel from texel 0, the last
// one clamped from 128 to 127. At whole positions only the top-left weight (255) is used.
TEST(SpriteFloat, ThirtyTwoPixelsWide)
{
    // A sheet one column wider has a different row distance but the same frames.
    for (const int sheetWidth : {512, 513}) {
        SCOPED_TRACE(sheetWidth);
        auto target = makeBuffer(1280, 720);
        auto s = codedSprite(2, sheetWidth);
        ASSERT_EQ(s.sprite->frameWidth, FRAME);
        s.sprite->drawScaled(640.0f, 360.0f, 32.0f, 32.0f, *target);
        EXPECT_TRUE(matches(*target, [&](int x, int y) {
            if (!inside(x, 624, 33) || !inside(y, 344, 33)) {
                return Pixel{0};
            }
            const int tx = std::min(4 * (x - 624), FRAME - 1);
            const int ty = std::min(4 * (y - 344), FRAME - 1);
            const Pixel t = texelCode(tx, ty);
            Pixel out = 0;
            for (int i = 0; i < 3; ++i) {
                out |= (byteOf(t, i) * 255 >> 8) << (8 * i);
            }
            return out;  // alpha 0
        }));
        EXPECT_EQ(hex(at(*target, 624, 344)), hex(0u));
        EXPECT_EQ(hex(at(*target, 656, 376)), hex(0x00FEFEFDu));  // texel 127 of row 127
    }
}

TEST(SpriteFloat, WhiteFrameGives254And248)
{
    // Only frame 1 is white: a read outside it would bring in a 0.
    auto s = uniformSprite(1, 0xFFFFFFFFu);
    {
        SCOPED_TRACE("whole sample positions");
        auto target = makeBuffer(1280, 720);
        s.sprite->drawScaled(640.0f, 360.0f, 32.0f, 32.0f, *target);
        EXPECT_TRUE(matches(*target, [](int x, int y) {
            return inside(x, 624, 33) && inside(y, 344, 33) ? 0x00FEFEFEu : 0u;
        }));
    }
    {
        // Scale 2 from a left edge of 568.25: sample positions 2c - 1136.5, so fx = 0.5 from
        // column 569 on; column 568 starts at -0.5, raised to 0. Rows the same from 268.
        SCOPED_TRACE("half sample positions");
        auto target = makeBuffer(1280, 720);
        s.sprite->drawScaled(600.25f, 300.25f, 64.0f, 64.0f, *target);
        EXPECT_TRUE(matches(*target, [](int x, int y) {
            if (!inside(x, 568, 65) || !inside(y, 268, 65)) {
                return 0u;
            }
            if (x == 568 && y == 268) {
                return 0x00FEFEFEu;  // weights 255, 0, 0, 0
            }
            if (x == 568 || y == 268) {
                return 0x00FCFCFCu;  // two weights of 127
            }
            return 0x00F8F8F8u;  // four weights of 63, each term 62
        }));
    }
}

TEST(SpriteFloat, ZeroFrameOnlyClearsAlpha)
{
    auto s = uniformSprite(3, 0, 0xFFFFFFFFu);
    auto target = makeBuffer(1280, 720);
    dots_test::fill(*target, noise);
    s.sprite->drawScaled(640.0f, 360.0f, 32.0f, 32.0f, *target);
    EXPECT_TRUE(matches(*target, [](int x, int y) {
        return inside(x, 624, 33) && inside(y, 344, 33) ? noise(x, y) & 0x00FFFFFFu : noise(x, y);
    }));
}

TEST(Sprite, SaturatesEachChannelOnItsOwn)
{
    // A uniform frame of bytes 101, 101, 21, 101 contributes 100, 100, 20, 100 at every sample
    // position (alpha, red, green, blue); the float form writes alpha 0.
    auto s = uniformSprite(0, 0x65651565u);
    struct Case {
        Pixel before, fixedAfter, floatAfter;
    };
    const Case cases[] = {
        {0x0AC83296u, 0x6EFF46FAu, 0x00FF46FAu},
        {0xC8000000u, 0xFF641464u, 0x00641464u},
        {0x009B00EBu, 0x64FF14FFu, 0x00FF14FFu},
    };
    for (const NumberForm form : {NumberForm::Fixed, NumberForm::Float}) {
        SCOPED_TRACE(form == NumberForm::Fixed ? "fixed" : "float");
        auto target = makeBuffer(1280, 720);
        dots_test::fill(*target, [&](int x, int) { return cases[x % 3].before; });
        if (form == NumberForm::Fixed) {
            s.sprite->drawScaled(FX(640), FX(360), FX(32), FX(32), *target);
        } else {
            s.sprite->drawScaled(640.0f, 360.0f, 32.0f, 32.0f, *target);
        }
        // Covered: 625..655 x 345..375 in fixed point, one more column and row in float.
        const bool fixed = form == NumberForm::Fixed;
        const int column = fixed ? 625 : 624;
        const int row = fixed ? 345 : 344;
        const int count = fixed ? 31 : 33;
        EXPECT_TRUE(matches(*target, [&](int x, int y) {
            const Case& c = cases[x % 3];
            if (!inside(x, column, count) || !inside(y, row, count)) {
                return c.before;
            }
            return fixed ? c.fixedAfter : c.floatAfter;
        }));
    }
}

// ---------------------------------------------------------------------------------------
// Sprite clipping: whatever the rectangle, nothing is written outside the target (the
// address sanitizer build checks the memory), and every pixel inside gets what the same draw
// gives in a buffer large enough to hold the whole rectangle.

const char* formName(NumberForm form) { return form == NumberForm::Fixed ? "fixed" : "float"; }

// Coordinates in pixels; all are multiples of 1/1024, so both forms take them exactly.
void drawIn(NumberForm form, Sprite& sprite, double x, double y, double w, double h, PixelBuffer& target)
{
    if (form == NumberForm::Fixed) {
        sprite.drawScaled(static_cast<int32_t>(x * 1024), static_cast<int32_t>(y * 1024),
                          static_cast<int32_t>(w * 1024), static_cast<int32_t>(h * 1024), target);
    } else {
        sprite.drawScaled(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                          static_cast<float>(h), target);
    }
}

// The zero row (and one pixel) that every buffer keeps past its last row is a guard strip
// that the address sanitizer cannot watch: a write just past the end lands there.
::testing::AssertionResult guardIntact(const PixelBuffer& b)
{
    const Pixel* guard = b.pixels + int64_t{b.width} * b.height;
    for (int k = 0; k <= b.width; ++k) {
        if (guard[k] != 0) {
            return ::testing::AssertionFailure() << "written past the last row at " << k;
        }
    }
    return ::testing::AssertionSuccess();
}

SpriteOnSheet noiseSprite()
{
    return makeSprite(0, [](int f, int k, int j) { return noise(f * FRAME + k, j) | 0x40404040u; });
}

TEST(SpriteClipping, PartlyCoveredTargetMatchesUnclippedDraw)
{
    constexpr int W = 200;
    constexpr int H = 160;
    constexpr int M = 400;  // target, and the margin of the large buffer
    struct Case {
        const char* what;
        double x, y, w, h;
        uint32_t frame;
    };
    const Case cases[] = {
        {"across the left edge", -5.25, 80.75, 40.5, 40.5, 0},
        {"across the top right corner", 210.5, -10.125, 50, 50, 1},
        {"across the bottom left corner", 2.0, 170.5, 33.25, 33.25, 2},
        {"across the right edge, flat", 190.0, 20.0, 60, 12.5, 3},
        {"as large as the frame", 100.0, 80.0, 128, 128, 3},
        {"larger than the frame", 100.0, 80.0, 150, 140, 3},
        {"larger than the target", 100.0, 80.0, 600, 500, 3},
        {"larger than the target, off centre", -50.5, 250.25, 600, 600, 0},
    };
    auto s = noiseSprite();
    for (const NumberForm form : {NumberForm::Fixed, NumberForm::Float}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << formName(form) << ", " << c.what);
            s.sprite->currentFrame = c.frame;
            auto target = makeBuffer(W, H);
            auto large = makeBuffer(W + 2 * M, H + 2 * M);
            dots_test::fill(*target, noise);
            dots_test::fill(*large, [](int x, int y) { return noise(x - M, y - M); });
            drawIn(form, *s.sprite, c.x, c.y, c.w, c.h, *target);
            drawIn(form, *s.sprite, c.x + M, c.y + M, c.w, c.h, *large);
            // The large buffer's border is untouched, so its draw was not clipped.
            for (int k = 0; k < large->width; ++k) {
                ASSERT_EQ(at(*large, k, 0), noise(k - M, -M));
                ASSERT_EQ(at(*large, k, large->height - 1), noise(k - M, large->height - 1 - M));
            }
            for (int k = 0; k < large->height; ++k) {
                ASSERT_EQ(at(*large, 0, k), noise(-M, k - M));
                ASSERT_EQ(at(*large, large->width - 1, k), noise(large->width - 1 - M, k - M));
            }
            EXPECT_FALSE(matches(*target, noise)) << "nothing drawn";
            EXPECT_TRUE(sameRegion(*target, 0, 0, *large, M, M, W, H));
            EXPECT_TRUE(guardIntact(*target));
        }
    }
}

TEST(SpriteClipping, FarOffOrEmptyDrawsNothing)
{
    struct Case {
        double x, y, w, h;
    };
    const Case cases[] = {
        // Far off each edge.
        {-1000, 30, 100, 100},
        {2000, 30, 100, 100},
        {50, -1000, 100, 100},
        {50, 2000, 100, 100},
        {-1e6, -1e6, 5e5, 5e5},
        {1e6, 1e6, 5e5, 5e5},
        // Empty and negative sizes.
        {50, 30, 0, 40},
        {50, 30, 40, 0},
        {50, 30, 0, 0},
        {50, 30, -40, 40},
        {50, 30, 40, -40},
        {50, 30, -1e6, -1e6},
    };
    auto s = noiseSprite();
    for (const NumberForm form : {NumberForm::Fixed, NumberForm::Float}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << formName(form) << ", " << c.x << ", " << c.y << ", " << c.w << " x " << c.h);
            auto target = makeBuffer(100, 60);
            dots_test::fill(*target, noise);
            drawIn(form, *s.sprite, c.x, c.y, c.w, c.h, *target);
            EXPECT_TRUE(matches(*target, noise));
            EXPECT_TRUE(guardIntact(*target));
        }
    }
}

TEST(SpriteClipping, ExtremeFixedArgumentsDrawNothing)
{
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max();
    constexpr int32_t MIN = std::numeric_limits<int32_t>::min();
    const std::array<int32_t, 4> cases[] = {
        {MAX, FX(30), FX(64), FX(64)}, {MIN, FX(30), FX(64), FX(64)}, {FX(50), MAX, FX(64), FX(64)},
        {FX(50), MIN, FX(64), FX(64)}, {MAX, MAX, MAX, MAX},          {MIN, MIN, MAX, MAX},
        {FX(50), FX(30), MIN, FX(64)}, {FX(50), FX(30), FX(64), MIN}, {FX(50), FX(30), -1, -1},
    };
    auto s = noiseSprite();
    s.sprite->currentFrame = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1] << ", " << c[2] << " x " << c[3]);
        auto target = makeBuffer(100, 60);
        dots_test::fill(*target, noise);
        s.sprite->drawScaled(c[0], c[1], c[2], c[3], *target);
        EXPECT_TRUE(matches(*target, noise));
        EXPECT_TRUE(guardIntact(*target));
    }
}

TEST(SpriteClipping, NonFiniteFloatArgumentsDrawNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::array<float, 4> cases[] = {
        {nan, 30, 64, 64},    {50, nan, 64, 64},  {50, 30, nan, 64},     {50, 30, 64, nan},
        {nan, nan, nan, nan}, {inf, 30, 64, 64},  {-inf, 30, 64, 64},    {50, inf, 64, 64},
        {50, -inf, 64, 64},   {50, 30, -inf, 64}, {FLT_MAX, 30, 64, 64}, {-FLT_MAX, 30, FLT_MAX, 64},
    };
    auto s = noiseSprite();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << ", " << c[1] << ", " << c[2] << " x " << c[3]);
        auto target = makeBuffer(100, 60);
        dots_test::fill(*target, noise);
        s.sprite->drawScaled(c[0], c[1], c[2], c[3], *target);
        EXPECT_TRUE(matches(*target, noise));
        EXPECT_TRUE(guardIntact(*target));
    }
}

// A rectangle so large that the step through the frame is (nearly) 0 samples one spot of the
// frame for every pixel of the target.
TEST(SpriteClipping, HugeRectangleCoversTheTargetUniformly)
{
    auto s = noiseSprite();
    s.sprite->currentFrame = 3;
    for (const NumberForm form : {NumberForm::Fixed, NumberForm::Float}) {
        SCOPED_TRACE(formName(form));
        auto target = makeBuffer(100, 60, 0x80402010u);
        if (form == NumberForm::Fixed) {
            const int32_t max = std::numeric_limits<int32_t>::max();
            s.sprite->drawScaled(FX(48), FX(32), max, max, *target);
        } else {
            s.sprite->drawScaled(48.0f, 32.0f, 1e30f, 1e30f, *target);
        }
        const Pixel first = at(*target, 0, 0);
        EXPECT_NE(first, 0x80402010u);
        EXPECT_TRUE(matches(*target, [&](int, int) { return first; }));
        EXPECT_TRUE(guardIntact(*target));
    }
}

// ---------------------------------------------------------------------------------------
// Fast forms against the reference

// Single draws through Sprite::drawScaled: sheets of any height (and, for the float form,
// any width), every frame, rectangles off every edge, sizes from tiny to huge.
TEST_F(FastForms, SpriteDrawsMatchReference)
{
    int roundUps = 0;
    for (const int32_t c : randomCases(6000)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0xF1CED, c);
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
                roundUps +=
                    nudgeToRoundUp(floatArgs[0], w, static_cast<float>(sprite.frameWidth) * (1.0f / w),
                                   random.range(0, 6), expected.width)
                        ? 1
                        : 0;
            }
        }
        // The reference through Sprite::drawScaled, each set through its single-sprite form.
        const auto draw = [&](const FormSet* set, PixelBuffer& target) {
            if (fixed) {
                FixedSpriteSpan span{};
                if (set == nullptr) {
                    sprite.drawScaled(fixedArgs[0], fixedArgs[1], fixedArgs[2], fixedArgs[3], target);
                } else if (fixedSpriteSpan(sprite, fixedArgs[0], fixedArgs[1], fixedArgs[2], fixedArgs[3],
                                           target, span)) {
                    set->spriteFixed(sprite, span, target);
                }
            } else {
                FloatSpriteSpan span{};
                if (set == nullptr) {
                    sprite.drawScaled(floatArgs[0], floatArgs[1], floatArgs[2], floatArgs[3], target);
                } else if (floatSpriteSpan(sprite, floatArgs[0], floatArgs[1], floatArgs[2], floatArgs[3],
                                           target, span)) {
                    set->spriteFloat(sprite, span, target);
                }
            }
        };
        copyImage(start, expected);
        draw(nullptr, expected);
        for (const FormSet* set : sets) {
            const std::string path = set->name;
            copyImage(start, actual);
            draw(set, actual);
            const std::string diff =
                difference(expected, actual, std::string(fixed ? "fixed" : "float") + "_sprite_" + path);
            char args[160];
            if (fixed) {
                std::snprintf(args, sizeof args, "x %d y %d w %d h %d", fixedArgs[0], fixedArgs[1],
                              fixedArgs[2], fixedArgs[3]);
            } else {
                std::snprintf(args, sizeof args, "x %.9g y %.9g w %.9g h %.9g",
                              static_cast<double>(floatArgs[0]), static_cast<double>(floatArgs[1]),
                              static_cast<double>(floatArgs[2]), static_cast<double>(floatArgs[3]));
            }
            ASSERT_EQ(diff, "") << path << " case " << c << ": frame " << sprite.currentFrame << " of a "
                                << sheetWidth << " x " << sheetHeight << " sheet, " << args << " onto "
                                << expected.width << " x " << expected.height;
        }
    }
    EXPECT_TRUE(!allCases() || roundUps > 20)
        << "only " << roundUps << " draws where x + 1 rounds up past the next texel";
}

template <typename Draw>
std::string describe(const std::vector<Draw>& draws)
{
    std::string text;
    for (const Draw& d : draws) {
        char item[96];
        std::snprintf(item, sizeof item, "(%.9g, %.9g, %.9g, frame %u) ", static_cast<double>(d.x),
                      static_cast<double>(d.y), static_cast<double>(d.size), d.frame);
        text += item;
    }
    return text;
}

// Whole sprite loops: the batched forms against Sprite::drawScaled, draw by draw, on
// sprites that overlap, leave the target and sample every part of the frame.
TEST_F(FastForms, SpriteLoopsMatchReference)
{
    int roundUps = 0;
    for (const int32_t c : randomCases(1500)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0x5B817E5, c);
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
                fixedDraws.push_back({fixedPosition(random, expected.width, size),
                                      fixedPosition(random, expected.height, size), size, frame});
            } else {
                const float size = floatSize(random, sprite.frameWidth);
                FloatSpriteDraw d{floatPosition(random, expected.width, size),
                                  floatPosition(random, expected.height, size), size, frame};
                if (random.chance(20) && size > 8.0f && size < 60.0f) {
                    const float scale = static_cast<float>(sprite.frameWidth) * (1.0f / size);
                    roundUps += nudgeToRoundUp(d.x, size, scale, random.range(0, 6), expected.width) ? 1 : 0;
                    const float scaleY = static_cast<float>(sprite.frameHeight) * (1.0f / size);
                    roundUps +=
                        nudgeToRoundUp(d.y, size, scaleY, random.range(0, 6), expected.height) ? 1 : 0;
                }
                floatDraws.push_back(d);
            }
        }
        copyImage(start, expected);
        for (const FixedSpriteDraw& d : fixedDraws) {
            sprite.currentFrame = d.frame;
            sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
        }
        for (const FloatSpriteDraw& d : floatDraws) {
            sprite.currentFrame = d.frame;
            sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
        }
        for (const FormSet* set : sets) {
            const std::string path = set->name;
            copyImage(start, actual);
            if (fixed) {
                set->spritesFixed(fixedDraws.data(), count, sprite, actual, nullptr);
            } else {
                set->spritesFloat(floatDraws.data(), count, sprite, actual, nullptr);
            }
            EXPECT_EQ(sprite.currentFrame, fixed ? fixedDraws.back().frame : floatDraws.back().frame);
            const std::string diff =
                difference(expected, actual, std::string(fixed ? "fixed" : "float") + "_loop_" + path);
            ASSERT_EQ(diff, "") << path << " case " << c << ": " << sheetWidth << " x " << sheetHeight
                                << " sheet onto " << expected.width << " x " << expected.height << ", draws "
                                << (fixed ? describe(fixedDraws) : describe(floatDraws));
        }
    }
    EXPECT_TRUE(!allCases() || roundUps > 20)
        << "only " << roundUps << " draws where x + 1 rounds up past the next texel";
}

// Draws `draws` from `start` with Sprite::drawScaled, draw by draw, and then with each fast
// set's sprite loop: "" when all give the same bytes, else the set and the first difference.
template <typename Draw>
std::string loopsAgainstReference(const std::vector<Draw>& draws, Sprite& sprite, const PixelBuffer& start,
                                  const std::vector<const FormSet*>& sets, const std::string& name)
{
    PixelBuffer expected(start.width, start.height);
    PixelBuffer actual(start.width, start.height);
    copyImage(start, expected);
    for (const Draw& d : draws) {
        sprite.currentFrame = d.frame;
        sprite.drawScaled(d.x, d.y, d.size, d.size, expected);
    }
    for (const FormSet* set : sets) {
        copyImage(start, actual);
        if constexpr (std::is_same_v<Draw, FixedSpriteDraw>) {
            set->spritesFixed(draws.data(), static_cast<int32_t>(draws.size()), sprite, actual, nullptr);
        } else {
            set->spritesFloat(draws.data(), static_cast<int32_t>(draws.size()), sprite, actual, nullptr);
        }
        const std::string diff = difference(expected, actual, name + "_" + set->name);
        if (!diff.empty()) {
            return set->name + (": " + diff);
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
TEST_F(FastForms, FixedSpriteLoopsOnSignedByteSheets)
{
    for (const int32_t c : randomCases(600)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0x51C9ED, c);
        const int kind = c % 6;
        const bool general = kind == 3 || kind == 5;                // one byte of 128 or more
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
                    sheet.pixels[i] = dx * dx + dy * dy < 900
                                          ? static_cast<Pixel>(random.next()) & 0x7F7F7F7Fu
                                          : static_cast<Pixel>(random.next()) & halo;
                    break;
            }
        }
        if (general) {
            sheet.pixels[random.range(0, static_cast<int32_t>(count) - 1)] |= 0x80u
                                                                              << (8 * random.range(0, 3));
        }
        Sprite sprite(&sheet);
#if defined(DOTS_SIMD_X86) || defined(DOTS_SIMD_NEON) || defined(DOTS_SIMD_WASM)
        // Each case takes the way it is meant for: all frames signed, or (the odd byte)
        // at least one frame the general way. The 128-bit batches' interleaved copy judges
        // each frame as the general copy does, and bounds the same entries of each row.
        int signedFrames = 0;
        for (uint32_t f = 0; f < 4; ++f) {
            FrameCopy copy{};
            ASSERT_TRUE(copyFixedFrame(sprite, f, copy, threadCopyStore()));
            signedFrames += copy.signedBytes ? 1 : 0;
            const bool generalSigned = copy.signedBytes;
            const std::vector<int32_t> first(copy.first, copy.first + copy.rows);
            const std::vector<int32_t> last(copy.last, copy.last + copy.rows);
            FrameCopy interleaved{};  // the same scratch memory: the general copy is gone
            ASSERT_TRUE(copyInterleavedFrame(sprite, f, interleaved, threadCopyStore()));
            ASSERT_EQ(interleaved.signedBytes, generalSigned) << "case " << c << ", frame " << f;
            ASSERT_EQ(std::vector<int32_t>(interleaved.first, interleaved.first + interleaved.rows), first)
                << "case " << c << ", frame " << f;
            ASSERT_EQ(std::vector<int32_t>(interleaved.last, interleaved.last + interleaved.rows), last)
                << "case " << c << ", frame " << f;
        }
        ASSERT_EQ(signedFrames == 4, !general) << "case " << c;
#endif
        PixelBuffer start(random.range(8, 260), random.range(1, 160));
        fill(start, random.chance(40) ? Fill::Bright : anyFill(random), random);
        std::vector<FixedSpriteDraw> draws;
        for (int32_t i = random.range(1, 40); i > 0; --i) {
            const int32_t size =
                random.chance(50) ? random.range(20 * 1024, 45 * 1024) : fixedSize(random, 128);
            draws.push_back({fixedPosition(random, start.width, size),
                             fixedPosition(random, start.height, size), size,
                             static_cast<uint32_t>(random.range(0, 3))});
        }
        ASSERT_EQ(loopsAgainstReference(draws, sprite, start, sets, "fixed_signed"), "")
            << "case " << c << " (sheet kind " << kind << ", " << sheet.width << " x " << sheet.height
            << ") onto " << start.width << " x " << start.height << ", draws " << describe(draws);
    }
}

// A rectangle as wide as the frame samples texel column frameWidth - 1, whose right-hand
// neighbour is the next frame's first column (for the last frame, the next row's first
// pixel). Only those columns hold anything here, so a copy that misjudges that neighbour
// (its bounds, or whether its bytes fit a signed byte) draws a different image.
TEST_F(FastForms, FixedSpriteLoopsReadTheNeighbouringColumn)
{
    for (const int32_t c : randomCases(60)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0xC0117, c);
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
        ASSERT_EQ(loopsAgainstReference(draws, sprite, start, sets, "fixed_neighbour"), "")
            << "case " << c << " (" << sheet.height << " rows) onto " << start.width << " x " << start.height
            << ", draws " << describe(draws);
    }
}

// ---- Float sprite loops on sheets that probe the batched forms' shortcuts -----------------
//
// The batched float forms pass over texels that cannot add anything (a colour channel of
// 0 or 1 gives 0 under any weight, and alpha adds nothing), and over the rows and columns
// of a sprite that reach only such texels. Faint sheets put exactly those texels beside
// ones that do add (a channel of 2), glows fade into them as the programs' sheet does,
// and full 0xFF and random sheets leave nothing to pass over.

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

TEST_F(FastForms, FloatSpriteLoopsOnFaintFullAndGlowSheets)
{
    for (const int32_t c : randomCases(400)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0xFA1D7, c);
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
            draws.push_back({edgePosition(random, start.width, size),
                             edgePosition(random, start.height, size), size,
                             static_cast<uint32_t>(random.range(0, 3))});
        }
        ASSERT_EQ(loopsAgainstReference(draws, sprite, start, sets, "float_sheets"), "")
            << "case " << c << ": sheet kind " << static_cast<int>(kind) << ", " << sheetWidth << " x "
            << sheetHeight << " onto " << start.width << " x " << start.height << ", draws "
            << describe(draws);
    }
}

// Span widths around the batches' edges: under four columns (drawn alone), four to eight
// (one group of four, the last moved back), around the 256-column blocks (a block is cut
// only when 260 or more columns remain), and sprites of more than 256 rows and columns,
// which the random cases' small targets never reach, so that several row blocks meet several
// column blocks. Each sheet kind takes a different way through the fixed batch (bytes of
// 128 or more, signed bytes, a faint halo the row bounds pass over).
TEST_F(FastForms, SpriteLoopsOnNarrowWideAndTallSpans)
{
    struct Case {
        const char* what;
        int32_t smallest, largest;  // sprite sides in pixels
    };
    const Case cases[] = {
        {"under four columns", 1, 3},          {"four to eight columns", 4, 9},
        {"one block and a group", 255, 262},   {"two blocks", 263, 300},
        {"taller than a row block", 500, 560},
    };
    for (const int32_t c : randomCases(90)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0x7A11, c);
        const Case& k = cases[c % 5];
        const int kind = c / 5 % 3;  // random bytes, signed bytes, a faint halo
        PixelBuffer sheet(512, 128);
        for (int32_t i = 0; i < 512 * 128; ++i) {
            const int32_t dx = i % 128 - 64;
            const int32_t dy = i / 512 - 64;
            const auto noise = static_cast<Pixel>(random.next());
            sheet.pixels[i] = kind == 0 ? noise
                              : kind == 1
                                  ? noise & 0x7F7F7F7Fu
                                  : (dx * dx + dy * dy < 1600 ? noise & 0x7F7F7F7Fu : noise & 0x01010101u);
        }
        Sprite sprite(&sheet);
        PixelBuffer start(620, 600);
        fill(start, random.chance(50) ? Fill::Colour : anyFill(random), random);
        const bool fixed = c % 2 == 0;
        std::vector<FixedSpriteDraw> fixedDraws;
        std::vector<FloatSpriteDraw> floatDraws;
        for (int32_t i = random.range(2, 12); i > 0; --i) {
            const int32_t side = random.range(k.smallest, k.largest);
            const auto frame = static_cast<uint32_t>(random.range(0, 3));
            if (fixed) {
                const int32_t size = side * 1024 + random.range(-700, 700);
                fixedDraws.push_back({fixedPosition(random, start.width, size / 2),
                                      fixedPosition(random, start.height, size / 2), size, frame});
            } else {
                const float size = static_cast<float>(side) + random.unit() - 0.5f;
                floatDraws.push_back({edgePosition(random, start.width, size),
                                      edgePosition(random, start.height, size), size, frame});
            }
        }
        const std::string diff = fixed
                                     ? loopsAgainstReference(fixedDraws, sprite, start, sets, "fixed_spans")
                                     : loopsAgainstReference(floatDraws, sprite, start, sets, "float_spans");
        ASSERT_EQ(diff, "") << "case " << c << " (" << k.what << ", sheet kind " << kind << "), draws "
                            << (fixed ? describe(fixedDraws) : describe(floatDraws));
    }
}

}  // namespace
