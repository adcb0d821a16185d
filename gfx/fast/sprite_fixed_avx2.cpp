// AVX2 forms of the fixed-point sprite draw: one sprite, and the tick's whole sprite loop
// frame by frame, over the walk and the interleaved copy every width shares
// (gfx/fast/sprite_fixed_lanes.h, eight lanes) with pixel kernels of AVX2's own. Compiled
// with -mavx2; selected at run time only on processors that have AVX2.

#include <cstdint>
#include <type_traits>

#include "gfx/fast/sprite_fixed_lanes.h"

namespace {

// ---- Fixed point, one sprite -------------------------------------------------------------

// Two texel pairs (8 bytes each) into one 128-bit half.
DOTS_ALWAYS_INLINE __m128i pairsOf(const char* row, int32_t a, int32_t b)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b)));
}

// The table weights are separable but for the bottom-right one, which is fx * fy + 30:
//   sum = (15 - fy) * ((15 - fx) t0 + fx t1) + fy * ((15 - fx) t2 + fx t3) + 30 t3,
// exactly the four-weight sum. The horizontal pairs come from pmaddubsw with byte weights
// of at most 15 (each pair sum at most 3825), the vertical step from 16-bit products; the
// whole sum is at most 255 * 255, so no 16-bit lane wraps.

// Kept unaligned: 64-bit Windows does not align the stack to 32 bytes.
struct FixedChunk {
    uint8_t weights[2][32];  // byte pairs (15 - fx, fx), four per pixel: pixels 0 1 | 4 5, 2 3 | 6 7
    int32_t offset[LANES];   // tx * 4: bytes from the source row to the top-left texel
};

void setUpFixedChunk(FixedChunk& chunk, int32_t firstColumn, const FixedSpriteSpan& span)
{
    const __m256i column =
        _mm256_add_epi32(_mm256_set1_epi32(firstColumn), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // u = (c * 1024 - left) * xstep, modulo 2^32 as in the reference.
    const __m256i u = _mm256_mullo_epi32(
        _mm256_sub_epi32(_mm256_slli_epi32(column, 10), _mm256_set1_epi32(static_cast<int32_t>(span.left))),
        _mm256_set1_epi32(span.xstep));
    const __m256i offset = _mm256_slli_epi32(_mm256_srli_epi32(u, 20), 2);
    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(15));
    const __m256i pair =
        _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(15), fx), _mm256_slli_epi32(fx, 8));
    const __m256i even = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5, 0, 1, 0, 1, 0, 1, 0,
                                          1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i odd = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13, 8, 9, 8, 9,
                                         8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    store(chunk.weights[0], _mm256_shuffle_epi8(pair, even));
    store(chunk.weights[1], _mm256_shuffle_epi8(pair, odd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.offset), offset);
}

// 16-bit broadcasts of 15 - fy and fy, by fy.
struct RowWeightTable {
    int16_t weights[16][2][16];
};

constexpr RowWeightTable makeRowWeights()
{
    RowWeightTable table{};
    for (int fy = 0; fy < 16; ++fy) {
        for (int i = 0; i < 16; ++i) {
            table.weights[fy][0][i] = static_cast<int16_t>(15 - fy);
            table.weights[fy][1][i] = static_cast<int16_t>(fy);
        }
    }
    return table;
}

alignas(32) constexpr RowWeightTable ROW_WEIGHTS = makeRowWeights();

// The texel pair offsets of one chunk, held in registers across its rows.
struct PairOffsets {
    int64_t o[LANES];
};

// Pairs of chunk pixels a, a + 1 (low half) and a + 4, a + 5 (high half).
DOTS_ALWAYS_INLINE __m256i pairsOf(const char* row, const PairOffsets& p, int a)
{
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(pairsOf(row, static_cast<int32_t>(p.o[a]), static_cast<int32_t>(p.o[a + 1]))),
        pairsOf(row, static_cast<int32_t>(p.o[a + 4]), static_cast<int32_t>(p.o[a + 5])), 1);
}

// Sums of pixels a, a + 1 | a + 4, a + 5 of a chunk, shifted right by 8, in 16-bit lanes.
DOTS_ALWAYS_INLINE __m256i fixedSums(const char* top, const PairOffsets& p, int a, __m256i weights,
                                     const int16_t (*rows)[16])
{
    // Each texel pair t0 t1 becomes b0 b1 g0 g1 r0 r1 a0 a1 for pmaddubsw.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1,
                                                5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i thirty = _mm256_set1_epi16(30 << 8);  // byte pairs (0, 30): 30 * t3
    const char* bottom = top + 512 * 4;
    const __m256i t = _mm256_shuffle_epi8(pairsOf(top, p, a), interleave);
    const __m256i b = _mm256_shuffle_epi8(pairsOf(bottom, p, a), interleave);
    const __m256i upper = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[0]));
    const __m256i lower = _mm256_load_si256(reinterpret_cast<const __m256i*>(rows[1]));
    const __m256i ht = _mm256_maddubs_epi16(t, weights);
    const __m256i hb = _mm256_maddubs_epi16(b, weights);
    const __m256i sum =
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ht, upper), _mm256_mullo_epi16(hb, lower)),
                         _mm256_maddubs_epi16(b, thirty));
    return _mm256_srli_epi16(sum, 8);
}

// One chunk of eight columns, all rows. A ragged chunk ends at the span's end and
// overlaps the chunk before it: lanes in `keep` write back what they read.
template <bool RAGGED>
void fixedChunkColumns(const FixedChunk& chunk, __m256i keep, const FixedSpriteSpan& span, Pixel* row,
                       int32_t pitch)
{
    PairOffsets p;
    for (int i = 0; i < LANES; ++i) {
        p.o[i] = chunk.offset[i];
    }
    const __m256i w0 = load(chunk.weights[0]);
    const __m256i w1 = load(chunk.weights[1]);
    const auto* origin = reinterpret_cast<const char*>(span.origin);
    const uint32_t step = 1024u * static_cast<uint32_t>(span.ystep);  // v advances exactly, modulo 2^32
    uint32_t v = (static_cast<uint32_t>(span.y0) * 1024u - span.top) * static_cast<uint32_t>(span.ystep);
    for (int32_t r = span.y0; r < span.y1; ++r, v += step, row += pitch) {
        const char* top = origin + static_cast<uintptr_t>(v >> 20) * 2048;  // 512 pixels a sheet row
        const int16_t(*rows)[16] = ROW_WEIGHTS.weights[(v >> 16) & 15];
        const __m256i add =
            _mm256_packus_epi16(fixedSums(top, p, 0, w0, rows), fixedSums(top, p, 2, w1, rows));
        addPixels<RAGGED>(row, add, keep);
    }
}

// ---- Batched fixed point, from a frame copy -----------------------------------------------
//
// A lane holds one pixel's quartet as the copy gives it: t0 t2 t1 t3 (top-left, bottom-left,
// top-right, bottom-right). pmaddubsw with the row weights forms
//   V1 = fy t3 + (15 - fy) t1 and V0 = (15 - fy) t0 + fy t2,
// pmaddwd with the column weights fx, 15 - fx forms fx V1 + (15 - fx) V0, and a second
// pmaddubsw adds 30 t3 in the same 32-bit lane: the table's four-weight sum, exactly.

struct CopyColumns {
    int32_t offset[BLOCK + LANES];          // bytes from the copy row to the column's first entry
    int32_t texel[BLOCK + LANES];           // tx
    uint8_t weights[(BLOCK + LANES) * 16];  // 16-bit pairs (fx, 15 - fx), four per column
    int32_t pair[BLOCK + LANES];            // signed copies: 15 - fx in both 16-bit halves
};

// The columns [start, end) of a span: where each samples the copy, and its weights. Also
// counts the columns whose quartets (entries tx and tx + 1) lie wholly before entry
// `lowest` (`before`) and those not wholly after entry `highest` (`within`): tx ascends
// with the column, so the columns that may add something are [before, within).
template <bool SIGNED>
void setUpCopyColumns(CopyColumns& columns, int32_t start, int32_t end, const FixedSpriteSpan& span,
                      int32_t lowest, int32_t highest, int32_t& before, int32_t& within)
{
    before = 0;
    within = 0;
    const __m256i low = _mm256_set1_epi32(lowest - 1);
    const __m256i high = _mm256_set1_epi32(highest);
    for (int32_t c = start; c < end; c += LANES) {
        const int32_t first = c + LANES <= end ? c : end - LANES;
        const __m256i column =
            _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i u =
            _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_slli_epi32(column, 10),
                                                _mm256_set1_epi32(static_cast<int32_t>(span.left))),
                               _mm256_set1_epi32(span.xstep));
        const __m256i tx = _mm256_srli_epi32(u, 20);
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(15));
        const __m256i pair =
            _mm256_or_si256(fx, _mm256_slli_epi32(_mm256_sub_epi32(_mm256_set1_epi32(15), fx), 16));
        const int32_t at = first - start;
        countReaching(tx, tx, low, high, freshLanes(c, first), before, within);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.texel + at), tx);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.offset + at), _mm256_slli_epi32(tx, 3));
        if (SIGNED) {
            const __m256i g = _mm256_sub_epi32(_mm256_set1_epi32(15), fx);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns.pair + at),
                                _mm256_or_si256(g, _mm256_slli_epi32(g, 16)));
            continue;
        }
        // Each column's pair four times: columns 0 1 2 3 and 4 5 6 7 of the group.
        const __m256i lo = _mm256_permutevar8x32_epi32(pair, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
        const __m256i lo2 = _mm256_permutevar8x32_epi32(pair, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3));
        const __m256i hi = _mm256_permutevar8x32_epi32(pair, _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5));
        const __m256i hi2 = _mm256_permutevar8x32_epi32(pair, _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7));
        uint8_t* w = columns.weights + at * 16;
        store(w, lo);
        store(w + 32, lo2);
        store(w + 64, hi);
        store(w + 96, hi2);
    }
}

// 32-bit sums of the two pixels whose quartets start at `a` and `b`.
DOTS_ALWAYS_INLINE __m256i quartetSums(const char* a, const char* b, __m256i columnWeights,
                                       __m256i rowWeights)
{
    const __m256i order = _mm256_setr_epi8(12, 8, 0, 4, 13, 9, 1, 5, 14, 10, 2, 6, 15, 11, 3, 7, 12, 8, 0, 4,
                                           13, 9, 1, 5, 14, 10, 2, 6, 15, 11, 3, 7);
    const __m256i thirty = _mm256_set1_epi32(30);  // byte weights 30, 0, 0, 0: 30 t3
    const __m256i quartets = _mm256_shuffle_epi8(loadPair(a, b), order);
    const __m256i vertical = _mm256_maddubs_epi16(quartets, rowWeights);
    return _mm256_add_epi32(_mm256_madd_epi16(vertical, columnWeights),
                            _mm256_maddubs_epi16(quartets, thirty));
}

// One chunk of eight columns: the offsets of their quartets and their column weights,
// paired so that a vector holds columns i and i + 4.
struct ChunkColumns {
    int64_t o[LANES];
    __m256i weights[4];
};

inline ChunkColumns chunkColumns(const CopyColumns& columns, int32_t at)
{
    ChunkColumns chunk;
    for (int i = 0; i < LANES; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    const uint8_t* w = columns.weights + at * 16;
    for (int i = 0; i < 4; ++i) {
        chunk.weights[i] = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w + i * 16))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + (i + 4) * 16)), 1);
    }
    return chunk;
}

// Eight contributions of the chunk's columns in the copy row at `row`.
DOTS_ALWAYS_INLINE __m256i copyContributions(const char* row, const ChunkColumns& chunk, __m256i rowWeights)
{
    const int64_t* o = chunk.o;
    const __m256i s04 = quartetSums(row + o[0], row + o[4], chunk.weights[0], rowWeights);
    const __m256i s15 = quartetSums(row + o[1], row + o[5], chunk.weights[1], rowWeights);
    const __m256i s26 = quartetSums(row + o[2], row + o[6], chunk.weights[2], rowWeights);
    const __m256i s37 = quartetSums(row + o[3], row + o[7], chunk.weights[3], rowWeights);
    // Sums are at most 255 * 255: 16 bits hold them, and after the shift 8 bits do. The
    // lane-wise packs put pixels 0 1 | 4 5 and 2 3 | 6 7 back in order.
    const __m256i lo = _mm256_srli_epi16(_mm256_packus_epi32(s04, s15), 8);
    const __m256i hi = _mm256_srli_epi16(_mm256_packus_epi32(s26, s37), 8);
    return _mm256_packus_epi16(lo, hi);
}

// Rows [from, to) of one chunk of eight columns. A chunk shifted back to end at the
// block's end keeps, in the lanes of `done`, what the chunk before it wrote.
template <bool SHIFTED>
DOTS_NOINLINE void fixedChunkRows(const char* entries, const FixedRows& rows, const CopyColumns& columns,
                                  int32_t at, int32_t from, int32_t to, Pixel* row, int32_t pitch,
                                  __m256i done)
{
    const ChunkColumns chunk = chunkColumns(columns, at);
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++r, row += pitch) {
        const __m256i weights = _mm256_set1_epi32(rows.weights[r]);
        const __m256i add = copyContributions(entries + rows.source[r], chunk, weights);
        addPixels<SHIFTED>(row, add, done);
    }
}

// ---- Batched fixed point, texels as signed bytes --------------------------------------------
//
// When every byte of a copy is below 128, texels can be the signed operand of pmaddubsw and
// the table's own weights (up to 255) the unsigned one. The copy's entries are then
// interleaved byte by byte, t(y, x) with t(y + 1, x), so entry tx of a quartet pairs each
// channel of t0 with t2 and entry tx + 1 pairs t1 with t3: one pmaddubsw gives
// w0 t0 + w2 t2, another w1 t1 + w3 t3, each at most 255 * 127, and so does their sum, so
// nothing saturates. With the row's bytes R = (15 - fy, fy) in a 16-bit lane, (w0, w2) is
// (15 - fx) R and (w1, w3) is fx R + (0, 30), that is 15 R + (0, 30) less the first: one
// 16-bit multiply a row for four pixels, and half the multiplies of the general form.

// The copy of signed bytes, interleaved; a frame with any byte of 128 or more is copied
// again in the general layout.
bool copySignedFrame(const Sprite& sprite, uint32_t frame, FrameCopy& copy, CopyStore& memory)
{
    return copyInterleavedLanes(sprite, frame, copy, memory) &&
           (copy.signedBytes || copyFixedFrame(sprite, frame, copy, memory));
}

// The chunk's quartet offsets and its columns' 15 - fx, laid out as the unpacked entries
// hold their pixels: 0 1 | 4 5 and 2 3 | 6 7, each pixel's value once per channel.
struct SignedChunk {
    int64_t o[LANES];
    __m256i g01, g23;
};

inline SignedChunk signedChunk(const CopyColumns& columns, int32_t at)
{
    SignedChunk chunk;
    for (int i = 0; i < LANES; ++i) {
        chunk.o[i] = columns.offset[at + i];
    }
    const __m256i g = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(columns.pair + at));
    chunk.g01 = _mm256_permutevar8x32_epi32(g, _mm256_setr_epi32(0, 0, 1, 1, 4, 4, 5, 5));
    chunk.g23 = _mm256_permutevar8x32_epi32(g, _mm256_setr_epi32(2, 2, 3, 3, 6, 6, 7, 7));
    return chunk;
}

// 16-bit sums, shifted right by 8, of the pixels whose quartets start at a, b (low half)
// and c, d (high half).
DOTS_ALWAYS_INLINE __m256i signedSums(const char* a, const char* b, const char* c, const char* d,
                                      __m256i columns, __m256i pair, __m256i total)
{
    const __m256i x = loadPair(a, c);
    const __m256i y = loadPair(b, d);
    const __m256i left = _mm256_mullo_epi16(columns, pair);  // w0, w2
    const __m256i right = _mm256_sub_epi16(total, left);     // w1, w3
    const __m256i sum = _mm256_add_epi16(_mm256_maddubs_epi16(left, _mm256_unpacklo_epi64(x, y)),
                                         _mm256_maddubs_epi16(right, _mm256_unpackhi_epi64(x, y)));
    return _mm256_srli_epi16(sum, 8);
}

// fixedChunkRows for an interleaved copy of signed bytes.
template <bool SHIFTED>
DOTS_NOINLINE void signedChunkRows(const char* entries, const FixedRows& rows, const CopyColumns& columns,
                                   int32_t at, int32_t from, int32_t to, Pixel* row, int32_t pitch,
                                   __m256i done)
{
    const SignedChunk chunk = signedChunk(columns, at);
    const int64_t* o = chunk.o;
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++r, row += pitch) {
        const __m256i pair = _mm256_set1_epi32(rows.weights[r]);
        const __m256i total = _mm256_set1_epi32(rows.totals[r]);
        const char* src = entries + rows.source[r];
        const __m256i add = _mm256_packus_epi16(
            signedSums(src + o[0], src + o[1], src + o[4], src + o[5], chunk.g01, pair, total),
            signedSums(src + o[2], src + o[3], src + o[6], src + o[7], chunk.g23, pair, total));
        addPixels<SHIFTED>(row, add, done);
    }
}

// A span's last few columns, when four or fewer are left: half a chunk, laid out for one
// signedSums as pixels 0 1 | 2 3, costs about half of a whole chunk moved back over them.
constexpr int32_t QUAD = 4;

// addPixels for four pixels.
template <bool KEEP>
DOTS_ALWAYS_INLINE void addQuad(Pixel* row, __m128i add, __m128i keep)
{
    auto* at = reinterpret_cast<__m128i*>(row);
    const __m128i old = _mm_loadu_si128(at);
    const __m128i out = _mm_adds_epu8(old, add);
    _mm_storeu_si128(at, KEEP ? _mm_blendv_epi8(out, old, keep) : out);
}

struct SignedQuad {
    int64_t o[QUAD];
    __m256i g;
};

inline SignedQuad signedQuad(const CopyColumns& columns, int32_t at)
{
    SignedQuad quad;
    for (int i = 0; i < QUAD; ++i) {
        quad.o[i] = columns.offset[at + i];
    }
    const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(columns.pair + at));
    quad.g =
        _mm256_permutevar8x32_epi32(_mm256_castsi128_si256(g), _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
    return quad;
}

// signedChunkRows for four columns. SHIFTED: the lanes in `done` keep what they had.
template <bool SHIFTED>
DOTS_NOINLINE void signedQuadRows(const char* entries, const FixedRows& rows, const CopyColumns& columns,
                                  int32_t at, int32_t from, int32_t to, Pixel* row, int32_t pitch,
                                  __m128i done)
{
    const SignedQuad quad = signedQuad(columns, at);
    const int64_t* o = quad.o;
    row += static_cast<int64_t>(from) * pitch;
    for (int32_t r = from; r < to; ++r, row += pitch) {
        const __m256i pair = _mm256_set1_epi32(rows.weights[r]);
        const __m256i total = _mm256_set1_epi32(rows.totals[r]);
        const char* src = entries + rows.source[r];
        const __m256i sums = signedSums(src + o[0], src + o[1], src + o[2], src + o[3], quad.g, pair, total);
        // Packed, each half holds its two pixels twice: quadwords 0 and 2 are pixels 0 1 2 3.
        const __m128i add =
            _mm256_castsi256_si128(_mm256_permute4x64_epi64(_mm256_packus_epi16(sums, sums), 0x08));
        addQuad<SHIFTED>(row, add, done);
    }
}

// The rows [top, top + rows.count) of a span, eight at a time: where each samples the copy,
// its weights and the bounds of its copy row; rows past the count, and the padding, meet
// nothing. `lowest` and `highest` are the least first and the greatest last bound.
template <bool SIGNED>
void setUpRows(FixedRows& rows, const FrameCopy& copy, const FixedSpriteSpan& span, int32_t top,
               int32_t& lowest, int32_t& highest)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i edge = _mm256_set1_epi32(static_cast<int32_t>(span.top));
    const __m256i step = _mm256_set1_epi32(span.ystep);
    const __m256i pitch = _mm256_set1_epi32(copy.columns * 8);
    const __m256i fifteen = _mm256_set1_epi32(15);
    __m256i low = _mm256_set1_epi32(INT32_MAX);
    __m256i high = _mm256_set1_epi32(INT32_MIN);
    for (int32_t i = 0; i < rows.count; i += LANES) {
        // v = (r * 1024 - top) * ystep, modulo 2^32 as in the reference.
        const __m256i r = _mm256_add_epi32(_mm256_set1_epi32(top + i), lane);
        const __m256i v = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_slli_epi32(r, 10), edge), step);
        const __m256i ty = _mm256_srli_epi32(v, 20);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(v, 16), fifteen);
        const __m256i gy = _mm256_sub_epi32(fifteen, fy);
        // Signed copies: R = (15 - fy, fy) and 15 R + (0, 30), each in both 16-bit halves, so
        // that a row's two vectors are broadcasts straight from the table.
        const __m256i pair = _mm256_or_si256(gy, _mm256_slli_epi32(fy, 8));
        const __m256i weights =
            SIGNED ? _mm256_or_si256(pair, _mm256_slli_epi32(pair, 16))
                   : _mm256_or_si256(_mm256_or_si256(fy, _mm256_slli_epi32(gy, 8)),
                                     _mm256_or_si256(_mm256_slli_epi32(gy, 16), _mm256_slli_epi32(fy, 24)));
        if (SIGNED) {
            const __m256i total = _mm256_add_epi32(_mm256_sub_epi32(_mm256_slli_epi32(pair, 4), pair),
                                                   _mm256_set1_epi32(30 << 8));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.totals + i),
                                _mm256_or_si256(total, _mm256_slli_epi32(total, 16)));
        }
        // Lanes past the count take row 0 and then meet nothing.
        const __m256i outside = _mm256_cmpgt_epi32(lane, _mm256_set1_epi32(rows.count - i - 1));
        storeRowBounds(copy, ty, outside, rows.first, rows.last, i, low, high);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.source + i), _mm256_mullo_epi32(ty, pitch));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rows.weights + i), weights);
    }
    padBounds(rows.first, rows.last, rows.count);
    reduceBounds(low, high, lowest, highest);
}

template <bool SIGNED>
void drawFixedFromCopy(const FrameCopy& copy, const FixedSpriteSpan& span, PixelBuffer& target)
{
    CopyColumns columns;
    FixedRows rows;
    const auto* entries = reinterpret_cast<const char*>(copy.entries);
    walkFixedCopy<setUpRows<SIGNED>, setUpCopyColumns<SIGNED>>(
        copy, span, target, rows, columns,
        // The last four or fewer columns of a signed copy take half a vector. A block is at
        // least a vector wide, so either width fits before its end.
        [](int32_t c, int32_t to) { return SIGNED && to - c <= QUAD ? QUAD : LANES; },
        [&](int32_t at, int32_t width, int32_t rowFrom, int32_t rowTo, Pixel* pixels, bool shifted,
            __m256i done) {
            const auto drawChunk = [&](auto keep) {
                constexpr bool SHIFTED = decltype(keep)::value;
                if constexpr (SIGNED) {
                    if (width == QUAD) {
                        signedQuadRows<SHIFTED>(entries, rows, columns, at, rowFrom, rowTo, pixels,
                                                target.pitch, _mm256_castsi256_si128(done));
                    } else {
                        signedChunkRows<SHIFTED>(entries, rows, columns, at, rowFrom, rowTo, pixels,
                                                 target.pitch, done);
                    }
                } else {
                    fixedChunkRows<SHIFTED>(entries, rows, columns, at, rowFrom, rowTo, pixels, target.pitch,
                                            done);
                }
            };
            if (shifted) {
                drawChunk(std::true_type{});
            } else {
                drawChunk(std::false_type{});
            }
        });
}

}  // namespace

void drawSpritesFixedAvx2(const FixedSpriteDraw* draws, int32_t count, Sprite& sprite, PixelBuffer& target,
                          const RowBand* band)
{
    drawFrameByFrame<LANES, FixedSpriteDraw, FixedSpriteSpan>(
        draws, count, sprite, target, band, copySignedFrame,
        [](const Sprite& s, const FixedSpriteDraw& d, const PixelBuffer& t, FixedSpriteSpan& span) {
            return fixedSpriteSpan(s, d.x, d.y, d.size, d.size, t, span);
        },
        [&target](const FrameCopy& copy, const FixedSpriteSpan& span) {
            if (copy.signedBytes) {
                drawFixedFromCopy<true>(copy, span, target);
            } else {
                drawFixedFromCopy<false>(copy, span, target);
            }
        },
        [&sprite, &target](const FixedSpriteSpan& span) { drawScaledFixedAvx2(sprite, span, target); });
}

void drawScaledFixedAvx2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    if (span.x1 - span.x0 < LANES) {
        drawScaledFixedReference(sprite, span, target);
        return;
    }
    Pixel* firstRow = target.pixels + static_cast<int64_t>(span.y0) * target.pitch;
    FixedChunk chunk;
    for (int32_t c = span.x0; c < span.x1; c += LANES) {
        if (c + LANES <= span.x1) {
            setUpFixedChunk(chunk, c, span);
            fixedChunkColumns<false>(chunk, _mm256_setzero_si256(), span, firstRow + c, target.pitch);
        } else {
            const int32_t start = span.x1 - LANES;
            const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
            const __m256i keep = _mm256_cmpgt_epi32(_mm256_set1_epi32(c - start), lane);  // drawn already
            setUpFixedChunk(chunk, start, span);
            fixedChunkColumns<true>(chunk, keep, span, firstRow + start, target.pitch);
        }
    }
}

void prepareFramesFixedAvx2(const Sprite& sprite, PreparedFrames& frames)
{
    prepareFramesWith(sprite, frames, copySignedFrame);
}
