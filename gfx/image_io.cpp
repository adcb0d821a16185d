#include "gfx/image_io.h"

#include <FreeImage.h>

#include <cstring>

bool savePng(const PixelBuffer& buffer, const std::string& path)
{
    FIBITMAP* image = FreeImage_Allocate(buffer.width, buffer.height, 32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (image == nullptr) {
        return false;
    }
    // FreeImage's scanline 0 is the bottom of the picture.
    for (int y = 0; y < buffer.height; ++y) {
        std::memcpy(FreeImage_GetScanLine(image, buffer.height - 1 - y),
                    buffer.pixels + static_cast<long>(y) * buffer.pitch,
                    static_cast<size_t>(buffer.width) * 4);
    }
    const bool saved = FreeImage_Save(FIF_PNG, image, path.c_str(), PNG_DEFAULT) != FALSE;
    FreeImage_Unload(image);
    return saved;
}

unsigned long long pixelDigest(const PixelBuffer& buffer, int firstRow)
{
    unsigned long long hash = 14695981039346656037ull;
    for (int y = firstRow; y < buffer.height; ++y) {
        const auto* bytes =
            reinterpret_cast<const unsigned char*>(buffer.pixels + static_cast<long>(y) * buffer.pitch);
        for (int i = 0; i < buffer.width * 4; ++i) {
            hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
    }
    return hash;
}
