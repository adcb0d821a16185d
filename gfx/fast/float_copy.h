#pragma once

// The float batches' frame copy, for every instruction set; each set supplies only the
// step that builds a vector's worth of entries.
//
// Entry (y, t) holds texel (y, t) in its low half and the texel below it in its high half,
// the last column and row repeated as the draw's clamp does, so that entries t and t + 1
// are a pixel's quartet: top-left, bottom-left, top-right, bottom-right.
//
// Alpha adds nothing, so the copy leaves it out: the upper texel's alpha byte holds the
// green of the lower one instead, so that one multiply weighs both (see the batches'
// contributions), and the lower texel keeps only blue and red, which its multiply takes as
// they are.
//
// Each row's bounds take in only the entries that can add something. A term is
// (channel * w) >> 8 with w at most 255, so a channel of 0 or 1 always adds 0.

#include <bit>
#include <cstdint>

#include "gfx/fast/forms.h"

namespace {

constexpr uint32_t FLOAT_COLOUR = 0x00FFFFFFu;
constexpr uint32_t FLOAT_GREEN = 0x0000FF00u;
constexpr uint32_t FLOAT_BLUE_RED = 0x00FF00FFu;
constexpr uint32_t FLOAT_ADDING_BITS = 0x00FEFEFEu;  // set in a texel with a colour channel of 2 or more

// Builds the copy of one frame. step(top, below, row, t) writes entries t .. t + LANES - 1
// from columns the frame owns and returns a bit per entry that can add something; the
// columns past them, the last one repeated, are done here one at a time.
template <int32_t LANES, typename Step>
bool buildFloatCopy(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory, Step step)
{
    if (sprite.sheet == nullptr || frame >= sprite.frameCount) {
        return false;
    }
    const int32_t rows = sprite.frameHeight;
    const int32_t columns = sprite.frameWidth + 1;
    uint64_t* entries = nullptr;  // a quartet's loads read its own two entries only
    int32_t* first = nullptr;
    int32_t* last = nullptr;
    if (!reserveCopyScratch(memory, rows, columns, copy, entries, first, last)) {
        return false;
    }
    const Pixel* origin = sprite.sheet->pixels + frame * static_cast<uint32_t>(sprite.frameWidth);
    const int32_t lastColumn = sprite.frameWidth - 1;
    const auto stride = static_cast<size_t>(sprite.stride);
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* top = origin + static_cast<size_t>(y) * stride;
        const Pixel* below = origin + static_cast<size_t>(y < rows - 1 ? y + 1 : y) * stride;
        uint64_t* row = entries + static_cast<size_t>(y) * static_cast<size_t>(columns);
        int32_t low = columns;
        int32_t high = -1;
        int32_t t = 0;
        for (; t + LANES <= lastColumn + 1; t += LANES) {
            const uint32_t some = step(top, below, row, t);
            if (some != 0) {
                low = low < columns ? low : t + std::countr_zero(some);
                high = t + static_cast<int32_t>(std::bit_width(some)) - 1;
            }
        }
        for (; t < columns; ++t) {
            const int32_t column = t < lastColumn ? t : lastColumn;
            const uint32_t upper = (top[column] & FLOAT_COLOUR) | (below[column] & FLOAT_GREEN) << 16;
            row[t] = uint64_t{upper} | uint64_t{below[column] & FLOAT_BLUE_RED} << 32;
            if (((top[column] | below[column]) & FLOAT_ADDING_BITS) != 0) {
                low = low < columns ? low : t;
                high = t;
            }
        }
        first[y] = low;
        last[y] = high;
    }
    return true;
}

}  // namespace
