/*
 * Encodes a pixel buffer as PNG wholly in memory and only then hands the bytes to a file writer,
 * so a failed encoding touches no file and its reason goes back as a non-empty string.
 */
#include "gfx/image_io.h"

#include <FreeImage.h>

#include <cstring>

#include "base/file_out.h"

std::string savePng(const PixelBuffer& buffer, const std::string& path)
{
    std::vector<unsigned char> bytes;
    const std::string refusal = encodePng(buffer, bytes);
    return refusal.empty() ? writeWholeFile(path, bytes.data(), bytes.size()) : refusal;
}

std::string savePngAsNew(const PixelBuffer& buffer, const std::string& path, std::string& saved)
{
    std::vector<unsigned char> bytes;
    const std::string refusal = encodePng(buffer, bytes);
    return refusal.empty() ? writeNewFile(path, bytes.data(), bytes.size(), saved) : refusal;
}

std::string encodePng(const PixelBuffer& buffer, std::vector<unsigned char>& bytes)
{
    FIBITMAP* image = FreeImage_Allocate(buffer.width, buffer.height, 32, 0x00FF0000, 0x0000FF00, 0x000000FF);
    if (image == nullptr) {
        return "out of memory";
    }
    for (int y = 0; y < buffer.height; ++y) {  // scanline 0 is the bottom
        // Rows are copied singly because pitch may differ from width and the order flips: with
        // height 3, y = 0 goes to scanline 2.
        std::memcpy(FreeImage_GetScanLine(image, buffer.height - 1 - y),
                    buffer.pixels + static_cast<long>(y) * buffer.pitch,
                    static_cast<size_t>(buffer.width) * 4);
    }
    // Encoded in memory: FreeImage's own file writes do not report a failed write.
    FIMEMORY* memory = FreeImage_OpenMemory();
    const bool encoded =
        memory != nullptr && FreeImage_SaveToMemory(FIF_PNG, image, memory, PNG_DEFAULT) != FALSE;
    FreeImage_Unload(image);
    BYTE* data = nullptr;
    DWORD size = 0;
    // Assumed until the bytes are in hand; an empty string is what tells the save functions to
    // write.
    std::string refusal = "the PNG encoder failed";
    if (encoded && FreeImage_AcquireMemory(memory, &data, &size) != FALSE) {
        // The stream owns what data points to, so the copy must come before FreeImage_CloseMemory.
        bytes.assign(data, data + size);
        refusal.clear();
    }
    if (memory != nullptr) {
        FreeImage_CloseMemory(memory);
    }
    return refusal;
}
