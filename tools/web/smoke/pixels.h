// Decodes an image the way the renderer does (FreeImage, then 32 bits a pixel) and
// sums its pixels, so a WebAssembly decode can be compared with a native one.
#pragma once

#include <FreeImage.h>

#include <cstdint>
#include <cstdio>

struct DecodedSum {
    unsigned width = 0;
    unsigned height = 0;
    uint64_t fnv1a = 0;  // over every row's width*4 bytes, top row first, padding left out
};

inline bool decodeAndSum(const char* path, DecodedSum& out)
{
    FreeImage_Initialise(FALSE);
    FREE_IMAGE_FORMAT format = FreeImage_GetFileType(path, 0);
    if (format == FIF_UNKNOWN) {
        format = FreeImage_GetFIFFromFilename(path);
    }
    if (format == FIF_UNKNOWN || !FreeImage_FIFSupportsReading(format)) {
        std::fprintf(stderr, "%s: no reader for this format\n", path);
        return false;
    }
    FIBITMAP* decoded = FreeImage_Load(format, path, 0);
    if (decoded == nullptr) {
        std::fprintf(stderr, "%s: FreeImage_Load failed\n", path);
        return false;
    }
    FIBITMAP* converted = FreeImage_ConvertTo32Bits(decoded);
    FreeImage_Unload(decoded);
    if (converted == nullptr) {
        std::fprintf(stderr, "%s: FreeImage_ConvertTo32Bits failed\n", path);
        return false;
    }
    out.width = FreeImage_GetWidth(converted);
    out.height = FreeImage_GetHeight(converted);
    uint64_t h = 0xcbf29ce484222325u;
    for (unsigned y = 0; y < out.height; ++y) {
        // FreeImage keeps the bottom row first.
        const BYTE* row = FreeImage_GetScanLine(converted, int(out.height - 1 - y));
        for (unsigned i = 0; i < out.width * 4; ++i) {
            h = (h ^ row[i]) * 0x100000001b3u;
        }
    }
    out.fnv1a = h;
    FreeImage_Unload(converted);
    FreeImage_DeInitialise();
    return true;
}

inline void printSum(const char* path, const DecodedSum& s)
{
    std::printf("%s %ux%u fnv1a=%016llx\n", path, s.width, s.height,
                static_cast<unsigned long long>(s.fnv1a));
}
