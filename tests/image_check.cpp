// The picture checks of the end-to-end, reliability and platform tests, one verb a question.
// Each answers with its status (0 yes, 1 no, 2 when it cannot say: a file it cannot read,
// rows outside the picture, a bad argument) and one line saying what it counted.
//
// usage: image_check same [--colour] A.png B.png FROM [TO]
//            yes when rows FROM..TO-1 (TO: the last row) of the two pictures are equal, every
//            byte, or with --colour every pixel's colour (a window shows no alpha)
//        image_check differs [--colour] A.png B.png FROM [TO]
//            yes when they differ there; pictures of two sizes are no difference
//        image_check nonblack IMAGE.png FROM [TO]
//            yes when some pixel of those rows has colour
//        image_check black IMAGE.png FROM TO
//            yes when no pixel of those rows has colour
//        image_check white IMAGE.png FROM TO
//            yes when some pixel of those rows is full white, as the statistics' text is
//        image_check opaque IMAGE.png
//            yes when every pixel's alpha is 255
//        image_check text IMAGE.png
//            prints the four statistics lines as the built-in font drew them; yes when every
//            character cell holds a glyph of the font (or nothing)
//        image_check line IMAGE.png ROW
//            the same for the one line whose glyphs' top row is ROW (--hud's is 42)
//        image_check digest IMAGE.png
//            prints the picture's frameDigest (rows 40 down, alpha included), as
//            dots_render --digest does

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "gfx/font.h"
#include "gfx/pixel_buffer.h"
#include "scene/scene.h"

namespace {

constexpr int YES = 0;
constexpr int NO = 1;
constexpr int CANNOT_SAY = 2;
constexpr Pixel COLOUR = 0x00FFFFFFu;
constexpr Pixel EVERY_BYTE = 0xFFFFFFFFu;

int usage()
{
    std::fputs(
        "usage: image_check same|differs [--colour] A.png B.png FROM [TO]\n"
        "       image_check nonblack IMAGE.png FROM [TO] | black|white IMAGE.png FROM TO\n"
        "       image_check opaque IMAGE.png | text IMAGE.png | line IMAGE.png ROW | digest IMAGE.png\n",
        stderr);
    return CANNOT_SAY;
}

// Ends the check with CANNOT_SAY: what it was given does not let it answer.
[[noreturn]] void cannotSay(const std::string& why)
{
    std::fprintf(stderr, "image_check: %s\n", why.c_str());
    std::exit(CANNOT_SAY);
}

std::unique_ptr<PixelBuffer> load(const char* path)
{
    auto image = std::make_unique<PixelBuffer>();
    const std::string refusal = image->tryOpen(path);
    if (!refusal.empty()) {
        cannotSay(refusal);
    }
    return image;
}

std::optional<int> wholeNumber(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Rows FROM..TO-1, which must lie inside the picture and hold at least one row.
struct Rows {
    int from = 0;
    int to = 0;
};

Rows rowsOf(const PixelBuffer& image, const char* fromText, const char* toText)
{
    const std::optional<int> from = wholeNumber(fromText);
    const std::optional<int> to = toText != nullptr ? wholeNumber(toText) : std::optional<int>(image.height);
    if (!from || !to) {
        cannotSay(std::string("rows '") + fromText + "' to '" + (toText != nullptr ? toText : "") +
                  "' are not whole numbers");
    }
    if (*from < 0 || *to > image.height || *from >= *to) {
        cannotSay("rows " + std::to_string(*from) + " to " + std::to_string(*to - 1) + " are not inside a " +
                  std::to_string(image.width) + "x" + std::to_string(image.height) + " picture");
    }
    return {*from, *to};
}

Pixel at(const PixelBuffer& image, int x, int y)
{
    return image.pixels[static_cast<long>(y) * image.pitch + x];
}

template <typename Counted>
long countPixels(const PixelBuffer& image, Rows rows, Counted counted)
{
    long count = 0;
    for (int y = rows.from; y < rows.to; ++y) {
        for (int x = 0; x < image.width; ++x) {
            count += counted(at(image, x, y), x, y) ? 1 : 0;
        }
    }
    return count;
}

// same and differs: args are [--colour] A B FROM [TO].
int compare(bool wantSame, std::vector<const char*> args)
{
    Pixel mask = EVERY_BYTE;
    if (!args.empty() && std::string_view(args[0]) == "--colour") {
        mask = COLOUR;
        args.erase(args.begin());
    }
    if (args.size() != 3 && args.size() != 4) {
        return usage();
    }
    const auto a = load(args[0]);
    const auto b = load(args[1]);
    if (a->width != b->width || a->height != b->height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a->width, a->height, b->width, b->height);
        return NO;
    }
    const Rows rows = rowsOf(*a, args[2], args.size() == 4 ? args[3] : nullptr);
    const long differing =
        countPixels(*a, rows, [&](Pixel p, int x, int y) { return ((p ^ at(*b, x, y)) & mask) != 0; });
    std::printf("%ld pixels differ in rows %d to %d%s\n", differing, rows.from, rows.to - 1,
                mask == COLOUR ? " (colour only)" : "");
    return (differing == 0) == wantSame ? YES : NO;
}

// The line of text whose glyphs' top row is `row`, read cell by cell as PixelBuffer::print
// lays them out (from column 2, six columns apart): a cell's lit pixels (white) must be
// exactly a glyph's, and a character the font draws alike for two characters reads as
// the first of them (FontCharacters' order). Unreadable cells read as '~'; trailing
// blanks are dropped.
std::string readLine(const PixelBuffer& image, int row, bool& readable)
{
    std::string text;
    for (int x = 2; x + 5 <= image.width && row >= 0 && row + 5 <= image.height; x += 6) {
        int glyph = -1;
        for (int g = 0; g < GLYPH_COUNT && glyph < 0; ++g) {
            bool same = true;
            for (int r = 0; r < 5 && same; ++r) {
                for (int k = 0; k < 5 && same; ++k) {
                    same = ((at(image, x + k, row + r) & COLOUR) == COLOUR) == (FontGlyphs[g][r][k] == 'o');
                }
            }
            glyph = same ? g : -1;
        }
        readable = readable && glyph >= 0;
        text += glyph >= 0 ? FontCharacters[glyph] : '~';
    }
    return text.erase(text.find_last_not_of(' ') + 1);
}

int readText(const PixelBuffer& image, const std::vector<int>& rows)
{
    PixelBuffer scratch(8, 8);
    initFont(scratch);
    bool readable = true;
    for (const int row : rows) {
        std::printf("%s\n", readLine(image, row, readable).c_str());
    }
    return readable ? YES : NO;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        return usage();
    }
    setFatalErrorBox(false);
    const std::string_view verb = argv[1];
    const std::vector<const char*> args(argv + 2, argv + argc);
    if (verb == "same" || verb == "differs") {
        return compare(verb == "same", args);
    }
    if ((verb == "nonblack" && (args.size() == 2 || args.size() == 3)) ||
        ((verb == "black" || verb == "white") && args.size() == 3)) {
        const auto image = load(args[0]);
        const Rows rows = rowsOf(*image, args[1], args.size() == 3 ? args[2] : nullptr);
        const bool white = verb == "white";
        const long count = countPixels(*image, rows, [&](Pixel p, int, int) {
            return white ? (p & COLOUR) == COLOUR : (p & COLOUR) != 0;
        });
        std::printf("%ld %s pixels in rows %d to %d\n", count, white ? "white" : "coloured", rows.from,
                    rows.to - 1);
        return (count == 0) == (verb == "black") ? YES : NO;
    }
    if (verb == "opaque" && args.size() == 1) {
        const auto image = load(args[0]);
        const long clear =
            countPixels(*image, {0, image->height}, [](Pixel p, int, int) { return (p >> 24) != 0xFFu; });
        std::printf("%ld pixels not opaque\n", clear);
        return clear == 0 ? YES : NO;
    }
    if (verb == "text" && args.size() == 1) {
        return readText(*load(args[0]), {2, 12, 22, 32});  // where Scene::printStats puts its lines
    }
    if (verb == "line" && args.size() == 2) {
        const auto image = load(args[0]);
        const std::optional<int> row = wholeNumber(args[1]);
        if (!row || *row < 0 || *row + 5 > image->height) {
            cannotSay(std::string("row '") + args[1] + "' holds no line of this picture");
        }
        return readText(*image, {*row});
    }
    if (verb == "digest" && args.size() == 1) {
        std::printf("0x%016llx\n", static_cast<unsigned long long>(frameDigest(*load(args[0]))));
        return YES;
    }
    return usage();
}
