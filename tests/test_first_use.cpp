// The two tables built on first use, checked in a process where nothing has built them yet.

#include <gtest/gtest.h>

#include <cstring>

#include "gfx/font.h"
#include "gfx/pixel_buffer.h"
#include "gfx/sprite.h"
#include "tests/test_support.h"

namespace {

using dots_test::makeBuffer;
using dots_test::matches;
using dots_test::noise;

TEST(FirstUse, FixedDrawThatDrawsNothingBuildsTheWeights)
{
    ASSERT_EQ(bilinearWeights, nullptr);
    auto sheet = makeBuffer(512, 128, 0xFFFFFFFFu);
    Sprite sprite(sheet.get());
    auto target = makeBuffer(64, 64);
    dots_test::fill(*target, noise);
    // Below one pixel wide: no column is covered.
    sprite.drawScaled(32 * 1024, 32 * 1024, 1000, 40 * 1024, *target);
    EXPECT_TRUE(matches(*target, noise));
    ASSERT_NE(bilinearWeights, nullptr);
    EXPECT_EQ(bilinearWeights[0x00], 0x1E0000E1u);  // 225, 0, 0, 30
    EXPECT_EQ(bilinearWeights[0x11], 0x1F0E0EC4u);  // 196, 14, 14, 31
    EXPECT_EQ(bilinearWeights[0xFF], 0xFF000000u);  // 0, 0, 0, 255
}

TEST(FirstUse, EmptyFirstPrintInitialisesTheFont)
{
    ASSERT_FALSE(fontReady);
    EXPECT_EQ(FontGlyphs[0][0][0], '\0');
    EXPECT_EQ(FontGlyphs[49][4][0], '\0');
    auto b = makeBuffer(32, 16);
    dots_test::fill(*b, noise);
    b->print("", 4);
    EXPECT_TRUE(matches(*b, noise));
    EXPECT_TRUE(fontReady);
    // The whole table, first and last glyph included, and the buffer's map.
    EXPECT_STREQ(FontGlyphs[0][0], ":ooo:");
    EXPECT_STREQ(FontGlyphs[26][3], "oo::o");
    EXPECT_STREQ(FontGlyphs[49][4], "o::::");
    EXPECT_EQ(b->glyphMap[static_cast<unsigned char>('a')], 0);
    EXPECT_EQ(b->glyphMap[static_cast<unsigned char>('0')], 26);
    EXPECT_EQ(b->glyphMap[static_cast<unsigned char>('/')], 49);
    EXPECT_EQ(b->glyphMap[static_cast<unsigned char>('A')], 45);
    EXPECT_EQ(b->glyphMap[0xFF], 45);
}

}  // namespace
