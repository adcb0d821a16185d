#include "gfx/pixel_buffer.h"

// FreeImage's Windows build needs the Windows types first.
#ifdef _WIN32
#include <windows.h>
#endif
#include <FreeImage.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/message.h"
#include "base/platform.h"

namespace {

// Row and index arithmetic elsewhere is 32-bit, so images stay below 2^31 pixels.
constexpr int64_t MAX_PIXELS = INT32_MAX - 4096;

// Why a path that names something is not a file to read, or empty for a regular file and
// for a path that names nothing. Only the path's status is asked: opening a pipe or a
// device to find out could block.
std::string notRegular(const char* path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    const char* what = nullptr;
    switch (status.type()) {
        case fs::file_type::none:
        case fs::file_type::not_found:
        case fs::file_type::regular:
            return {};
        case fs::file_type::directory:
            what = "a directory";
            break;
        case fs::file_type::fifo:
            what = "a pipe";
            break;
        case fs::file_type::socket:
            what = "a socket";
            break;
        case fs::file_type::block:
            what = "a block device";
            break;
        case fs::file_type::character:
            what = "a character device";
            break;
        default:
            what = "not a regular file";
            break;
    }
    return formatString("Not a regular file: %s (it is %s)", path, what);
}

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
    const std::string refusal = allocate(newWidth, newHeight, "a pixel buffer");
    if (!refusal.empty()) {
        fatalError(refusal.c_str());
    }
}

PixelBuffer::PixelBuffer(const char* path)
{
    const std::string refusal = tryOpen(path);
    if (!refusal.empty()) {
        fatalError(refusal.c_str());
    }
}

PixelBuffer::~PixelBuffer()
{
    if (ownsPixels != 0) {
        alignedFree(pixels);
    }
}

std::string PixelBuffer::allocate(int32_t newWidth, int32_t newHeight, const char* what)
{
    const int64_t count = int64_t{newWidth} * int64_t{newHeight};
    if (newWidth < 0 || newHeight < 0 || count > MAX_PIXELS) {
        return formatString("Image too large: %s of %d x %d pixels", what, newWidth, newHeight);
    }
    const int64_t spare = int64_t{newWidth} + 1;
    auto* storage = static_cast<Pixel*>(alignedAlloc(static_cast<size_t>(count + spare) * 4));
    if (storage == nullptr) {
        return formatString("Out of memory: %s of %d x %d pixels", what, newWidth, newHeight);
    }
    std::memset(storage + count, 0, static_cast<size_t>(spare) * 4);
    // Storage held before goes only now that its replacement is there.
    if (ownsPixels != 0) {
        alignedFree(pixels);
    }
    pixels = storage;
    width = newWidth;
    height = newHeight;
    pitch = newWidth;
    ownsPixels = 1;
    return {};
}

std::string PixelBuffer::tryOpen(const char* path, int64_t maxPixels)
{
    std::string refusal = notRegular(path);
    if (!refusal.empty()) {
        return refusal;
    }
    // Opening the file is only the existence test.
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return formatString("File not found: %s", path);
    }
    std::fclose(file);
    return tryLoad(path, maxPixels);
}

std::string PixelBuffer::tryOpenFirst(const char* path, const std::vector<std::string>& directories,
                                      std::string* opened)
{
    std::string places;
    for (const std::string& directory : directories) {
        // One kind of separator in each place, the platform's own.
        const std::string place = std::filesystem::path(directory + path).make_preferred().string();
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::status(place, ec))) {
            if (opened != nullptr) {
                *opened = place;
            }
            return tryOpen(place.c_str());
        }
        places += "\n  " + place;
    }
    return formatString("File not found: %s\nLooked for it at:%s", path, places.c_str());
}

void PixelBuffer::load(const char* path)
{
    const std::string refusal = tryLoad(path);
    if (!refusal.empty()) {
        fatalError(refusal.c_str());
    }
}

namespace {

// A decoded bitmap, unloaded when it goes out of scope.
struct Bitmap {
    FIBITMAP* image;
    explicit Bitmap(FIBITMAP* loaded) : image(loaded) {}
    ~Bitmap()
    {
        if (image != nullptr) {
            FreeImage_Unload(image);
        }
    }
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

}  // namespace

std::string PixelBuffer::tryLoad(const char* path, int64_t maxPixels)
{
#ifdef FREEIMAGE_LIB
    static const bool initialised = (FreeImage_Initialise(FALSE), true);
    (void)initialised;
#endif
    std::string refusal = notRegular(path);
    if (!refusal.empty()) {
        return refusal;
    }
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path);
    }
    if (!loaderAcceptsFormat(format)) {
        return formatString("Cannot decode image: %s", path);
    }
    // The header alone first, so that a huge declared size is refused before it is allocated:
    // the decoder allocates what the header declares before it reads a single row.
    if (FreeImage_FIFSupportsNoPixels(format) != FALSE) {
        const Bitmap header(FreeImage_Load(format, path, FIF_LOAD_NOPIXELS));
        if (header.image == nullptr) {
            return formatString("Cannot decode image: %s", path);
        }
        const unsigned w = FreeImage_GetWidth(header.image);
        const unsigned h = FreeImage_GetHeight(header.image);
        if (int64_t{w} * h > maxPixels) {
            return formatString("Image too large: %s (%u x %u pixels)", path, w, h);
        }
    }
    FIBITMAP* decoded = FreeImage_Load(format, path, 0);
    if (decoded == nullptr) {
        return formatString("Cannot decode image: %s", path);
    }
    const Bitmap converted(FreeImage_ConvertTo32Bits(decoded));
    FreeImage_Unload(decoded);
    if (converted.image == nullptr) {
        return formatString("Cannot convert image to 32 bits per pixel: %s", path);
    }
    const unsigned w = FreeImage_GetWidth(converted.image);
    const unsigned h = FreeImage_GetHeight(converted.image);
    if (w == 0 || h == 0) {
        return formatString("Cannot decode image: %s (it has no pixels)", path);
    }
    if (int64_t{w} * int64_t{h} > MAX_PIXELS) {
        return formatString("Image too large: %s (%u x %u pixels)", path, w, h);
    }
    refusal = allocate(static_cast<int32_t>(w), static_cast<int32_t>(h), path);
    if (!refusal.empty()) {
        return refusal;
    }
    // FreeImage numbers scanlines from the bottom; row 0 here is the picture's top.
    for (int32_t i = 0; i < height; ++i) {
        std::memcpy(pixels + int64_t{i} * pitch, FreeImage_GetScanLine(converted.image, height - 1 - i),
                    static_cast<size_t>(width) * 4);
    }
    return {};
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
