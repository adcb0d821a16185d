// Small image checks for the reliability scripts. Alpha is ignored: a window shows none.
//
// usage: image_check nonblack IMAGE.png FIRST_ROW
//            status 0 when some pixel at or below FIRST_ROW has colour, 1 when all are black
//        image_check top-differs A.png B.png ROWS
//            status 0 when rows 0..ROWS-1 of the two images differ, 1 when they are equal
//        image_check same A.png B.png FIRST_ROW
//            status 0 when every byte of the rows from FIRST_ROW on, alpha included, is equal
//        image_check opaque IMAGE.png
//            status 0 when every pixel's alpha is 255
//        image_check black IMAGE.png FROM TO
//            status 0 when every pixel of rows FROM..TO-1 is black
//        image_check text IMAGE.png
//            prints the four statistics lines as the built-in font drew them; status 0 when
//            every character cell holds a glyph of the font (or nothing)
//        image_check line IMAGE.png ROW
//            the same for the one line whose glyphs' top row is ROW (--hud's is 42)
//        image_check digest IMAGE.png
//            prints the picture's frameDigest (rows 40 down, alpha included), as
//            dots_render --digest does

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <string>

#include "base/platform.h"
#include "gfx/font.h"
#include "gfx/pixel_buffer.h"
#include "scene/scene.h"

namespace {

Pixel colourAt(const PixelBuffer& image, int x, int y)
{
    return image.pixels[static_cast<long>(y) * image.pitch + x] & 0xFFFFFFu;
}

// The line of text whose glyphs' top row is `row`, read cell by cell as PixelBuffer::print
// lays them out (from column 2, six columns apart): a cell's lit pixels (white) must be
// exactly a glyph's, and a character the font draws alike for two characters reads as
// the first of them (FontCharacters' order). Unreadable cells read as '~'; trailing
// blanks are dropped.
std::string readLine(const PixelBuffer& image, int row, bool& readable)
{
    std::string text;
    for (int x = 2; x + 5 <= image.width && row + 5 <= image.height; x += 6) {
        int glyph = -1;
        for (int g = 0; g < GLYPH_COUNT && glyph < 0; ++g) {
            bool same = true;
            for (int r = 0; r < 5 && same; ++r) {
                for (int k = 0; k < 5 && same; ++k) {
                    same = (colourAt(image, x + k, row + r) == 0xFFFFFFu) == (FontGlyphs[g][r][k] == 'o');
                }
            }
            glyph = same ? g : -1;
        }
        readable = readable && glyph >= 0;
        text += glyph >= 0 ? FontCharacters[glyph] : '~';
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

int usage()
{
    std::fputs(
        "usage: image_check nonblack IMAGE.png FIRST_ROW | top-differs A.png B.png ROWS\n"
        "       image_check same|differs A.png B.png FIRST_ROW | opaque IMAGE.png\n"
        "       image_check black IMAGE.png FROM TO\n"
        "       image_check text IMAGE.png | line IMAGE.png ROW | digest IMAGE.png\n",
        stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        return usage();
    }
    setFatalErrorBox(false);
    if (std::strcmp(argv[1], "nonblack") == 0 && argc == 4) {
        const PixelBuffer image(argv[2]);
        const int first = std::atoi(argv[3]);
        long lit = 0;
        for (int y = first < 0 ? 0 : first; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                lit += colourAt(image, x, y) != 0;
            }
        }
        std::printf("%ld coloured pixels from row %d of %dx%d\n", lit, first, image.width, image.height);
        return lit > 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "top-differs") == 0 && argc == 5) {
        const PixelBuffer a(argv[2]);
        const PixelBuffer b(argv[3]);
        const int rows = std::atoi(argv[4]);
        if (a.width != b.width || a.height < rows || b.height < rows) {
            std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
            return 0;
        }
        long differing = 0;
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < a.width; ++x) {
                differing += colourAt(a, x, y) != colourAt(b, x, y);
            }
        }
        std::printf("%ld differing pixels in rows 0 to %d\n", differing, rows - 1);
        return differing > 0 ? 0 : 1;
    }
    // differs succeeds only on two readable images of one size that differ: a file that
    // cannot be read is no difference.
    const bool differs = std::strcmp(argv[1], "differs") == 0;
    if ((differs || std::strcmp(argv[1], "same") == 0) && argc == 5) {
        const PixelBuffer a(argv[2]);
        const PixelBuffer b(argv[3]);
        const int first = std::atoi(argv[4]);
        if (a.width != b.width || a.height != b.height) {
            std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
            return 1;
        }
        long differing = 0;
        for (long i = static_cast<long>(first < 0 ? 0 : first) * a.width; i < long{a.width} * a.height; ++i) {
            differing += a.pixels[i] != b.pixels[i];
        }
        if (differing != 0) {
            std::printf("%ld pixels differ from row %d\n", differing, first);
        }
        return (differing != 0) == differs ? 0 : 1;
    }
    if (std::strcmp(argv[1], "black") == 0 && argc == 5) {
        const PixelBuffer image(argv[2]);
        const int from = std::atoi(argv[3]);
        const int to = std::atoi(argv[4]);
        if (from < 0 || to > image.height || from >= to) {
            std::printf("rows %d to %d are not inside a %dx%d image\n", from, to, image.width, image.height);
            return 1;
        }
        long lit = 0;
        for (int y = from; y < to; ++y) {
            for (int x = 0; x < image.width; ++x) {
                lit += colourAt(image, x, y) != 0;
            }
        }
        std::printf("%ld coloured pixels in rows %d to %d\n", lit, from, to - 1);
        return lit == 0 ? 0 : 1;
    }
    if (std::strcmp(argv[1], "digest") == 0 && argc == 3) {
        const PixelBuffer image(argv[2]);
        std::printf("0x%016llx\n", static_cast<unsigned long long>(frameDigest(image)));
        return 0;
    }
    if (std::strcmp(argv[1], "text") == 0 && argc == 3) {
        const PixelBuffer image(argv[2]);
        PixelBuffer scratch(8, 8);
        initFont(scratch);
        bool readable = true;
        for (const int row : {2, 12, 22, 32}) {  // where Scene::printStats puts its lines
            std::printf("%s\n", readLine(image, row, readable).c_str());
        }
        return readable ? 0 : 1;
    }
    if (std::strcmp(argv[1], "line") == 0 && argc == 4) {
        const PixelBuffer image(argv[2]);
        PixelBuffer scratch(8, 8);
        initFont(scratch);
        bool readable = true;
        std::printf("%s\n", readLine(image, std::atoi(argv[3]), readable).c_str());
        return readable ? 0 : 1;
    }
    if (std::strcmp(argv[1], "opaque") == 0 && argc == 3) {
        const PixelBuffer image(argv[2]);
        long clear = 0;
        for (long i = 0; i < long{image.width} * image.height; ++i) {
            clear += (image.pixels[i] >> 24) != 0xFFu;
        }
        std::printf("%ld pixels not opaque\n", clear);
        return clear == 0 ? 0 : 1;
    }
    return usage();
}
