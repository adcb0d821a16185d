// SSE2 forms of the float sprite draw: one sprite, four pixels at a time with the reference
// form's arithmetic; the frame copy of the 128-bit batches; and the tick's whole sprite
// loop, batched frame by frame (gfx/fast/sprite_float_128.h). SSE2 is the baseline of every
// x86-64 processor.

#include "gfx/fast/sprite_float_128.h"

namespace {

// scale * (c - edge), negative (or NaN) becoming 0, in four lanes.
inline __m128 samples(float scale, __m128i pixel, float edge)
{
    const __m128 s = _mm_mul_ps(_mm_set1_ps(scale), _mm_sub_ps(_mm_cvtepi32_ps(pixel), _mm_set1_ps(edge)));
    return _mm_and_ps(s, _mm_cmpge_ps(s, _mm_setzero_ps()));
}

// Texel and fraction as truncation gives them: from 2^23 on every float is whole, and
// from 2147483520 on the texel is INT32_MAX.
inline __m128i split(__m128 s, __m128& fraction)
{
    const __m128i whole = _mm_cvttps_epi32(s);
    fraction = _mm_and_ps(_mm_sub_ps(s, _mm_cvtepi32_ps(whole)), _mm_cmplt_ps(s, _mm_set1_ps(8388608.0f)));
    const __m128i huge = _mm_castps_si128(_mm_cmpnlt_ps(s, _mm_set1_ps(2147483520.0f)));
    return _mm_or_si128(_mm_and_si128(huge, _mm_set1_epi32(INT32_MAX)), _mm_andnot_si128(huge, whole));
}

inline __m128i clampTexels(__m128i t, int32_t last)
{
    const __m128i low = _mm_and_si128(t, _mm_cmpgt_epi32(t, _mm_setzero_si128()));  // below 0 becomes 0
    const __m128i lastV = _mm_set1_epi32(last);
    const __m128i over = _mm_cmpgt_epi32(low, lastV);
    return _mm_or_si128(_mm_and_si128(over, lastV), _mm_andnot_si128(over, low));
}

struct FloatColumns {
    int32_t c0[BLOCK + LANES];
    int32_t c1[BLOCK + LANES];
    float fx[BLOCK + LANES];
    float gx[BLOCK + LANES];  // 1 - fx
};

inline __m128i gather4(const Pixel* row, const int32_t* column)
{
    return _mm_setr_epi32(static_cast<int32_t>(row[column[0]]), static_cast<int32_t>(row[column[1]]),
                          static_cast<int32_t>(row[column[2]]), static_cast<int32_t>(row[column[3]]));
}

// (t * w) >> 8 for the colour bytes of four texels, as mulhi of t * 256 by w.
inline void weighTexels(__m128i t, __m128i w, __m128i& blueRed, __m128i& greenAlpha)
{
    const __m128i w16 = _mm_or_si128(w, _mm_slli_epi32(w, 16));  // w in both halves of each pixel
    blueRed = _mm_add_epi16(blueRed, _mm_mulhi_epu16(_mm_slli_epi16(t, 8), w16));
    greenAlpha = _mm_add_epi16(
        greenAlpha,
        _mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u))), w16));
}

inline __m128i floatWeights(__m128 w) { return _mm_cvttps_epi32(_mm_mul_ps(w, _mm_set1_ps(255.9f))); }

}  // namespace

void drawScaledFloatSse2(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target)
{
    FloatColumns columns;
    const int32_t lastColumn = sprite.frameWidth - 1;
    const int32_t lastRow = sprite.frameHeight - 1;
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i noAlpha = _mm_set1_epi32(0x00FFFFFF);
    for (int32_t start = span.x0; start < span.x1; start += BLOCK) {
        const int32_t end = span.x1 - start < BLOCK ? span.x1 : start + BLOCK;
        // Column set-up four at a time; the lanes past `end` are never drawn.
        for (int32_t c = start; c < end; c += LANES) {
            const __m128i column = _mm_add_epi32(_mm_set1_epi32(c), _mm_setr_epi32(0, 1, 2, 3));
            const __m128 sx = samples(span.scaleX, column, span.left);
            __m128 fx;
            __m128 unused;
            const int32_t at = c - start;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(columns.c0 + at),
                             clampTexels(split(sx, fx), lastColumn));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(columns.c1 + at),
                             clampTexels(split(_mm_add_ps(sx, one), unused), lastColumn));
            _mm_storeu_ps(columns.fx + at, fx);
            _mm_storeu_ps(columns.gx + at, _mm_sub_ps(one, fx));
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
            const __m128 gy = _mm_set1_ps(1.0f - fy);
            const __m128 fyv = _mm_set1_ps(fy);
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            for (int32_t c = start; c < end; c += LANES) {
                const int32_t at = c - start;
                const __m128 fx = _mm_loadu_ps(columns.fx + at);
                const __m128 gx = _mm_loadu_ps(columns.gx + at);
                const __m128 a = _mm_mul_ps(gx, gy);
                const __m128 b = _mm_mul_ps(fx, gy);
                const __m128 d = _mm_mul_ps(gx, fyv);
                const __m128 e = _mm_sub_ps(one, _mm_add_ps(_mm_add_ps(b, a), d));
                const int32_t n = end - c < LANES ? end - c : LANES;
                int32_t c0[LANES];
                int32_t c1[LANES];
                for (int32_t j = 0; j < LANES; ++j) {
                    c0[j] = columns.c0[at + (j < n ? j : 0)];
                    c1[j] = columns.c1[at + (j < n ? j : 0)];
                }
                __m128i blueRed = _mm_setzero_si128();
                __m128i greenAlpha = _mm_setzero_si128();
                weighTexels(gather4(row0, c0), floatWeights(a), blueRed, greenAlpha);
                weighTexels(gather4(row0, c1), floatWeights(b), blueRed, greenAlpha);
                weighTexels(gather4(row1, c0), floatWeights(d), blueRed, greenAlpha);
                weighTexels(gather4(row1, c1), floatWeights(e), blueRed, greenAlpha);
                // Every channel's sum is below 255: the weights never add up to more than 255.
                const __m128i add = _mm_or_si128(blueRed, _mm_slli_epi16(greenAlpha, 8));
                if (n == LANES) {
                    auto* p = reinterpret_cast<__m128i*>(row + c);
                    _mm_storeu_si128(p, _mm_and_si128(_mm_adds_epu8(_mm_loadu_si128(p), add), noAlpha));
                } else {
                    alignas(16) uint32_t sums[LANES];
                    _mm_store_si128(reinterpret_cast<__m128i*>(sums), add);
                    for (int32_t j = 0; j < n; ++j) {
                        addGrey(row + c + j, sums[j]);
                    }
                }
            }
        }
    }
}

bool copyFloatFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
{
    if (sprite.sheet == nullptr || frame >= sprite.frameCount) {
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
    // The last column and row repeated, as the draw's clamp does. Alpha adds nothing: the
    // upper texel's alpha byte holds the lower one's green, the lower keeps blue and red.
    // A channel of 0 or 1 adds 0 under any weight, so the bounds pass over such texels.
    constexpr uint32_t GREEN = 0x0000FF00u;
    constexpr uint32_t ADDING_BITS = 0x00FEFEFEu;
    const Pixel* origin = sprite.sheet->pixels + frame * static_cast<uint32_t>(sprite.frameWidth);
    const int32_t lastColumn = sprite.frameWidth - 1;
    const auto stride = static_cast<size_t>(sprite.stride);
    const __m128i colour = _mm_set1_epi32(static_cast<int32_t>(FLOAT_COLOUR));
    const __m128i adding = _mm_set1_epi32(static_cast<int32_t>(ADDING_BITS));
    const __m128i green = _mm_set1_epi32(static_cast<int32_t>(GREEN));
    const __m128i blueRed = _mm_set1_epi32(static_cast<int32_t>(FLOAT_BLUE_RED));
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* top = origin + static_cast<size_t>(y) * stride;
        const Pixel* below = origin + static_cast<size_t>(y < rows - 1 ? y + 1 : y) * stride;
        uint64_t* row = entries + static_cast<size_t>(y) * static_cast<size_t>(columns);
        int32_t low = columns;
        int32_t high = -1;
        int32_t t = 0;
        // Four entries at a time while the columns are the frame's own.
        for (; t + LANES <= lastColumn + 1; t += LANES) {
            const __m128i upper = _mm_and_si128(load16(top + t), colour);
            const __m128i lower = _mm_and_si128(load16(below + t), colour);
            const __m128i none =
                _mm_cmpeq_epi32(_mm_and_si128(_mm_or_si128(upper, lower), adding), _mm_setzero_si128());
            const __m128i u = _mm_or_si128(upper, _mm_slli_epi32(_mm_and_si128(lower, green), 16));
            const __m128i l = _mm_and_si128(lower, blueRed);
            store16(row + t, _mm_unpacklo_epi32(u, l));
            store16(row + t + 2, _mm_unpackhi_epi32(u, l));
            const uint32_t some = ~laneMask(none) & 0xFu;
            if (some != 0) {
                low = low < columns ? low : t + __builtin_ctz(some);
                high = t + 31 - __builtin_clz(some);
            }
        }
        for (; t < columns; ++t) {
            const int32_t column = t < lastColumn ? t : lastColumn;
            const uint32_t upper = (top[column] & FLOAT_COLOUR) | (below[column] & GREEN) << 16;
            row[t] = uint64_t{upper} | uint64_t{below[column] & FLOAT_BLUE_RED} << 32;
            if (((top[column] | below[column]) & ADDING_BITS) != 0) {
                low = low < columns ? low : t;
                high = t;
            }
        }
        first[y] = low;
        last[y] = high;
    }
    return true;
}

void drawSpritesFloatSse2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target)
{
    drawSpritesFloat128(draws, count, sprite, target);
}
