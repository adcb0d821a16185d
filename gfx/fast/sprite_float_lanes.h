#pragma once

// The float sprite draws in vector lanes, for every set (the vocabulary of gfx/fast/simd.h,
// LANES wide): one sprite LANES pixels at a time with the reference form's arithmetic, the
// frame copy of the batches, and the tick's loop batched frame by frame from those copies,
// LANES target columns a vector. Entry (y, t) of a copy is texel (y, t) with the green of
// the texel below in its alpha byte, then the blue and red of the texel below
// (gfx/fast/float_copy.h explains the layout). Included by the SSE2, SSSE3, SSE4.1 and AVX2
// files and by the NEON one, each compiled with its own flags; the primitives take their
// form and width from those flags, and so does the weighing of a row's texels
// (weighQuartets).
//
// The sample arithmetic runs lane by lane in the reference's order: IEEE single precision
// gives the same bits in a vector lane as in a scalar register.

#include <bit>
#include <cstdint>

#include "gfx/fast/float_copy.h"
#include "gfx/fast/frame_batch.h"
#include "gfx/fast/simd.h"

namespace {

// scale * (c - edge), a negative (or NaN) result becoming 0.
inline FVec samples(float scale, IVec pixel, float edge)
{
    const FVec s = mulF(setFloats(scale), subF(toFloats(pixel), setFloats(edge)));
    return andF(s, cmpgeF(s, zeroFloats()));
}

// Texel and fraction as truncation gives them: from 2^23 on every float is whole, and
// from 2147483520 on the texel is INT32_MAX (the clamp takes it to the last one anyway).
inline IVec split(FVec s, FVec& fraction)
{
    const IVec whole = truncate(s);
    fraction = andF(subF(s, toFloats(whole)), cmpltF(s, setFloats(8388608.0f)));
    const IVec huge = cmpnltF(s, setFloats(2147483520.0f));
    return choose(huge, whole, set32(INT32_MAX));
}

inline IVec clampTexels(IVec t, int32_t last) { return min32(max32(t, zero()), set32(last)); }

// LANES pixels' first and second texels and fractions, and a mask of those where the second
// texel is not the next one (x + 1 rounded up to c0 + 2), which the copy's quartets do not
// hold.
inline IVec texels(float scale, int32_t pixel, float edge, int32_t last, FVec& fraction, IVec& second,
                   IVec& odd)
{
    const FVec s = samples(scale, add32(set32(pixel), laneNumbers()), edge);
    FVec unused;
    const IVec t0 = clampTexels(split(s, fraction), last);
    second = clampTexels(split(addF(s, setFloats(1.0f)), unused), last);
    const IVec next = min32(add32(t0, set32(1)), set32(last));
    odd = xorBits(cmpeq32(second, next), set32(-1));
    return t0;
}

// ---- One sprite, LANES pixels at a time ---------------------------------------------------

struct SpanColumns {
    int32_t c0[BLOCK + LANES];
    int32_t c1[BLOCK + LANES];
    float fx[BLOCK + LANES];
    float gx[BLOCK + LANES];  // 1 - fx
};

// (t * w) >> 8 for the colour bytes of LANES texels, as mulhi of t * 256 by w.
inline void weighTexels(IVec t, IVec w, IVec& blueRed, IVec& greenAlpha)
{
    const IVec w16 = orBits(w, shl32<16>(w));  // w in both halves of each pixel
    blueRed = add16(blueRed, mulhi16(shl16<8>(t), w16));
    greenAlpha = add16(greenAlpha, mulhi16(andBits(t, set32(static_cast<int32_t>(0xFF00FF00u))), w16));
}

inline IVec floatWeights(FVec w) { return truncate(mulF(w, setFloats(255.9f))); }

inline void drawScaledFloatLanes(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    SpanColumns columns;
    const int32_t lastColumn = sprite.frameWidth - 1;
    const int32_t lastRow = sprite.frameHeight - 1;
    const FVec one = setFloats(1.0f);
    const IVec noAlpha = set32(0x00FFFFFF);
    for (int32_t start = span.x0; start < span.x1; start += BLOCK) {
        const int32_t end = span.x1 - start < BLOCK ? span.x1 : start + BLOCK;
        // Column set-up a vector at a time; the lanes past `end` are never drawn.
        for (int32_t c = start; c < end; c += LANES) {
            const FVec sx = samples(span.scaleX, add32(set32(c), laneNumbers()), span.left);
            FVec fx;
            FVec unused;
            const int32_t at = c - start;
            store(columns.c0 + at, clampTexels(split(sx, fx), lastColumn));
            store(columns.c1 + at, clampTexels(split(addF(sx, one), unused), lastColumn));
            storeFloats(columns.fx + at, fx);
            storeFloats(columns.gx + at, subF(one, fx));
        }
        for (int32_t r = span.y0; r < span.y1; ++r) {
            float fy = 0.0f;
            float unused = 0.0f;
            const float sy = floatSample(span.scaleY, r, span.top);
            int32_t iy = 0;
            int32_t iy1 = 0;
            splitSample(sy, iy, fy);
            splitSample(sy + 1.0f, iy1, unused);
            const int32_t r0 = clampTexel(iy, lastRow);
            const int32_t r1 = clampTexel(iy1, lastRow);
            const Pixel* row0 = span.origin + static_cast<int64_t>(r0) * sprite.stride;
            const Pixel* row1 = span.origin + static_cast<int64_t>(r1) * sprite.stride;
            const FVec gy = setFloats(1.0f - fy);
            const FVec fyv = setFloats(fy);
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            for (int32_t c = start; c < end; c += LANES) {
                const int32_t at = c - start;
                const FVec fx = loadFloats(columns.fx + at);
                const FVec gx = loadFloats(columns.gx + at);
                const FVec a = mulF(gx, gy);
                const FVec b = mulF(fx, gy);
                const FVec d = mulF(gx, fyv);
                const FVec e = subF(one, addF(addF(b, a), d));
                const int32_t n = end - c < LANES ? end - c : LANES;
                int32_t c0[LANES];
                int32_t c1[LANES];
                for (int32_t j = 0; j < LANES; ++j) {
                    c0[j] = columns.c0[at + (j < n ? j : 0)];
                    c1[j] = columns.c1[at + (j < n ? j : 0)];
                }
                IVec blueRed = zero();
                IVec greenAlpha = zero();
                weighTexels(lookup32(row0, c0), floatWeights(a), blueRed, greenAlpha);
                weighTexels(lookup32(row0, c1), floatWeights(b), blueRed, greenAlpha);
                weighTexels(lookup32(row1, c0), floatWeights(d), blueRed, greenAlpha);
                weighTexels(lookup32(row1, c1), floatWeights(e), blueRed, greenAlpha);
                // Every channel's sum is below 255: the weights never add up to more than 255.
                const IVec add = orBits(blueRed, shl32<8>(greenAlpha));
                if (n == LANES) {
                    store(row + c, andBits(addSat8(load(row + c), add), noAlpha));
                } else {
                    alignas(sizeof(IVec)) uint32_t sums[LANES];
                    storeAligned(sums, add);
                    for (int32_t j = 0; j < n; ++j) {
                        addGrey(row + c + j, sums[j]);
                    }
                }
            }
        }
    }
}

// ---- The frame copy (gfx/fast/float_copy.h gives its layout) ----------------------------

inline bool copyFloatLanes(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory)
{
    const IVec colour = set32(static_cast<int32_t>(FLOAT_COLOUR));
    const IVec adding = set32(static_cast<int32_t>(FLOAT_ADDING_BITS));
    const IVec green = set32(static_cast<int32_t>(FLOAT_GREEN));
    const IVec blueRed = set32(static_cast<int32_t>(FLOAT_BLUE_RED));
    // A vector of entries at a time while the columns are the frame's own.
    return buildFloatCopy<LANES>(sprite, frame, copy, memory,
                                 [&](const Pixel* top, const Pixel* below, uint64_t* row, int32_t t) {
                                     const IVec upper = andBits(load(top + t), colour);
                                     const IVec lower = andBits(load(below + t), colour);
                                     const IVec none = cmpeq32(andBits(orBits(upper, lower), adding), zero());
                                     const IVec u = orBits(upper, shl32<16>(andBits(lower, green)));
                                     const IVec l = andBits(lower, blueRed);
                                     store(row + t, zipLo32(u, l));
                                     store(row + t + LANES / 2, zipHi32(u, l));
                                     return ~laneMask(none) & ALL_LANES;
                                 });
}

// ---- The batch: rows and columns of a block -----------------------------------------------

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
    IVec lowest = set32(INT32_MAX);
    IVec highest = set32(INT32_MIN);
    int32_t odds = 0;
    for (int32_t i = 0; i < count; i += LANES) {
        FVec fy;
        IVec r1;
        IVec odd;
        const IVec r0 = texels(span.scaleY, top + i, span.top, lastRow, fy, r1, odd);
        store(rows.odd + i, odd);
        storeFloats(rows.fy + i, fy);
        storeFloats(rows.gy + i, subF(setFloats(1.0f), fy));
        storeAddresses(rows.source + i, entries, r0, pitch);  // r0 is at most the frame's last row
        const IVec outside = orBits(odd, cmpgt32(laneNumbers(), set32(count - i - 1)));
        storeRowBounds(copy, r0, outside, rows.first, rows.last, i, lowest, highest);
        uint32_t left = laneMask(odd);
        left &= count - i >= LANES ? ALL_LANES : (1u << (count - i)) - 1;
        for (; left != 0; left &= left - 1) {
            rows.oddRows[odds++] = i + std::countr_zero(left);
        }
    }
    rows.oddRows[odds] = INT32_MAX;
    rows.count = count;
    padBounds(rows.first, rows.last, count);
    reduceBounds(lowest, highest, rows.lowest, rows.highest);
}

// Per column of a block: its entry's offset in a copy row, its first and second texel,
// its fraction; and how many of the columns lie wholly before or after the adding entries.
struct FloatColumns {
    int32_t offset[BLOCK + LANES];  // c0 * 8
    int32_t left[BLOCK + LANES];    // c0
    int32_t right[BLOCK + LANES];   // c1
    int32_t odd[BLOCK + LANES];     // -1 where c1 is c0 + 2
    float fx[BLOCK + LANES];
    float gx[BLOCK + LANES];  // 1 - fx
    int32_t from;             // columns before `from` reach only entries below `lowest`
    int32_t to;               // columns from `to` on only entries above `highest`
};

inline void setUpFloatColumns(FloatColumns& columns, int32_t start, int32_t end, const FloatSpriteSpan& span,
                              int32_t last, int32_t lowest, int32_t highest)
{
    int32_t before = 0;
    int32_t within = 0;
    const IVec low = set32(lowest);
    const IVec high = set32(highest);
    for (int32_t c = start; c < end; c += LANES) {
        const int32_t first = c + LANES <= end ? c : end - LANES;
        FVec fx;
        IVec c1;
        IVec odd;
        const IVec c0 = texels(span.scaleX, first, span.left, last, fx, c1, odd);
        const int32_t at = first - start;
        store(columns.offset + at, shl32<3>(c0));
        store(columns.left + at, c0);
        store(columns.right + at, c1);
        store(columns.odd + at, odd);
        storeFloats(columns.fx + at, fx);
        storeFloats(columns.gx + at, subF(setFloats(1.0f), fx));
        countReaching(c0, c1, low, high, freshLanes(c, first), before, within);
    }
    columns.from = lowest > highest ? 0 : before;
    columns.to = lowest > highest ? 0 : within;
}

// ---- The pixels ---------------------------------------------------------------------------
//
// weighQuartets: the sums, channel by channel with alpha 0, of LANES pixels' texels
// t(r0, c0) (`ta`, with the green of t(r1, c0) as alpha), t(r0, c1) (`tb`, likewise),
// t(r1, c0) and t(r1, c1) (`td`, `te`, blue and red) under the weights a, b, d, e: each term
// (t * trunc(w * 255.9)) >> 8, as the reference takes it. Every channel's sum is below
// 255: the weights never add up to more than 255.

#if defined(__aarch64__) || defined(_M_ARM64)

// Byte by byte: each texel byte times its weight byte in 16 bits, whose high byte is the
// term; the four weights spread to the bytes they weigh by one table lookup each.
DOTS_ALWAYS_INLINE uint8x16_t weighBytes(IVec t, uint8x16_t w)
{
    const uint8x16_t x = asBytes(t);
    return vuzp2q_u8(vreinterpretq_u8_u16(vmull_u8(vget_low_u8(x), vget_low_u8(w))),
                     vreinterpretq_u8_u16(vmull_high_u8(x, w)));
}

DOTS_ALWAYS_INLINE IVec weighQuartets(IVec ta, IVec tb, IVec td, IVec te, FVec a, FVec b, FVec d, FVec e)
{
    const uint8x16_t wa = asBytes(floatWeights(a));
    const uint8x16_t wb = asBytes(floatWeights(b));
    const uint8x16_t wd = asBytes(floatWeights(d));
    const uint8x16_t we = asBytes(floatWeights(e));
    // Each lane's weight (its low byte) in all four bytes; and in the colour bytes, with
    // the lower texel's weight in the alpha byte, which holds that texel's green.
    const uint8x16_t spread = {0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12};
    const uint8x16_t withBelow = {0, 0, 0, 16, 4, 4, 4, 20, 8, 8, 8, 24, 12, 12, 12, 28};
    const uint8x16_t upper = vaddq_u8(weighBytes(ta, vqtbl2q_u8(uint8x16x2_t{{wa, wd}}, withBelow)),
                                      weighBytes(tb, vqtbl2q_u8(uint8x16x2_t{{wb, we}}, withBelow)));
    const uint8x16_t lower =
        vaddq_u8(weighBytes(td, vqtbl1q_u8(wd, spread)), weighBytes(te, vqtbl1q_u8(we, spread)));
    // The lower texels' greens, summed in the alpha bytes, moved down to the green ones.
    const IVec greens = andBits(shr32<16>(lanes(upper)), set32(0x0000FF00));
    return add32(add32(andBits(lanes(upper), set32(static_cast<int32_t>(FLOAT_COLOUR))), lanes(lower)),
                 greens);
}

#else

// The weights trunc(w * 255.9), times 256, in both 16-bit halves of their lanes.
DOTS_ALWAYS_INLINE IVec spreadWeights(FVec w)
{
    const IVec weight = floatWeights(w);
#if defined(DOTS_SSSE3)
    // One byte shuffle; NEON spreads its weights with vqtbl1q_u8 alike.
    static constexpr int8_t TWICE[16] = {-1, 0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12};
    return shuffleBytes(weight, TWICE);
#else
    return orBits(shl32<8>(weight), shl32<24>(weight));
#endif
}

// (t * w) >> 8 in each 16-bit lane for t and w below 256, w given as w << 8: the high half
// of t times w << 8. WebAssembly has no such multiply, but there t * w fits in 16 bits.
DOTS_ALWAYS_INLINE IVec byteTimesWeight(IVec t, IVec w)
{
#if defined(__wasm_simd128__)
    return shr16<8>(mul16(t, shr16<8>(w)));
#else
    return mulhi16(t, w);
#endif
}

DOTS_ALWAYS_INLINE IVec weighQuartets(IVec ta, IVec tb, IVec td, IVec te, FVec a, FVec b, FVec d, FVec e)
{
    const IVec wa = spreadWeights(a);
    const IVec wb = spreadWeights(b);
    const IVec wd = spreadWeights(d);
    const IVec we = spreadWeights(e);
    // (t * w) >> 8 is mulhi of t by w * 256, with t alone in its 16-bit lane: blue and red
    // one multiply per texel; the greens, shifted down, one multiply per pair of texels,
    // each half with its texel's weight.
    const IVec low = set32(static_cast<int32_t>(FLOAT_BLUE_RED));
    const IVec blueRed =
        add16(add16(byteTimesWeight(andBits(ta, low), wa), byteTimesWeight(andBits(tb, low), wb)),
              add16(byteTimesWeight(td, wd), byteTimesWeight(te, we)));
    const IVec greens = add16(byteTimesWeight(shr16<8>(ta), oddWordsOf(wa, wd)),
                              byteTimesWeight(shr16<8>(tb), oddWordsOf(wb, we)));
    return orBits(blueRed, shl32<8>(addHalves16(greens)));
}

#endif

// A group of LANES columns, held in registers across its rows.
struct FloatChunk {
    int64_t o[LANES];  // offsets of the quartets
    FVec fx;
    FVec gx;
};

inline FloatChunk floatChunkAt(const FloatColumns& columns, int32_t at)
{
    FloatChunk chunk;
    for (int32_t i = 0; i < LANES; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    chunk.fx = loadFloats(columns.fx + at);
    chunk.gx = loadFloats(columns.gx + at);
    return chunk;
}

// LANES sums of the group's columns in the copy row at `row`, channel by channel, alpha 0.
DOTS_ALWAYS_INLINE IVec floatContributions(const char* row, const FloatChunk& chunk, FVec gy, FVec fy)
{
    const FVec a = mulF(chunk.gx, gy);
    const FVec b = mulF(chunk.fx, gy);
    const FVec d = mulF(chunk.gx, fy);
    const FVec e = subF(setFloats(1.0f), addF(addF(b, a), d));
    // Quartets t(r0, c0) t(r1, c0) t(r0, c1) t(r1, c1) of pixels i, i + 4, ... in q_i, one a
    // 128-bit part, turned within each part into four vectors of LANES texels each.
    const int64_t* o = chunk.o;
    const IVec q0 = loadParts(row, o, 0);
    const IVec q1 = loadParts(row, o, 1);
    const IVec q2 = loadParts(row, o, 2);
    const IVec q3 = loadParts(row, o, 3);
    const IVec low01 = unpackLo32(q0, q1);
    const IVec high01 = unpackHi32(q0, q1);
    const IVec low23 = unpackLo32(q2, q3);
    const IVec high23 = unpackHi32(q2, q3);
    const IVec ta = unpackLo64(low01, low23);    // t(r0, c0), green of t(r1, c0) as alpha
    const IVec tb = unpackLo64(high01, high23);  // t(r0, c1), green of t(r1, c1) as alpha
    const IVec td = unpackHi64(low01, low23);    // t(r1, c0), blue and red
    const IVec te = unpackHi64(high01, high23);  // t(r1, c1), blue and red
    return weighQuartets(ta, tb, td, te, a, b, d, e);
}

DOTS_ALWAYS_INLINE IVec withoutAlpha(IVec v) { return andBits(v, set32(static_cast<int32_t>(FLOAT_COLOUR))); }

// Rows [from, to) of one group, the rows left to the reference passed over. CLEAR: the
// target's alpha may not be 0 and is cleared; otherwise it is 0 and the sums keep it so.
// SHIFTED: lanes in `done` belong to the group before and keep what it wrote.
template <bool CLEAR, bool SHIFTED>
void floatChunkRows(const FloatRows& rows, const FloatChunk& chunk, int32_t from, int32_t to, Pixel* row,
                    int32_t pitch, IVec done)
{
    const int32_t* odd = rows.oddRows;
    while (*odd < from) {
        ++odd;
    }
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++odd) {
        const int32_t stop = *odd < to ? *odd : to;
        for (; r < stop; ++r, row += pitch) {
            const IVec add =
                floatContributions(rows.source[r], chunk, setFloats(rows.gy[r]), setFloats(rows.fy[r]));
            const IVec old = load(row);
            IVec out = addSat8(old, add);
            if (CLEAR) {
                out = withoutAlpha(out);
            }
            if (SHIFTED) {
                out = choose(done, out, old);
            }
            store(row, out);
        }
        r = stop + 1;  // past the row left to the reference
        row += pitch;
    }
}

// Alpha 0 in columns [from, to) of block rows [first, last) that are not left to the
// reference, a vector at a time. The block has at least LANES columns; the lanes around
// [from, to) are covered columns too, which end with alpha 0 anyway.
inline void clearRows(const FloatRows& rows, Pixel* row, int32_t pitch, int32_t blockEnd, int32_t first,
                      int32_t last, int32_t from, int32_t to)
{
    row += static_cast<int64_t>(first) * pitch;
    for (int32_t r = first; r < last; ++r, row += pitch) {
        if (rows.odd[r] != 0) {
            continue;
        }
        for (int32_t c = from; c < to; c += LANES) {
            Pixel* at = row + (c + LANES <= blockEnd ? c : blockEnd - LANES);
            store(at, withoutAlpha(load(at)));
        }
    }
}

// Whether some pixel's alpha is not 0 in rows [top, bottom) (alpha is only ever cleared by
// the float draws).
inline bool anyAlpha(const PixelBuffer& target, int32_t top, int32_t bottom)
{
    IVec any = zero();
    Pixel tail = 0;
    for (int32_t y = top; y < bottom; ++y) {
        const Pixel* row = target.pixels + static_cast<int64_t>(y) * target.pitch;
        int32_t x = 0;
        for (; x + LANES <= target.width; x += LANES) {
            any = orBits(any, load(row + x));
        }
        for (; x < target.width; ++x) {
            tail |= row[x];
        }
    }
    return anyBits(andBits(any, set32(static_cast<int32_t>(0xFF000000u)))) || (tail & 0xFF000000u) != 0;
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
                    FloatColumns& columns, int32_t top, int32_t start, int32_t end, PixelBuffer& target)
{
    const int32_t n = end - start;
    Pixel* block = target.pixels + static_cast<int64_t>(top) * target.pitch + start;
    setUpFloatColumns(columns, start, end, span, sprite.frameWidth - 1, rows.lowest, rows.highest);
    const int32_t from = columns.from;
    const int32_t to = columns.to;
    if (CLEAR) {
        clearRows(rows, block, target.pitch, n, 0, rows.count, 0, from < to ? from : n);
        clearRows(rows, block, target.pitch, n, 0, rows.count, from < to ? to : n, n);
    }
    for (int32_t c = from; c < to; c += LANES) {
        const int32_t at = c + LANES <= n ? c : n - LANES;
        if (anyBits(load(columns.odd + at))) {  // x + 1 rounded up to c0 + 2 somewhere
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
            clearRows(rows, block, target.pitch, n, 0, rowFrom, c, at + LANES);
            clearRows(rows, block, target.pitch, n, rowTo, rows.count, c, at + LANES);
        }
        const FloatChunk chunk = floatChunkAt(columns, at);
        if (at == c) {
            floatChunkRows<CLEAR, false>(rows, chunk, rowFrom, rowTo, block + at, target.pitch, zero());
        } else {
            const IVec done = cmpgt32(set32(c - at), laneNumbers());
            floatChunkRows<CLEAR, true>(rows, chunk, rowFrom, rowTo, block + at, target.pitch, done);
        }
    }
}

// `clear`: some covered pixel may have an alpha that is not 0, and where nothing is added
// alpha must still become 0. Without it only the pixels that add something are written.
inline void drawFloatFromCopy(const Sprite& sprite, const FrameCopy& copy, const FloatSpriteSpan& span,
                              bool clear, PixelBuffer& target)
{
    FloatColumns columns;
    FloatRows rows;
    for (int32_t top = span.y0; top < span.y1; top += BLOCK) {
        setUpFloatRows(rows, copy, span, top, span.y1 - top < BLOCK ? span.y1 - top : BLOCK,
                       sprite.frameHeight - 1);
        for (int32_t start = span.x0; start < span.x1;) {
            const int32_t end = blockEnd(start, span.x1);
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

// The frame copies the loop below draws from, for a shared tick to build once.
inline void prepareFramesFloatLanes(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesWith(sprite, frames, copyFloatLanes);
}

// The whole loop; a draw narrower than a vector, or whose frame has no copy, is drawn alone
// by the single draw above.
inline void drawSpritesFloatLanes(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite,
                                  PixelBuffer& target, const RowBand* band)
{
    // Only the band's rows are drawn, so only theirs need asking.
    const int32_t top = band != nullptr && band->top > 0 ? band->top : 0;
    const int32_t bottom = band != nullptr && band->bottom < target.height ? band->bottom : target.height;
    const bool clear = anyAlpha(target, top, bottom);
    drawFrameByFrame<LANES, FloatSpriteDraw, FloatSpriteSpan>(
        draws, count, sprite, target, band, copyFloatLanes,
        [](const Sprite& s, const FloatSpriteDraw& d, const PixelBuffer& t, FloatSpriteSpan& span) {
            return floatSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&sprite, &target, clear](const FrameCopy& copy, const FloatSpriteSpan& span) {
            drawFloatFromCopy(sprite, copy, span, clear, target);
        },
        [&sprite, &target](const FloatSpriteSpan& span) { drawScaledFloatLanes(sprite, span, target); });
}

}  // namespace
