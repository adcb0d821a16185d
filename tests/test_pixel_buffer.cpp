// Loading small PNG fixtures made here (row order, 32-bit, 24-bit and palette
// sources), the buffer's shape and alignment, clear's extent, and the fatal endings.

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/platform.h"
#include "gfx/pixel_buffer.h"

namespace {

namespace fs = std::filesystem;

// Distinct in every byte, row and column, alpha included.
Pixel pattern(int x, int y)
{
    return 0x10000000u * (x + 1) + 0x00300000u * (y + 1) + 0x0000A000u + 0x11u * (x ^ (3 * y));
}

// Regex-escapes a literal for the death tests' message match.
std::string literal(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) {
            out += '\\';
        }
        out += c;
    }
    return out;
}

// The CRC-32 that closes every PNG chunk.
uint32_t pngCrc(const char* data, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= static_cast<unsigned char>(data[i]);
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

class PixelBufferLoad : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override
    {
        setFatalErrorBox(false);
#ifdef FREEIMAGE_LIB
        // A static FreeImage (the WebAssembly build's) starts only when asked, and these tests
        // write their images with it before any load has started it.
        FreeImage_Initialise(FALSE);
#endif
        dir = fs::temp_directory_path() / ("dots_pixel_buffer_" + std::to_string(getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string save(FIBITMAP* image, const char* name)
    {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(FreeImage_Save(FIF_PNG, image, path.c_str(), PNG_DEFAULT));
        FreeImage_Unload(image);
        return path;
    }

    static std::string writeBytes(const fs::path& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
        return file.string();
    }
};

// FreeImage scanline h - 1 is the picture's top row.
template <typename SetPixel>
FIBITMAP* makeImage(int w, int h, int bpp, SetPixel set)
{
    FIBITMAP* image = FreeImage_Allocate(w, h, bpp, 0x00FF0000, 0x0000FF00, 0x000000FF);
    for (int y = 0; y < h; ++y) {
        BYTE* line = FreeImage_GetScanLine(image, h - 1 - y);
        for (int x = 0; x < w; ++x) {
            set(line, x, y);
        }
    }
    return image;
}

void expectShape(const PixelBuffer& b, int w, int h)
{
    EXPECT_EQ(b.width, w);
    EXPECT_EQ(b.height, h);
    EXPECT_EQ(b.pitch, w);
    EXPECT_EQ(b.ownsPixels, 1);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b.pixels) % 64, 0u);
}

template <typename Expected>
void expectPixels(const PixelBuffer& b, Expected expected)
{
    for (int y = 0; y < b.height; ++y) {
        for (int x = 0; x < b.width; ++x) {
            ASSERT_EQ(b.pixels[y * b.pitch + x], expected(x, y)) << "at (" << x << ", " << y << ")";
        }
    }
}

// Odd widths make FreeImage pad its 24- and 8-bit scanlines; the buffer has no padding.
TEST_F(PixelBufferLoad, Loads32BitTopRowFirst)
{
    const int w = 5;
    const int h = 3;
    const std::string path = save(
        makeImage(w, h, 32,
                  [](BYTE* line, int x, int y) { reinterpret_cast<uint32_t*>(line)[x] = pattern(x, y); }),
        "rgba.png");
    PixelBuffer b(path.c_str());
    expectShape(b, w, h);
    expectPixels(b, pattern);
}

TEST_F(PixelBufferLoad, Converts24BitWithOpaqueAlpha)
{
    const int w = 5;
    const int h = 3;
    const std::string path = save(makeImage(w, h, 24,
                                            [](BYTE* line, int x, int y) {
                                                const Pixel p = pattern(x, y);
                                                line[3 * x + 0] = p & 0xFF;
                                                line[3 * x + 1] = (p >> 8) & 0xFF;
                                                line[3 * x + 2] = (p >> 16) & 0xFF;
                                            }),
                                  "rgb.png");
    PixelBuffer b(path.c_str());
    expectShape(b, w, h);
    expectPixels(b, [](int x, int y) { return 0xFF000000u | (pattern(x, y) & 0xFFFFFFu); });
}

TEST_F(PixelBufferLoad, ConvertsPaletteSource)
{
    const int w = 7;
    const int h = 2;
    const Pixel colours[4] = {0xFF102030u, 0xFFC0FFEEu, 0xFF000000u, 0xFFFF0001u};
    FIBITMAP* image = makeImage(w, h, 8, [](BYTE* line, int x, int y) { line[x] = (x + y) % 4; });
    RGBQUAD* palette = FreeImage_GetPalette(image);
    for (int i = 0; i < 256; ++i) {
        const Pixel c = colours[i % 4];
        palette[i] = RGBQUAD{static_cast<BYTE>(c & 0xFF), static_cast<BYTE>((c >> 8) & 0xFF),
                             static_cast<BYTE>((c >> 16) & 0xFF), 0};
    }
    ASSERT_EQ(FreeImage_GetColorType(image), FIC_PALETTE);
    const std::string path = save(image, "palette.png");
    PixelBuffer b(path.c_str());
    expectShape(b, w, h);
    expectPixels(b, [&](int x, int y) { return colours[(x + y) % 4]; });
}

TEST_F(PixelBufferLoad, CommittedSheetLoads)
{
    PixelBuffer b("assets/dot.png");
    expectShape(b, 512, 128);
}

TEST_F(PixelBufferLoad, SizeConstructorShapeAndSpareRow)
{
    for (const auto& [w, h] : {std::pair{1280, 720}, {1, 1}, {13, 7}, {3, 0}, {0, 0}}) {
        PixelBuffer b(w, h);
        expectShape(b, w, h);
        // The zeroed spare row and one pixel past the image.
        for (int k = 0; k <= w; ++k) {
            ASSERT_EQ(b.pixels[w * h + k], 0u) << w << " x " << h << ", spare pixel " << k;
        }
    }
}

TEST_F(PixelBufferLoad, ClearTouchesExactlyTheImage)
{
    for (const auto& [w, h] : {std::pair{1280, 720}, {13, 7}, {1, 1}, {0, 0}, {5, 0}}) {
        PixelBuffer b(w, h);
        const int n = w * h;
        for (int k = 0; k < n; ++k) {
            b.pixels[k] = 0xDEADBEEFu;
        }
        b.pixels[n + w] = 0x5A5A5A5Au;  // the last spare pixel
        b.pixels[n] = 0xA5A5A5A5u;      // just past the image (the same one when w is 0)
        b.clear();
        for (int k = 0; k < n; ++k) {
            ASSERT_EQ(b.pixels[k], 0u) << w << " x " << h << ", pixel " << k;
        }
        EXPECT_EQ(b.pixels[n], 0xA5A5A5A5u) << w << " x " << h;
        if (w > 0) {
            EXPECT_EQ(b.pixels[n + w], 0x5A5A5A5Au) << w << " x " << h;
        }
    }
}

TEST_F(PixelBufferLoad, MissingFileEndsWithStatus1)
{
    const std::string path = (dir / "absent.png").string();
    EXPECT_EXIT(PixelBuffer b(path.c_str()), ::testing::ExitedWithCode(1),
                "^File not found: " + literal(path) + "\n");
}

TEST_F(PixelBufferLoad, LongPathsAreNotTruncated)
{
    // Far beyond a 128-character message buffer, once missing and once present.
    fs::path deep = dir;
    for (int i = 0; i < 5; ++i) {
        deep /= std::string(70, static_cast<char>('a' + i));
    }
    fs::create_directories(deep);
    const std::string absent = (deep / "absent_END.png").string();
    const std::string garbage = writeBytes(deep / "garbage_END.png", "definitely not a PNG");
    ASSERT_GT(absent.size(), 300u);
    EXPECT_EXIT(PixelBuffer b(absent.c_str()), ::testing::ExitedWithCode(1),
                "File not found: " + literal(absent) + "\n");
    EXPECT_EXIT(PixelBuffer b(garbage.c_str()), ::testing::ExitedWithCode(1),
                "Cannot decode image: " + literal(garbage) + "\n");
}

TEST_F(PixelBufferLoad, UndecodableFilesEndWithStatus1)
{
    // A real PNG cut short after its header chunk.
    const std::string whole =
        save(makeImage(4, 4, 32,
                       [](BYTE* line, int x, int) { reinterpret_cast<uint32_t*>(line)[x] = 0xFFFFFFFFu; }),
             "whole.png");
    std::string header(33, '\0');
    std::ifstream(whole, std::ios::binary).read(header.data(), 33);

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"empty.png", ""},
        {"garbage.png", "definitely not a PNG, just text\n"},
        {"garbage.unknown", "no extension FreeImage knows"},
        {"truncated.png", header},
        // FreeImage's loose guess takes these two bytes for a C64 picture of garbage.
        {"koala.png", std::string("\x00\x60", 2) + "not a picture"},
    };
    for (const Case& c : cases) {
        const std::string path = writeBytes(dir / c.name, c.bytes);
        EXPECT_EXIT(PixelBuffer b(path.c_str()), ::testing::ExitedWithCode(1),
                    "^Cannot decode image: " + literal(path))
            << c.name;
    }
}

TEST_F(PixelBufferLoad, HugeDeclaredSizeIsRefusedBeforeDecoding)
{
    // A header declaring 20000 x 20000 pixels over almost no data: refused from the header,
    // before the decoder would allocate 1.6 GB for it.
    FIBITMAP* small =
        makeImage(4, 4, 32, [](BYTE* line, int x, int) { reinterpret_cast<uint32_t*>(line)[x] = 1; });
    std::string bytes;
    {
        std::ifstream in(save(small, "small.png"), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Width and height are the first fields of IHDR (bytes 16..23); its CRC follows at 29.
    const unsigned char size[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x4E, 0x20};
    bytes.replace(16, 8, reinterpret_cast<const char*>(size), 8);
    const uint32_t crc = pngCrc(bytes.data() + 12, 17);  // over "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i) {
        bytes[static_cast<size_t>(29 + i)] = static_cast<char>(crc >> (24 - 8 * i) & 0xFF);
    }
    const std::string path = writeBytes(dir / "declared.png", bytes);
    EXPECT_EXIT(PixelBuffer b(path.c_str()), ::testing::ExitedWithCode(1),
                "^Image too large: " + literal(path) + " \\(20000 x 20000 pixels\\)");
}

}  // namespace
