// SSE2 forms of the sprite draws and the point loops: the baseline of every x86-64
// processor, taken where AVX2 is missing. Same arithmetic as the reference forms, four
// pixels (or points) at a time.

#include <emmintrin.h>

#include <cstdint>

#include "gfx/fast_paths.h"
#include "math/vec_mat.h"

namespace {

// Draws scaled sprites and plots projected points, both by saturating adds of weighted colour onto
// what the target already holds. The sprite draws work in vertical strips: they compute the texel
// columns and horizontal weights of a strip first, then go down its rows, blending four texels per
// pixel. The point loops project four points at once into a Splats, which addSplats then spreads
// over four pixels per point, one point at a time. All working data is local to a call, so the
// target's pixels are the only thing carried from one call to the next.
constexpr int32_t LANES = 4;
// A multiple of LANES, so only the last strip of a span can end in a partial group, and set-up
// stores rounded up to four columns stay inside the arrays.
constexpr int32_t BLOCK = 256;  // columns whose set-up is kept at once

// Reads 8 bytes with no alignment needed, so the pixel after p must be readable even where its
// weight turns out to be 0.
inline __m128i loadPair(const Pixel* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// 32-bit lanes multiplied, low halves kept (SSE2 has no pmulld).
inline __m128i multiply32(__m128i a, __m128i b)
{
    // pmuludq multiplies only lanes 0 and 2, into 64-bit products; shifting both inputs right by
    // 32 brings lanes 1 and 3 into those places.
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    // The shuffles bring the low halves of each pair of products together and the unpack
    // interleaves them back into lane order 0, 1, 2, 3. Low halves are the same for signed and
    // unsigned factors.
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
}

// ---- Fixed point -------------------------------------------------------------------------
//
// The table weights, w0 = (15 - fx)(15 - fy), w1 = fx (15 - fy), w2 = (15 - fx) fy and
// w3 = fx fy + 30, formed in 16-bit lanes from the column's (15 - fx, fx) and the row's
// 15 - fy and fy; the four-texel sum is at most 255 * 255, so no lane wraps.

struct FixedColumn {
    // Texel column of the left-hand pair, counted from the source row that fixedPixel is given.
    int32_t tx;
    int16_t weights[8];  // 15 - fx four times, then fx four times
};

// Contribution of one pixel in the low 4 words: texel pairs t0 t1 and t2 t3 in words.
inline __m128i fixedPixel(const Pixel* src, const FixedColumn& column, __m128i upper, __m128i lower, __m128i thirty)
{
    const __m128i zero = _mm_setzero_si128();
    // Widening the bytes to words puts the four channels of the left texel in words 0 to 3 and
    // those of the right one in words 4 to 7, matching the layout of FixedColumn::weights.
    const __m128i top = _mm_unpacklo_epi8(loadPair(src + column.tx), zero);  // t0 | t1
    const __m128i bottom = _mm_unpacklo_epi8(loadPair(src + column.tx + 512), zero);  // t2 | t3
    const __m128i across = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column.weights));
    const __m128i topWeights = _mm_mullo_epi16(across, upper);  // w0 | w1
    // `thirty` is 0 in the low four words, so only w3 gets the 30 that brings the weights to 255
    // in total. With fx = 5 and fy = 10 they are 50, 25, 100 and 50 + 30 = 80.
    const __m128i bottomWeights = _mm_add_epi16(_mm_mullo_epi16(across, lower), thirty);  // w2 | w3
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(top, topWeights), _mm_mullo_epi16(bottom, bottomWeights));
    // Folds the right-hand texels onto the left-hand ones, then divides the full sum by 256 once.
    // The shift must be a logical one: a sum can reach 65025, which is negative as a signed word.
    // The largest result is 65025 >> 8 = 254.
    return _mm_srli_epi16(_mm_add_epi16(sum, _mm_srli_si128(sum, 8)), 8);
}

// ---- Float -------------------------------------------------------------------------------

// scale * (c - edge), negative (or NaN) becoming 0, in four lanes.
inline __m128 samples(float scale, __m128i pixel, float edge)
{
    const __m128 s = _mm_mul_ps(_mm_set1_ps(scale), _mm_sub_ps(_mm_cvtepi32_ps(pixel), _mm_set1_ps(edge)));
    // The comparison gives an all-ones or all-zero mask and is false for NaN, so the AND either
    // keeps the sample or makes it 0 without a branch.
    return _mm_and_ps(s, _mm_cmpge_ps(s, _mm_setzero_ps()));
}

// Texel and fraction as truncation gives them: from 2^23 on every float is whole, and
// from 2147483520 on the texel is INT32_MAX.
inline __m128i split(__m128 s, __m128& fraction)
{
    const __m128i whole = _mm_cvttps_epi32(s);
    fraction = _mm_and_ps(_mm_sub_ps(s, _mm_cvtepi32_ps(whole)), _mm_cmplt_ps(s, _mm_set1_ps(8388608.0f)));
    // cvttps gives INT32_MIN for a value too large for an int32_t, which clampTexels would take to
    // texel 0. Putting INT32_MAX there instead sends it to the last texel.
    const __m128i huge = _mm_castps_si128(_mm_cmpnlt_ps(s, _mm_set1_ps(2147483520.0f)));
    return _mm_or_si128(_mm_and_si128(huge, _mm_set1_epi32(INT32_MAX)), _mm_andnot_si128(huge, whole));
}

// SSE2 has no signed 32-bit minimum or maximum, so both limits are applied by compare and select.
// With last = 31, -1 becomes 0 and both 40 and INT32_MAX become 31.
inline __m128i clampTexels(__m128i t, int32_t last)
{
    const __m128i low = _mm_and_si128(t, _mm_cmpgt_epi32(t, _mm_setzero_si128()));  // below 0 becomes 0
    const __m128i lastV = _mm_set1_epi32(last);
    const __m128i over = _mm_cmpgt_epi32(low, lastV);
    return _mm_or_si128(_mm_and_si128(over, lastV), _mm_andnot_si128(over, low));
}

// One-lane counterpart of samples, used for rows. It keeps the same order of operations, and the
// comparison is written so that NaN also gives 0.
inline float sampleOf(float scale, int32_t pixel, float edge)
{
    const float s = scale * (static_cast<float>(pixel) - edge);
    return s >= 0.0f ? s : 0.0f;
}

// One-lane counterpart of split. The range is tested before the cast because converting a float
// that does not fit an int32_t is undefined in C++, whereas the vector form can convert first and
// replace the result afterwards.
inline int32_t splitOf(float s, float& fraction)
{
    if (s < 8388608.0f) {
        const auto whole = static_cast<int32_t>(s);
        fraction = s - static_cast<float>(whole);
        return whole;
    }
    fraction = 0.0f;
    return s < 2147483520.0f ? static_cast<int32_t>(s) : INT32_MAX;
}

// Expects last to be 0 or more, so the frame needs at least one row.
inline int32_t clampOf(int32_t t, int32_t last) { return t < 0 ? 0 : (t > last ? last : t); }

// Set-up of one strip, indexed by column minus the strip's start. The right-hand column is stored
// separately because it is not always c0 + 1, even before clamping.
struct FloatColumns {
    int32_t c0[BLOCK + LANES];
    int32_t c1[BLOCK + LANES];
    float fx[BLOCK + LANES];
    float gx[BLOCK + LANES];  // 1 - fx
};

// SSE2 has no gather instruction, so the four texels are read one by one; their columns may repeat
// or lie apart, as they do when a sprite is enlarged or shrunk.
inline __m128i gather4(const Pixel* row, const int32_t* column)
{
    return _mm_setr_epi32(static_cast<int32_t>(row[column[0]]), static_cast<int32_t>(row[column[1]]),
                          static_cast<int32_t>(row[column[2]]), static_cast<int32_t>(row[column[3]]));
}

// (t * w) >> 8 for the colour bytes of four texels, as mulhi of t * 256 by w.
inline void weighTexels(__m128i t, __m128i w, __m128i& blueRed, __m128i& greenAlpha)
{
    // Each call adds one corner of the quartet to the two accumulators, so they must start at zero
    // and take four calls. Every product is cut to a whole number before it is added, unlike the
    // fixed-point draw, which shifts the sum once. For t = 200 and w = 100 the term is 20000 >> 8
    // = 78.
    const __m128i w16 = _mm_or_si128(w, _mm_slli_epi32(w, 16));  // w in both halves of each pixel
    blueRed = _mm_add_epi16(blueRed, _mm_mulhi_epu16(_mm_slli_epi16(t, 8), w16));
    greenAlpha = _mm_add_epi16(greenAlpha,
                               _mm_mulhi_epu16(_mm_and_si128(t, _mm_set1_epi32(static_cast<int32_t>(0xFF00FF00u))), w16));
}

// The factor stays below 256 so that a weight of 1 becomes 255 and still fits a byte. Four weights
// of 0.25 become 63 each (63.975 truncated), 252 in total.
inline __m128i floatWeights(__m128 w) { return _mm_cvttps_epi32(_mm_mul_ps(w, _mm_set1_ps(255.9f))); }

// ---- Points ------------------------------------------------------------------------------

// x, y and z of four points.
inline void loadPoints(const Vec4* points, __m128& x, __m128& y, __m128& z)
{
    // Reads 16 floats in a row, so it relies on Vec4 being four packed floats that begin with x, y
    // and z, and on four whole points being readable. The transpose turns four points into one
    // vector per coordinate; the fourth vector is dropped.
    const float* f = &points->x;
    __m128 p0 = _mm_loadu_ps(f);
    __m128 p1 = _mm_loadu_ps(f + 4);
    __m128 p2 = _mm_loadu_ps(f + 8);
    __m128 p3 = _mm_loadu_ps(f + 12);
    _MM_TRANSPOSE4_PS(p0, p1, p2, p3);
    x = p0;
    y = p1;
    z = p2;
}

// Points [i, i + 4) or, at the end, the few left padded with copies of the last one.
inline const Vec4* pointGroup(const Vec4* points, int32_t i, int32_t count, Vec4 (&spare)[LANES], int32_t& n)
{
    // Needs i < count, which the callers' loops ensure: with no point left, n - 1 would index
    // before the group.
    n = count - i < LANES ? count - i : LANES;
    if (n == LANES) {
        return points + i;
    }
    // For i = 8 and count = 10, n is 2 and spare holds points 8, 9, 9, 9. The copies only give the
    // vector code defined input; addSplats is passed n and does not plot them.
    for (int32_t j = 0; j < LANES; ++j) {
        spare[j] = points[i + (j < n ? j : n - 1)];
    }
    return spare;
}

// Hand-over from the vector projection to the scalar adds of addSplats. The arrays are 16-byte
// aligned because _mm_store_si128 requires it.
struct Splats {
    alignas(16) int32_t ix[LANES];
    alignas(16) int32_t iy[LANES];
    alignas(16) int32_t right[LANES];  // float: the right-hand column and the lower row
    alignas(16) int32_t lower[LANES];
    alignas(16) uint32_t grey[4][LANES];  // per corner: top-left, top-right, bottom-left, bottom-right
};

// Copies a weight into the blue, green and red bytes and leaves alpha 0: 0x40 becomes 0x404040. A
// weight must be at most 255, or it would carry into the next channel.
inline __m128i greys(__m128i w) { return multiply32(w, _mm_set1_epi32(0x010101)); }

// The value need not be grey: the float sprite draw also passes whole colour sums for the last
// pixels of a row.
inline void addGrey(Pixel* p, uint32_t grey)
{
    const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(*p)), _mm_cvtsi32_si128(static_cast<int32_t>(grey)));
    *p = static_cast<Pixel>(_mm_cvtsi128_si32(sum)) & 0x00FFFFFFu;
}

// Adds the splats of points [0, n): all four corners saturating, alpha 0.
inline void addSplats(const Splats& s, int32_t n, PixelBuffer& target)
{
    // One point at a time, since points of the same group may share pixels and each add must see
    // the result of the one before. There is no clipping here, so all four corners must lie inside
    // the target.
    for (int32_t j = 0; j < n; ++j) {
        Pixel* top = target.pixels + static_cast<int64_t>(s.iy[j]) * target.pitch;
        Pixel* bottom = target.pixels + static_cast<int64_t>(s.lower[j]) * target.pitch;
        addGrey(top + s.ix[j], s.grey[0][j]);
        addGrey(top + s.right[j], s.grey[1][j]);
        addGrey(bottom + s.ix[j], s.grey[2][j]);
        addGrey(bottom + s.right[j], s.grey[3][j]);
    }
}

}  // namespace

// Fixed-point sprite draw. Alpha is weighted and added like the colour channels and is not
// cleared, unlike in the float draw. An empty span draws nothing.
void drawScaledFixedSse2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    (void)sprite;
    FixedColumn columns[BLOCK];
    const __m128i thirty = _mm_setr_epi16(0, 0, 0, 0, 30, 30, 30, 30);
    for (int32_t start = span.x0; start < span.x1; start += BLOCK) {
        const int32_t end = span.x1 - start < BLOCK ? span.x1 : start + BLOCK;
        for (int32_t c = start; c < end; ++c) {
            // Unsigned arithmetic, so wrapping is well defined. Bits 20 and up are the texel
            // column and bits 16 to 19 its fraction in sixteenths: u = 0x00358000 gives tx = 3 and
            // fx = 5, hence weights 10 and 5.
            const uint32_t u = (static_cast<uint32_t>(c) * 1024u - span.left) * static_cast<uint32_t>(span.xstep);
            const auto fx = static_cast<int16_t>((u >> 16) & 15);
            FixedColumn& column = columns[c - start];
            column.tx = static_cast<int32_t>(u >> 20);
            for (int i = 0; i < 4; ++i) {
                column.weights[i] = static_cast<int16_t>(15 - fx);
                column.weights[i + 4] = fx;
            }
        }
        for (int32_t r = span.y0; r < span.y1; ++r) {
            // Rows split in the same way as columns: the top bits of v choose the source row, 512
            // pixels apart, and four bits give fy.
            const uint32_t v = (static_cast<uint32_t>(r) * 1024u - span.top) * static_cast<uint32_t>(span.ystep);
            const auto fy = static_cast<int16_t>((v >> 16) & 15);
            const __m128i upper = _mm_set1_epi16(static_cast<int16_t>(15 - fy));
            const __m128i lower = _mm_set1_epi16(fy);
            const Pixel* src = span.origin + (v >> 20) * 512;
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            int32_t c = start;
            for (; c + 2 <= end; c += 2) {
                // Joins the four words of two pixels and packs them to bytes. No word exceeds 254,
                // so the pack never has to clamp.
                const __m128i two = _mm_packus_epi16(_mm_unpacklo_epi64(fixedPixel(src, columns[c - start], upper, lower, thirty),
                                                                        fixedPixel(src, columns[c + 1 - start], upper, lower, thirty)),
                                                     _mm_setzero_si128());
                auto* at = reinterpret_cast<__m128i*>(row + c);
                _mm_storel_epi64(at, _mm_adds_epu8(_mm_loadl_epi64(at), two));
            }
            if (c < end) {
                // A strip of odd width leaves one pixel, which is read and written as 4 bytes so
                // that the pixel to the right of the span is not touched.
                const __m128i one = _mm_packus_epi16(fixedPixel(src, columns[c - start], upper, lower, thirty), _mm_setzero_si128());
                row[c] = static_cast<Pixel>(_mm_cvtsi128_si32(_mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(row[c])), one)));
            }
        }
    }
}

// Float sprite draw. Columns are set up four at a time and rows one by one, with the same
// single-precision steps. Texels are clamped to the frame, so samples past its edge repeat the
// last column or row. Every pixel of the span ends with alpha 0, even where no colour is added.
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
            _mm_storeu_si128(reinterpret_cast<__m128i*>(columns.c0 + at), clampTexels(split(sx, fx), lastColumn));
            // Truncates sx + 1 rather than taking c0 + 1, because the addition can round up. For
            // sx = 0.99999994 the sum rounds to 2.0, so c0 is 0 and c1 is 2 (if the frame is that
            // wide).
            _mm_storeu_si128(reinterpret_cast<__m128i*>(columns.c1 + at),
                             clampTexels(split(_mm_add_ps(sx, one), unused), lastColumn));
            _mm_storeu_ps(columns.fx + at, fx);
            _mm_storeu_ps(columns.gx + at, _mm_sub_ps(one, fx));
        }
        for (int32_t r = span.y0; r < span.y1; ++r) {
            float fy = 0.0f;
            float unused = 0.0f;
            const float sy = sampleOf(span.scaleY, r, span.top);
            const int32_t r0 = clampOf(splitOf(sy, fy), lastRow);
            // Takes the same rounding as c1, so r1 may be r0 + 2. Both rows are addressed
            // separately below, so this needs no special case.
            const int32_t r1 = clampOf(splitOf(sy + 1.0f, unused), lastRow);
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
                // The last weight is what the other three leave of 1, not fx * fy. The order of
                // the additions affects the rounded bits and must stay as it is.
                const __m128 e = _mm_sub_ps(one, _mm_add_ps(_mm_add_ps(b, a), d));
                const int32_t n = end - c < LANES ? end - c : LANES;
                int32_t c0[LANES];
                int32_t c1[LANES];
                for (int32_t j = 0; j < LANES; ++j) {
                    // In a partial group the unused lanes repeat the group's first column, so
                    // gather4 reads valid texels; their sums are never written.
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
                    // Writes the last one to three pixels singly, leaving those to the right of
                    // the span alone. addGrey does the same saturating add and alpha clearing as
                    // the full group.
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

// Works in 1/1024 pixel: the constants are 1024 times the 3000, 640 and 360 of the float form.
// Weights go straight into the grey bytes, without the float form's further scaling.
void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    Splats s;
    Vec4 spare[LANES];
    const __m128i mask = _mm_set1_epi32(1023);
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        __m128 x;
        __m128 y;
        __m128 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        // d = z + 5; x = (x * 3,072,000) / d + 655,360 and likewise y, truncated.
        const __m128 d = _mm_add_ps(z, _mm_set1_ps(5.0f));
        const __m128i fixedX = _mm_cvttps_epi32(_mm_add_ps(_mm_div_ps(_mm_mul_ps(x, _mm_set1_ps(3072000.0f)), d),
                                                           _mm_set1_ps(655360.0f)));
        const __m128i fixedY = _mm_cvttps_epi32(_mm_add_ps(_mm_div_ps(_mm_mul_ps(y, _mm_set1_ps(3072000.0f)), d),
                                                           _mm_set1_ps(368640.0f)));
        // The low ten bits are the fraction and the arithmetic shift below gives the pixel. The
        // two agree for negative values as well: -1 splits into pixel -1 and fraction 1023.
        const __m128i fx = _mm_and_si128(fixedX, mask);
        const __m128i fy = _mm_and_si128(fixedY, mask);
        const __m128i gx = _mm_sub_epi32(mask, fx);  // complements from 1023
        const __m128i gy = _mm_sub_epi32(mask, fy);
        // 10-bit factors: pmaddwd of (a, 0) by (b, 0) is the exact 32-bit product.
        const __m128i topLeft = _mm_srli_epi32(_mm_madd_epi16(gx, gy), 12);
        const __m128i topRight = _mm_srli_epi32(_mm_madd_epi16(fx, gy), 12);
        const __m128i bottomLeft = _mm_srli_epi32(_mm_madd_epi16(gx, fy), 12);
        // Taking the remainder makes the four weights add up to exactly 255 despite the truncating
        // shifts. For fx = fy = 512 the first three are 63 each and this one is 66. It cannot go
        // below 0, as the others together never exceed 255.
        const __m128i bottomRight = _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(255), topLeft), topRight), bottomLeft);
        const __m128i ix = _mm_srai_epi32(fixedX, 10);
        const __m128i iy = _mm_srai_epi32(fixedY, 10);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.ix), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.iy), iy);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.right), _mm_add_epi32(ix, _mm_set1_epi32(1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.lower), _mm_add_epi32(iy, _mm_set1_epi32(1)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[0]), greys(topLeft));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[1]), greys(topRight));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[2]), greys(bottomLeft));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[3]), greys(bottomRight));
        addSplats(s, n, target);
    }
}

// Same flow as the fixed-point loop, but the fractions and weights stay in single precision until
// they become grey values.
void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    Splats s;
    Vec4 spare[LANES];
    const __m128 one = _mm_set1_ps(1.0f);
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        __m128 x;
        __m128 y;
        __m128 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        // s = 1 / (z + 5); x = (x * 3000) * s + 640 and y = (y * 3000) * s + 360.
        const __m128 reciprocal = _mm_div_ps(one, _mm_add_ps(z, _mm_set1_ps(5.0f)));
        const __m128 px = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(x, _mm_set1_ps(3000.0f)), reciprocal), _mm_set1_ps(640.0f));
        const __m128 py = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(y, _mm_set1_ps(3000.0f)), reciprocal), _mm_set1_ps(360.0f));
        const __m128i ix = _mm_cvttps_epi32(px);
        const __m128i iy = _mm_cvttps_epi32(py);
        const __m128 fx = _mm_sub_ps(px, _mm_cvtepi32_ps(ix));
        const __m128 fy = _mm_sub_ps(py, _mm_cvtepi32_ps(iy));
        const __m128 gx = _mm_sub_ps(one, fx);
        const __m128 gy = _mm_sub_ps(one, fy);
        const __m128 topLeft = _mm_mul_ps(gx, gy);
        const __m128 topRight = _mm_mul_ps(gy, fx);
        const __m128 bottomLeft = _mm_mul_ps(gx, fy);
        const __m128 rest = _mm_sub_ps(one, _mm_add_ps(_mm_add_ps(topRight, topLeft), bottomLeft));
        // Grey per channel: (w * 255) >> 8 of the weight w = trunc(weight * 255.9).
        const auto grey = [](__m128 weight) {
            // (w << 8) - w is w * 255 without a multiply, so a corner gets what weighTexels would
            // give a channel of 255. A weight of 0.25 becomes w = 63 and grey 16065 >> 8 = 62; a
            // weight of 1 gives 254.
            const __m128i w = _mm_cvttps_epi32(_mm_mul_ps(weight, _mm_set1_ps(255.9f)));
            return greys(_mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(w, 8), w), 8));
        };
        _mm_store_si128(reinterpret_cast<__m128i*>(s.ix), ix);
        _mm_store_si128(reinterpret_cast<__m128i*>(s.iy), iy);
        // x + 1 and y + 1 truncated: two columns (rows) on when x (y) lies just below a whole number.
        _mm_store_si128(reinterpret_cast<__m128i*>(s.right), _mm_cvttps_epi32(_mm_add_ps(px, one)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.lower), _mm_cvttps_epi32(_mm_add_ps(py, one)));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[0]), grey(topLeft));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[1]), grey(topRight));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[2]), grey(bottomLeft));
        _mm_store_si128(reinterpret_cast<__m128i*>(s.grey[3]), grey(rest));
        addSplats(s, n, target);
    }
}
