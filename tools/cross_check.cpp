// The comparisons of the platform legs (tools/arm64, tools/windows, tools/web), built for
// each platform from the same source.
//
//   cross_check pixels A.png B.png FROM TO pixels (all four bytes) differing in rows FROM..TO-1
//   cross_check colours A.png B.png FROM TO the same, alpha left out (a window shows none)
//   cross_check lit IMAGE.png FROM         pixels with any colour in rows FROM and below
//   cross_check paths                      the draw paths this build takes here

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/platform.h"
#include "gfx/pixel_buffer.h"
#include "scene/forms.h"

namespace {

int pixels(const char* aPath, const char* bPath, int from, int to, Pixel mask)
{
    PixelBuffer a(aPath);
    PixelBuffer b(bPath);
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 2;
    }
    long differing = 0;
    for (int32_t y = std::max(from, 0); y < std::min(to, a.height); ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            differing += ((a.pixels[y * a.pitch + x] ^ b.pixels[y * b.pitch + x]) & mask) != 0;
        }
    }
    std::printf("%ld\n", differing);
    return 0;
}

int lit(const char* path, int from)
{
    PixelBuffer a(path);
    long count = 0;
    for (int32_t y = std::max(from, 0); y < a.height; ++y) {
        for (int32_t x = 0; x < a.width; ++x) {
            count += (a.pixels[y * a.pitch + x] & 0xFFFFFFu) != 0;
        }
    }
    std::printf("%ld\n", count);
    return 0;
}

int usage()
{
    std::fputs(
        "usage: cross_check pixels|colours A.png B.png FROM_ROW TO_ROW | lit IMAGE.png FROM_ROW | paths\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    setFatalErrorBox(false);
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "pixels" && argc == 6) {
        return pixels(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), 0xFFFFFFFFu);
    }
    if (command == "colours" && argc == 6) {
        return pixels(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]), 0x00FFFFFFu);
    }
    if (command == "paths" && argc == 2) {
        std::printf("%s\n", formSet().name);
        return 0;
    }
    if (command == "lit" && argc == 4) {
        return lit(argv[2], std::atoi(argv[3]));
    }
    return usage();
}
