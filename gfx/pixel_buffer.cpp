#include "gfx/pixel_buffer.h"

// FreeImage's Windows build needs the Windows types first.
#ifdef _WIN32
#include <windows.h>
#endif
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app/message.h"
#include "app/platform.h"

namespace {

// Row and index arithmetic elsewhere is 32-bit, so images stay below 2^31 pixels.
constexpr int64_t MAX_PIXELS = INT32_MAX - 4096;
// A decoded file may not ask for more than 256 MiB of pixels (8192 x 8192): the decoder
// allocates what the header declares before it reads a single row.
constexpr int64_t MAX_FILE_PIXELS = int64_t{1} << 26;

}  // namespace

bool loaderAcceptsFormat(int format)
{
    switch (format) {
    case FIF_PNG:
    case FIF_BMP:
    case FIF_JPEG:
    case FIF_GIF:
    case FIF_TIFF:
    case FIF_WEBP:
        return true;
    default:
        return false;
    }
}

PixelBuffer::PixelBuffer(int32_t newWidth, int32_t newHeight)
{
    allocate(newWidth, newHeight, "a pixel buffer");
}

PixelBuffer::PixelBuffer(const char* path)
{
    // Opening the file is only the existence test.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        fatalErrorf("File not found: %s", path);
    }
    std::fclose(file);
    load(path);
}

PixelBuffer::~PixelBuffer()
{
    if (ownsPixels != 0) {
        alignedFree(pixels);
    }
}

void PixelBuffer::allocate(int32_t newWidth, int32_t newHeight, const char* what)
{
    const int64_t count = int64_t{newWidth} * int64_t{newHeight};
    if (newWidth < 0 || newHeight < 0 || count > MAX_PIXELS) {
        fatalErrorf("Image too large: %s of %d x %d pixels", what, newWidth, newHeight);
    }
    const int64_t spare = int64_t{newWidth} + 1;
    auto* storage = static_cast<Pixel*>(alignedAlloc(static_cast<size_t>(count + spare) * 4));
    if (storage == nullptr) {
        fatalErrorf("Out of memory: %s of %d x %d pixels", what, newWidth, newHeight);
    }
    std::memset(storage + count, 0, static_cast<size_t>(spare) * 4);
    pixels = storage;
    width = newWidth;
    height = newHeight;
    pitch = newWidth;
    ownsPixels = 1;
}

void PixelBuffer::load(const char* path)
{
#ifdef FREEIMAGE_LIB
    static const bool initialised = (FreeImage_Initialise(FALSE), true);
    (void)initialised;
#endif
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path);
    }
    if (!loaderAcceptsFormat(format)) {
        fatalErrorf("Cannot decode image: %s", path);
    }
    // The header alone first, so that a huge declared size is refused before it is allocated.
    if (FreeImage_FIFSupportsNoPixels(format) != FALSE) {
        FIBITMAP* header = FreeImage_Load(format, path, FIF_LOAD_NOPIXELS);
        if (header == nullptr) {
            fatalErrorf("Cannot decode image: %s", path);
        }
        const int64_t declared = int64_t{FreeImage_GetWidth(header)} * FreeImage_GetHeight(header);
        const unsigned w = FreeImage_GetWidth(header);
        const unsigned h = FreeImage_GetHeight(header);
        FreeImage_Unload(header);
        if (declared > MAX_FILE_PIXELS) {
            fatalErrorf("Image too large: %s (%u x %u pixels)", path, w, h);
        }
    }
    FIBITMAP* decoded = FreeImage_Load(format, path, 0);
    if (decoded == nullptr) {
        fatalErrorf("Cannot decode image: %s", path);
    }
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    if (converted == nullptr) {
        fatalErrorf("Cannot convert image to 32 bits per pixel: %s", path);
    }
    const unsigned w = FreeImage_GetWidth(converted);
    const unsigned h = FreeImage_GetHeight(converted);
    if (w == 0 || h == 0) {
        fatalErrorf("Cannot decode image: %s (it has no pixels)", path);
    }
    if (int64_t{w} * int64_t{h} > MAX_PIXELS) {
        fatalErrorf("Image too large: %s (%u x %u pixels)", path, w, h);
    }
    // The old storage, if any, stays with its owner's lifetime rules: a load replaces it.
    if (ownsPixels != 0) {
        alignedFree(pixels);
        ownsPixels = 0;
    }
    allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), path);
    // FreeImage numbers scanlines from the bottom; row 0 here is the picture's top.
    for (int32_t i = 0; i < height; ++i) {
        std::memcpy(pixels + int64_t{i} * pitch, FreeImage_GetScanLine(converted, height - 1 - i),
                    static_cast<size_t>(width) * 4);
    }
    FreeImage_Unload(converted);
}

void PixelBuffer::clear()
{
    const int64_t count = int64_t{width} * int64_t{height};
    if (count > 0) {
        std::memset(pixels, 0, static_cast<size_t>(count) * 4);
    }
}

void copyPixels(const PixelBuffer& source, void* target, int pitchBytes)
{
    const auto rowBytes = static_cast<size_t>(source.width) * 4;
    if (static_cast<size_t>(pitchBytes) == rowBytes) {
        std::memcpy(target, source.pixels, rowBytes * static_cast<size_t>(source.height));
        return;
    }
    auto* dst = static_cast<unsigned char*>(target);
    for (int32_t row = 0; row < source.height; ++row) {
        std::memcpy(dst + static_cast<ptrdiff_t>(row) * pitchBytes,
                    source.pixels + int64_t{row} * source.pitch, rowBytes);
    }
}
