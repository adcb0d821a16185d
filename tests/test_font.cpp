// The 5 x 5 font and text printing.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gfx/font.h"
#include "gfx/pixel_buffer.h"
#include "tests/test_support.h"

namespace {

using namespace dots_test;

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

}  // namespace
