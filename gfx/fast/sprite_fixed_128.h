#pragma once

// The batched fixed-point sprite loop in 128-bit registers, four target columns a vector,
// frame by frame from interleaved frame copies (copyInterleavedFrame). Included by the
// SSE2 file and by the files of the sets above it, each compiled with its own flags; what
// differs between them is the pixel kernel, chosen at compile time.
//
// An entry of the copy holds, byte by byte, texel (y, t) with the texel below it, so a
// quartet's 16 bytes are b0 b2 g0 g2 r0 r2 a0 a2 (entry tx) and b1 b3 ... a1 a3 (entry
// tx + 1). The table weights are w0 = (15 - fx) R0, w2 = (15 - fx) R1 with the row's
// R = (15 - fy, fy), and (w1, w3) = 15 R + (0, 30) - (w0, w2): one 16-bit multiply of the
// column's 15 - fx by the row's R gives a pixel's left pair, a subtraction its right pair.
//
// Plain SSE2 holds each weight and texel in a 16-bit lane: pmaddwd of the entries widened
// to words by the pairs gives w0 t0 + w2 t2 and w1 t1 + w3 t3 per channel in 32 bits.
// SSSE3, on a copy whose bytes are all below 128, keeps the pairs as bytes and the texels
// as signed bytes: pmaddubsw does the same for two pixels at once (each pair sum at most
// 225 * 127, the whole at most 255 * 127, so nothing saturates). NEON has no pmaddubsw but
// needs no sign: vmull_u8 and vmlal_u8 of the bytes by the four weights, sums at most
// 255 * 255 in 16 bits.

#include <cstdint>

#include "gfx/fast/frame_batch.h"
#include "gfx/fast/simd128.h"

namespace {

// Per row of a block of rows: the adding entries of its copy row, where the row starts and
// its weights R and totals 15 R + (0, 30), as bytes in both 16-bit halves (BYTES) or as
// 16-bit halves.
struct FixedRows {
    int32_t first[BLOCK + LANES];
    int32_t last[BLOCK + LANES];
    int32_t source[BLOCK + LANES];  // bytes from the copy's start
    int32_t weights[BLOCK + LANES];
    int32_t totals[BLOCK + LANES];
    int32_t count;
};

// The rows [top, top + rows.count) of a span, four at a time; rows past the count, and the
// padding, meet nothing. `lowest` and `highest` are the least first and greatest last bound.
template <bool BYTES>
void setUpFixedRows(FixedRows& rows, const FrameCopy& copy, const FixedSpriteSpan& span, int32_t top,
                    int32_t& lowest, int32_t& highest)
{
    // v = (r * 1024 - top) * ystep modulo 2^32, and it grows by 1024 ystep a row, exactly.
    const uint32_t step = 1024u * static_cast<uint32_t>(span.ystep);
    const uint32_t v0 = fixedTexelPosition(top, span.top, span.ystep);
    __m128i v = _mm_setr_epi32(static_cast<int32_t>(v0), static_cast<int32_t>(v0 + step),
                               static_cast<int32_t>(v0 + 2 * step), static_cast<int32_t>(v0 + 3 * step));
    const __m128i advance = _mm_set1_epi32(static_cast<int32_t>(4 * step));
    const __m128i fifteen = _mm_set1_epi32(15);
    const __m128i thirty = _mm_set1_epi32(BYTES ? 30 << 8 : 30 << 16);
    const int32_t pitch = copy.columns * 8;
    __m128i low = _mm_set1_epi32(INT32_MAX);
    __m128i high = _mm_set1_epi32(INT32_MIN);
    for (int32_t i = 0; i < rows.count; i += LANES, v = _mm_add_epi32(v, advance)) {
        const __m128i ty = _mm_srli_epi32(v, 20);
        const __m128i fy = _mm_and_si128(_mm_srli_epi32(v, 16), fifteen);
        const __m128i pair = _mm_or_si128(_mm_sub_epi32(fifteen, fy), _mm_slli_epi32(fy, BYTES ? 8 : 16));
        const __m128i total = _mm_add_epi32(_mm_sub_epi32(_mm_slli_epi32(pair, 4), pair), thirty);
        store16(rows.weights + i, BYTES ? _mm_or_si128(pair, _mm_slli_epi32(pair, 16)) : pair);
        store16(rows.totals + i, BYTES ? _mm_or_si128(total, _mm_slli_epi32(total, 16)) : total);
        const __m128i outside = _mm_cmpgt_epi32(laneNumbers(), _mm_set1_epi32(rows.count - i - 1));
        const __m128i first = boundsAt(copy.first, ty, outside, INT32_MAX);
        const __m128i last = boundsAt(copy.last, ty, outside, INT32_MIN);
        store16(rows.first + i, first);
        store16(rows.last + i, last);
        store16(rows.source + i, multiply32(ty, _mm_set1_epi32(pitch)));
        low = min32(low, first);
        high = max32(high, last);
    }
    padBounds(rows.first, rows.last, rows.count);
    reduceBounds(low, high, lowest, highest);
}

// Per column of a block: where its quartet starts in a copy row, its first texel and
// 15 - fx in both 16-bit halves.
struct FixedColumns {
    int32_t offset[BLOCK + LANES];  // tx * 8
    int32_t texel[BLOCK + LANES];   // tx
    int32_t g[BLOCK + LANES];
};

// The columns [start, end) of a span, four at a time, a last group moved back to end at
// `end`. Counts the columns whose quartets lie wholly before entry `lowest` (`before`) and
// those not wholly after entry `highest` (`within`): tx ascends with the column, so the
// columns that may add something are [before, within).
inline void setUpFixedColumns(FixedColumns& columns, int32_t start, int32_t end, const FixedSpriteSpan& span,
                              int32_t lowest, int32_t highest, int32_t& before, int32_t& within)
{
    before = 0;
    within = 0;
    const __m128i low = _mm_set1_epi32(lowest - 1);
    const __m128i high = _mm_set1_epi32(highest);
    const __m128i fifteen = _mm_set1_epi32(15);
    const uint32_t step = 1024u * static_cast<uint32_t>(span.xstep);
    const __m128i steps = _mm_setr_epi32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step),
                                         static_cast<int32_t>(3 * step));
    for (int32_t c = start; c < end; c += LANES) {
        const int32_t first = c + LANES <= end ? c : end - LANES;
        const __m128i u = _mm_add_epi32(
            _mm_set1_epi32(static_cast<int32_t>(fixedTexelPosition(first, span.left, span.xstep))), steps);
        const __m128i tx = _mm_srli_epi32(u, 20);
        const __m128i g = _mm_sub_epi32(fifteen, _mm_and_si128(_mm_srli_epi32(u, 16), fifteen));
        const int32_t at = first - start;
        // Lanes of a group moved back to end at the block's end are counted once.
        const auto fresh = static_cast<uint32_t>(0xF << (c - first)) & 0xFu;
        before += __builtin_popcount(laneMask(_mm_cmpgt_epi32(low, tx)) & fresh);
        within += __builtin_popcount(~laneMask(_mm_cmpgt_epi32(tx, high)) & fresh);
        store16(columns.texel + at, tx);
        store16(columns.offset + at, _mm_slli_epi32(tx, 3));
        store16(columns.g + at, _mm_or_si128(g, _mm_slli_epi32(g, 16)));
    }
}

// ---- The pixel kernels: one row of four columns -------------------------------------------

// 32-bit sums of one pixel, shifted right by 8: its quartet at `q`, its 15 - fx in every
// 16-bit lane of `g`, the row's R and totals as 16-bit halves.
HOT __m128i wordSums(const char* q, __m128i g, __m128i r, __m128i total)
{
    const __m128i left = _mm_mullo_epi16(g, r);  // w0, w2
    const __m128i right = _mm_sub_epi16(total, left);
    const __m128i quartet = load16(q);
    const __m128i zero = _mm_setzero_si128();
    const __m128i sum = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi8(quartet, zero), left),
                                      _mm_madd_epi16(_mm_unpackhi_epi8(quartet, zero), right));
    return _mm_srli_epi32(sum, 8);
}

struct WordChunk {
    int64_t o[LANES];
    __m128i g[LANES];
};

inline WordChunk wordChunk(const FixedColumns& columns, int32_t at)
{
    WordChunk chunk;
    const __m128i g = load16(columns.g + at);
    for (int i = 0; i < LANES; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    chunk.g[0] = _mm_shuffle_epi32(g, 0x00);
    chunk.g[1] = _mm_shuffle_epi32(g, 0x55);
    chunk.g[2] = _mm_shuffle_epi32(g, 0xAA);
    chunk.g[3] = _mm_shuffle_epi32(g, 0xFF);
    return chunk;
}

HOT __m128i wordContributions(const char* src, const WordChunk& k, __m128i r, __m128i total)
{
    // After the shift every sum is at most 254, so the signed packs keep it.
    return _mm_packus_epi16(
        _mm_packs_epi32(wordSums(src + k.o[0], k.g[0], r, total), wordSums(src + k.o[1], k.g[1], r, total)),
        _mm_packs_epi32(wordSums(src + k.o[2], k.g[2], r, total), wordSums(src + k.o[3], k.g[3], r, total)));
}

#if defined(__SSSE3__)
// 16-bit sums, shifted right by 8, of the two pixels whose quartets are at a and b: 15 - fx
// of a in the low four 16-bit lanes of `g`, of b in the high four; R and the totals as byte
// pairs.
HOT __m128i byteSums(const char* a, const char* b, __m128i g, __m128i r, __m128i total)
{
    const __m128i x = load16(a);
    const __m128i y = load16(b);
    const __m128i left = _mm_mullo_epi16(g, r);  // byte pairs w0, w2
    const __m128i right = _mm_sub_epi16(total, left);
    // pmaddubsw, unsigned weights by signed texels; NEON: vmull_u8 / vmlal_u8 (see above).
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(left, _mm_unpacklo_epi64(x, y)),
                                      _mm_maddubs_epi16(right, _mm_unpackhi_epi64(x, y)));
    return _mm_srli_epi16(sum, 8);
}
#endif

struct ByteChunk {
    int64_t o[LANES];
    __m128i g01, g23;
};

inline ByteChunk byteChunk(const FixedColumns& columns, int32_t at)
{
    ByteChunk chunk;
    const __m128i g = load16(columns.g + at);
    for (int i = 0; i < LANES; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    chunk.g01 = _mm_shuffle_epi32(g, 0x50);
    chunk.g23 = _mm_shuffle_epi32(g, 0xFA);
    return chunk;
}

// Rows [from, to) of one group of four columns at `at`. A group moved back to end at the
// block's end keeps, in the lanes of `done`, what the group before it wrote.
template <bool BYTES, bool SHIFTED>
void fixedChunkRows(const char* entries, const FixedRows& rows, const FixedColumns& columns, int32_t at,
                    int32_t from, int32_t to, Pixel* row, int32_t pitch, __m128i done)
{
    row += static_cast<int64_t>(from) * pitch;
    if constexpr (BYTES) {
#if defined(__SSSE3__)
        const ByteChunk k = byteChunk(columns, at);
        for (int32_t r = from; r < to; ++r, row += pitch) {
            const __m128i weights = _mm_set1_epi32(rows.weights[r]);
            const __m128i total = _mm_set1_epi32(rows.totals[r]);
            const char* src = entries + rows.source[r];
            const __m128i add = _mm_packus_epi16(byteSums(src + k.o[0], src + k.o[1], k.g01, weights, total),
                                                 byteSums(src + k.o[2], src + k.o[3], k.g23, weights, total));
            addPixels<SHIFTED>(row, add, done);
        }
#endif
    } else {
        const WordChunk k = wordChunk(columns, at);
        for (int32_t r = from; r < to; ++r, row += pitch) {
            const __m128i add = wordContributions(
                entries + rows.source[r], k, _mm_set1_epi32(rows.weights[r]), _mm_set1_epi32(rows.totals[r]));
            addPixels<SHIFTED>(row, add, done);
        }
    }
}

template <bool BYTES>
void drawFixedFromCopy(const FrameCopy& copy, const FixedSpriteSpan& span, PixelBuffer& target)
{
    FixedColumns columns;
    FixedRows rows;
    const auto* entries = reinterpret_cast<const char*>(copy.entries);
    for (int32_t top = span.y0; top < span.y1; top += BLOCK) {
        rows.count = span.y1 - top < BLOCK ? span.y1 - top : BLOCK;
        int32_t lowest = INT32_MAX;
        int32_t highest = INT32_MIN;
        setUpFixedRows<BYTES>(rows, copy, span, top, lowest, highest);
        if (lowest > highest) {
            continue;  // every quartet of these rows is zero
        }
        Pixel* row = target.pixels + static_cast<int64_t>(top) * target.pitch;
        for (int32_t start = span.x0; start < span.x1;) {
            const int32_t end = blockEnd4(start, span.x1);
            int32_t from = 0;
            int32_t to = 0;
            setUpFixedColumns(columns, start, end, span, lowest, highest, from, to);
            for (int32_t c = from; c < to; c += LANES) {
                const int32_t at = c + LANES <= end - start ? c : end - start - LANES;
                int32_t rowFrom = 0;
                int32_t rowTo = 0;
                rowsReaching(rows.first, rows.last, rows.count, columns.texel[at],
                             columns.texel[at + LANES - 1] + 1, rowFrom, rowTo);
                if (rowFrom >= rowTo) {
                    continue;
                }
                Pixel* first = row + start + at;
                if (at == c) {
                    fixedChunkRows<BYTES, false>(entries, rows, columns, at, rowFrom, rowTo, first,
                                                 target.pitch, _mm_setzero_si128());
                } else {
                    // Moved back to end at the block's end: the lanes before c are drawn already.
                    const __m128i done = _mm_cmpgt_epi32(_mm_set1_epi32(c - at), laneNumbers());
                    fixedChunkRows<BYTES, true>(entries, rows, columns, at, rowFrom, rowTo, first,
                                                target.pitch, done);
                }
            }
            start = end;
        }
    }
}

// The whole loop; a draw narrower than four columns, or whose frame has no copy, is drawn
// alone by the SSE2 single draw.
inline void drawSpritesFixed128(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                                PixelBuffer& target)
{
    drawFrameByFrame<LANES, FixedSpriteDraw, FixedSpriteSpan>(
        draws, count, sprite, target, copyInterleavedFrame,
        [](const Sprite& s, const FixedSpriteDraw& d, const PixelBuffer& t, FixedSpriteSpan& span) {
            return fixedSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&target](const FrameCopy& copy, const FixedSpriteSpan& span) {
            if (HAS_SSSE3 && copy.signedBytes) {
                drawFixedFromCopy<HAS_SSSE3>(copy, span, target);
            } else {
                drawFixedFromCopy<false>(copy, span, target);
            }
        },
        [&sprite, &target](const FixedSpriteSpan& span) { drawScaledFixedSse2(sprite, span, target); });
}

}  // namespace
