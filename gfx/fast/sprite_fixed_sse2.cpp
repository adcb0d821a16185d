// SSE2 forms of the fixed-point sprite draw: one sprite, two pixels at a time with the
// reference form's arithmetic; the interleaved frame copy of the 128-bit batches; and the
// tick's whole sprite loop, batched frame by frame (gfx/fast/sprite_fixed_128.h). SSE2 is
// the baseline of every x86-64 processor.

#include "gfx/fast/sprite_fixed_128.h"

namespace {

// The table weights, w0 = (15 - fx)(15 - fy), w1 = fx (15 - fy), w2 = (15 - fx) fy and
// w3 = fx fy + 30, formed in 16-bit lanes from the column's (15 - fx, fx) and the row's
// 15 - fy and fy; the four-texel sum is at most 255 * 255, so no lane wraps.

struct FixedColumn {
    int32_t tx;
    int16_t weights[8];  // 15 - fx four times, then fx four times
};

// Contribution of one pixel in the low 4 words: texel pairs t0 t1 and t2 t3 in words.
inline __m128i fixedPixel(const Pixel* src, const FixedColumn& column, __m128i upper, __m128i lower,
                          __m128i thirty)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(loadPair(src + column.tx), zero);           // t0 | t1
    const __m128i bottom = _mm_unpacklo_epi8(loadPair(src + column.tx + 512), zero);  // t2 | t3
    const __m128i across = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column.weights));
    const __m128i topWeights = _mm_mullo_epi16(across, upper);                            // w0 | w1
    const __m128i bottomWeights = _mm_add_epi16(_mm_mullo_epi16(across, lower), thirty);  // w2 | w3
    const __m128i sum =
        _mm_add_epi16(_mm_mullo_epi16(top, topWeights), _mm_mullo_epi16(bottom, bottomWeights));
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
}

}  // namespace

void drawScaledFixedSse2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    (void)sprite;
    FixedColumn columns[BLOCK];
    const __m128i thirty = _mm_setr_epi16(0, 0, 0, 0, 30, 30, 30, 30);
    for (int32_t start = span.x0; start < span.x1; start += BLOCK) {
        const int32_t end = span.x1 - start < BLOCK ? span.x1 : start + BLOCK;
        for (int32_t c = start; c < end; ++c) {
            const uint32_t u =
                (static_cast<uint32_t>(c) * 1024u - span.left) * static_cast<uint32_t>(span.xstep);
            const auto fx = static_cast<int16_t>((u >> 16) & 15);
            FixedColumn& column = columns[c - start];
            column.tx = static_cast<int32_t>(u >> 20);
            for (int i = 0; i < 4; ++i) {
                column.weights[i] = static_cast<int16_t>(15 - fx);
                column.weights[i + 4] = fx;
            }
        }
        for (int32_t r = span.y0; r < span.y1; ++r) {
            const uint32_t v =
                (static_cast<uint32_t>(r) * 1024u - span.top) * static_cast<uint32_t>(span.ystep);
            const auto fy = static_cast<int16_t>((v >> 16) & 15);
            const __m128i upper = _mm_set1_epi16(static_cast<int16_t>(15 - fy));
            const __m128i lower = _mm_set1_epi16(fy);
            const Pixel* src = span.origin + (v >> 20) * 512;
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            int32_t c = start;
            for (; c + 2 <= end; c += 2) {
                const __m128i two = _mm_packus_epi16(
                    _mm_unpacklo_epi64(fixedPixel(src, columns[c - start], upper, lower, thirty),
                                       fixedPixel(src, columns[c + 1 - start], upper, lower, thirty)),
                    _mm_setzero_si128());
                auto* at = reinterpret_cast<__m128i*>(row + c);
                _mm_storel_epi64(at, _mm_adds_epu8(_mm_loadl_epi64(at), two));
            }
            if (c < end) {
                const __m128i one = _mm_packus_epi16(
                    fixedPixel(src, columns[c - start], upper, lower, thirty), _mm_setzero_si128());
                row[c] = static_cast<Pixel>(
                    _mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(row[c])), one)));
            }
        }
    }
}

bool copyInterleavedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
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
    const __m128i adding = _mm_set1_epi32(static_cast<int32_t>(0xFEFEFEFEu));
    __m128i high = _mm_setzero_si128();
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
            const __m128i upper = load16(top + t);
            const __m128i lower = load16(below + t);
            const __m128i both = _mm_or_si128(upper, lower);
            high = _mm_or_si128(high, both);
            store16(row + t, _mm_unpacklo_epi8(upper, lower));
            store16(row + t + 2, _mm_unpackhi_epi8(upper, lower));
            note(t, ~laneMask(_mm_cmpeq_epi32(_mm_and_si128(both, adding), _mm_setzero_si128())) & 0xFu);
        }
        for (; t < columns; ++t) {
            const __m128i upper = _mm_cvtsi32_si128(static_cast<int32_t>(top[t]));
            const __m128i lower = _mm_cvtsi32_si128(static_cast<int32_t>(below[t]));
            high = _mm_or_si128(high, _mm_or_si128(upper, lower));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row + t), _mm_unpacklo_epi8(upper, lower));
            note(t, ((top[t] | below[t]) & 0xFEFEFEFEu) != 0 ? 1u : 0u);
        }
        first[y] = low;
        last[y] = highest;
    }
    copy.signedBytes = (_mm_movemask_epi8(high) & 0xFFFF) == 0;
    return true;
}

void drawSpritesFixedSse2(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target)
{
    drawSpritesFixed128(draws, count, sprite, target);
}
