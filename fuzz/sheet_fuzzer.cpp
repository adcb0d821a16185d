// libFuzzer target over the whole sprite-sheet path: bytes -> file -> PixelBuffer::tryOpen
// (the loader the programs use, in its form that returns its refusal instead of ending the
// process) -> sheetProblem for both number forms -> Sprite -> draws of every frame in the
// forms that accept the sheet.
//
// Besides the sanitizers, each input checks:
//  - a refusal is one of the loader's messages, names the file, and leaves the buffer empty;
//  - the loaded pixels equal a plain FreeImage decode's, top row first, with the spare zero
//    row intact;
//  - a form refuses exactly the sheets its rules refuse, with a message;
//  - row starts are the first non-zero column of each frame row (or the frame width);
//  - no draw writes past the target's pixels or into the sheet;
//  - a draw into a clipped target gives the pixels an unclipped draw gives there;
//  - every fast path available gives the bytes of the reference path.

#include <FreeImage.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "base/platform.h"
#include "gfx/pixel_buffer.h"
#include "gfx/sprite.h"
#include "scene/forms.h"
#include "scene/scene.h"

namespace {

// The loader takes files of up to 2^26 pixels (the hostile-sheet suite covers the refusals
// beyond); here a smaller bound keeps the search fast.
constexpr int64_t FUZZ_MAX_PIXELS = int64_t{1} << 22;

constexpr int TARGET_W = 67;  // small and odd: clipping matters on every side, draws stay cheap
constexpr int TARGET_H = 41;
constexpr int MARGIN = 24;  // the unclipped target reaches this far beyond each edge

std::string sheetPath;

// How far inputs get along the path, printed at exit so a run shows it reached the draws.
struct Reach {
    long inputs, refused, loaded, refusedByBoth, drawnFixed, drawnFloat;
} reach{};

[[noreturn]] void finding(const char* what, long a = 0, long b = 0)
{
    std::fprintf(stderr, "FINDING: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

void writeInput(const uint8_t* data, size_t size)
{
    std::FILE* f = std::fopen(sheetPath.c_str(), "wb");
    if (f == nullptr || (size != 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::fprintf(stderr, "sheet_fuzzer: cannot write %s\n", sheetPath.c_str());
        std::exit(2);
    }
}

// The oracle for an image the loader took: FreeImage's own decode of it to 32 bits.
FIBITMAP* plainDecode(const char* path)
{
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path);
    }
    FIBITMAP* decoded = FreeImage_Load(format, path, 0);
    if (decoded == nullptr) {
        return nullptr;
    }
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    return converted;
}

// A refusal is one of the loader's messages about this very file.
void checkRefusal(const std::string& refusal, const PixelBuffer& sheet)
{
    static const char* const known[] = {
        "File not found: ",   "Cannot decode image: ", "Cannot convert image to 32 bits per pixel: ",
        "Image too large: ",  "Out of memory: ",       "Not a regular file: ",
        "Cannot open image: "};
    bool recognised = false;
    for (const char* start : known) {
        recognised = recognised || refusal.rfind(start, 0) == 0;
    }
    if (!recognised || refusal.find(sheetPath) == std::string::npos) {
        std::fprintf(stderr, "refusal: %s\n", refusal.c_str());
        finding("the loader refused with an unknown message or without naming the file");
    }
    if (sheet.pixels != nullptr || sheet.width != 0 || sheet.height != 0 || sheet.ownsPixels != 0) {
        finding("a refused load left something in the buffer", sheet.width, sheet.height);
    }
}

void checkLoadedPixels(const PixelBuffer& sheet, FIBITMAP* expected)
{
    const auto w = static_cast<int32_t>(FreeImage_GetWidth(expected));
    const auto h = static_cast<int32_t>(FreeImage_GetHeight(expected));
    if (sheet.width != w || sheet.height != h || sheet.pitch != w || sheet.pixels == nullptr) {
        finding("loaded size differs from the decoded image", sheet.width, w);
    }
    for (int32_t y = 0; y < h; ++y) {
        if (std::memcmp(sheet.pixels + int64_t{y} * w, FreeImage_GetScanLine(expected, h - 1 - y),
                        static_cast<size_t>(w) * 4) != 0) {
            finding("loaded row differs from the decoded image", y, w);
        }
    }
    const Pixel* spare = sheet.pixels + int64_t{w} * h;
    for (int32_t k = 0; k <= w; ++k) {
        if (spare[k] != 0) {
            finding("spare pixel past the sheet is not zero", k, spare[k]);
        }
    }
}

void checkProblems(const PixelBuffer& sheet, bool& fixedOk, bool& floatOk)
{
    const std::string fixedProblem = sheetProblem(sheet, NumberForm::Fixed);
    const std::string floatProblem = sheetProblem(sheet, NumberForm::Float);
    fixedOk = fixedProblem.empty();
    floatOk = floatProblem.empty();
    // A sheet must hold four frames; the fixed-point draw also steps 512 pixels a row and
    // shifts frame heights left by 20 bits.
    const bool fixedRule = sheet.width >= 4 && sheet.width == 512 && sheet.height < 2048;
    const bool floatRule = sheet.width >= 4;
    if (fixedOk != fixedRule) {
        finding("fixed-point form accepts or refuses against its rules", sheet.width, sheet.height);
    }
    if (floatOk != floatRule) {
        finding("float form accepts or refuses against its rules", sheet.width, sheet.height);
    }
}

void checkRowStarts(const Sprite& sprite, const PixelBuffer& sheet)
{
    if (sprite.frameWidth != sheet.width / 4 || sprite.frameHeight != sheet.height ||
        sprite.stride != sheet.width) {
        finding("sprite geometry differs from the sheet", sprite.frameWidth, sheet.width);
    }
    for (uint32_t f = 0; f < 4; ++f) {
        for (int32_t y = 0; y < sprite.frameHeight; ++y) {
            const Pixel* row =
                sheet.pixels + int64_t{y} * sheet.width + f * static_cast<uint32_t>(sprite.frameWidth);
            int32_t first = sprite.frameWidth;
            for (int32_t k = 0; k < sprite.frameWidth; ++k) {
                if (row[k] != 0) {
                    first = k;
                    break;
                }
            }
            if (sprite.rowStart[f][y] != first) {
                finding("row start is not the first set column", y, sprite.rowStart[f][y]);
            }
        }
    }
}

uint64_t digest(const Pixel* p, size_t count)
{
    uint64_t h = 14695981039346656037ull;
    for (size_t i = 0; i < count; ++i) {
        h = (h ^ p[i]) * 1099511628211ull;
    }
    return h;
}

// A recognisable background, so saturation and blending show in the compares. The wide
// target's is the same pattern moved by the margin, so its inner window starts as the
// clipped target does. Made once; each draw starts from a copy.
const std::vector<Pixel>& background(int32_t width, int32_t height, int32_t offset)
{
    static std::vector<Pixel> cache[2];
    std::vector<Pixel>& b = cache[offset == 0 ? 0 : 1];
    if (b.empty()) {
        b.resize(static_cast<size_t>(width) * height);
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                b[static_cast<size_t>(y) * width + x] =
                    (((x - offset) * 7 + (y - offset) * 13) & 0x3F) * 0x00010101u;
            }
        }
    }
    return b;
}

void fillTarget(PixelBuffer& t)
{
    const std::vector<Pixel>& b = background(t.width, t.height, 0);
    std::memcpy(t.pixels, b.data(), b.size() * sizeof(Pixel));
}

void fillWide(PixelBuffer& t)
{
    const std::vector<Pixel>& b = background(t.width, t.height, MARGIN);
    std::memcpy(t.pixels, b.data(), b.size() * sizeof(Pixel));
}

void checkSpareUntouched(const PixelBuffer& t, const char* what)
{
    const Pixel* spare = t.pixels + int64_t{t.width} * t.height;
    for (int32_t k = 0; k <= t.width; ++k) {
        if (spare[k] != 0) {
            finding(what, k, spare[k]);
        }
    }
}

void checkWindow(const PixelBuffer& clipped, const PixelBuffer& wide, const char* what, long rect)
{
    for (int32_t y = 0; y < clipped.height; ++y) {
        if (std::memcmp(clipped.pixels + int64_t{y} * clipped.pitch,
                        wide.pixels + int64_t{y + MARGIN} * wide.pitch + MARGIN,
                        static_cast<size_t>(clipped.width) * 4) != 0) {
            finding(what, rect, y);
        }
    }
}

struct FloatRect {
    float x, y, w, h;
};
struct FixedRect {
    int32_t x, y, w, h;
};

// Rectangles in target pixels: inside, across each edge, wholly outside, larger than the
// target and than a frame, tiny, empty, negative, and the extremes of each number form.
std::vector<FloatRect> floatRects(const Sprite& s, const uint8_t* data, size_t size)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float big = std::numeric_limits<float>::max();
    const auto fw = static_cast<float>(s.frameWidth);
    const auto fh = static_cast<float>(s.frameHeight);
    std::vector<FloatRect> r = {
        {33.5f, 20.25f, 20.0f, 14.0f},  {-4.0f, -3.0f, 20.0f, 12.0f},   {66.0f, 40.0f, 24.0f, 24.0f},
        {-200.0f, 20.0f, 20.0f, 20.0f}, {30.0f, 5000.0f, 20.0f, 20.0f}, {33.0f, 20.0f, 300.0f, 200.0f},
        {33.0f, 20.0f, fw * 3, fh * 3}, {20.375f, 10.625f, 0.5f, 0.5f}, {20.0f, 10.0f, 1.0f, 1.0f},
        {25.0f, 15.0f, 2.0f, 1.0f},     {20.0f, 10.0f, 0.0f, 10.0f},    {20.0f, 10.0f, -5.0f, 10.0f},
        {0.0f, 0.0f, fw, fh},           {66.875f, 40.875f, 3.0f, 3.0f}, {-0.5f, -0.5f, 1.0f, 1.0f},
        {nan, 20.0f, 10.0f, 10.0f},     {20.0f, 20.0f, nan, 10.0f},     {20.0f, 20.0f, 10.0f, nan},
        {inf, 20.0f, 10.0f, 10.0f},     {-inf, -inf, inf, inf},         {20.0f, 20.0f, inf, inf},
        {1e30f, -1e30f, 1e30f, 1e30f},  {20.0f, 20.0f, big, big},       {-big, 20.0f, big, 4.0f},
        {20.0f, 20.0f, 1e-40f, 1e-40f}, {3e9f, 3e9f, 20.0f, 20.0f},     {33.0f, 20.0f, 1e7f, 1e7f},
    };
    if (size >= 16) {
        // The input's last bytes steer one more rectangle, so the search explores geometry.
        FloatRect t{};
        std::memcpy(&t, data + size - 16, 16);
        r.push_back(t);
    }
    return r;
}

std::vector<FixedRect> fixedRects(const Sprite& s, const uint8_t* data, size_t size)
{
    constexpr int32_t one = 1024;
    const int32_t imax = std::numeric_limits<int32_t>::max();
    const int32_t imin = std::numeric_limits<int32_t>::min();
    std::vector<FixedRect> r;
    for (const FloatRect& f : std::vector<FloatRect>{{33.5f, 20.25f, 20.0f, 14.0f},
                                                     {-4.0f, -3.0f, 20.0f, 12.0f},
                                                     {66.0f, 40.0f, 24.0f, 24.0f},
                                                     {-200.0f, 20.0f, 20.0f, 20.0f},
                                                     {30.0f, 5000.0f, 20.0f, 20.0f},
                                                     {33.0f, 20.0f, 300.0f, 200.0f},
                                                     {20.375f, 10.625f, 0.5f, 0.5f},
                                                     {20.0f, 10.0f, 1.0f, 1.0f},
                                                     {25.0f, 15.0f, 2.0f, 1.0f},
                                                     {20.0f, 10.0f, 0.0f, 10.0f},
                                                     {20.0f, 10.0f, -5.0f, 10.0f},
                                                     {66.875f, 40.875f, 3.0f, 3.0f},
                                                     {-0.5f, -0.5f, 1.0f, 1.0f}}) {
        r.push_back({static_cast<int32_t>(f.x * one), static_cast<int32_t>(f.y * one),
                     static_cast<int32_t>(f.w * one), static_cast<int32_t>(f.h * one)});
    }
    r.push_back({33 * one, 20 * one, s.frameWidth * 3 * one, s.frameHeight * 3 * one});
    r.push_back({0, 0, s.frameWidth * one, s.frameHeight * one});
    r.push_back({33 * one, 20 * one, 1, 1});
    r.push_back({33 * one, 20 * one, 2047, 2049});
    r.push_back({imax, imax, imax, imax});
    r.push_back({imin, imin, imax, imax});
    r.push_back({0, 0, imax, imax});
    r.push_back({imin, 20 * one, imax, 4 * one});
    r.push_back({imax, 20 * one, imax, 4 * one});
    r.push_back({20 * one, 20 * one, imin, imin});
    r.push_back({33 * one, 20 * one, 1 << 30, 1 << 30});
    if (size >= 16) {
        FixedRect t{};
        std::memcpy(&t, data + size - 16, 16);
        r.push_back(t);
    }
    return r;
}

// A float rectangle whose edges stay exact when moved by the margin, so the unclipped
// draw samples exactly where the clipped one does.
bool shiftsExactly(const FloatRect& r)
{
    for (float v : {r.x, r.y, r.w, r.h}) {
        if (!(std::fabs(v) < 32768.0f) || v * 8.0f != std::floor(v * 8.0f)) {
            return false;
        }
    }
    return true;
}

bool fitsShifted(const FixedRect& r)
{
    constexpr int64_t shift = int64_t{MARGIN} * 1024;
    return int64_t{r.x} + shift <= std::numeric_limits<int32_t>::max() &&
           int64_t{r.y} + shift <= std::numeric_limits<int32_t>::max();
}

// A draw through the single-sprite form of the given set; the reference set's is
// Sprite::drawScaled's own.
template <typename Rect>
void drawOne(Sprite& sprite, const Rect& r, PixelBuffer& target, int32_t dx, int32_t dy, const FormSet& set)
{
    if constexpr (std::is_same_v<Rect, FloatRect>) {
        FloatSpriteSpan span{};
        if (floatSpriteSpan(sprite, r.x + static_cast<float>(dx), r.y + static_cast<float>(dy), r.w, r.h,
                            target, span)) {
            set.spriteFloat(sprite, span, target);
        }
    } else {
        FixedSpriteSpan span{};
        if (fixedSpriteSpan(sprite, r.x + dx * 1024, r.y + dy * 1024, r.w, r.h, target, span)) {
            set.spriteFixed(sprite, span, target);
        }
    }
}

template <typename Rect>
void drawAll(Sprite& sprite, const std::vector<Rect>& rects, const PixelBuffer& sheet)
{
    PixelBuffer target(TARGET_W, TARGET_H);
    PixelBuffer wide(TARGET_W + 2 * MARGIN, TARGET_H + 2 * MARGIN);
    PixelBuffer other(TARGET_W, TARGET_H);
    const uint64_t sheetDigest = digest(sheet.pixels, static_cast<size_t>(sheet.width) * sheet.height);
    for (size_t k = 0; k < rects.size() * 2; ++k) {
        // Each rectangle twice, in two different frames; the frames take turns.
        const Rect& r = rects[k % rects.size()];
        const auto frame = static_cast<uint32_t>((k % rects.size() + 2 * (k / rects.size())) % 4);
        sprite.currentFrame = frame;
        {
            fillTarget(target);
            sprite.drawScaled(r.x, r.y, r.w, r.h, target);
            checkSpareUntouched(target, "a draw wrote past the target's pixels");

            bool comparable = false;
            if constexpr (std::is_same_v<Rect, FloatRect>) {
                comparable = shiftsExactly(r);
            } else {
                comparable = fitsShifted(r);
            }
            if (comparable) {
                fillWide(wide);
                drawOne(sprite, r, wide, MARGIN, MARGIN, *formSets()[0]);
                checkSpareUntouched(wide, "a draw wrote past the wide target's pixels");
                checkWindow(target, wide, "clipped draw differs from the unclipped one",
                            static_cast<long>(k));
            }
            for (const FormSet* set : formSets().subspan(1)) {
                if (!runsHere(*set)) {
                    continue;
                }
                fillTarget(other);
                drawOne(sprite, r, other, 0, 0, *set);
                checkSpareUntouched(other, "a fast draw wrote past the target's pixels");
                if (std::memcmp(other.pixels, target.pixels, sizeof(Pixel) * TARGET_W * TARGET_H) != 0) {
                    finding(std::is_same_v<Rect, FloatRect>
                                ? "fast float draw differs from the reference"
                                : "fast fixed-point draw differs from the reference",
                            static_cast<long>(k), frame);
                }
            }
        }
    }
    if (digest(sheet.pixels, static_cast<size_t>(sheet.width) * sheet.height) != sheetDigest) {
        finding("a draw changed the sheet");
    }
}

uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
    }
    return ~c;
}

// Rewrites the CRC of every whole chunk of a PNG, so that a mutation inside a chunk
// reaches the decoder instead of stopping at the checksum.
void repairPngCrcs(uint8_t* data, size_t size)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) {
        return;
    }
    size_t pos = 8;
    while (pos + 12 <= size) {
        const uint32_t length = uint32_t{data[pos]} << 24 | uint32_t{data[pos + 1]} << 16 |
                                uint32_t{data[pos + 2]} << 8 | data[pos + 3];
        if (length > size - pos - 12) {
            return;
        }
        const uint32_t c = crc32(data + pos + 4, length + 4);
        uint8_t* out = data + pos + 8 + length;
        out[0] = static_cast<uint8_t>(c >> 24);
        out[1] = static_cast<uint8_t>(c >> 16);
        out[2] = static_cast<uint8_t>(c >> 8);
        out[3] = static_cast<uint8_t>(c);
        pos += 12 + length;
    }
}

}  // namespace

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// libFuzzer's own mutations, then, three times in four, the PNG checksums made right; the
// rest keep whatever checksums the mutation left.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize, unsigned int seed)
{
    size = LLVMFuzzerMutate(data, size, maxSize);
    if (seed % 4 != 0) {
        repairPngCrcs(data, size);
    }
    return size;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setFatalErrorBox(false);
    const char* dir =
        access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
    // The .png ending matters: the loader falls back to the name when the content is unknown.
    sheetPath = std::string(dir) + "/dots-sheet-fuzz-" + std::to_string(getpid()) + ".png";
    std::atexit([] {
        std::remove(sheetPath.c_str());
        std::fprintf(
            stderr,
            "sheet_fuzzer reach: %ld inputs, %ld refused by the loader, %ld loaded, %ld refused by both "
            "forms, %ld drawn in fixed point, %ld drawn in float\n",
            reach.inputs, reach.refused, reach.loaded, reach.refusedByBoth, reach.drawnFixed,
            reach.drawnFloat);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ++reach.inputs;
    writeInput(data, size);
    PixelBuffer sheet;
    const std::string refusal = sheet.tryOpen(sheetPath.c_str(), FUZZ_MAX_PIXELS);
    if (!refusal.empty()) {
        ++reach.refused;
        checkRefusal(refusal, sheet);
        return 0;
    }
    ++reach.loaded;
    FIBITMAP* expected = plainDecode(sheetPath.c_str());
    if (expected == nullptr) {
        finding("the loader took an image that FreeImage does not decode");
    }
    checkLoadedPixels(sheet, expected);
    FreeImage_Unload(expected);

    bool fixedOk = false;
    bool floatOk = false;
    checkProblems(sheet, fixedOk, floatOk);
    if (!fixedOk && !floatOk) {
        ++reach.refusedByBoth;
        return 0;
    }
    Sprite sprite(&sheet);
    sprite.flags = 1;
    checkRowStarts(sprite, sheet);
    if (floatOk) {
        drawAll(sprite, floatRects(sprite, data, size), sheet);
        ++reach.drawnFloat;
    }
    if (fixedOk) {
        drawAll(sprite, fixedRects(sprite, data, size), sheet);
        ++reach.drawnFixed;
    }
    return 0;
}
