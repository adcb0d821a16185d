// The drawing routines: the 5 x 5 font, the anti-aliased point plot in both number forms and
// the scaled sprite draw in both number forms, including its clipping to the target.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gfx/font.h"
#include "gfx/pixel_buffer.h"
#include "gfx/sprite.h"
#include "scene/scene.h"
#include "tests/test_support.h"

namespace {

using dots_test::at;
using dots_test::byteOf;
using dots_test::hex;
using dots_test::makeBuffer;
using dots_test::matches;
using dots_test::noise;
using dots_test::sameImage;
using dots_test::sameRegion;

// ---------------------------------------------------------------------------------------
// Font

constexpr Pixel LIT = 0x11FFFFFFu;
constexpr Pixel PAPER = 0x5A3C1E0Fu;  // neither lit nor shadow, alpha set

using Glyph = std::array<const char*, 5>;

std::unique_ptr<PixelBuffer> printed(const char* text, int row, int width = 64, int height = 24)
{
    auto b = makeBuffer(width, height, PAPER);
    b->print(text, row);
    return b;
}

// The picture a glyph's row strings call for, as character `cell` of a line at `row`: lit
// cells white, the pixel under the lowest lit cell of each vertical run black, the rest kept.
std::unique_ptr<PixelBuffer> glyphPicture(const Glyph& rows, int cell, int row, int width = 64,
                                          int height = 24)
{
    auto b = makeBuffer(width, height, PAPER);
    for (int c = 0; c < 5; ++c) {
        for (int r = 0; r < 6; ++r) {
            const bool lit = r < 5 && rows[r][c] == 'o';
            const bool litAbove = r > 0 && rows[r - 1][c] == 'o';
            if (lit || litAbove) {
                at(*b, 2 + 6 * cell + c, row + r) = lit ? LIT : 0;
            }
        }
    }
    return b;
}

const Glyph GLYPH_A = {":ooo:", "o:::o", "ooooo", "o:::o", "o:::o"};
const Glyph GLYPH_Z = {"ooooo", ":::o:", "::o::", ":o:::", "ooooo"};
const Glyph GLYPH_O = {":ooo:", "o:::o", "o:::o", "o:::o", ":ooo:"};
const Glyph GLYPH_ZERO = {":ooo:", "o::oo", "o:o:o", "oo::o", ":ooo:"};
const Glyph GLYPH_MINUS = {":::::", ":::::", ":ooo:", ":::::", ":::::"};
const Glyph GLYPH_STAR = {"o:o:o", ":ooo:", "ooooo", ":ooo:", "o:o:o"};

TEST(Font, UpperCaseDrawsTheLowerCaseGlyph)
{
    struct Case {
        const char* upper;
        const char* lower;
        const Glyph* glyph;
    };
    for (const Case& c : {Case{"A", "a", &GLYPH_A}, Case{"Z", "z", &GLYPH_Z}}) {
        SCOPED_TRACE(c.upper);
        const auto upper = printed(c.upper, 3);
        EXPECT_TRUE(sameImage(*upper, *printed(c.lower, 3)));
        EXPECT_TRUE(sameImage(*upper, *glyphPicture(*c.glyph, 0, 3)));
    }
    const int width = 6 * 26 + 2;
    EXPECT_TRUE(sameImage(*printed("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, width, 8),
                          *printed("abcdefghijklmnopqrstuvwxyz", 1, width, 8)));
}

TEST(Font, GlyphsDrawTheirRowStrings)
{
    struct Case {
        const char* text;
        const Glyph* glyph;
    };
    for (const Case& c :
         {Case{"o", &GLYPH_O}, Case{"0", &GLYPH_ZERO}, Case{"-", &GLYPH_MINUS}, Case{"*", &GLYPH_STAR}}) {
        SCOPED_TRACE(c.text);
        EXPECT_TRUE(sameImage(*printed(c.text, 7), *glyphPicture(*c.glyph, 0, 7)));
    }
    // The second character of a line is the same glyph moved 6 pixels right.
    EXPECT_TRUE(sameImage(*printed(" 0", 7), *glyphPicture(GLYPH_ZERO, 1, 7)));
}

TEST(Font, DigitZeroHasTheDiagonalLetterOLacks)
{
    const auto zero = printed("0", 0);
    const auto letter = printed("o", 0);
    EXPECT_FALSE(sameImage(*zero, *letter));
    // Cells (3, 1), (2, 2) and (1, 3) carry the stroke from lower left to upper right; in the
    // letter the first is the shadow of the top row, the others are left alone.
    EXPECT_EQ(hex(at(*zero, 5, 1)), hex(LIT));
    EXPECT_EQ(hex(at(*zero, 4, 2)), hex(LIT));
    EXPECT_EQ(hex(at(*zero, 3, 3)), hex(LIT));
    EXPECT_EQ(hex(at(*letter, 5, 1)), hex(0u));
    EXPECT_EQ(hex(at(*letter, 4, 2)), hex(PAPER));
    EXPECT_EQ(hex(at(*letter, 3, 3)), hex(PAPER));
}

TEST(Font, HashAtRow10)
{
    EXPECT_TRUE(matches(*printed("#", 10), [](int x, int y) {
        const bool column = x >= 2 && x <= 6;
        if (column && y >= 10 && y <= 14) {
            return LIT;
        }
        return column && y == 15 ? Pixel{0} : PAPER;
    }));
}

TEST(Font, ColonAtRow0)
{
    EXPECT_TRUE(matches(*printed(":", 0), [](int x, int y) {
        if (x == 4 && (y == 2 || y == 4)) {
            return LIT;
        }
        return x == 4 && (y == 3 || y == 5) ? Pixel{0} : PAPER;
    }));
}

// Columns x = 2..6 of a one-character line at row 3, top to bottom over rows 3..8:
// '#' lit, '0' black shadow, '_' untouched.
void expectColumns(const char* text, const std::array<const char*, 5>& columns)
{
    SCOPED_TRACE(text);
    const auto b = printed(text, 3);
    EXPECT_TRUE(matches(*b, [&](int x, int y) {
        if (x < 2 || x > 6 || y < 3 || y > 8) {
            return PAPER;
        }
        const char cell = columns[x - 2][y - 3];
        return cell == '#' ? LIT : (cell == '0' ? Pixel{0} : PAPER);
    }));
}

TEST(Font, ShadowOnlyUnderTheLowestCellOfEachRun)
{
    // "!": a run of three, a gap, one cell.
    expectColumns("!", {"______", "______", "###0#0", "______", "______"});
    // "1": in its second column the pixel two below the top cell is under a dark cell, so it
    // keeps its colour.
    expectColumns("1", {"______", "_#0_#0", "#####0", "____#0", "______"});
}

TEST(Font, UnknownBytesPrintBlankAndAdvance)
{
    const auto reference = printed("# #", 2);
    // The reference itself: a blank middle cell and the third character 12 pixels on.
    ASSERT_TRUE(matches(*reference, [](int x, int y) {
        const bool column = (x >= 2 && x <= 6) || (x >= 14 && x <= 18);
        if (column && y >= 2 && y <= 6) {
            return LIT;
        }
        return column && y == 7 ? Pixel{0} : PAPER;
    }));
    std::vector<int> bytes = {'%', '+', '_', ';', 0x7F};
    for (int b = 1; b < 0x20; ++b) {
        bytes.push_back(b);  // line feed and tab included: no control character is special
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        bytes.push_back(b);
    }
    for (const int b : bytes) {
        SCOPED_TRACE(b);
        const char text[] = {'#', static_cast<char>(b), '#', '\0'};
        EXPECT_TRUE(sameImage(*printed(text, 2), *reference));
    }
}

TEST(Font, PrintStaysInsideItsCells)
{
    const std::string text = std::string(FontCharacters) + "ABCDEFGHIJKLMNOPQRSTUVWXYZ\x80\xFF%\n";
    const int n = static_cast<int>(text.size());
    const int row = 4;
    const auto b = printed(text.c_str(), row, 6 * n + 4, row + 9);
    int lit = 0;
    for (int y = 0; y < b->height; ++y) {
        for (int x = 0; x < b->width; ++x) {
            const Pixel p = at(*b, x, y);
            lit += p == LIT;
            const bool outside = x < 2 || (x - 2) % 6 == 5 || x > 6 * n || y < row || y > row + 5;
            if (outside) {
                ASSERT_EQ(hex(p), hex(PAPER)) << "at (" << x << ", " << y << ")";
            }
        }
    }
    EXPECT_GT(lit, 50 * 5);
}

// ---------------------------------------------------------------------------------------
// Point plot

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
    constexpr int W = 200, H = 160, M = 400;  // target, and the margin of the large buffer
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

}  // namespace
