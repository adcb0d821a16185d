#pragma once

// The fixed-point sprite draws in 128-bit registers, for every 128-bit set: one sprite two
// pixels at a time with the reference form's arithmetic, and the tick's loop batched frame
// by frame from the interleaved frame copies (gfx/fast/sprite_fixed_lanes.h), four target
// columns a vector. Included by the SSE2 file, by the files of the x86 sets above it and by
// the NEON file, each compiled with its own flags; the primitives are the instruction set's
// own (gfx/fast/simd.h, four lanes wide), and what differs beyond them is the pixel kernel,
// chosen at compile time.
//
// A quartet of the copy is b0 b2 g0 g2 r0 r2 a0 a2 (entry tx) and b1 b3 ... a1 a3 (entry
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

#include <bit>
#include <cstdint>

#include "gfx/fast/sprite_fixed_lanes.h"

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
DOTS_ALWAYS_INLINE IVec fixedPixel(const Pixel* src, const FixedColumn& column, IVec upper, IVec lower,
                                   IVec thirty)
{
    const IVec top = unpackLo8(load8(src + column.tx), zero());           // t0 | t1
    const IVec bottom = unpackLo8(load8(src + column.tx + 512), zero());  // t2 | t3
    const IVec across = load(column.weights);
    const IVec topWeights = mul16(across, upper);                    // w0 | w1
    const IVec bottomWeights = add16(mul16(across, lower), thirty);  // w2 | w3
    const IVec sum = add16(mul16(top, topWeights), mul16(bottom, bottomWeights));
    return shr16<8>(add16(sum, high64(sum)));
}

inline void drawScaledFixed128(const FixedSpriteSpan& span, PixelBuffer& target)
{
    FixedColumn columns[BLOCK];
    const IVec thirty = set32(0, 0, 30 | 30 << 16, 30 | 30 << 16);  // 16-bit lanes 0 0 0 0 30 30 30 30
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
            const IVec upper = set16(static_cast<int16_t>(15 - fy));
            const IVec lower = set16(fy);
            const Pixel* src = span.origin + (v >> 20) * 512;
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            int32_t c = start;
            for (; c + 2 <= end; c += 2) {
                const IVec two =
                    packUnsigned16(unpackLo64(fixedPixel(src, columns[c - start], upper, lower, thirty),
                                              fixedPixel(src, columns[c + 1 - start], upper, lower, thirty)),
                                   zero());
                store8(row + c, addSat8(load8(row + c), two));
            }
            if (c < end) {
                const IVec one =
                    packUnsigned16(fixedPixel(src, columns[c - start], upper, lower, thirty), zero());
                row[c] = static_cast<Pixel>(lane0(addSat8(fromLane0(static_cast<int32_t>(row[c])), one)));
            }
        }
    }
}

// ---- The batch: rows and columns of a block -----------------------------------------------

// The rows [top, top + rows.count) of a span, four at a time: the adding entries of each
// copy row, where the row starts, and its weights R and totals 15 R + (0, 30), as bytes in
// both 16-bit halves (BYTES) or as 16-bit halves. Rows past the count, and the padding,
// meet nothing. `lowest` and `highest` are the least first and greatest last bound.
template <bool BYTES>
void setUpFixedRows(FixedRows& rows, const FrameCopy& copy, const FixedSpriteSpan& span, int32_t top,
                    int32_t& lowest, int32_t& highest)
{
    // v = (r * 1024 - top) * ystep modulo 2^32, and it grows by 1024 ystep a row, exactly.
    const uint32_t step = 1024u * static_cast<uint32_t>(span.ystep);
    const uint32_t v0 = fixedTexelPosition(top, span.top, span.ystep);
    IVec v = set32(static_cast<int32_t>(v0), static_cast<int32_t>(v0 + step),
                   static_cast<int32_t>(v0 + 2 * step), static_cast<int32_t>(v0 + 3 * step));
    const IVec advance = set32(static_cast<int32_t>(4 * step));
    const IVec fifteen = set32(15);
    const IVec thirty = set32(BYTES ? 30 << 8 : 30 << 16);
    const int32_t pitch = copy.columns * 8;
    IVec low = set32(INT32_MAX);
    IVec high = set32(INT32_MIN);
    for (int32_t i = 0; i < rows.count; i += LANES, v = add32(v, advance)) {
        const IVec ty = shr32<20>(v);
        const IVec fy = andBits(shr32<16>(v), fifteen);
        const IVec pair = orBits(sub32(fifteen, fy), shl32 < BYTES ? 8 : 16 > (fy));
        const IVec total = add32(sub32(shl32<4>(pair), pair), thirty);
        store(rows.weights + i, BYTES ? orBits(pair, shl32<16>(pair)) : pair);
        store(rows.totals + i, BYTES ? orBits(total, shl32<16>(total)) : total);
        const IVec outside = cmpgt32(laneNumbers(), set32(rows.count - i - 1));
        storeRowBounds(copy, ty, outside, rows.first, rows.last, i, low, high);
        store(rows.source + i, mul32(ty, set32(pitch)));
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
    const IVec low = set32(lowest - 1);
    const IVec high = set32(highest);
    const IVec fifteen = set32(15);
    const uint32_t step = 1024u * static_cast<uint32_t>(span.xstep);
    const IVec steps =
        set32(0, static_cast<int32_t>(step), static_cast<int32_t>(2 * step), static_cast<int32_t>(3 * step));
    for (int32_t c = start; c < end; c += LANES) {
        const int32_t first = c + LANES <= end ? c : end - LANES;
        const IVec u =
            add32(set32(static_cast<int32_t>(fixedTexelPosition(first, span.left, span.xstep))), steps);
        const IVec tx = shr32<20>(u);
        const IVec g = sub32(fifteen, andBits(shr32<16>(u), fifteen));
        const int32_t at = first - start;
        countReaching(tx, tx, low, high, freshLanes(c, first), before, within);
        store(columns.texel + at, tx);
        store(columns.offset + at, shl32<3>(tx));
        store(columns.g + at, orBits(g, shl32<16>(g)));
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
    static DOTS_ALWAYS_INLINE IVec add(const char* src, const Chunk& k, int32_t weights, int32_t totals)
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
DOTS_ALWAYS_INLINE __m128i wordSums(const char* q, __m128i g, __m128i r, __m128i total)
{
    const __m128i left = _mm_mullo_epi16(g, r);  // w0, w2
    const __m128i right = _mm_sub_epi16(total, left);
    const __m128i quartet = load(q);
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
        const __m128i g = load(columns.g + at);
        for (int i = 0; i < LANES; ++i) {
            k.o[i] = columns.offset[at + i];
        }
        k.g[0] = _mm_shuffle_epi32(g, 0x00);
        k.g[1] = _mm_shuffle_epi32(g, 0x55);
        k.g[2] = _mm_shuffle_epi32(g, 0xAA);
        k.g[3] = _mm_shuffle_epi32(g, 0xFF);
        return k;
    }

    static DOTS_ALWAYS_INLINE __m128i add(const char* src, const Chunk& k, int32_t weights, int32_t totals)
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

#if defined(DOTS_SSSE3)
// 16-bit sums, shifted right by 8, of the two pixels whose quartets are at a and b: 15 - fx
// of a in the low four 16-bit lanes of `g`, of b in the high four; R and the totals as byte
// pairs.
DOTS_ALWAYS_INLINE __m128i byteSums(const char* a, const char* b, __m128i g, __m128i r, __m128i total)
{
    const __m128i x = load(a);
    const __m128i y = load(b);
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
        const __m128i g = load(columns.g + at);
        for (int i = 0; i < LANES; ++i) {
            k.o[i] = columns.offset[at + i];
        }
        k.g01 = _mm_shuffle_epi32(g, 0x50);
        k.g23 = _mm_shuffle_epi32(g, 0xFA);
        return k;
    }

    static DOTS_ALWAYS_INLINE __m128i add(const char* src, const Chunk& k, int32_t weights, int32_t totals)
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
                    int32_t from, int32_t to, Pixel* row, int32_t pitch, IVec done)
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
    walkFixedCopy<setUpFixedRows<BYTES>, setUpFixedColumns>(
        copy, span, target, rows, columns, [](int32_t, int32_t) { return LANES; },
        [&](int32_t at, int32_t, int32_t rowFrom, int32_t rowTo, Pixel* pixels, bool shifted, IVec done) {
            if (shifted) {
                fixedChunkRows<BYTES, true>(entries, rows, columns, at, rowFrom, rowTo, pixels, target.pitch,
                                            done);
            } else {
                fixedChunkRows<BYTES, false>(entries, rows, columns, at, rowFrom, rowTo, pixels, target.pitch,
                                             done);
            }
        });
}

// The frame copies the loop below draws from, for a shared tick to build once.
inline void prepareFramesFixed128(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesWith(sprite, frames, copyInterleavedLanes);
}

// The whole loop; a draw narrower than four columns, or whose frame has no copy, is drawn
// alone by the single draw above.
inline void drawSpritesFixed128(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite,
                                PixelBuffer& target, const RowBand* band)
{
    drawFrameByFrame<LANES, FixedSpriteDraw, FixedSpriteSpan>(
        draws, count, sprite, target, band, copyInterleavedLanes,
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
