/*
 * Draws text into a pixel buffer from a table of 5 x 5 glyphs written as strings. The working
 * glyph table is shared by the whole program, while the map from character byte to glyph index
 * lives in the buffer being drawn on. The first print fills the shared table and its own buffer's
 * map; a first print on another buffer later fills just that buffer's map. From there a character
 * goes from byte to map entry to glyph rows to pixels.
 */
#include "gfx/font.h"

#include <cstring>

#include "gfx/pixel_buffer.h"

// The order must match GLYPH_ROWS, since both are read with the same index: 'a' is 0, '0' is 26
// and the space is 45, the value of BLANK_GLYPH.
const char FontCharacters[] = "abcdefghijklmnopqrstuvwxyz0123456789!?:=,.-() #'*/";
char FontGlyphs[GLYPH_COUNT][5][6] = {};
bool fontReady = false;

namespace {

// One glyph a line, top row first: "o" lit, ":" dark.
constexpr const char* GLYPH_ROWS[GLYPH_COUNT][5] = {
    {":ooo:", "o:::o", "ooooo", "o:::o", "o:::o"},  // a
    {"oooo:", "o:::o", "oooo:", "o:::o", "oooo:"},  // b
    {":oooo", "o::::", "o::::", "o::::", ":oooo"},  // c
    {"oooo:", "o:::o", "o:::o", "o:::o", "oooo:"},  // d
    {"ooooo", "o::::", "oooo:", "o::::", "ooooo"},  // e
    {"ooooo", "o::::", "ooo::", "o::::", "o::::"},  // f
    {":oooo", "o::::", "o:ooo", "o:::o", ":ooo:"},  // g
    {"o:::o", "o:::o", "ooooo", "o:::o", "o:::o"},  // h
    {"::o::", "::o::", "::o::", "::o::", "::o::"},  // i
    {":::o:", ":::o:", ":::o:", ":::o:", "ooo::"},  // j
    {"o::o:", "o:o::", "oo:::", "o:o::", "o::o:"},  // k
    {"o::::", "o::::", "o::::", "o::::", "ooooo"},  // l
    {"oo:o:", "o:o:o", "o:o:o", "o:::o", "o:::o"},  // m
    {"o:::o", "oo::o", "o:o:o", "o::oo", "o:::o"},  // n
    {":ooo:", "o:::o", "o:::o", "o:::o", ":ooo:"},  // o
    {"oooo:", "o:::o", "oooo:", "o::::", "o::::"},  // p
    {":ooo:", "o:::o", "o:::o", "o::oo", ":oooo"},  // q
    {"oooo:", "o:::o", "oooo:", "o:o::", "o::o:"},  // r
    {":oooo", "o::::", ":ooo:", "::::o", "oooo:"},  // s
    {"ooooo", "::o::", "::o::", "::o::", "::o::"},  // t
    {"o:::o", "o:::o", "o:::o", "o:::o", ":oooo"},  // u
    {"o:::o", "o:::o", ":o:o:", ":o:o:", "::o::"},  // v
    {"o:::o", "o:::o", "o:o:o", "o:o:o", ":o:o:"},  // w
    {"o:::o", ":o:o:", "::o::", ":o:o:", "o:::o"},  // x
    {"o:::o", "o:::o", ":oooo", "::::o", ":ooo:"},  // y
    {"ooooo", ":::o:", "::o::", ":o:::", "ooooo"},  // z
    {":ooo:", "o::oo", "o:o:o", "oo::o", ":ooo:"},  // 0
    {"::o::", ":oo::", "::o::", "::o::", ":ooo:"},  // 1
    {":ooo:", "o:::o", "::oo:", ":o:::", "ooooo"},  // 2
    {"oooo:", "::::o", "::oo:", "::::o", "oooo:"},  // 3
    {"o::::", "o::o:", "ooooo", ":::o:", ":::o:"},  // 4
    {"ooooo", "o::::", "oooo:", "::::o", "oooo:"},  // 5
    {":oooo", "o::::", "oooo:", "o:::o", ":ooo:"},  // 6
    {"ooooo", "::::o", ":::o:", "::o::", "::o::"},  // 7
    {":ooo:", "o:::o", ":ooo:", "o:::o", ":ooo:"},  // 8
    {":ooo:", "o:::o", ":oooo", "::::o", ":ooo:"},  // 9
    {"::o::", "::o::", "::o::", ":::::", "::o::"},  // !
    {":ooo:", "::::o", ":::o:", ":::::", "::o::"},  // ?
    {":::::", ":::::", "::o::", ":::::", "::o::"},  // :
    {":::::", ":::::", ":ooo:", ":::::", ":ooo:"},  // =
    {":::::", ":::::", ":::::", ":::o:", "::o::"},  // ,
    {":::::", ":::::", ":::::", ":::::", "::o::"},  // .
    {":::::", ":::::", ":ooo:", ":::::", ":::::"},  // -
    {":::o:", "::o::", "::o::", "::o::", ":::o:"},  // (
    {"::o::", ":::o:", ":::o:", ":::o:", "::o::"},  // )
    {":::::", ":::::", ":::::", ":::::", ":::::"},  // space
    {"ooooo", "ooooo", "ooooo", "ooooo", "ooooo"},  // #
    {"::o::", "::o::", ":::::", ":::::", ":::::"},  // '
    {"o:o:o", ":ooo:", "ooooo", ":ooo:", "o:o:o"},  // *
    {"::::o", ":::o:", "::o::", ":o:::", "o::::"},  // /
};

constexpr Pixel LIT = 0x11FFFFFFu;

}  // namespace

void setGlyph(int32_t index, const char* row1, const char* row2, const char* row3, const char* row4,
              const char* row5)
{
    const char* rows[5] = {row1, row2, row3, row4, row5};
    for (int r = 0; r < 5; ++r) {
        // The copy includes the terminating zero, so a row may hold at most five characters; a
        // longer one would run into the next row of the table.
        std::strcpy(FontGlyphs[index][r], rows[r]);
    }
}

void fillGlyphMap(PixelBuffer& buffer)
{
    // Blank goes in first because a zero entry means 'a': without this, a byte the font lacks
    // would print as that letter.
    for (int32_t& entry : buffer.glyphMap) {
        entry = BLANK_GLYPH;
    }
    for (int32_t i = 0; i < GLYPH_COUNT; ++i) {
        // Plain char may be signed; the cast keeps the index from going negative.
        buffer.glyphMap[static_cast<unsigned char>(FontCharacters[i])] = i;
    }
    buffer.glyphMapFilled = true;
}

void initFont(PixelBuffer& buffer)
{
    for (int32_t i = 0; i < GLYPH_COUNT; ++i) {
        const auto& g = GLYPH_ROWS[i];
        setGlyph(i, g[0], g[1], g[2], g[3], g[4]);
    }
    fillGlyphMap(buffer);
}

void PixelBuffer::print(const char* text, int32_t row)
{
    if (!fontReady) {
        initFont(*this);
        fontReady = true;
    } else if (!glyphMapFilled) {
        fillGlyphMap(*this);
    }
    // The pen moves by five cells plus one empty column, so the third character starts at column 2
    // + 2 * 6 = 14.
    int32_t penX = 2;
    for (const char* p = text; *p != '\0'; ++p, penX += 6) {
        auto c = static_cast<unsigned char>(*p);
        // Capitals share the small letters' glyphs: 'A' is 65, and 65 + 32 = 97 is 'a'.
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<unsigned char>(c + 32);
        }
        const auto& glyph = FontGlyphs[glyphMap[c]];
        for (int32_t r = 0; r < 5; ++r) {
            // The glyph covers rows row to row + 4, and its black cells reach row + 5. With row =
            // height - 5 those last writes land in the spare row that allocate adds past the end.
            Pixel* line = pixels + (row + r) * pitch + penX;
            for (int32_t k = 0; k < 5; ++k) {
                // Dark cells write nothing, so the background shows through them.
                if (glyph[r][k] == 'o') {
                    // The cell below goes black; a lit cell there overwrites it next row.
                    line[k] = LIT;
                    line[k + pitch] = 0;
                }
            }
        }
    }
}
