#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// 0xAARRGGBB; in memory blue, green, red, alpha, as FreeImage and ARGB8888 textures lay it.
using Pixel = uint32_t;

// Why a picture of this width and height will not serve, or empty when it will; asked of a
// file's declared size before a pixel of it is decoded.
using SizeRule = std::function<std::string(int32_t width, int32_t height)>;

// The rows [top, bottom) of a buffer that one of several threads draws into. A draw clipped
// to them writes there exactly what it writes unclipped, and nothing elsewhere.
struct RowBand {
    int32_t top;
    int32_t bottom;
};

// Row and index arithmetic elsewhere is 32-bit, so images stay below 2^31 pixels.
constexpr int64_t MAX_PIXELS = INT32_MAX - 4096;

// A rectangle of pixels in main memory. Pixel (x, y) is pixels[y * pitch + x], top row first.

struct PixelBuffer {
    Pixel* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t pitch = 0;  // in pixels; always equal to width
    int32_t ownsPixels = 0;
    int32_t glyphMap[256] = {};  // character byte -> glyph index, filled by initFont
    bool glyphMapFilled = false;

    // No pixels, 0 x 0.
    PixelBuffer() = default;
    // Storage is uninitialised apart from a spare zero row (and one pixel) past the end,
    // which keeps the fixed-point sprite draw's neighbour reads inside owned memory.
    PixelBuffer(int32_t width, int32_t height);
    // Loads an image file; ends the process through fatalError if it is missing or unusable.
    explicit PixelBuffer(const char* path);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    // Decodes an image file into the buffer, without an existence test; ends the process
    // through fatalError if it is unusable.
    void load(const char* path);
    // What the file constructor and load do, without ending the process: the message they
    // would end it with, or empty when the image is in the buffer. A refused buffer keeps
    // what it held. A file may declare at most `maxPixels` pixels (the fuzzer asks less),
    // and a size that `rule` refuses is refused with its message; both before a pixel is
    // decoded. A path that names anything but a regular file (a directory, a device, a
    // pipe, a socket) is refused without being opened. "File not found" is said only when
    // nothing is at the path; a file that cannot be opened gives the system's reason.
    static constexpr int64_t MAX_FILE_PIXELS = int64_t{1} << 26;  // 256 MiB, 8192 x 8192
    std::string tryOpen(const char* path, int64_t maxPixels = MAX_FILE_PIXELS, const SizeRule& rule = {});
    std::string tryLoad(const char* path, int64_t maxPixels = MAX_FILE_PIXELS, const SizeRule& rule = {});
    // tryOpen on the first place that holds `path`: each of `directories` in turn (each
    // empty, for the working directory, or ending in a separator) followed by `path`. When
    // none holds anything, "File not found: PATH" and the places looked at, a line each.
    // `opened` gets the place tried.
    std::string tryOpenFirst(const char* path, const std::vector<std::string>& directories,
                             std::string* opened = nullptr, const SizeRule& rule = {});

    void clear();

    // Draws text with the built-in 5 x 5 font from column 2, glyph tops on `row`. Unclipped.
    void print(const char* text, int32_t row);

    // Adds a 2 x 2 anti-aliased grey splat at a sub-pixel position. Unclipped: the caller
    // keeps all four pixels inside the buffer.
    void plot(int32_t x, int32_t y);  // fixed point, 10 fraction bits
    void plot(float x, float y);      // pixels

private:
    // Empty on success; storage held before is released only once the new storage is there.
    std::string allocate(int32_t newWidth, int32_t newHeight, const char* what);
};

// The FreeImage formats the loader decodes: those recognised by a real signature. FreeImage's
// guess for some others is loose (a file starting with 00 60 passes for a C64 picture and
// decodes to garbage), so they are refused as undecodable.
bool loaderAcceptsFormat(int format);

// Adds `count` pixels of `from` to those of `to`, every byte (alpha too) saturating at 255:
// the light of draws made into a buffer of zeros, added to what was drawn elsewhere, as if
// all had been drawn in one place. Its fast forms are in the form table (scene/forms.h).
void addPixelsReference(Pixel* to, const Pixel* from, int32_t count);
using PixelAdd = void (*)(Pixel* to, const Pixel* from, int32_t count);

// Copies the buffer into rows `pitchBytes` apart (a locked texture): one block when the
// rows are not padded, row by row otherwise.
void copyPixels(const PixelBuffer& source, void* target, int pitchBytes);

namespace {

// Adds a colour with alpha 0 and channels of at most 255 to a pixel, saturating each
// channel at 255 without branches; the result has alpha 0. Internal linkage, like every
// helper the instruction-set files may share.
inline Pixel addSaturate(Pixel dst, Pixel add)
{
    // Each channel's sum gets one spare bit above it; the carries become 0xFF masks.
    const uint32_t rb = (dst & 0xFF00FFu) + (add & 0xFF00FFu);
    const uint32_t g = (dst & 0x00FF00u) + (add & 0x00FF00u);
    const uint32_t carry = (rb & 0x01000100u) | (g & 0x00010000u);
    return (rb & 0xFF00FFu) | (g & 0x00FF00u) | ((carry >> 8) * 0xFFu);
}

// Two pixels added byte by byte, alpha too, each byte saturating at 255.
inline Pixel addBytes(Pixel a, Pixel b)
{
    Pixel sum = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint32_t byte = (a >> shift & 0xFFu) + (b >> shift & 0xFFu);
        sum |= (byte < 255u ? byte : 255u) << shift;
    }
    return sum;
}

}  // namespace
