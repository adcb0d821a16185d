// AVX2 forms of the sprite draws and the point loops. Compiled with -mavx2 (and without
// fused multiply-add); selected at run time only on processors that have AVX2.

#include <immintrin.h>

#include <cstdint>

#include "gfx/fast_paths.h"
#include "math/vec_mat.h"

namespace {

constexpr int32_t CHUNK = 8;  // target columns per vector
constexpr int32_t BLOCK = 256;  // columns whose set-up is kept at once
constexpr int32_t BLOCK_CHUNKS = (BLOCK + CHUNK) / CHUNK + 1;

// Column blocks of at most BLOCK + CHUNK - 1 columns, none narrower than one chunk.
int32_t blockEnd(int32_t start, int32_t end) { return end - start >= BLOCK + CHUNK ? start + BLOCK : end; }

// Two texel pairs (8 bytes each) into one 128-bit half.
inline __m128i pairsOf(const char* row, int32_t a, int32_t b)
{
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + a)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + b)));
}

// Texel pairs of chunk pixels a, b (low half) and c, d (high half).
inline __m256i pairsOf(const char* row, const int32_t* offset, int a, int b, int c, int d)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(pairsOf(row, offset[a], offset[b])),
                                   pairsOf(row, offset[c], offset[d]), 1);
}

// ---- Fixed point -------------------------------------------------------------------------
//
// The table weights are separable but for the bottom-right one, which is fx * fy + 30:
//   sum = (15 - fy) * ((15 - fx) t0 + fx t1) + fy * ((15 - fx) t2 + fx t3) + 30 t3,
// exactly the four-weight sum. The horizontal pairs come from pmaddubsw with byte weights
// of at most 15 (each pair sum at most 3825), the vertical step from 16-bit products; the
// whole sum is at most 255 * 255, so no 16-bit lane wraps.

// Kept unaligned: 64-bit Windows does not align the stack to 32 bytes.
struct FixedChunk {
    uint8_t weights[2][32];  // byte pairs (15 - fx, fx), four per pixel: pixels 0 1 | 4 5, 2 3 | 6 7
    int32_t offset[CHUNK];  // tx * 4: bytes from the source row to the top-left texel
};

inline __m256i load(const uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }
inline void store(uint8_t* bytes, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), v); }

void setUpFixedChunk(FixedChunk& chunk, int32_t firstColumn, const FixedSpriteSpan& span)
{
    const __m256i column = _mm256_add_epi32(_mm256_set1_epi32(firstColumn), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    // u = (c * 1024 - left) * xstep, modulo 2^32 as in the reference.
    const __m256i u = _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_slli_epi32(column, 10),
                                                          _mm256_set1_epi32(static_cast<int32_t>(span.left))),
                                         _mm256_set1_epi32(span.xstep));
    const __m256i offset = _mm256_slli_epi32(_mm256_srli_epi32(u, 20), 2);
    const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(u, 16), _mm256_set1_epi32(15));
    const __m256i pair = _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(15), fx), _mm256_slli_epi32(fx, 8));
    const __m256i even = _mm256_setr_epi8(0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5,
                                          0, 1, 0, 1, 0, 1, 0, 1, 4, 5, 4, 5, 4, 5, 4, 5);
    const __m256i odd = _mm256_setr_epi8(8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13,
                                         8, 9, 8, 9, 8, 9, 8, 9, 12, 13, 12, 13, 12, 13, 12, 13);
    store(chunk.weights[0], _mm256_shuffle_epi8(pair, even));
    store(chunk.weights[1], _mm256_shuffle_epi8(pair, odd));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(chunk.offset), offset);
}

// Eight contributions, one byte per channel, for the row whose top texels start at `top`.
inline __m256i fixedContributions(const char* top, const FixedChunk& chunk, __m256i upper, __m256i lower)
{
    // Each texel pair t0 t1 becomes b0 b1 g0 g1 r0 r1 a0 a1 for pmaddubsw.
    const __m256i interleave = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,
                                                0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i thirty = _mm256_set1_epi16(30 << 8);  // byte pairs (0, 30): 30 * t3
    const char* bottom = top + 512 * 4;
    __m256i sums[2];
    for (int half = 0; half < 2; ++half) {
        const int a = half * 2;
        const __m256i t = _mm256_shuffle_epi8(pairsOf(top, chunk.offset, a, a + 1, a + 4, a + 5), interleave);
        const __m256i b = _mm256_shuffle_epi8(pairsOf(bottom, chunk.offset, a, a + 1, a + 4, a + 5), interleave);
        const __m256i weights = load(chunk.weights[half]);
        const __m256i ht = _mm256_maddubs_epi16(t, weights);
        const __m256i hb = _mm256_maddubs_epi16(b, weights);
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(ht, upper), _mm256_mullo_epi16(hb, lower)),
                                             _mm256_maddubs_epi16(b, thirty));
        sums[half] = _mm256_srli_epi16(sum, 8);
    }
    // Halves hold pixels 0 1 | 4 5 and 2 3 | 6 7: the lane-wise pack puts them in order.
    return _mm256_packus_epi16(sums[0], sums[1]);
}

}  // namespace

void drawScaledFixedAvx2(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target)
{
    if (span.x1 - span.x0 < CHUNK) {
        drawScaledFixedReference(sprite, span, target);
        return;
    }
    FixedChunk chunks[BLOCK_CHUNKS];
    for (int32_t start = span.x0; start < span.x1;) {
        const int32_t end = blockEnd(start, span.x1);
        const int32_t full = (end - start) / CHUNK;
        // A ragged end is drawn as one more chunk ending at `end`, overlapping the one
        // before; it is computed from the row as it was and stored last.
        const bool ragged = (end - start) % CHUNK != 0;
        for (int32_t k = 0; k < full; ++k) {
            setUpFixedChunk(chunks[k], start + k * CHUNK, span);
        }
        if (ragged) {
            setUpFixedChunk(chunks[full], end - CHUNK, span);
        }
        for (int32_t r = span.y0; r < span.y1; ++r) {
            const uint32_t v = (static_cast<uint32_t>(r) * 1024u - span.top) * static_cast<uint32_t>(span.ystep);
            const uint32_t fy = (v >> 16) & 15;
            const char* top = reinterpret_cast<const char*>(span.origin + (v >> 20) * 512);
            const __m256i upper = _mm256_set1_epi16(static_cast<int16_t>(15 - fy));
            const __m256i lower = _mm256_set1_epi16(static_cast<int16_t>(fy));
            Pixel* row = target.pixels + static_cast<int64_t>(r) * target.pitch;
            __m256i last = _mm256_setzero_si256();
            if (ragged) {
                const __m256i* at = reinterpret_cast<const __m256i*>(row + end - CHUNK);
                last = _mm256_adds_epu8(_mm256_loadu_si256(at), fixedContributions(top, chunks[full], upper, lower));
            }
            for (int32_t k = 0; k < full; ++k) {
                auto* at = reinterpret_cast<__m256i*>(row + start + k * CHUNK);
                const __m256i add = fixedContributions(top, chunks[k], upper, lower);
                _mm256_storeu_si256(at, _mm256_adds_epu8(_mm256_loadu_si256(at), add));
            }
            if (ragged) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(row + end - CHUNK), last);
            }
        }
        start = end;
    }
}
