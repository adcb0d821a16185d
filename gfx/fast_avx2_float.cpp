// AVX2 form of the batched float sprite draw. Compiled with -mavx2 (and without fused
// multiply-add); selected at run time only on processors that have AVX2.

#include "gfx/fast_avx2_shared.h"

namespace {

// ---- The float draw's frame copy ----------------------------------------------------------
//
// Entries as copyFloatFrame lays them out (texel and the texel below, the last column and
// row repeated), but each row's bounds take in only entries that can add something. A
// term is (channel * w) >> 8 with w at most 255, so a channel of 0 or 1 always adds 0; and
// alpha adds nothing. Texels whose colour channels are all below 2 count as zero.

struct FloatCopyScratch {
    uint64_t* storage = nullptr;
    int32_t* bounds = nullptr;
    size_t entryCapacity = 0;
    size_t rowCapacity = 0;
};

FloatCopyScratch floatScratch;  // one copy at a time, kept for the life of the program

bool reserveFloatCopy(size_t entries, size_t rows)
{
    FloatCopyScratch& s = floatScratch;
    if (entries > s.entryCapacity) {
        std::free(s.storage);
        s.storage = static_cast<uint64_t*>(std::calloc(entries + 2 * COPY_SPARE, sizeof(uint64_t)));
        s.entryCapacity = s.storage != nullptr ? entries : 0;
    }
    if (rows > s.rowCapacity) {
        std::free(s.bounds);
        s.bounds = static_cast<int32_t*>(std::malloc(rows * 2 * sizeof(int32_t)));
        s.rowCapacity = s.bounds != nullptr ? rows : 0;
    }
    return s.storage != nullptr && s.bounds != nullptr;
}

// Whether a texel can add anything: some colour channel of 2 or more.
constexpr uint32_t ADDING_BITS = 0x00FEFEFEu;

bool copyFloatFrameTight(const Sprite& sprite, uint32_t frame, FrameCopy& copy)
{
    if (sprite.sheet == nullptr || frame >= sprite.frameCount) {
        return false;
    }
    const int32_t rows = sprite.frameHeight;
    const int32_t columns = sprite.frameWidth + 1;
    if (rows <= 0 || columns <= 1 ||
        !reserveFloatCopy(static_cast<size_t>(rows) * static_cast<size_t>(columns),
                          static_cast<size_t>(rows))) {
        return false;
    }
    uint64_t* entries = floatScratch.storage + COPY_SPARE;
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    for (size_t i = 0; i < COPY_SPARE; ++i) {
        entries[count + i] = 0;  // the spare entries after this copy's last
    }
    int32_t* first = floatScratch.bounds;
    int32_t* last = floatScratch.bounds + rows;
    const Pixel* origin = sprite.sheet->pixels + frame * static_cast<uint32_t>(sprite.frameWidth);
    const int32_t lastColumn = sprite.frameWidth - 1;
    const auto stride = static_cast<size_t>(sprite.stride);
    for (int32_t y = 0; y < rows; ++y) {
        const Pixel* top = origin + static_cast<size_t>(y) * stride;
        const Pixel* below = origin + static_cast<size_t>(y < rows - 1 ? y + 1 : y) * stride;
        uint64_t* row = entries + static_cast<size_t>(y) * static_cast<size_t>(columns);
        first[y] = columns;
        last[y] = -1;
        for (int32_t t = 0; t < columns; ++t) {
            const int32_t column = t < lastColumn ? t : lastColumn;
            row[t] = uint64_t{top[column]} | uint64_t{below[column]} << 32;
            if (((top[column] | below[column]) & ADDING_BITS) != 0) {
                first[y] = first[y] < t ? first[y] : t;
                last[y] = t;
            }
        }
    }
    copy.entries = entries;
    copy.columns = columns;
    copy.rows = rows;
    copy.first = first;
    copy.last = last;
    return true;
}

// ---- Batched float, from a frame copy ------------------------------------------------------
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

struct FloatColumns {
    int32_t offset[BLOCK + CHUNK];  // c0 * 8: bytes from the copy row to the column's entry
    int32_t right[2 * BLOCK];       // c1, then INT32_MAX up to a power of two
    int32_t left[2 * BLOCK];        // c0, likewise
    int32_t odd[BLOCK + CHUNK];     // -1 where c1 is c0 + 2, which the copy's quartet does not hold
    float fx[BLOCK + CHUNK];
    float gx[BLOCK + CHUNK];  // 1 - fx
};

void setUpFloatColumns(FloatColumns& columns, int32_t start, int32_t end, const FloatSpriteSpan& span,
                       int32_t last)
{
    for (int32_t c = start; c < end; c += CHUNK) {
        const int32_t first = c + CHUNK <= end ? c : end - CHUNK;
        const __m256i column =
            _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256 sx = samples(span.scaleX, column, span.left);
        __m256 fx;
        __m256 unused;
        const __m256i c0 = clampTexels(split(sx, fx), last);
        const __m256i c1 = clampTexels(split(_mm256_add_ps(sx, _mm256_set1_ps(1.0f)), unused), last);
        const __m256i next =
            _mm256_min_epi32(_mm256_add_epi32(c0, _mm256_set1_epi32(1)), _mm256_set1_epi32(last));
        const int32_t at = first - start;
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.offset + at), _mm256_slli_epi32(c0, 3));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.left + at), c0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.right + at), c1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.odd + at),
                            _mm256_xor_si256(_mm256_cmpeq_epi32(c1, next), _mm256_set1_epi32(-1)));
        _mm256_storeu_ps(columns.fx + at, fx);
        _mm256_storeu_ps(columns.gx + at, _mm256_sub_ps(_mm256_set1_ps(1.0f), fx));
    }
}

// (t * w) >> 8 for the colour bytes of eight texels: mulhi of t * 256 by w. Blue and red
// are moved into the high byte of their 16-bit lane, green and alpha are there already.
HOT void weighTexels(__m256i t, __m256i w, __m256i& blueRed, __m256i& greenAlpha)
{
    const __m256i twice = _mm256_setr_epi8(0, -1, 0, -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1, 0, -1, 0,
                                           -1, 4, -1, 4, -1, 8, -1, 8, -1, 12, -1, 12, -1);
    const __m256i w16 = _mm256_shuffle_epi8(w, twice);  // w in both halves of each pixel
    blueRed = _mm256_add_epi16(blueRed, _mm256_mulhi_epu16(_mm256_slli_epi16(t, 8), w16));
    greenAlpha = _mm256_add_epi16(
        greenAlpha,
        _mm256_mulhi_epu16(_mm256_and_si256(t, _mm256_set1_epi32(static_cast<int32_t>(0xFF00FF00u))), w16));
}

HOT __m256i floatWeights(__m256 w) { return _mm256_cvttps_epi32(_mm256_mul_ps(w, _mm256_set1_ps(255.9f))); }

// A chunk of eight columns of the float draw, held in registers across its rows.
struct FloatChunk {
    int64_t o[CHUNK];  // offsets of the quartets
    __m256 fx;
    __m256 gx;
};

inline FloatChunk floatChunk(const FloatColumns& columns, int32_t at)
{
    FloatChunk chunk;
    for (int i = 0; i < CHUNK; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    chunk.fx = _mm256_loadu_ps(columns.fx + at);
    chunk.gx = _mm256_loadu_ps(columns.gx + at);
    return chunk;
}

// Eight sums of the chunk's columns in the copy row at `row`, channel by channel.
HOT __m256i floatContributions(const char* row, const FloatChunk& chunk, __m256 gy, __m256 fy)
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
    __m256i blueRed = _mm256_setzero_si256();
    __m256i greenAlpha = _mm256_setzero_si256();
    weighTexels(_mm256_unpacklo_epi64(low01, low23), floatWeights(a), blueRed, greenAlpha);
    weighTexels(_mm256_unpacklo_epi64(high01, high23), floatWeights(b), blueRed, greenAlpha);
    weighTexels(_mm256_unpackhi_epi64(low01, low23), floatWeights(d), blueRed, greenAlpha);
    weighTexels(_mm256_unpackhi_epi64(high01, high23), floatWeights(e), blueRed, greenAlpha);
    // Every channel's sum is below 255: the weights never add up to more than 255.
    return _mm256_or_si256(blueRed, _mm256_slli_epi16(greenAlpha, 8));
}

HOT __m256i withoutAlpha(__m256i v) { return _mm256_and_si256(v, _mm256_set1_epi32(0x00FFFFFF)); }

// Alpha 0 for columns [from, to) of a row, where nothing is added, eight at a time. The
// block has at least one chunk of columns; the lanes around [from, to) are covered
// columns too, which end with alpha 0 anyway, so clearing them as well does no harm.
inline void clearAlpha(Pixel* row, int32_t blockEnd, int32_t from, int32_t to)
{
    for (int32_t c = from; c < to; c += CHUNK) {
        auto* at = reinterpret_cast<__m256i*>(row + (c + CHUNK <= blockEnd ? c : blockEnd - CHUNK));
        _mm256_storeu_si256(at, withoutAlpha(_mm256_loadu_si256(at)));
    }
}

// The reference draw for columns [from, to) of row r alone.
void floatReferencePart(const Sprite& sprite, const FloatSpriteSpan& span, int32_t r, int32_t from,
                        int32_t to, PixelBuffer& target)
{
    FloatSpriteSpan part = span;
    part.x0 = from;
    part.x1 = to;
    part.y0 = r;
    part.y1 = r + 1;
    drawScaledFloatReference(sprite, part, target);
}

// Rows [from, to) of one chunk (rows of the block that take the reference way skipped);
// lanes of a chunk shifted back that are in `done` keep what the chunk before wrote.
template <bool SHIFTED>
void floatChunkRows(const char* entries, const RowTable& rows, const FloatChunk& chunk, int32_t from,
                    int32_t to, Pixel* row, int32_t pitch, __m256i done)
{
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++r, row += pitch) {
        if (rows.odd[r] != 0) {
            continue;
        }
        const __m256i add = floatContributions(entries + rows.source[r], chunk, _mm256_set1_ps(rows.gy[r]),
                                               _mm256_set1_ps(rows.fy[r]));
        auto* target = reinterpret_cast<__m256i*>(row);
        const __m256i old = _mm256_loadu_si256(target);
        __m256i out = withoutAlpha(_mm256_adds_epu8(old, add));
        if (SHIFTED) {
            out = _mm256_blendv_epi8(out, old, done);
        }
        _mm256_storeu_si256(target, out);
    }
}

// Alpha 0 in columns [from, to) of block rows [first, last) that are not left to the reference.
inline void clearRows(const RowTable& rows, Pixel* row, int32_t pitch, int32_t blockEnd, int32_t first,
                      int32_t last, int32_t from, int32_t to)
{
    if (from >= to) {
        return;
    }
    row += static_cast<int64_t>(first) * pitch;
    if (to - from <= CHUNK) {
        auto* at = reinterpret_cast<__m256i*>(row + (from + CHUNK <= blockEnd ? from : blockEnd - CHUNK));
        for (int32_t r = first; r < last;
             ++r, at = reinterpret_cast<__m256i*>(reinterpret_cast<Pixel*>(at) + pitch)) {
            if (rows.odd[r] == 0) {
                _mm256_storeu_si256(at, withoutAlpha(_mm256_loadu_si256(at)));
            }
        }
        return;
    }
    for (int32_t r = first; r < last; ++r, row += pitch) {
        if (rows.odd[r] == 0) {
            clearAlpha(row, blockEnd, from, to);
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

// `clear`: some covered pixel may have an alpha that is not 0, and where nothing is added
// alpha must still become 0. Without it only the pixels that add something are written.
void drawFloatFromCopy(const Sprite& sprite, const FrameCopy& copy, const FloatSpriteSpan& span, bool clear,
                       PixelBuffer& target)
{
    FloatColumns columns;
    RowTable rows;
    const auto* entries = reinterpret_cast<const char*>(copy.entries);
    const int32_t copyPitch = copy.columns * 8;
    const int32_t lastColumn = sprite.frameWidth - 1;
    const int32_t lastRow = sprite.frameHeight - 1;
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    for (int32_t top = span.y0; top < span.y1; top += BLOCK) {
        rows.count = span.y1 - top < BLOCK ? span.y1 - top : BLOCK;
        int32_t lowest = INT32_MAX;
        int32_t highest = INT32_MIN;
        bool anyOdd = false;
        // r0 and r1 of eight rows at a time, as the columns' c0 and c1.
        int32_t r0s[BLOCK + CHUNK];
        for (int32_t i = 0; i < rows.count; i += CHUNK) {
            const __m256i r =
                _mm256_add_epi32(_mm256_set1_epi32(top + i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
            const __m256 sy = samples(span.scaleY, r, span.top);
            __m256 fy;
            __m256 unused;
            const __m256i r0 = clampTexels(split(sy, fy), lastRow);
            const __m256i r1 = clampTexels(split(_mm256_add_ps(sy, _mm256_set1_ps(1.0f)), unused), lastRow);
            const __m256i next =
                _mm256_min_epi32(_mm256_add_epi32(r0, _mm256_set1_epi32(1)), _mm256_set1_epi32(lastRow));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(r0s + i), r0);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.odd + i),
                                _mm256_andnot_si256(_mm256_cmpeq_epi32(r1, next), _mm256_set1_epi32(1)));
            _mm256_storeu_ps(rows.fy + i, fy);
            _mm256_storeu_ps(rows.gy + i, _mm256_sub_ps(_mm256_set1_ps(1.0f), fy));
        }
        for (int32_t i = 0; i < rows.count; ++i) {
            const bool odd = rows.odd[i] != 0;
            rows.first[i] = odd ? INT32_MAX : copy.first[r0s[i]];
            rows.last[i] = odd ? INT32_MIN : copy.last[r0s[i]];
            rows.source[i] = r0s[i] * copyPitch;
            lowest = rows.first[i] < lowest ? rows.first[i] : lowest;
            highest = rows.last[i] > highest ? rows.last[i] : highest;
            anyOdd = anyOdd || odd;
        }
        padRows(rows);
        Pixel* row = target.pixels + static_cast<int64_t>(top) * target.pitch;
        for (int32_t start = span.x0; start < span.x1;) {
            const int32_t end = blockEnd(start, span.x1);
            const int32_t n = end - start;
            Pixel* block = row + start;
            setUpFloatColumns(columns, start, end, span, lastColumn);
            const int32_t search = padToSearch(columns.left, n);
            padToSearch(columns.right, n);
            // A quartet reads entries c0 and c1: where c1 < lowest or c0 > highest in
            // every row, it adds nothing, and only alpha is cleared.
            const int32_t from = lowest > highest ? 0 : countBelow(columns.right, search, lowest);
            const int32_t to = lowest > highest ? 0 : countBelow(columns.left, search, highest + 1);
            if (clear) {
                clearRows(rows, block, target.pitch, n, 0, rows.count, 0, from < to ? from : n);
                clearRows(rows, block, target.pitch, n, 0, rows.count, from < to ? to : n, n);
            }
            Chunks chunks;
            chunks.count = 0;
            for (int32_t c = from; c < to; c += CHUNK, ++chunks.count) {
                const int32_t at = c + CHUNK <= n ? c : n - CHUNK;
                chunks.first[chunks.count] = c;
                chunks.at[chunks.count] = at;
                chunks.left[chunks.count] = columns.left[at];
                chunks.right[chunks.count] = columns.right[at + CHUNK - 1];
            }
            chunkRows(rows, chunks.left, chunks.right, chunks.count, chunks.rowFrom, chunks.rowTo);
            for (int32_t k = 0; k < chunks.count; ++k) {
                const int32_t c = chunks.first[k];
                const int32_t at = chunks.at[k];
                const __m256i odd = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.odd + at));
                if (!_mm256_testz_si256(odd, odd)) {  // x + 1 rounded up to c0 + 2 somewhere
                    for (int32_t r = 0; r < rows.count; ++r) {
                        if (rows.odd[r] == 0) {
                            floatReferencePart(sprite, span, top + r, start + c, start + at + CHUNK, target);
                        }
                    }
                    continue;
                }
                int32_t rowFrom = chunks.rowFrom[k];
                int32_t rowTo = chunks.rowTo[k];
                rowFrom = rowFrom < rowTo ? rowFrom : rows.count;
                rowTo = rowFrom < rowTo ? rowTo : rows.count;
                if (clear) {
                    clearRows(rows, block, target.pitch, n, 0, rowFrom, c, at + CHUNK);
                    clearRows(rows, block, target.pitch, n, rowTo, rows.count, c, at + CHUNK);
                }
                const FloatChunk chunk = floatChunk(columns, at);
                if (at == c) {
                    floatChunkRows<false>(entries, rows, chunk, rowFrom, rowTo, block + at, target.pitch,
                                          _mm256_setzero_si256());
                } else {
                    const __m256i done = _mm256_cmpgt_epi32(_mm256_set1_epi32(c - at), lane);
                    floatChunkRows<true>(entries, rows, chunk, rowFrom, rowTo, block + at, target.pitch,
                                         done);
                }
            }
            start = end;
        }
        for (int32_t r = 0; r < rows.count && anyOdd; ++r) {
            if (rows.odd[r] != 0) {
                floatReferencePart(sprite, span, top + r, span.x0, span.x1,
                                   target);  // y + 1 rounded up to r0 + 2
            }
        }
    }
}

}  // namespace

void drawSpritesFloatAvx2(const FloatSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target)
{
    const bool clear = anyAlpha(target);
    drawFrameByFrame<FloatSpriteDraw, FloatSpriteSpan>(
        draws, count, sprite, target, copyFloatFrameTight,
        [](const Sprite& s, const FloatSpriteDraw& d, const PixelBuffer& t, FloatSpriteSpan& span) {
            return floatSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&sprite, &target, clear](const FrameCopy& copy, const FloatSpriteSpan& span) {
            drawFloatFromCopy(sprite, copy, span, clear, target);
        },
        [&sprite, &target](const FloatSpriteSpan& span) { drawScaledFloatReference(sprite, span, target); });
}
