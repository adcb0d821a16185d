// The frame loop's texture copy.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gfx/pixel_buffer.h"

namespace {

// Each pixel encodes its own position, so a shifted or torn row shows.
void fillPattern(PixelBuffer& buffer)
{
    for (int y = 0; y < buffer.height; ++y) {
        for (int x = 0; x < buffer.width; ++x) {
            // The row sits above bit 16 and the column below it, so values stay distinct while x
            // is under 65536: column 3 of row 2 gives 0xA5020003.
            buffer.pixels[y * buffer.pitch + x] = static_cast<Pixel>(y << 16 | x) ^ 0xA5000000u;
        }
    }
}

TEST(TextureCopy, PaddedAndUnpaddedRowsReceiveTheWholeImage)
{
    PixelBuffer screen(1280, 720);
    fillPattern(screen);
    // Pitches are in bytes: 5120 is exactly 1280 four-byte pixels, 5184 adds 64 bytes of padding
    // per row and 8192 adds 3072.
    for (const int pitch : {5120, 5184, 8192}) {
        constexpr unsigned char GUARD = 0x5A;
        std::vector<unsigned char> texture(static_cast<size_t>(pitch) * 720, GUARD);
        copyPixels(screen, texture.data(), pitch);
        for (int y = 0; y < 720; ++y) {
            const unsigned char* row = texture.data() + static_cast<size_t>(y) * pitch;
            ASSERT_EQ(0, std::memcmp(row, screen.pixels + y * 1280, 5120))
                << "pitch " << pitch << " row " << y;
            // Bytes past the image must still hold the guard; at pitch 5120 there are none.
            for (int i = 5120; i < pitch; ++i) {
                ASSERT_EQ(GUARD, row[i]) << "padding written, pitch " << pitch << " row " << y;
            }
        }
    }
}

}  // namespace
