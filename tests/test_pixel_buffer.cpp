// Loading small PNG fixtures made here (row order, 32-bit, 24-bit and palette
// sources), the buffer's shape and alignment, clear's extent, and the fatal endings; what
// a file declares refused before it is decoded, and a want of memory said as such.

#include <gtest/gtest.h>

#include <FreeImage.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/platform.h"
#include "gfx/image_read.h"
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

std::string bigEndian(uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
            static_cast<char>(v)};
}

std::string littleEndian(uint32_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>(v >> (8 * i));
    }
    return out;
}

// A PNG chunk: its length (the data's unless `declared` says otherwise), type, data, CRC.
std::string pngChunk(const std::string& type, const std::string& data, int64_t declared = -1)
{
    const std::string body = type + data;
    return bigEndian(static_cast<uint32_t>(declared < 0 ? static_cast<int64_t>(data.size()) : declared)) +
           body + bigEndian(pngCrc(body.data(), body.size()));
}

const std::string PNG_SIGNATURE = "\x89PNG\r\n\x1a\n";

// An RGBA PNG header of this size; no image data.
std::string pngHeader(uint32_t w, uint32_t h)
{
    return PNG_SIGNATURE + pngChunk("IHDR", bigEndian(w) + bigEndian(h) + std::string("\x08\x06\0\0\0", 5));
}

// A GIF whose first picture is w x h, with one byte of image data.
std::string gif(uint32_t w, uint32_t h)
{
    return "GIF89a" + littleEndian(w, 2) + littleEndian(h, 2) + std::string("\x80\0\0\0\0\0\xff\xff\xff", 9) +
           "\x21\xf9\x04" + std::string(4, '\0') + std::string(1, '\0') + "," + littleEndian(0, 4) +
           littleEndian(w, 2) + littleEndian(h, 2) + std::string("\0\x02\x02\x44\x01\0;", 8);
}

// A little-endian TIFF of 8-bit grey samples with these directory entries (tag, type,
// value) besides its size, and a few bytes of data.
std::string tiff(uint32_t w, uint32_t h, std::vector<std::array<uint32_t, 3>> entries)
{
    entries.insert(entries.begin(), {{256, 4, w}, {257, 4, h}, {259, 3, 1}, {262, 3, 1}});
    std::sort(entries.begin(), entries.end());
    const uint32_t data = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    std::string out = "II" + littleEndian(42, 2) + littleEndian(8, 4) +
                      littleEndian(static_cast<uint32_t>(entries.size()), 2);
    for (const auto& [tag, type, value] : entries) {
        out += littleEndian(tag, 2) + littleEndian(type, 2) + littleEndian(1, 4) +
               littleEndian(value == UINT32_MAX ? data : value, 4);
    }
    return out + littleEndian(0, 4) + std::string(64, '\x40');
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

TEST_F(PixelBufferLoad, DeclaredCostsAreRefusedBeforeDecoding)
{
    // Each a few bytes that the decoder would have turned into gigabytes: FreeImage's GIF
    // plugin has no header-only load, libpng reserves a text chunk's declared length, and
    // libtiff a tile's. A FreeImage built without a format's plugin (the cross-builds')
    // decodes none of its files.
    struct Case {
        FREE_IMAGE_FORMAT format;
        const char* name;
        std::string bytes;
        std::string expected;  // with PATH for the path
    };
    const Case cases[] = {
        {FIF_GIF, "gif-65535.gif", gif(65535, 65535), "Image too large: PATH (65535 x 65535 pixels)"},
        {FIF_GIF, "gif-16000.gif", gif(16000, 16000), "Image too large: PATH (16000 x 16000 pixels)"},
        {FIF_GIF, "gif-empty.gif", gif(4, 4).substr(0, 19) + ";",
         "Cannot decode image: PATH (it holds no picture)"},
        {FIF_PNG, "text-claim.png",
         pngHeader(512, 16) + pngChunk("tEXt", "Comment", 0x7FFFFFF0) + std::string(64, '\0'),
         "Cannot decode image: PATH (cut short: a chunk runs past the end of the file)"},
        {FIF_PNG, "idat-claim.png", pngHeader(512, 16) + pngChunk("IDAT", "x", 0x7FFFFFF0),
         "Cannot decode image: PATH (cut short: a chunk runs past the end of the file)"},
        // A product of two 32-bit sizes that does not fit 63 bits.
        {FIF_PNG, "size-over-2^63.png", pngHeader(0xFCFFFFF7u, 0xFFFFFFCAu) + pngChunk("IEND", ""),
         "Image too large: PATH (4244635639 x 4294967242 pixels)"},
        {FIF_PNG, "chunk-cut.png", pngHeader(512, 16) + std::string(2, '\0'),
         "Cannot decode image: PATH (cut short inside a chunk)"},
        {FIF_PNG, "length-over-2g.png", pngHeader(512, 16) + pngChunk("tEXt", "Comment", 0x80000000u),
         "Cannot decode image: PATH (a chunk declares more than 2 GB)"},
        {FIF_TIFF, "tiff-tile.tif",
         tiff(16, 16, {{322, 4, 65536}, {323, 4, 65536}, {324, 4, UINT32_MAX}, {325, 4, 64}}),
         "Cannot decode image: PATH (its tiles are larger than its picture)"},
        {FIF_TIFF, "tiff-samples.tif",
         tiff(16, 16, {{258, 3, 8}, {277, 3, 4000}, {273, 4, UINT32_MAX}, {278, 4, 16}, {279, 4, 64}}),
         "Cannot decode image: PATH (its pixels are more than 16 bytes each)"},
        {FIF_TIFF, "tiff-huge.tif", tiff(65535, 65535, {{273, 4, UINT32_MAX}, {278, 4, 1}, {279, 4, 64}}),
         "Image too large: PATH (65535 x 65535 pixels)"},
    };
    for (const Case& c : cases) {
        const std::string path = writeBytes(dir / c.name, c.bytes);
        std::string expected = FreeImage_FIFSupportsReading(c.format) != FALSE
                                   ? c.expected
                                   : std::string("Cannot decode image: PATH");
        expected.replace(expected.find("PATH"), 4, path);
        PixelBuffer b;
        EXPECT_EQ(b.tryLoad(path.c_str()), expected) << c.name;
        EXPECT_EQ(b.pixels, nullptr) << c.name;
    }
}

TEST_F(PixelBufferLoad, TheSizeRuleIsAskedBeforeDecoding)
{
    // Headers over almost no data: decoding any of them fails, so only a rule asked of the
    // header gives its own refusal. One each for the loader's own header readers (PNG, GIF)
    // and for FreeImage's header-only load (BMP).
    std::string png =
        pngHeader(16000, 1000) + pngChunk("IDAT", std::string("\x78\x01", 2)) + pngChunk("IEND", "");
    std::string bmp = "BM" + littleEndian(54 + 64, 4) + littleEndian(0, 4) + littleEndian(54, 4) +
                      littleEndian(40, 4) + littleEndian(16000, 4) + littleEndian(1000, 4) +
                      littleEndian(1, 2) + littleEndian(32, 2) + std::string(24, '\0') +
                      std::string(64, '\0');
    struct Case {
        FREE_IMAGE_FORMAT format;
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {FIF_PNG, "wide.png", png}, {FIF_GIF, "wide.gif", gif(16000, 1000)}, {FIF_BMP, "wide.bmp", bmp}};
    for (const Case& c : cases) {
        if (FreeImage_FIFSupportsReading(c.format) == FALSE) {
            continue;  // a FreeImage built without the plugin refuses every such file
        }
        const std::string path = writeBytes(dir / c.name, c.bytes);
        std::vector<std::pair<int32_t, int32_t>> asked;
        const SizeRule rule = [&](int32_t w, int32_t h) {
            asked.emplace_back(w, h);
            return w == 512 ? std::string() : "refused at " + std::to_string(w);
        };
        PixelBuffer b;
        EXPECT_EQ(b.tryLoad(path.c_str(), PixelBuffer::MAX_FILE_PIXELS, rule), "refused at 16000") << c.name;
        EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{16000, 1000}})) << c.name;
        EXPECT_EQ(b.pixels, nullptr) << c.name;
    }
}

TEST_F(PixelBufferLoad, TextChunksAreNotGivenToTheDecoder)
{
    const int w = 6;
    const int h = 4;
    const std::string plain = save(
        makeImage(w, h, 32,
                  [](BYTE* line, int x, int y) { reinterpret_cast<uint32_t*>(line)[x] = pattern(x, y); }),
        "plain.png");
    std::string bytes;
    {
        std::ifstream in(plain, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Text before and after the image data; the zTXt's stored zlib stream holds "note".
    const std::string text = pngChunk("tEXt", std::string("Comment\0a note", 14));
    const std::string ztxt = pngChunk("zTXt", std::string("Comment\0\0\x78\x01\x01\x04\0\xfb\xff", 16) +
                                                  "note" + std::string("\x04\x56\x01\xb7", 4));
    const std::string itxt = pngChunk("iTXt", std::string("Comment\0\0\0\0\0a note", 18));
    const size_t iend = bytes.size() - 12;
    bytes = bytes.substr(0, 33) + text + ztxt + bytes.substr(33, iend - 33) + itxt + bytes.substr(iend);
    const std::string noted = writeBytes(dir / "noted.png", bytes);

    ImageFile file;
    ASSERT_EQ(file.open(noted.c_str()), 0);
    uint32_t dw = 0;
    uint32_t dh = 0;
    std::string why;
    ASSERT_TRUE(file.readHeader(FIF_PNG, dw, dh, why)) << why;
    EXPECT_EQ(dw, static_cast<uint32_t>(w));
    EXPECT_EQ(dh, static_cast<uint32_t>(h));
    std::string seen(static_cast<size_t>(file.size) + 16, '\0');
    file.position = 0;
    seen.resize(file.read(seen.data(), seen.size()));
    EXPECT_EQ(seen.size(), bytes.size() - text.size() - ztxt.size() - itxt.size());
    for (const char* type : {"tEXt", "zTXt", "iTXt"}) {
        EXPECT_EQ(seen.find(type), std::string::npos) << type << " reached the decoder";
    }

    PixelBuffer b;
    ASSERT_EQ(b.tryLoad(noted.c_str()), "");
    expectShape(b, w, h);
    expectPixels(b, pattern);
}

TEST_F(PixelBufferLoad, ImageDataBrokenByTextIsRefusedAsFreeImageRefusesIt)
{
    // A text chunk that breaks the run of image data stays for the decoder: FreeImage
    // refuses that file, and so must the loader.
    const std::string plain = save(
        makeImage(6, 4, 32,
                  [](BYTE* line, int x, int y) { reinterpret_cast<uint32_t*>(line)[x] = pattern(x, y); }),
        "plain.png");
    std::string bytes;
    {
        std::ifstream in(plain, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const std::string text = pngChunk("tEXt", std::string("Comment\0a note", 14));
    const size_t idat = bytes.find("IDAT") - 4;
    const uint32_t length = static_cast<uint32_t>(static_cast<unsigned char>(bytes[idat + 2])) << 8 |
                            static_cast<unsigned char>(bytes[idat + 3]);
    ASSERT_GT(length, 2u);
    const std::string data = bytes.substr(idat + 8, length);
    const std::string split = bytes.substr(0, idat) + pngChunk("IDAT", data.substr(0, 2)) + text +
                              pngChunk("IDAT", data.substr(2)) + bytes.substr(idat + 12 + length);
    const std::string broken = writeBytes(dir / "split.png", split);
    FIBITMAP* plainDecode = FreeImage_Load(FIF_PNG, broken.c_str(), 0);
    EXPECT_EQ(plainDecode, nullptr) << "FreeImage decodes image data broken by a text chunk";
    if (plainDecode != nullptr) {
        FreeImage_Unload(plainDecode);
    }
    PixelBuffer refused;
    EXPECT_EQ(refused.tryLoad(broken.c_str()), "Cannot decode image: " + broken);
}

TEST_F(PixelBufferLoad, WantOfMemorySaysSo)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer cannot run under an address-space limit";
#else
    // A 24-bit picture (decoded to 24 MB, converted to 32 MB, copied to 32 MB), loaded in
    // a child under address-space limits from none to plenty above what it holds already.
    // Every refusal says memory was short, the conversion's and the decode's among them.
    const std::string NO_LIMIT = "no limit";
    const int w = 2880;
    const int h = 2880;
    const std::string path =
        save(makeImage(w, h, 24, [](BYTE* line, int x, int) { line[3 * x] = 7; }), "big.png");
    std::vector<std::string> results;
    for (int extra = 0; extra <= 160; extra += 4) {
        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            long pages = 0;
            std::FILE* statm = std::fopen("/proc/self/statm", "r");
            if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) {
                _exit(2);
            }
            std::fclose(statm);
            const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) +
                                 (static_cast<rlim_t>(extra) << 20);
            const rlimit cap{limit, limit};
            // An emulator (qemu's user mode) takes the limit and does not apply it.
            void* beyond = setrlimit(RLIMIT_AS, &cap) == 0 ? std::malloc(size_t{512} << 20) : nullptr;
            std::free(beyond);
            PixelBuffer b;
            const std::string refusal = beyond != nullptr ? NO_LIMIT : b.tryLoad(path.c_str());
            const ssize_t written = write(channel[1], refusal.data(), refusal.size());
            _exit(written == static_cast<ssize_t>(refusal.size()) ? 0 : 2);
        }
        close(channel[1]);
        std::string refusal;
        char chunk[512];
        for (ssize_t n = 0; (n = read(channel[0], chunk, sizeof chunk)) > 0;) {
            refusal.append(chunk, static_cast<size_t>(n));
        }
        close(channel[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "the child failed at +" << extra << " MB";
        if (refusal == NO_LIMIT) {
            GTEST_SKIP() << "address-space limits are not applied here";
        }
        EXPECT_TRUE(refusal.empty() || refusal.rfind("Out of memory: ", 0) == 0)
            << "at +" << extra << " MB: " << refusal;
        results.push_back(refusal);
    }
    const auto said = [&](const std::string& start) {
        return std::any_of(results.begin(), results.end(),
                           [&](const std::string& r) { return r.rfind(start, 0) == 0; });
    };
    EXPECT_TRUE(said("Out of memory: cannot decode " + path)) << "no limit stopped the decode";
    EXPECT_TRUE(said("Out of memory: cannot convert " + path)) << "no limit stopped the conversion";
    EXPECT_EQ(results.back(), "") << "160 MB more than the process holds did not load it";
#endif
}

TEST_F(PixelBufferLoad, EveryFormatLoadsAsFreeImageLoadsIt)
{
    // The loader reads files through its own IO routines: each format's plugin must see
    // the file as it sees it on disk.
    struct Case {
        FREE_IMAGE_FORMAT format;
        const char* name;
        int bpp;
        int flags;
    };
    const Case cases[] = {{FIF_PNG, "p.png", 32, PNG_DEFAULT},   {FIF_BMP, "b.bmp", 32, BMP_DEFAULT},
                          {FIF_JPEG, "j.jpg", 24, JPEG_DEFAULT}, {FIF_GIF, "g.gif", 8, GIF_DEFAULT},
                          {FIF_TIFF, "t.tif", 32, TIFF_DEFAULT}, {FIF_WEBP, "w.webp", 32, WEBP_LOSSLESS}};
    int loaded = 0;
    for (const Case& c : cases) {
        if (FreeImage_FIFSupportsWriting(c.format) == FALSE ||
            FreeImage_FIFSupportsExportBPP(c.format, c.bpp) == FALSE) {
            continue;  // a FreeImage built without this plugin's writer
        }
        const int w = 37;
        const int h = 11;
        FIBITMAP* image = makeImage(w, h, c.bpp, [&](BYTE* line, int x, int y) {
            const Pixel p = pattern(x, y);
            for (int k = 0; k < c.bpp / 8; ++k) {
                line[x * (c.bpp / 8) + k] = static_cast<BYTE>(p >> (8 * k));
            }
        });
        const std::string path = (dir / c.name).string();
        ASSERT_TRUE(FreeImage_Save(c.format, image, path.c_str(), c.flags)) << c.name;
        FreeImage_Unload(image);
        FIBITMAP* decoded = FreeImage_Load(c.format, path.c_str(), 0);
        ASSERT_NE(decoded, nullptr) << c.name;
        FIBITMAP* expected = FreeImage_ConvertTo32Bits(decoded);
        FreeImage_Unload(decoded);
        PixelBuffer b;
        EXPECT_EQ(b.tryLoad(path.c_str()), "") << c.name;
        expectShape(b, w, h);
        expectPixels(b, [&](int x, int y) {
            return reinterpret_cast<const Pixel*>(FreeImage_GetScanLine(expected, h - 1 - y))[x];
        });
        FreeImage_Unload(expected);
        ++loaded;
    }
    EXPECT_GE(loaded, 2) << "FreeImage wrote too few of the formats to compare";
}

}  // namespace
