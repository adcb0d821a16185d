#pragma once

// What the fixed-point batches of every width share (the vocabulary of gfx/fast/simd.h,
// LANES wide): the interleaved frame copy, the table of a block's rows, and the walk over a
// span drawn from a copy, block by block and vector of columns by vector of columns. The
// pixel kernels over them differ: the 128-bit ones (sprite_fixed_128.h) and AVX2's
// (sprite_fixed_avx2.cpp), which weighs its quartets another way.

#include <bit>
#include <climits>
#include <cstdint>

#include "gfx/fast/frame_batch.h"
#include "gfx/fast/simd.h"

namespace {

// ---- The interleaved frame copy -----------------------------------------------------------
//
// An entry holds, byte by byte, texel (y, t) with the texel below it, so a quartet's 16
// bytes are b0 b2 g0 g2 r0 r2 a0 a2 (entry tx) and b1 b3 ... a1 a3 (entry tx + 1). Built a
// vector of entries at a time; whether every byte is below 128 is recorded.

inline bool copyInterleavedLanes(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory)
{
    if (sprite.sheet == nullptr || sprite.sheet->width != 512 || frame >= sprite.frameCount) {
        return false;
    }
    const int32_t rows = sprite.frameHeight;
    const int32_t columns = sprite.frameWidth + 1;
    uint64_t* entries = nullptr;
    int32_t* first = nullptr;
    int32_t* last = nullptr;
    if (!reserveCopyScratch(memory, rows, columns, copy, entries, first, last)) {
        return false;
    }
    // As the reference reads it, the row below the last one is the sheet's spare zero row,
    // and the column past a frame's last one the next frame's first (or the next row's).
    const Pixel* origin = sprite.sheet->pixels + frame * static_cast<uint32_t>(sprite.frameWidth);
    const IVec adding = set32(static_cast<int32_t>(0xFEFEFEFEu));
    IVec high = zero();
    uint32_t tail = 0;
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* top = origin + static_cast<size_t>(y) * 512;
        const Pixel* below = top + 512;
        uint64_t* row = entries + static_cast<size_t>(y) * static_cast<size_t>(columns);
        int32_t low = columns;
        int32_t highest = -1;
        const auto note = [&](int32_t t, uint32_t some) {
            if (some != 0) {
                low = low < columns ? low : t + std::countr_zero(some);
                highest = t + static_cast<int32_t>(std::bit_width(some)) - 1;
            }
        };
        int32_t t = 0;
        for (; t + LANES <= columns; t += LANES) {
            const IVec upper = load(top + t);
            const IVec lower = load(below + t);
            const IVec both = orBits(upper, lower);
            high = orBits(high, both);
            store(row + t, zipLo8(upper, lower));
            store(row + t + LANES / 2, zipHi8(upper, lower));
            note(t, ~laneMask(cmpeq32(andBits(both, adding), zero())) & ALL_LANES);
        }
        for (; t < columns; ++t) {
            tail |= top[t] | below[t];
            store8(row + t, unpackLo8(fromLane0(static_cast<int32_t>(top[t])),
                                      fromLane0(static_cast<int32_t>(below[t]))));
            note(t, ((top[t] | below[t]) & 0xFEFEFEFEu) != 0 ? 1u : 0u);
        }
        first[y] = low;
        last[y] = highest;
    }
    copy.signedBytes =
        !anyBits(andBits(high, set32(static_cast<int32_t>(0x80808080u)))) && (tail & 0x80808080u) == 0;
    return true;
}

// ---- The walk over a span -----------------------------------------------------------------

// Per row of a block of rows: the adding entries of its copy row, where the row starts, and
// its weights and totals as the kernels lay them out. Rows past the block never match.
struct FixedRows {
    int32_t first[BLOCK + LANES];
    int32_t last[BLOCK + LANES];
    int32_t source[BLOCK + LANES];  // bytes from the copy's start
    int32_t weights[BLOCK + LANES];
    int32_t totals[BLOCK + LANES];
    int32_t count;
};

// The span drawn from its copy: blocks of BLOCK rows, SET_UP_ROWS(rows, copy, span, top,
// lowest, highest) filling rows.count rows from `top` and giving their least first and
// greatest last bound (every quartet of the block is zero when lowest > highest); in each,
// blocks of columns from blockEnd, SET_UP_COLUMNS(columns, start, end, span, lowest,
// highest, from, to) filling `columns` (whose texel[i] is the first texel of column
// start + i) and giving the columns [from, to) of the block that may add something. Those
// are drawn a group of columns at a time, `width(c, to)` wide (LANES at most), moved back to
// end at the block's end where they would pass it: `draw(at, width, rowFrom, rowTo, pixels,
// shifted, done)` draws the columns from `at` of the block's rows [rowFrom, rowTo) that
// reach some adding entry, the block's first row of them at `pixels`; where `shifted`, the
// lanes set in `done` keep what the group before drew.
template <auto SET_UP_ROWS, auto SET_UP_COLUMNS, class Columns, class Width, class Draw>
void walkFixedCopy(const FrameCopy& copy, const FixedSpriteSpan& span, PixelBuffer& target, FixedRows& rows,
                   Columns& columns, Width width, Draw draw)
{
    for (int32_t top = span.y0; top < span.y1; top += BLOCK) {
        rows.count = span.y1 - top < BLOCK ? span.y1 - top : BLOCK;
        int32_t lowest = INT32_MAX;
        int32_t highest = INT32_MIN;
        SET_UP_ROWS(rows, copy, span, top, lowest, highest);
        if (lowest > highest) {
            continue;  // every quartet of these rows is zero
        }
        Pixel* row = target.pixels + static_cast<int64_t>(top) * target.pitch;
        for (int32_t start = span.x0; start < span.x1;) {
            const int32_t end = blockEnd(start, span.x1);
            int32_t from = 0;
            int32_t to = 0;
            SET_UP_COLUMNS(columns, start, end, span, lowest, highest, from, to);
            for (int32_t c = from; c < to; c += LANES) {
                const int32_t w = width(c, to);
                const int32_t at = c + w <= end - start ? c : end - start - w;
                int32_t rowFrom = 0;
                int32_t rowTo = 0;
                rowsReaching(rows.first, rows.last, rows.count, columns.texel[at],
                             columns.texel[at + w - 1] + 1, rowFrom, rowTo);
                if (rowFrom >= rowTo) {
                    continue;
                }
                // Moved back to end at the block's end: the lanes before c are drawn already.
                const IVec done = cmpgt32(set32(c - at), laneNumbers());
                draw(at, w, rowFrom, rowTo, row + start + at, at != c, done);
            }
            start = end;
        }
    }
}

}  // namespace
