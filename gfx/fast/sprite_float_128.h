#pragma once

// The batched float sprite loop in 128-bit registers, four target columns a vector, frame
// by frame from the copies of copyFloatFrame (laid out as sprite_float_avx2.cpp says: entry
// (y, t) is texel (y, t) with the green of the texel below in its alpha byte, then the blue
// and red of the texel below). Included by the SSE2 file and by the files of the sets above
// it, each compiled with its own flags; the pieces of gfx/fast/simd128.h take their form
// from those flags.
//
// The sample arithmetic runs lane by lane in the reference's order: IEEE single precision
// gives the same bits in a vector lane as in a scalar register.

#include <cstdint>

#include "gfx/fast/frame_batch.h"
#include "gfx/fast/simd128.h"

namespace {

constexpr uint32_t FLOAT_COLOUR = 0x00FFFFFFu;
constexpr uint32_t FLOAT_BLUE_RED = 0x00FF00FFu;

// scale * (c - edge), a negative (or NaN) result becoming 0.
inline __m128 samples4(float scale, __m128i pixel, float edge)
{
    const __m128 s = _mm_mul_ps(_mm_set1_ps(scale), _mm_sub_ps(_mm_cvtepi32_ps(pixel), _mm_set1_ps(edge)));
    return _mm_and_ps(s, _mm_cmpge_ps(s, _mm_setzero_ps()));
}

// Texel and fraction as truncation gives them: from 2^23 on every float is whole, and
// from 2147483520 on the texel is INT32_MAX (the clamp takes it to the last one anyway).
inline __m128i split4(__m128 s, __m128& fraction)
{
    const __m128i whole = _mm_cvttps_epi32(s);
    fraction = _mm_and_ps(_mm_sub_ps(s, _mm_cvtepi32_ps(whole)), _mm_cmplt_ps(s, _mm_set1_ps(8388608.0f)));
    const __m128i huge = _mm_castps_si128(_mm_cmpnlt_ps(s, _mm_set1_ps(2147483520.0f)));
    return choose(huge, whole, _mm_set1_epi32(INT32_MAX));
}

inline __m128i clampTexels4(__m128i t, int32_t last)
{
    return min32(max32(t, _mm_setzero_si128()), _mm_set1_epi32(last));
}

// Four pixels' first and second texels and fractions, and a mask of those where the second
// texel is not the next one (x + 1 rounded up to c0 + 2), which the copy's quartets do not
// hold.
inline __m128i texels4(float scale, int32_t pixel, float edge, int32_t last, __m128& fraction,
                       __m128i& second, __m128i& odd)
{
    const __m128 s = samples4(scale, _mm_add_epi32(_mm_set1_epi32(pixel), laneNumbers()), edge);
    __m128 unused;
    const __m128i t0 = clampTexels4(split4(s, fraction), last);
    second = clampTexels4(split4(_mm_add_ps(s, _mm_set1_ps(1.0f)), unused), last);
    const __m128i next = min32(_mm_add_epi32(t0, _mm_set1_epi32(1)), _mm_set1_epi32(last));
    odd = _mm_xor_si128(_mm_cmpeq_epi32(second, next), _mm_set1_epi32(-1));
    return t0;
}

// ---- Rows and columns of a block ----------------------------------------------------------

// Per row of a block of rows: its copy row, the adding entries of that row, its fraction.
// Rows left to the reference, and the padding past the block, reach no entry.
struct FloatRows {
    const char* source[BLOCK + LANES];
    int32_t first[BLOCK + LANES];
    int32_t last[BLOCK + LANES];
    float fy[BLOCK + LANES];
    float gy[BLOCK + LANES];     // 1 - fy
    int32_t odd[BLOCK + LANES];  // -1 where the row is left to the reference
    int32_t oddRows[BLOCK + 1];  // those rows, ascending, then INT32_MAX
    int32_t count;
    int32_t lowest;  // the least first and the greatest last of the block
    int32_t highest;
};

inline void setUpFloatRows(FloatRows& rows, const FrameCopy& copy, const FloatSpriteSpan& span, int32_t top,
                           int32_t count, int32_t lastRow)
{
    const auto* entries = reinterpret_cast<const char*>(copy.entries);
    const int64_t pitch = int64_t{copy.columns} * 8;
    __m128i lowest = _mm_set1_epi32(INT32_MAX);
    __m128i highest = _mm_set1_epi32(INT32_MIN);
    int32_t odds = 0;
    for (int32_t i = 0; i < count; i += LANES) {
        __m128 fy;
        __m128i r1;
        __m128i odd;
        const __m128i r0 = texels4(span.scaleY, top + i, span.top, lastRow, fy, r1, odd);
        store16(rows.odd + i, odd);
        _mm_storeu_ps(rows.fy + i, fy);
        _mm_storeu_ps(rows.gy + i, _mm_sub_ps(_mm_set1_ps(1.0f), fy));
        alignas(16) int32_t r[LANES];
        _mm_store_si128(reinterpret_cast<__m128i*>(r), r0);
        for (int k = 0; k < LANES; ++k) {
            rows.source[i + k] = entries + r[k] * pitch;  // r0 is at most the frame's last row
        }
        const __m128i outside =
            _mm_or_si128(odd, _mm_cmpgt_epi32(laneNumbers(), _mm_set1_epi32(count - i - 1)));
        const __m128i first = boundsAt(copy.first, r0, outside, INT32_MAX);
        const __m128i last = boundsAt(copy.last, r0, outside, INT32_MIN);
        store16(rows.first + i, first);
        store16(rows.last + i, last);
        lowest = min32(lowest, first);
        highest = max32(highest, last);
        uint32_t left = laneMask(odd);
        left &= count - i >= LANES ? 0xFu : (1u << (count - i)) - 1;
        for (; left != 0; left &= left - 1) {
            rows.oddRows[odds++] = i + __builtin_ctz(left);
        }
    }
    rows.oddRows[odds] = INT32_MAX;
    rows.count = count;
    padBounds(rows.first, rows.last, count);
    reduceBounds(lowest, highest, rows.lowest, rows.highest);
}

// Per column of a block: its entry's offset in a copy row, its first and second texel,
// its fraction; and how many of the columns lie wholly before or after the adding entries.
struct FloatColumns4 {
    int32_t offset[BLOCK + LANES];  // c0 * 8
    int32_t left[BLOCK + LANES];    // c0
    int32_t right[BLOCK + LANES];   // c1
    int32_t odd[BLOCK + LANES];     // -1 where c1 is c0 + 2
    float fx[BLOCK + LANES];
    float gx[BLOCK + LANES];  // 1 - fx
    int32_t from;             // columns before `from` reach only entries below `lowest`
    int32_t to;               // columns from `to` on only entries above `highest`
};

inline void setUpFloatColumns(FloatColumns4& columns, int32_t start, int32_t end, const FloatSpriteSpan& span,
                              int32_t last, int32_t lowest, int32_t highest)
{
    // The texels ascend with the column, so the columns that pass over the adding entries
    // are a count of them from either end.
    int32_t before = 0;
    int32_t within = 0;
    const __m128i low = _mm_set1_epi32(lowest);
    const __m128i high = _mm_set1_epi32(highest);
    for (int32_t c = start; c < end; c += LANES) {
        const int32_t first = c + LANES <= end ? c : end - LANES;
        __m128 fx;
        __m128i c1;
        __m128i odd;
        const __m128i c0 = texels4(span.scaleX, first, span.left, last, fx, c1, odd);
        const int32_t at = first - start;
        store16(columns.offset + at, _mm_slli_epi32(c0, 3));
        store16(columns.left + at, c0);
        store16(columns.right + at, c1);
        store16(columns.odd + at, odd);
        _mm_storeu_ps(columns.fx + at, fx);
        _mm_storeu_ps(columns.gx + at, _mm_sub_ps(_mm_set1_ps(1.0f), fx));
        // Lanes of a group moved back to end at the block's end are counted once.
        const auto fresh = static_cast<uint32_t>(0xF << (c - first)) & 0xFu;
        before += __builtin_popcount(laneMask(_mm_cmpgt_epi32(low, c1)) & fresh);
        within += __builtin_popcount(~laneMask(_mm_cmpgt_epi32(c0, high)) & fresh);
    }
    columns.from = lowest > highest ? 0 : before;
    columns.to = lowest > highest ? 0 : within;
}

// ---- The pixels ---------------------------------------------------------------------------

// The four weights trunc(w * 255.9), times 256, in both 16-bit halves of their lanes.
HOT __m128i floatWeights4(__m128 w)
{
    const __m128i weight = _mm_cvttps_epi32(_mm_mul_ps(w, _mm_set1_ps(255.9f)));
#if defined(__SSSE3__)
    // pshufb; NEON: vqtbl1q_u8 with the same table.
    return _mm_shuffle_epi8(weight, _mm_setr_epi8(-1, 0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12));
#else
    return _mm_or_si128(_mm_slli_epi32(weight, 8), _mm_slli_epi32(weight, 24));
#endif
}

// (t * w) >> 8 in each 16-bit lane for t and w below 256, w given as w << 8: the high half
// of t times w << 8. WebAssembly has no such multiply, but there t * w fits in 16 bits.
HOT __m128i byteTimesWeight(__m128i t, __m128i w)
{
#if defined(__wasm_simd128__)
    return _mm_srli_epi16(_mm_mullo_epi16(t, _mm_srli_epi16(w, 8)), 8);
#else
    return _mm_mulhi_epu16(t, w);
#endif
}

// A group of four columns, held in registers across its rows.
struct FloatChunk {
    int64_t o[LANES];  // offsets of the quartets
    __m128 fx;
    __m128 gx;
};

inline FloatChunk floatChunkAt(const FloatColumns4& columns, int32_t at)
{
    FloatChunk chunk;
    for (int i = 0; i < LANES; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    chunk.fx = _mm_loadu_ps(columns.fx + at);
    chunk.gx = _mm_loadu_ps(columns.gx + at);
    return chunk;
}

// Four sums of the group's columns in the copy row at `row`, channel by channel, alpha 0.
HOT __m128i floatContributions(const char* row, const FloatChunk& chunk, __m128 gy, __m128 fy)
{
    const __m128 a = _mm_mul_ps(chunk.gx, gy);
    const __m128 b = _mm_mul_ps(chunk.fx, gy);
    const __m128 d = _mm_mul_ps(chunk.gx, fy);
    const __m128 e = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_add_ps(_mm_add_ps(b, a), d));
    // Quartets t(r0, c0) t(r1, c0) t(r0, c1) t(r1, c1) of the four pixels, turned into four
    // vectors of four texels each.
    const int64_t* o = chunk.o;
    const __m128i q0 = load16(row + o[0]);
    const __m128i q1 = load16(row + o[1]);
    const __m128i q2 = load16(row + o[2]);
    const __m128i q3 = load16(row + o[3]);
    const __m128i low01 = _mm_unpacklo_epi32(q0, q1);
    const __m128i high01 = _mm_unpackhi_epi32(q0, q1);
    const __m128i low23 = _mm_unpacklo_epi32(q2, q3);
    const __m128i high23 = _mm_unpackhi_epi32(q2, q3);
    const __m128i wa = floatWeights4(a);
    const __m128i wb = floatWeights4(b);
    const __m128i wd = floatWeights4(d);
    const __m128i we = floatWeights4(e);
    const __m128i ta = _mm_unpacklo_epi64(low01, low23);    // t(r0, c0), green of t(r1, c0) as alpha
    const __m128i tb = _mm_unpacklo_epi64(high01, high23);  // t(r0, c1), green of t(r1, c1) as alpha
    const __m128i td = _mm_unpackhi_epi64(low01, low23);    // t(r1, c0), blue and red
    const __m128i te = _mm_unpackhi_epi64(high01, high23);  // t(r1, c1), blue and red
    // (t * w) >> 8 is mulhi of t by w * 256, with t alone in its 16-bit lane: blue and red
    // one multiply per texel; the greens, shifted down, one multiply per pair of texels,
    // each half with its texel's weight.
    const __m128i low = _mm_set1_epi32(static_cast<int32_t>(FLOAT_BLUE_RED));
    const __m128i blueRed = _mm_add_epi16(_mm_add_epi16(byteTimesWeight(_mm_and_si128(ta, low), wa),
                                                        byteTimesWeight(_mm_and_si128(tb, low), wb)),
                                          _mm_add_epi16(byteTimesWeight(td, wd), byteTimesWeight(te, we)));
    const __m128i greens = _mm_add_epi16(byteTimesWeight(_mm_srli_epi16(ta, 8), oddWordsOf(wa, wd)),
                                         byteTimesWeight(_mm_srli_epi16(tb, 8), oddWordsOf(wb, we)));
    const __m128i green = _mm_madd_epi16(greens, _mm_set1_epi16(1));  // the two halves added
    // Every channel's sum is below 255: the weights never add up to more than 255.
    return _mm_or_si128(blueRed, _mm_slli_epi32(green, 8));
}

HOT __m128i withoutAlpha4(__m128i v)
{
    return _mm_and_si128(v, _mm_set1_epi32(static_cast<int32_t>(FLOAT_COLOUR)));
}

// Rows [from, to) of one group, the rows left to the reference passed over. CLEAR: the
// target's alpha may not be 0 and is cleared; otherwise it is 0 and the sums keep it so.
// SHIFTED: lanes in `done` belong to the group before and keep what it wrote.
template <bool CLEAR, bool SHIFTED>
void floatChunkRows(const FloatRows& rows, const FloatChunk& chunk, int32_t from, int32_t to, Pixel* row,
                    int32_t pitch, __m128i done)
{
    const int32_t* odd = rows.oddRows;
    while (*odd < from) {
        ++odd;
    }
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++odd) {
        const int32_t stop = *odd < to ? *odd : to;
        for (; r < stop; ++r, row += pitch) {
            const __m128i add =
                floatContributions(rows.source[r], chunk, _mm_set1_ps(rows.gy[r]), _mm_set1_ps(rows.fy[r]));
            const __m128i old = load16(row);
            __m128i out = _mm_adds_epu8(old, add);
            if (CLEAR) {
                out = withoutAlpha4(out);
            }
            if (SHIFTED) {
                out = choose(done, out, old);
            }
            store16(row, out);
        }
        r = stop + 1;  // past the row left to the reference
        row += pitch;
    }
}

// Alpha 0 in columns [from, to) of block rows [first, last) that are not left to the
// reference, four at a time. The block has at least four columns; the lanes around
// [from, to) are covered columns too, which end with alpha 0 anyway.
inline void clearRows4(const FloatRows& rows, Pixel* row, int32_t pitch, int32_t blockEnd, int32_t first,
                       int32_t last, int32_t from, int32_t to)
{
    row += static_cast<int64_t>(first) * pitch;
    for (int32_t r = first; r < last; ++r, row += pitch) {
        if (rows.odd[r] != 0) {
            continue;
        }
        for (int32_t c = from; c < to; c += LANES) {
            Pixel* at = row + (c + LANES <= blockEnd ? c : blockEnd - LANES);
            store16(at, withoutAlpha4(load16(at)));
        }
    }
}

// Whether some pixel's alpha is not 0 (alpha is only ever cleared by the float draws).
inline bool anyAlpha4(const PixelBuffer& target)
{
    __m128i any = _mm_setzero_si128();
    for (int32_t y = 0; y < target.height; ++y) {
        const Pixel* row = target.pixels + static_cast<int64_t>(y) * target.pitch;
        int32_t x = 0;
        for (; x + LANES <= target.width; x += LANES) {
            any = _mm_or_si128(any, load16(row + x));
        }
        for (; x < target.width; ++x) {
            any = _mm_or_si128(any, _mm_cvtsi32_si128(static_cast<int32_t>(row[x])));
        }
    }
    return anyBits(_mm_and_si128(any, _mm_set1_epi32(static_cast<int32_t>(0xFF000000u))));
}

// The reference draw for columns [from, to) of row r alone.
inline void referenceRowPart(const Sprite& sprite, const FloatSpriteSpan& span, int32_t r, int32_t from,
                             int32_t to, PixelBuffer& target)
{
    FloatSpriteSpan part = span;
    part.x0 = from;
    part.x1 = to;
    part.y0 = r;
    part.y1 = r + 1;
    drawScaledFloatReference(sprite, part, target);
}

template <bool CLEAR>
void drawFloatBlock(const Sprite& sprite, const FloatSpriteSpan& span, const FloatRows& rows,
                    FloatColumns4& columns, int32_t top, int32_t start, int32_t end, PixelBuffer& target)
{
    const int32_t n = end - start;
    Pixel* block = target.pixels + static_cast<int64_t>(top) * target.pitch + start;
    setUpFloatColumns(columns, start, end, span, sprite.frameWidth - 1, rows.lowest, rows.highest);
    const int32_t from = columns.from;
    const int32_t to = columns.to;
    if (CLEAR) {
        clearRows4(rows, block, target.pitch, n, 0, rows.count, 0, from < to ? from : n);
        clearRows4(rows, block, target.pitch, n, 0, rows.count, from < to ? to : n, n);
    }
    for (int32_t c = from; c < to; c += LANES) {
        const int32_t at = c + LANES <= n ? c : n - LANES;
        if (anyBits(load16(columns.odd + at))) {  // x + 1 rounded up to c0 + 2 somewhere
            for (int32_t r = 0; r < rows.count; ++r) {
                if (rows.odd[r] == 0) {
                    referenceRowPart(sprite, span, top + r, start + c, start + at + LANES, target);
                }
            }
            continue;
        }
        int32_t rowFrom = 0;
        int32_t rowTo = 0;
        rowsReaching(rows.first, rows.last, rows.count, columns.left[at], columns.right[at + LANES - 1],
                     rowFrom, rowTo);
        rowFrom = rowFrom < rowTo ? rowFrom : rows.count;
        rowTo = rowFrom < rowTo ? rowTo : rows.count;
        if (CLEAR) {
            clearRows4(rows, block, target.pitch, n, 0, rowFrom, c, at + LANES);
            clearRows4(rows, block, target.pitch, n, rowTo, rows.count, c, at + LANES);
        }
        const FloatChunk chunk = floatChunkAt(columns, at);
        if (at == c) {
            floatChunkRows<CLEAR, false>(rows, chunk, rowFrom, rowTo, block + at, target.pitch,
                                         _mm_setzero_si128());
        } else {
            const __m128i done = _mm_cmpgt_epi32(_mm_set1_epi32(c - at), laneNumbers());
            floatChunkRows<CLEAR, true>(rows, chunk, rowFrom, rowTo, block + at, target.pitch, done);
        }
    }
}

// `clear`: some covered pixel may have an alpha that is not 0, and where nothing is added
// alpha must still become 0. Without it only the pixels that add something are written.
inline void drawFloatFromCopy(const Sprite& sprite, const FrameCopy& copy, const FloatSpriteSpan& span,
                              bool clear, PixelBuffer& target)
{
    FloatColumns4 columns;
    FloatRows rows;
    for (int32_t top = span.y0; top < span.y1; top += BLOCK) {
        setUpFloatRows(rows, copy, span, top, span.y1 - top < BLOCK ? span.y1 - top : BLOCK,
                       sprite.frameHeight - 1);
        for (int32_t start = span.x0; start < span.x1;) {
            const int32_t end = blockEnd4(start, span.x1);
            if (clear) {
                drawFloatBlock<true>(sprite, span, rows, columns, top, start, end, target);
            } else {
                drawFloatBlock<false>(sprite, span, rows, columns, top, start, end, target);
            }
            start = end;
        }
        for (const int32_t* r = rows.oddRows; *r < rows.count; ++r) {  // y + 1 rounded up to r0 + 2
            referenceRowPart(sprite, span, top + *r, span.x0, span.x1, target);
        }
    }
}

// The whole loop; a draw narrower than four columns, or whose frame has no copy, is drawn
// alone by the SSE2 single draw.
inline void drawSpritesFloat128(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite,
                                PixelBuffer& target)
{
    const bool clear = anyAlpha4(target);
    drawFrameByFrame<LANES, FloatSpriteDraw, FloatSpriteSpan>(
        draws, count, sprite, target, copyFloatFrame,
        [](const Sprite& s, const FloatSpriteDraw& d, const PixelBuffer& t, FloatSpriteSpan& span) {
            return floatSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&sprite, &target, clear](const FrameCopy& copy, const FloatSpriteSpan& span) {
            drawFloatFromCopy(sprite, copy, span, clear, target);
        },
        [&sprite, &target](const FloatSpriteSpan& span) { drawScaledFloatSse2(sprite, span, target); });
}

}  // namespace
