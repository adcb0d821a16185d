#include "gfx/pixel_buffer.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "base/message.h"
#include "base/platform.h"
#include "gfx/image_read.h"

namespace {

// Why a path that names something is not a file to read, or empty for a regular file and
// for a path that names nothing. Only the path's status is asked: opening a pipe or a
// device to find out could block.
std::string notRegular(const char* path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // The error_code overload reports failure without throwing. Links are followed, so a link to a
    // directory counts as a directory.
    const fs::file_status status = fs::status(path, ec);
    const char* what = nullptr;
    switch (status.type()) {
        // A failed status query also passes here; the open or decode that follows then gives the
        // message.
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

// Why a file could not be opened: not found only when nothing is at the path.
std::string openFailure(const char* path, int error)
{
    if (error == ENOENT) {
        return formatString("File not found: %s", path);
    }
    return formatString("Cannot open image: %s (%s)", path, std::strerror(error));
}

}  // namespace

void addPixelsReference(Pixel* to, const Pixel* from, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) {
        to[i] = addBytes(to[i], from[i]);
    }
}

// FIF_UNKNOWN lands in the default case, so a file whose format was not found is refused too.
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
    // A default-constructed buffer owns nothing, so there is nothing to free.
    if (ownsPixels != 0) {
        alignedFree(pixels);
    }
}

std::string PixelBuffer::allocate(int32_t newWidth, int32_t newHeight, const char* what)
{
    // The product is taken in 64 bits: 65536 x 65536 would wrap to 0 in 32. Negative sides are
    // tested separately because two of them multiply to a positive count.
    const int64_t count = int64_t{newWidth} * int64_t{newHeight};
    if (newWidth < 0 || newHeight < 0 || count > MAX_PIXELS) {
        return formatString("Image too large: %s of %d x %d pixels", what, newWidth, newHeight);
    }
    // For 640 x 480 this makes 307200 + 641 = 307841 pixels. The extra pixel also means that a 0 x
    // 0 buffer asks for a non-zero size.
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

std::string PixelBuffer::tryOpen(const char* path, int64_t maxPixels, const SizeRule& rule)
{
    std::string refusal = notRegular(path);
    if (!refusal.empty()) {
        return refusal;
    }
    // Opening the file is only the existence test.
    errno = 0;
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        return openFailure(path, errno != 0 ? errno : ENOENT);
    }
    std::fclose(file);
    return tryLoad(path, maxPixels, rule);
}

std::string PixelBuffer::tryOpenFirst(const char* path, const std::vector<std::string>& directories,
                                      std::string* opened, const SizeRule& rule)
{
    std::string places;
    for (const std::string& directory : directories) {
        // One kind of separator in each place, the platform's own.
        const std::string place = std::filesystem::path(directory + path).make_preferred().string();
        // A place holds something unless it is known to hold nothing: one whose status
        // cannot be had (no permission, a loop of links) is tried, and says why it fails.
        std::error_code ec;
        const std::filesystem::file_status status = std::filesystem::status(place, ec);
        const bool unknown = status.type() == std::filesystem::file_type::none && ec &&
                             ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory;
        if (std::filesystem::exists(status) || unknown) {
            if (opened != nullptr) {
                *opened = place;
            }
            return tryOpen(place.c_str(), MAX_FILE_PIXELS, rule);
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
    // A copy would unload the same bitmap a second time.
    Bitmap(const Bitmap&) = delete;
    Bitmap& operator=(const Bitmap&) = delete;
};

// What FreeImage_ConvertTo32Bits converts; for anything else it has no conversion.
bool convertible(FIBITMAP* image)
{
    switch (FreeImage_GetImageType(image)) {
        case FIT_BITMAP: {
            const unsigned bpp = FreeImage_GetBPP(image);
            return bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32;
        }
        case FIT_RGB16:
        case FIT_RGBA16:
            return true;
        default:
            return false;
    }
}

// Whether memory for a decode of this size could be had now (8 bytes a pixel: the widest
// form a decoder holds a pixel in). A decoder that fails for want of memory says only that
// it failed.
bool memoryFor(uint32_t width, uint32_t height)
{
    void* block = std::malloc(static_cast<size_t>(uint64_t{width} * height * 8));
    std::free(block);
    return block != nullptr;
}

// Whether a picture of width x height holds more than `limit` pixels. Two 32-bit sizes
// multiply without overflow only as unsigned 64-bit numbers.
bool exceeds(uint32_t width, uint32_t height, int64_t limit)
{
    return limit < 0 || uint64_t{width} * height > static_cast<uint64_t>(limit);
}

}  // namespace

std::string PixelBuffer::tryLoad(const char* path, int64_t maxPixels, const SizeRule& rule)
{
#ifdef FREEIMAGE_LIB
    static const bool initialised = (FreeImage_Initialise(FALSE), true);
    (void)initialised;
#endif
    std::string refusal = notRegular(path);
    if (!refusal.empty()) {
        return refusal;
    }
    ImageFile file;
    if (const int error = file.open(path); error != 0) {
        return openFailure(path, error);
    }
    FREE_IMAGE_FORMAT format = file.signature();
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path);
    }
    // A FreeImage built without a format's plugin (the cross-builds take PNG and BMP) has
    // its name but cannot read it.
    if (!loaderAcceptsFormat(format) || FreeImage_FIFSupportsReading(format) == FALSE) {
        return formatString("Cannot decode image: %s", path);
    }
    // The header alone first: the decoder allocates what the header declares before it
    // reads a single row, so a size that will not serve is refused before that.
    uint32_t w = 0;
    uint32_t h = 0;
    std::string why;
    if (!file.readHeader(format, w, h, why)) {
        return why.empty() ? formatString("Cannot decode image: %s", path)
                           : formatString("Cannot decode image: %s (%s)", path, why.c_str());
    }
    if (exceeds(w, h, maxPixels)) {
        return formatString("Image too large: %s (%u x %u pixels)", path, w, h);
    }
    if (w == 0 || h == 0) {
        return formatString("Cannot decode image: %s (it has no pixels)", path);
    }
    if (rule) {
        refusal = rule(static_cast<int32_t>(w), static_cast<int32_t>(h));
        if (!refusal.empty()) {
            return refusal;
        }
    }
    FIBITMAP* decoded = file.decode(format, 0);
    if (decoded == nullptr) {
        return memoryFor(w, h) ? formatString("Cannot decode image: %s", path)
                               : formatString("Out of memory: cannot decode %s (%u x %u pixels)", path, w, h);
    }
    const bool canConvert = convertible(decoded);
    const Bitmap converted(canConvert ? FreeImage_ConvertTo32Bits(decoded) : nullptr);
    FreeImage_Unload(decoded);
    if (converted.image == nullptr) {
        return canConvert
                   ? formatString("Out of memory: cannot convert %s (%u x %u pixels) to 32 bits per pixel",
                                  path, w, h)
                   : formatString("Cannot convert image to 32 bits per pixel: %s", path);
    }
    w = FreeImage_GetWidth(converted.image);
    h = FreeImage_GetHeight(converted.image);
    if (w == 0 || h == 0) {
        return formatString("Cannot decode image: %s (it has no pixels)", path);
    }
    if (exceeds(w, h, maxPixels)) {
        return formatString("Image too large: %s (%u x %u pixels)", path, w, h);
    }
    if (rule) {
        refusal = rule(static_cast<int32_t>(w), static_cast<int32_t>(h));
        if (!refusal.empty()) {
            return refusal;
        }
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
    // An empty buffer may have a null pointer, which must not reach memset.
    if (count > 0) {
        std::memset(pixels, 0, static_cast<size_t>(count) * 4);
    }
}

void copyPixels(const PixelBuffer& source, void* target, int pitchBytes)
{
    const auto rowBytes = static_cast<size_t>(source.width) * 4;
    // One block works because the source's pitch equals its width, so its rows have no gaps
    // either.
    if (static_cast<size_t>(pitchBytes) == rowBytes) {
        std::memcpy(target, source.pixels, rowBytes * static_cast<size_t>(source.height));
        return;
    }
    auto* dst = static_cast<unsigned char*>(target);
    for (int32_t row = 0; row < source.height; ++row) {
        // With width 100 and pitchBytes 512, row 3 starts at byte 1536 and gets 400 bytes; the 112
        // bytes of padding after it stay untouched.
        std::memcpy(dst + static_cast<ptrdiff_t>(row) * pitchBytes,
                    source.pixels + int64_t{row} * source.pitch, rowBytes);
    }
}
