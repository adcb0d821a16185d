// Row starts, construction from sheets of unusual widths, the Scene's flag,
// and which sheets each number form refuses. The draw is tested in test_font_plot.cpp.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "gfx/sprite.h"
#include "scene/scene.h"

namespace {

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

}  // namespace
