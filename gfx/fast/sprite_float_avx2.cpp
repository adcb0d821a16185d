// AVX2 form of the batched float sprite draw. Compiled with -mavx2 (and without fused
// multiply-add); selected at run time only on processors that have AVX2.

#include "gfx/fast/avx2.h"
#include "gfx/fast/float_copy.h"

namespace {

// ---- The frame copy (gfx/fast/float_copy.h gives its layout) ----------------------------

bool copyFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
{
    const __m256i colour = _mm256_set1_epi32(static_cast<int32_t>(FLOAT_COLOUR));
    const __m256i adding = _mm256_set1_epi32(static_cast<int32_t>(FLOAT_ADDING_BITS));
    const __m256i green = _mm256_set1_epi32(static_cast<int32_t>(FLOAT_GREEN));
    const __m256i blueRed = _mm256_set1_epi32(static_cast<int32_t>(FLOAT_BLUE_RED));
    // Eight entries at a time while the columns are the frame's own.
    return buildFloatCopy<CHUNK>(
        sprite, frame, copy, [&](const Pixel* top, const Pixel* below, uint64_t* row, int32_t t) {
            const __m256i upper =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + t)), colour);
            const __m256i lower =
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(below + t)), colour);
            const __m256i none = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_or_si256(upper, lower), adding),
                                                    _mm256_setzero_si256());
            // Texels 0 1 4 5 | 2 3 6 7, so that the unpacks give entries 0 to 3 | 4 to 7.
            const __m256i u = _mm256_permute4x64_epi64(
                _mm256_or_si256(upper, _mm256_slli_epi32(_mm256_and_si256(lower, green), 16)), 0xD8);
            const __m256i l = _mm256_permute4x64_epi64(_mm256_and_si256(lower, blueRed), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + t), _mm256_unpacklo_epi32(u, l));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + t + 4), _mm256_unpackhi_epi32(u, l));
            return static_cast<uint32_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(none))) & 0xFFu;
        });
}

// ---- Sample positions ---------------------------------------------------------------------
//
// The float draw's sample arithmetic, lane by lane in the reference's order: IEEE single
// precision gives the same bits in a vector lane as in a scalar register.

// scale * (c - edge), a negative (or NaN) result becoming 0.
inline __m256 samples(float scale, __m256i pixel, float edge)
{
    const __m256 s =
        _mm256_mul_ps(_mm256_set1_ps(scale), _mm256_sub_ps(_mm256_cvtepi32_ps(pixel), _mm256_set1_ps(edge)));
    return _mm256_and_ps(s, _mm256_cmp_ps(s, _mm256_setzero_ps(), _CMP_GE_OQ));
}

// Texel and fraction as truncation gives them: from 2^23 on every float is whole, and
// from 2147483520 on the texel is INT32_MAX (the clamp takes it to the last one anyway).
inline __m256i split(__m256 s, __m256& fraction)
{
    const __m256i whole = _mm256_cvttps_epi32(s);
    const __m256 small = _mm256_cmp_ps(s, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ);
    fraction = _mm256_and_ps(_mm256_sub_ps(s, _mm256_cvtepi32_ps(whole)), small);
    const __m256 huge = _mm256_cmp_ps(s, _mm256_set1_ps(2147483520.0f), _CMP_NLT_UQ);
    return _mm256_blendv_epi8(whole, _mm256_set1_epi32(INT32_MAX), _mm256_castps_si256(huge));
}

inline __m256i clampTexels(__m256i t, int32_t last)
{
    return _mm256_min_epi32(_mm256_max_epi32(t, _mm256_setzero_si256()), _mm256_set1_epi32(last));
}

// Eight pixels' first and second texels and fractions, and a mask of those where the
// second texel is not the next one (x + 1 rounded up to c0 + 2), which the copy's
// quartets do not hold.
inline __m256i texels(float scale, int32_t pixel, float edge, int32_t last, __m256& fraction, __m256i& second,
                      __m256i& odd)
{
    const __m256i pixels =
        _mm256_add_epi32(_mm256_set1_epi32(pixel), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256 s = samples(scale, pixels, edge);
    __m256 unused;
    const __m256i t0 = clampTexels(split(s, fraction), last);
    second = clampTexels(split(_mm256_add_ps(s, _mm256_set1_ps(1.0f)), unused), last);
    const __m256i next =
        _mm256_min_epi32(_mm256_add_epi32(t0, _mm256_set1_epi32(1)), _mm256_set1_epi32(last));
    odd = _mm256_xor_si256(_mm256_cmpeq_epi32(second, next), _mm256_set1_epi32(-1));
    return t0;
}

// ---- Rows and columns of a block ----------------------------------------------------------

// Per row of a block of rows: its copy row, the adding entries of that row, its fraction.
// Rows left to the reference, and the padding past the block, reach no entry.
struct Rows {
    const char* source[BLOCK + CHUNK];
    int32_t first[BLOCK + CHUNK];
    int32_t last[BLOCK + CHUNK];
    float fy[BLOCK + CHUNK];
    float gy[BLOCK + CHUNK];     // 1 - fy
    int32_t odd[BLOCK + CHUNK];  // -1 where the row is left to the reference
    int32_t oddRows[BLOCK + 1];  // those rows, ascending, then INT32_MAX
    int32_t count;
    int32_t lowest;  // the least first and the greatest last of the block
    int32_t highest;
};

void setUpRows(Rows& rows, const FrameCopy& copy, const FloatSpriteSpan& span, int32_t top, int32_t count,
               int32_t lastRow)
{
    const __m256i entries = _mm256_set1_epi64x(reinterpret_cast<int64_t>(copy.entries));
    const __m256i pitch = _mm256_set1_epi64x(int64_t{copy.columns} * 8);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    __m256i lowest = _mm256_set1_epi32(INT32_MAX);
    __m256i highest = _mm256_set1_epi32(INT32_MIN);
    int32_t odds = 0;
    // Eight rows at a time; lanes past the block are padding, which reaches no entry.
    for (int32_t i = 0; i < count; i += CHUNK) {
        __m256 fy;
        __m256i r1;
        __m256i odd;
        const __m256i r0 = texels(span.scaleY, top + i, span.top, lastRow, fy, r1, odd);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.odd + i), odd);
        _mm256_storeu_ps(rows.fy + i, fy);
        _mm256_storeu_ps(rows.gy + i, _mm256_sub_ps(_mm256_set1_ps(1.0f), fy));
        // The copy rows' addresses: r0 is at most the frame's last row, so r0 * pitch fits.
        const __m256i low = _mm256_cvtepu32_epi64(_mm256_castsi256_si128(r0));
        const __m256i high = _mm256_cvtepu32_epi64(_mm256_extracti128_si256(r0, 1));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.source + i),
                            _mm256_add_epi64(entries, _mm256_mul_epu32(low, pitch)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.source + i + 4),
                            _mm256_add_epi64(entries, _mm256_mul_epu32(high, pitch)));
        const __m256i outside =
            _mm256_or_si256(odd, _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(count - i - 1)));
        alignas(32) int32_t r[CHUNK];
        _mm256_store_si256(reinterpret_cast<__m256i*>(r), r0);
        const int32_t* copyFirst = copy.first;
        const int32_t* copyLast = copy.last;
        const __m256i first = _mm256_blendv_epi8(
            _mm256_setr_epi32(copyFirst[r[0]], copyFirst[r[1]], copyFirst[r[2]], copyFirst[r[3]],
                              copyFirst[r[4]], copyFirst[r[5]], copyFirst[r[6]], copyFirst[r[7]]),
            _mm256_set1_epi32(INT32_MAX), outside);
        const __m256i last = _mm256_blendv_epi8(
            _mm256_setr_epi32(copyLast[r[0]], copyLast[r[1]], copyLast[r[2]], copyLast[r[3]], copyLast[r[4]],
                              copyLast[r[5]], copyLast[r[6]], copyLast[r[7]]),
            _mm256_set1_epi32(INT32_MIN), outside);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.first + i), first);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.last + i), last);
        lowest = _mm256_min_epi32(lowest, first);
        highest = _mm256_max_epi32(highest, last);
        auto left = static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(odd)));
        left &= count - i >= CHUNK ? 0xFFu : (1u << (count - i)) - 1;
        for (; left != 0; left &= left - 1) {
            rows.oddRows[odds++] = i + __builtin_ctz(left);
        }
    }
    rows.oddRows[odds] = INT32_MAX;
    rows.count = count;
    reduceBounds(lowest, highest, rows.lowest, rows.highest);
}

// Per column of a block: its entry's offset in a copy row, its first and second texel,
// its fraction; and how many of the columns lie wholly before or after the adding entries.
struct Columns {
    int32_t offset[BLOCK + CHUNK];  // c0 * 8
    int32_t left[BLOCK + CHUNK];    // c0
    int32_t right[BLOCK + CHUNK];   // c1
    int32_t odd[BLOCK + CHUNK];     // -1 where c1 is c0 + 2
    float fx[BLOCK + CHUNK];
    float gx[BLOCK + CHUNK];  // 1 - fx
    int32_t from;             // columns before `from` reach only entries below `lowest`
    int32_t to;               // columns from `to` on only entries above `highest`
};

void setUpColumns(Columns& columns, int32_t start, int32_t end, const FloatSpriteSpan& span, int32_t last,
                  int32_t lowest, int32_t highest)
{
    // The texels ascend with the column, so the columns that pass over the adding
    // entries are a count of them from either end.
    int32_t before = 0;
    int32_t within = 0;
    const __m256i low = _mm256_set1_epi32(lowest);
    const __m256i high = _mm256_set1_epi32(highest);
    for (int32_t c = start; c < end; c += CHUNK) {
        const int32_t first = c + CHUNK <= end ? c : end - CHUNK;
        __m256 fx;
        __m256i c1;
        __m256i odd;
        const __m256i c0 = texels(span.scaleX, first, span.left, last, fx, c1, odd);
        const int32_t at = first - start;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.offset + at), _mm256_slli_epi32(c0, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.left + at), c0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.right + at), c1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.odd + at), odd);
        _mm256_storeu_ps(columns.fx + at, fx);
        _mm256_storeu_ps(columns.gx + at, _mm256_sub_ps(_mm256_set1_ps(1.0f), fx));
        // Lanes of a vector moved back to end at the block's end are counted once.
        const auto fresh = static_cast<uint32_t>(0xFF << (c - first)) & 0xFFu;
        const auto below =
            static_cast<uint32_t>(_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(low, c1))));
        const auto notAbove =
            static_cast<uint32_t>(~_mm256_movemask_ps(_mm256_castsi256_ps(_mm256_cmpgt_epi32(c0, high))));
        before += __builtin_popcount(below & fresh);
        within += __builtin_popcount(notAbove & fresh);
    }
    columns.from = lowest > highest ? 0 : before;
    columns.to = lowest > highest ? 0 : within;
}

// ---- The pixels ---------------------------------------------------------------------------

// The eight weights trunc(w * 255.9), times 256, in both 16-bit halves of their lanes.
HOT __m256i floatWeights(__m256 w)
{
    const __m256i twice = _mm256_setr_epi8(-1, 0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1, 0,
                                           -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12);
    return _mm256_shuffle_epi8(_mm256_cvttps_epi32(_mm256_mul_ps(w, _mm256_set1_ps(255.9f))), twice);
}

// A chunk of eight columns, held in registers across its rows.
struct Chunk {
    int64_t o[CHUNK];  // offsets of the quartets
    __m256 fx;
    __m256 gx;
};

inline Chunk chunkAt(const Columns& columns, int32_t at)
{
    Chunk chunk;
    for (int i = 0; i < CHUNK; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    chunk.fx = _mm256_loadu_ps(columns.fx + at);
    chunk.gx = _mm256_loadu_ps(columns.gx + at);
    return chunk;
}

// Eight sums of the chunk's columns in the copy row at `row`, channel by channel, alpha 0.
HOT __m256i contributions(const char* row, const Chunk& chunk, __m256 gy, __m256 fy)
{
    const __m256 a = _mm256_mul_ps(chunk.gx, gy);
    const __m256 b = _mm256_mul_ps(chunk.fx, gy);
    const __m256 d = _mm256_mul_ps(chunk.gx, fy);
    const __m256 e = _mm256_sub_ps(_mm256_set1_ps(1.0f), _mm256_add_ps(_mm256_add_ps(b, a), d));
    // Quartets t(r0, c0) t(r1, c0) t(r0, c1) t(r1, c1) of pixels 0 | 4, 1 | 5, 2 | 6, 3 | 7,
    // turned into four vectors of eight texels each.
    const int64_t* o = chunk.o;
    const auto quartets = [row, o](int i) { return quartetPair(row + o[i], row + o[i + 4]); };
    const __m256i q0 = quartets(0);
    const __m256i q1 = quartets(1);
    const __m256i q2 = quartets(2);
    const __m256i q3 = quartets(3);
    const __m256i low01 = _mm256_unpacklo_epi32(q0, q1);
    const __m256i high01 = _mm256_unpackhi_epi32(q0, q1);
    const __m256i low23 = _mm256_unpacklo_epi32(q2, q3);
    const __m256i high23 = _mm256_unpackhi_epi32(q2, q3);
    const __m256i wa = floatWeights(a);
    const __m256i wb = floatWeights(b);
    const __m256i wd = floatWeights(d);
    const __m256i we = floatWeights(e);
    const __m256i ta = _mm256_unpacklo_epi64(low01, low23);    // t(r0, c0), green of t(r1, c0) as alpha
    const __m256i tb = _mm256_unpacklo_epi64(high01, high23);  // t(r0, c1), green of t(r1, c1) as alpha
    const __m256i td = _mm256_unpackhi_epi64(low01, low23);    // t(r1, c0), blue and red
    const __m256i te = _mm256_unpackhi_epi64(high01, high23);  // t(r1, c1), blue and red
    // (t * w) >> 8 is mulhi of t by w * 256, with t alone in its 16-bit lane: blue and red
    // one multiply per texel; the greens, shifted down, one multiply per pair of texels,
    // each half with its texel's weight.
    const __m256i low = _mm256_set1_epi32(static_cast<int32_t>(FLOAT_BLUE_RED));
    const __m256i blueRed =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mulhi_epu16(_mm256_and_si256(ta, low), wa),
                                          _mm256_mulhi_epu16(_mm256_and_si256(tb, low), wb)),
                         _mm256_add_epi16(_mm256_mulhi_epu16(td, wd), _mm256_mulhi_epu16(te, we)));
    const __m256i greens =
        _mm256_add_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(ta, 8), _mm256_blend_epi16(wa, wd, 0xAA)),
                         _mm256_mulhi_epu16(_mm256_srli_epi16(tb, 8), _mm256_blend_epi16(wb, we, 0xAA)));
    const __m256i green = _mm256_madd_epi16(greens, _mm256_set1_epi16(1));  // the two halves added
    // Every channel's sum is below 255: the weights never add up to more than 255.
    return _mm256_or_si256(blueRed, _mm256_slli_epi32(green, 8));
}

HOT __m256i withoutAlpha(__m256i v)
{
    return _mm256_and_si256(v, _mm256_set1_epi32(static_cast<int32_t>(FLOAT_COLOUR)));
}

// Rows [from, to) of one chunk, the rows left to the reference passed over. CLEAR: the
// target's alpha may not be 0 and is cleared; otherwise it is 0 and the sums keep it so.
// SHIFTED: lanes in `done` belong to the chunk before and keep what it wrote.
template <bool CLEAR, bool SHIFTED>
void chunkRows(const Rows& rows, const Chunk& chunk, int32_t from, int32_t to, Pixel* row, int32_t pitch,
               __m256i done)
{
    const int32_t* odd = rows.oddRows;
    while (*odd < from) {
        ++odd;
    }
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++odd) {
        const int32_t stop = *odd < to ? *odd : to;
        for (; r < stop; ++r, row += pitch) {
            const __m256i add =
                contributions(rows.source[r], chunk, _mm256_set1_ps(rows.gy[r]), _mm256_set1_ps(rows.fy[r]));
            auto* target = reinterpret_cast<__m256i*>(row);
            const __m256i old = _mm256_loadu_si256(target);
            __m256i out = _mm256_adds_epu8(old, add);
            if (CLEAR) {
                out = withoutAlpha(out);
            }
            if (SHIFTED) {
                out = _mm256_blendv_epi8(out, old, done);
            }
            _mm256_storeu_si256(target, out);
        }
        r = stop + 1;  // past the row left to the reference
        row += pitch;
    }
}

// Alpha 0 in columns [from, to) of block rows [first, last) that are not left to the
// reference, eight at a time. The block has at least one chunk of columns; the lanes
// around [from, to) are covered columns too, which end with alpha 0 anyway.
inline void clearRows(const Rows& rows, Pixel* row, int32_t pitch, int32_t blockEnd, int32_t first,
                      int32_t last, int32_t from, int32_t to)
{
    row += static_cast<int64_t>(first) * pitch;
    for (int32_t r = first; r < last; ++r, row += pitch) {
        if (rows.odd[r] != 0) {
            continue;
        }
        for (int32_t c = from; c < to; c += CHUNK) {
            auto* at = reinterpret_cast<__m256i*>(row + (c + CHUNK <= blockEnd ? c : blockEnd - CHUNK));
            _mm256_storeu_si256(at, withoutAlpha(_mm256_loadu_si256(at)));
        }
    }
}

// Whether some pixel's alpha is not 0 (alpha is only ever cleared by the float draws).
bool anyAlpha(const PixelBuffer& target)
{
    __m256i any = _mm256_setzero_si256();
    for (int32_t y = 0; y < target.height; ++y) {
        const Pixel* row = target.pixels + static_cast<int64_t>(y) * target.pitch;
        int32_t x = 0;
        for (; x + CHUNK <= target.width; x += CHUNK) {
            any = _mm256_or_si256(any, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + x)));
        }
        for (; x < target.width; ++x) {
            any = _mm256_or_si256(any, _mm256_set1_epi32(static_cast<int32_t>(row[x])));
        }
    }
    return !_mm256_testz_si256(any, _mm256_set1_epi32(static_cast<int32_t>(0xFF000000u)));
}

// The reference draw for columns [from, to) of row r alone.
void referencePart(const Sprite& sprite, const FloatSpriteSpan& span, int32_t r, int32_t from, int32_t to,
                   PixelBuffer& target)
{
    FloatSpriteSpan part = span;
    part.x0 = from;
    part.x1 = to;
    part.y0 = r;
    part.y1 = r + 1;
    drawScaledFloatReference(sprite, part, target);
}

template <bool CLEAR>
void drawBlock(const Sprite& sprite, const FloatSpriteSpan& span, const Rows& rows, Columns& columns,
               int32_t top, int32_t start, int32_t end, PixelBuffer& target)
{
    const int32_t n = end - start;
    Pixel* block = target.pixels + static_cast<int64_t>(top) * target.pitch + start;
    setUpColumns(columns, start, end, span, sprite.frameWidth - 1, rows.lowest, rows.highest);
    const int32_t from = columns.from;
    const int32_t to = columns.to;
    if (CLEAR) {
        clearRows(rows, block, target.pitch, n, 0, rows.count, 0, from < to ? from : n);
        clearRows(rows, block, target.pitch, n, 0, rows.count, from < to ? to : n, n);
    }
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t c = from; c < to; c += CHUNK) {
        const int32_t at = c + CHUNK <= n ? c : n - CHUNK;
        const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.odd + at));
        if (!_mm256_testz_si256(odd, odd)) {  // x + 1 rounded up to c0 + 2 somewhere
            for (int32_t r = 0; r < rows.count; ++r) {
                if (rows.odd[r] == 0) {
                    referencePart(sprite, span, top + r, start + c, start + at + CHUNK, target);
                }
            }
            continue;
        }
        int32_t rowFrom = 0;
        int32_t rowTo = 0;
        rowsReaching(rows.first, rows.last, rows.count, columns.left[at], columns.right[at + CHUNK - 1],
                     rowFrom, rowTo);
        rowFrom = rowFrom < rowTo ? rowFrom : rows.count;
        rowTo = rowFrom < rowTo ? rowTo : rows.count;
        if (CLEAR) {
            clearRows(rows, block, target.pitch, n, 0, rowFrom, c, at + CHUNK);
            clearRows(rows, block, target.pitch, n, rowTo, rows.count, c, at + CHUNK);
        }
        const Chunk chunk = chunkAt(columns, at);
        if (at == c) {
            chunkRows<CLEAR, false>(rows, chunk, rowFrom, rowTo, block + at, target.pitch,
                                    _mm256_setzero_si256());
        } else {
            const __m256i done = _mm256_cmpgt_epi32(_mm256_set1_epi32(c - at), lane);
            chunkRows<CLEAR, true>(rows, chunk, rowFrom, rowTo, block + at, target.pitch, done);
        }
    }
}

// `clear`: some covered pixel may have an alpha that is not 0, and where nothing is added
// alpha must still become 0. Without it only the pixels that add something are written.
void drawFromCopy(const Sprite& sprite, const FrameCopy& copy, const FloatSpriteSpan& span, bool clear,
                  PixelBuffer& target)
{
    Columns columns;
    Rows rows;
    for (int32_t top = span.y0; top < span.y1; top += BLOCK) {
        setUpRows(rows, copy, span, top, span.y1 - top < BLOCK ? span.y1 - top : BLOCK,
                  sprite.frameHeight - 1);
        for (int32_t start = span.x0; start < span.x1;) {
            const int32_t end = blockEnd(start, span.x1);
            if (clear) {
                drawBlock<true>(sprite, span, rows, columns, top, start, end, target);
            } else {
                drawBlock<false>(sprite, span, rows, columns, top, start, end, target);
            }
            start = end;
        }
        for (const int32_t* r = rows.oddRows; *r < rows.count; ++r) {  // y + 1 rounded up to r0 + 2
            referencePart(sprite, span, top + *r, span.x0, span.x1, target);
        }
    }
}

}  // namespace

void drawSpritesFloatAvx2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target)
{
    const bool clear = anyAlpha(target);
    drawFrameByFrame<CHUNK, FloatSpriteDraw, FloatSpriteSpan>(
        draws, count, sprite, target, copyFrame,
        [](const Sprite& s, const FloatSpriteDraw& d, const PixelBuffer& t, FloatSpriteSpan& span) {
            return floatSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&sprite, &target, clear](const FrameCopy& copy, const FloatSpriteSpan& span) {
            drawFromCopy(sprite, copy, span, clear, target);
        },
        [&sprite, &target](const FloatSpriteSpan& span) { drawScaledFloatReference(sprite, span, target); });
}
