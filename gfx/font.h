#pragma once

#include <cstdint>

struct PixelBuffer;

// The characters the font draws; a character's position here is its glyph index.
extern const char FontCharacters[];
constexpr int32_t GLYPH_COUNT = 50;
constexpr int32_t BLANK_GLYPH = 45;  // the space

// Each glyph: five rows, top first, of five cells "o" (lit) or ":" (dark) plus a zero.
extern char FontGlyphs[GLYPH_COUNT][5][6];
// Set by the first print, which initialises the font.
extern bool fontReady;

void setGlyph(int32_t index, const char* row1, const char* row2, const char* row3, const char* row4,
              const char* row5);
// Fills FontGlyphs and the buffer's glyphMap.
void initFont(PixelBuffer& buffer);
// Fills only the buffer's glyphMap; for buffers printed into after the first.
void fillGlyphMap(PixelBuffer& buffer);
