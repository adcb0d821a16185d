#pragma once

// The fixed-point sprite draws in 128-bit registers, for every 128-bit set: one sprite two
// pixels at a time with the reference form's arithmetic, the interleaved frame copy of the
// batches, and the tick's loop batched frame by frame from those copies, four target
// columns a vector. Included by the SSE2 file, by the files of the x86 sets above it and by
// the NEON file, each compiled with its own flags; the primitives are the instruction set's
// own (gfx/fast/simd128.h), and what differs beyond them is the pixel kernel, chosen at
// compile time.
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
// needs no sign: vmull_u8 and vmlal_u8 of a quartet's bytes by its four weights give
// 16-bit products whose pairwise sums are the pixel's (at most 255 * 255), so every copy
// takes its byte kernel.

#include <cstdint>

#include "gfx/fast/frame_batch.h"
#include "gfx/fast/simd128.h"

namespace {

// ---- One sprite, two pixels at a time -----------------------------------------------------
//
// The table weights, w0 = (15 - fx)(15 - fy), w1 = fx (15 - fy), w2 = (15 - fx) fy and
// w3 = fx fy + 30, formed in 16-bit lanes from the column's (15 - fx, fx) and the row's
// 15 - fy and fy; the four-texel sum is at most 255 * 255, so no lane wraps.

struct FixedColumn {
    int32_t tx;
    int16_t weights[8];  // 15 - fx four times, then fx four times
};

// Contribution of one pixel in the low 4 words: texel pairs t0 t1 and t2 t3 in words.
HOT I128 fixedPixel(const Pixel* src, const FixedColumn& column, I128 upper, I128 lower, I128 thirty)
{
    const I128 top = unpackLo8(load8(src + column.tx), zero());           // t0 | t1
    const I128 bottom = unpackLo8(load8(src + column.tx + 512), zero());  // t2 | t3
    const I128 across = load16(column.weights);
    const I128 topWeights = mul16(across, upper);                    // w0 | w1
    const I128 bottomWeights = add16(mul16(across, lower), thirty);  // w2 | w3
    const I128 sum = add16(mul16(top, topWeights), mul16(bottom, bottomWeights));
    return shr16<8>(add16(sum, high64(sum)));
}

inline void drawScaledFixed128(const FixedSpriteSpan& span, PixelBuffer& target)
{
    FixedColumn columns[BLOCK];
    const I128 thirty = set32(0, 0, 30 | 30 << 16, 30 | 30 << 16);  // 16-bit lanes 0 0 0 0 30 30 30 30
    for (int32_t start = span.x0; start < span.x1; start += BLOCK) {
        const int32_t end = span.x1 - start < BLOCK ? span.x1 : start + BLOCK;
        for (int32_t c = start; c < end; ++c) {
            const uint32_t u = fixedTexelPosition(c, span.left, span.xstep);
            const auto fx = static_cast<int16_t>((u >> 16) & 15);
            FixedColumn& column = columns[c - start];
            column.tx = static_cast<int32_t>(u >> 20);
            for (int i = 0; i < 4; ++i) {
                column.weights[i] = static_cast<int16_t>(15 - fx);
                column.weights[i + 4] = fx;
            }
        }
        for (int32_t r = span.y0; r < span.y1; ++r) {
            const uint32_t v = fixedTexelPosition(r, span.top, span.ystep);
            const auto fy = static_cast<int16_t>((v >> 16) & 15);
            const I128 upper = set16(static_cast<int16_t>(15 - fy));
            const I128 lower = set16(fy);
            const Pixel* src = span.origin + (v >> 20) * 512;
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            int32_t c = start;
            for (; c + 2 <= end; c += 2) {
                const I128 two =
                    packUnsigned16(unpackLo64(fixedPixel(src, columns[c - start], upper, lower, thirty),
                                              fixedPixel(src, columns[c + 1 - start], upper, lower, thirty)),
                                   zero());
                store8(row + c, addSat8(load8(row + c), two));
            }
            if (c < end) {
                const I128 one =
                    packUnsigned16(fixedPixel(src, columns[c - start], upper, lower, thirty), zero());
                row[c] = static_cast<Pixel>(lane0(addSat8(fromLane0(static_cast<int32_t>(row[c])), one)));
            }
        }
    }
}

// ---- The interleaved frame copy -----------------------------------------------------------

inline bool copyInterleaved128(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
{
    if (sprite.sheet == nullptr || sprite.sheet->width != 512 || frame >= sprite.frameCount) {
        return false;
    }
    const int32_t rows = sprite.frameHeight;
    const int32_t columns = sprite.frameWidth + 1;
    uint64_t* entries = nullptr;
    int32_t* first = nullptr;
    int32_t* last = nullptr;
    if (!reserveCopyScratch(rows, columns, copy, entries, first, last)) {
        return false;
    }
    // As the reference reads it, the row below the last one is the sheet's spare zero row,
    // and the column past a frame's last one the next frame's first (or the next row's).
    const Pixel* origin = sprite.sheet->pixels + frame * static_cast<uint32_t>(sprite.frameWidth);
    const I128 adding = set32(static_cast<int32_t>(0xFEFEFEFEu));
    I128 high = zero();
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* top = origin + static_cast<size_t>(y) * 512;
        const Pixel* below = top + 512;
        uint64_t* row = entries + static_cast<size_t>(y) * static_cast<size_t>(columns);
        int32_t low = columns;
        int32_t highest = -1;
        const auto note = [&](int32_t t, uint32_t some) {
            if (some != 0) {
                low = low < columns ? low : t + __builtin_ctz(some);
                highest = t + 31 - __builtin_clz(some);
            }
        };
        int32_t t = 0;
        for (; t + LANES <= columns; t += LANES) {
            const I128 upper = load16(top + t);
            const I128 lower = load16(below + t);
            const I128 both = orBits(upper, lower);
            high = orBits(high, both);
            store16(row + t, unpackLo8(upper, lower));
            store16(row + t + 2, unpackHi8(upper, lower));
            note(t, ~laneMask(cmpeq32(andBits(both, adding), zero())) & 0xFu);
        }
        for (; t < columns; ++t) {
            const I128 upper = fromLane0(static_cast<int32_t>(top[t]));
            const I128 lower = fromLane0(static_cast<int32_t>(below[t]));
            high = orBits(high, orBits(upper, lower));
            store8(row + t, unpackLo8(upper, lower));
            note(t, ((top[t] | below[t]) & 0xFEFEFEFEu) != 0 ? 1u : 0u);
        }
        first[y] = low;
        last[y] = highest;
    }
    copy.signedBytes = !anyBits(andBits(high, set32(static_cast<int32_t>(0x80808080u))));
    return true;
}

// ---- The batch: rows and columns of a block -----------------------------------------------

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
    I128 v = set32(static_cast<int32_t>(v0), static_cast<int32_t>(v0 + step),
                   static_cast<int32_t>(v0 + 2 * step), static_cast<int32_t>(v0 + 3 * step));
    const I128 advance = set32(static_cast<int32_t>(4 * step));
    const I128 fifteen = set32(15);
    const I128 thirty = set32(BYTES ? 30 << 8 : 30 << 16);
    const int32_t pitch = copy.columns * 8;
    I128 low = set32(INT32_MAX);
    I128 high = set32(INT32_MIN);
    for (int32_t i = 0; i < rows.count; i += LANES, v = add32(v, advance)) {
        const I128 ty = shr32<20>(v);
        const I128 fy = andBits(shr32<16>(v), fifteen);
        const I128 pair = orBits(sub32(fifteen, fy), shl32 < BYTES ? 8 : 16 > (fy));
        const I128 total = add32(sub32(shl32<4>(pair), pair), thirty);
        store16(rows.weights + i, BYTES ? orBits(pair, shl32<16>(pair)) : pair);
        store16(rows.totals + i, BYTES ? orBits(total, shl32<16>(total)) : total);
        const I128 outside = cmpgt32(laneNumbers(), set32(rows.count - i - 1));
        const I128 first = boundsAt(copy.first, ty, outside, INT32_MAX);
        const I128 last = boundsAt(copy.last, ty, outside, INT32_MIN);
        store16(rows.first + i, first);
        store16(rows.last + i, last);
        store16(rows.source + i, mul32(ty, set32(pitch)));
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
    const I128 low = set32(lowest - 1);
    const I128 high = set32(highest);
    const I128 fifteen = set32(15);
    const uint32_t step = 1024u * static_cast<uint32_t>(span.xstep);
    const I128 steps =
        set32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step), static_cast<int32_t>(3 * step));
    for (int32_t c = start; c < end; c += LANES) {
        const int32_t first = c + LANES <= end ? c : end - LANES;
        const I128 u =
            add32(set32(static_cast<int32_t>(fixedTexelPosition(first, span.left, span.xstep))), steps);
        const I128 tx = shr32<20>(u);
        const I128 g = sub32(fifteen, andBits(shr32<16>(u), fifteen));
        const int32_t at = first - start;
        // Lanes of a group moved back to end at the block's end are counted once.
        const auto fresh = static_cast<uint32_t>(0xF << (c - first)) & 0xFu;
        before += __builtin_popcount(laneMask(cmpgt32(low, tx)) & fresh);
        within += __builtin_popcount(~laneMask(cmpgt32(tx, high)) & fresh);
        store16(columns.texel + at, tx);
        store16(columns.offset + at, shl32<3>(tx));
        store16(columns.g + at, orBits(g, shl32<16>(g)));
    }
}

// ---- The pixel kernels: one row of four columns -------------------------------------------
//
// FixedKernel<BYTES>: a group's columns, held in registers down its rows (Chunk, chunk()),
// and the four pixels' sums of one row, shifted right by 8, as bytes (add()). BYTE_KERNEL
// says whether the set has a byte kernel, ANY_BYTES whether it takes every copy.

template <bool BYTES>
struct FixedKernel;

#if defined(__aarch64__)

constexpr bool BYTE_KERNEL = true;
constexpr bool ANY_BYTES = true;

template <>
struct FixedKernel<true> {
    struct Chunk {
        int64_t o[LANES];
        uint8x16_t g[LANES];  // 15 - fx in the low 8 bytes, its negation in the high 8
    };

    static Chunk chunk(const FixedColumns& columns, int32_t at)
    {
        Chunk k;
        for (int i = 0; i < LANES; ++i) {
            k.o[i] = columns.offset[at + i];
            const auto g = static_cast<uint8_t>(columns.g[at + i]);
            k.g[i] = vcombine_u8(vdup_n_u8(g), vdup_n_u8(static_cast<uint8_t>(-g)));
        }
        return k;
    }

    // Each pixel's weights w0 w2 (low 8 bytes) and w1 w3 (high 8) as one multiply-add of
    // bytes modulo 256, (0, totals) + (g, -g) R, then its quartet's 16 products in two
    // multiplies; pairwise adds give each channel's sum, whose high byte is the result.
    static HOT I128 add(const char* src, const Chunk& k, int32_t weights, int32_t totals)
    {
        const uint8x16_t r = vreinterpretq_u8_u32(vdupq_n_u32(static_cast<uint32_t>(weights)));
        const uint8x16_t base =
            vreinterpretq_u8_u32(vcombine_u32(vdup_n_u32(0), vdup_n_u32(static_cast<uint32_t>(totals))));
        uint16x8_t sums[LANES];
        for (int i = 0; i < LANES; ++i) {
            const uint8x16_t w = vmlaq_u8(base, k.g[i], r);
            const uint8x16_t q = vld1q_u8(reinterpret_cast<const uint8_t*>(src + k.o[i]));
            sums[i] = vmlal_high_u8(vmull_u8(vget_low_u8(q), vget_low_u8(w)), q, w);
        }
        return lanes(vuzp2q_u8(vreinterpretq_u8_u16(vpaddq_u16(sums[0], sums[1])),
                               vreinterpretq_u8_u16(vpaddq_u16(sums[2], sums[3]))));
    }
};

#else

constexpr bool BYTE_KERNEL = HAS_SSSE3;
constexpr bool ANY_BYTES = false;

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

template <>
struct FixedKernel<false> {
    struct Chunk {
        int64_t o[LANES];
        __m128i g[LANES];
    };

    static Chunk chunk(const FixedColumns& columns, int32_t at)
    {
        Chunk k;
        const __m128i g = load16(columns.g + at);
        for (int i = 0; i < LANES; ++i) {
            k.o[i] = columns.offset[at + i];
        }
        k.g[0] = _mm_shuffle_epi32(g, 0x00);
        k.g[1] = _mm_shuffle_epi32(g, 0x55);
        k.g[2] = _mm_shuffle_epi32(g, 0xAA);
        k.g[3] = _mm_shuffle_epi32(g, 0xFF);
        return k;
    }

    static HOT __m128i add(const char* src, const Chunk& k, int32_t weights, int32_t totals)
    {
        const __m128i r = _mm_set1_epi32(weights);
        const __m128i total = _mm_set1_epi32(totals);
        // After the shift every sum is at most 254, so the signed packs keep it.
        return _mm_packus_epi16(_mm_packs_epi32(wordSums(src + k.o[0], k.g[0], r, total),
                                                wordSums(src + k.o[1], k.g[1], r, total)),
                                _mm_packs_epi32(wordSums(src + k.o[2], k.g[2], r, total),
                                                wordSums(src + k.o[3], k.g[3], r, total)));
    }
};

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
    // pmaddubsw, unsigned weights by signed texels.
    const __m128i sum = _mm_add_epi16(_mm_maddubs_epi16(left, _mm_unpacklo_epi64(x, y)),
                                      _mm_maddubs_epi16(right, _mm_unpackhi_epi64(x, y)));
    return _mm_srli_epi16(sum, 8);
}

template <>
struct FixedKernel<true> {
    struct Chunk {
        int64_t o[LANES];
        __m128i g01, g23;
    };

    static Chunk chunk(const FixedColumns& columns, int32_t at)
    {
        Chunk k;
        const __m128i g = load16(columns.g + at);
        for (int i = 0; i < LANES; ++i) {
            k.o[i] = columns.offset[at + i];
        }
        k.g01 = _mm_shuffle_epi32(g, 0x50);
        k.g23 = _mm_shuffle_epi32(g, 0xFA);
        return k;
    }

    static HOT __m128i add(const char* src, const Chunk& k, int32_t weights, int32_t totals)
    {
        const __m128i r = _mm_set1_epi32(weights);
        const __m128i total = _mm_set1_epi32(totals);
        return _mm_packus_epi16(byteSums(src + k.o[0], src + k.o[1], k.g01, r, total),
                                byteSums(src + k.o[2], src + k.o[3], k.g23, r, total));
    }
};
#endif

#endif

// Rows [from, to) of one group of four columns at `at`. A group moved back to end at the
// block's end keeps, in the lanes of `done`, what the group before it wrote.
template <bool BYTES, bool SHIFTED>
void fixedChunkRows(const char* entries, const FixedRows& rows, const FixedColumns& columns, int32_t at,
                    int32_t from, int32_t to, Pixel* row, int32_t pitch, I128 done)
{
    using Kernel = FixedKernel<BYTES>;
    row += static_cast<int64_t>(from) * pitch;
    const typename Kernel::Chunk k = Kernel::chunk(columns, at);
    for (int32_t r = from; r < to; ++r, row += pitch) {
        addPixels<SHIFTED>(row, Kernel::add(entries + rows.source[r], k, rows.weights[r], rows.totals[r]),
                           done);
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
                                                 target.pitch, zero());
                } else {
                    // Moved back to end at the block's end: the lanes before c are drawn already.
                    const I128 done = cmpgt32(set32(c - at), laneNumbers());
                    fixedChunkRows<BYTES, true>(entries, rows, columns, at, rowFrom, rowTo, first,
                                                target.pitch, done);
                }
            }
            start = end;
        }
    }
}

// The whole loop; a draw narrower than four columns, or whose frame has no copy, is drawn
// alone by the single draw above.
inline void drawSpritesFixed128(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                                PixelBuffer& target)
{
    drawFrameByFrame<LANES, FixedSpriteDraw, FixedSpriteSpan>(
        draws, count, sprite, target, copyInterleavedFrame,
        [](const Sprite& s, const FixedSpriteDraw& d, const PixelBuffer& t, FixedSpriteSpan& span) {
            return fixedSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&target](const FrameCopy& copy, const FixedSpriteSpan& span) {
            // Where the byte kernel takes every copy, both calls are to it.
            if (ANY_BYTES || (BYTE_KERNEL && copy.signedBytes)) {
                drawFixedFromCopy<BYTE_KERNEL>(copy, span, target);
            } else {
                drawFixedFromCopy<ANY_BYTES>(copy, span, target);
            }
        },
        [&target](const FixedSpriteSpan& span) { drawScaledFixed128(span, target); });
}

}  // namespace
