// AVX2 forms of the point loops. Compiled with -mavx2 (and without fused multiply-add);
// selected at run time only on processors that have AVX2.
//
// Eight points at a time: the projection and the plot's weights in vector lanes (the same
// single-precision operations in the same order, and divps is correctly rounded like the
// scalar division), then each 2 x 2 splat as one saturating add of 16 bytes. The splats
// are saturating adds with alpha 0, so their order does not matter.

#include "gfx/fast/avx2.h"
#include "gfx/fast/point_group.h"
#include "gfx/projection.h"

namespace {

struct PointSplats {
    int32_t offset[CHUNK];  // the top-left pixel
    int32_t right[CHUNK];   // columns from the top-left to the right-hand pixels (float: 1 or 2)
    int32_t below[CHUNK];   // pixels from the top row to the lower one (float: pitch or 2 pitch)
    int32_t apart[CHUNK];   // not zero when the four pixels are not a 2 x 2 block
    alignas(16) uint32_t grey[CHUNK][4];  // top-left, top-right, bottom-left, bottom-right
};

// x, y and z of eight points, in the lane order 0 2 4 6 | 1 3 5 7.
inline void loadPoints(const Vec4* points, __m256& x, __m256& y, __m256& z)
{
    const float* f = &points->x;
    const __m256 p01 = _mm256_loadu_ps(f);
    const __m256 p23 = _mm256_loadu_ps(f + 8);
    const __m256 p45 = _mm256_loadu_ps(f + 16);
    const __m256 p67 = _mm256_loadu_ps(f + 24);
    const __m256 xy02 = _mm256_unpacklo_ps(p01, p23);  // x0 x2 y0 y2 | x1 x3 y1 y3
    const __m256 zw02 = _mm256_unpackhi_ps(p01, p23);
    const __m256 xy46 = _mm256_unpacklo_ps(p45, p67);
    const __m256 zw46 = _mm256_unpackhi_ps(p45, p67);
    x = _mm256_shuffle_ps(xy02, xy46, 0x44);
    y = _mm256_shuffle_ps(xy02, xy46, 0xEE);
    z = _mm256_shuffle_ps(zw02, zw46, 0x44);
}

inline int32_t laneOf(int j) { return (j & 1) * 4 + (j >> 1); }  // point j's lane

// Four greys per point, transposed from one vector per corner.
inline void storeGreys(PointSplats& s, __m256i topLeft, __m256i topRight, __m256i bottomLeft,
                       __m256i bottomRight)
{
    alignas(32) uint32_t g[4][CHUNK];
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[0]), topLeft);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[1]), topRight);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[2]), bottomLeft);
    _mm256_store_si256(reinterpret_cast<__m256i*>(g[3]), bottomRight);
    for (int j = 0; j < CHUNK; ++j) {
        for (int k = 0; k < 4; ++k) {
            s.grey[j][k] = g[k][laneOf(j)];
        }
    }
}

// Adds the splats of points [0, count) in order, each channel saturating, alpha 0.
inline void addSplats(const PointSplats& s, int32_t count, Pixel* pixels)
{
    const __m128i noAlpha = _mm_set1_epi32(0x00FFFFFF);
    for (int j = 0; j < count; ++j) {
        const int32_t lane = laneOf(j);
        Pixel* top = pixels + s.offset[lane];
        Pixel* bottom = top + s.below[lane];
        const __m128i grey = _mm_load_si128(reinterpret_cast<const __m128i*>(s.grey[j]));
        if (s.apart[lane] == 0) {
            const __m128i old = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(top)),
                                                   _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bottom)));
            const __m128i sum = _mm_and_si128(_mm_adds_epu8(old, grey), noAlpha);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(top), sum);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom), _mm_unpackhi_epi64(sum, sum));
        } else {
            // x + 1 (or y + 1) rounded up to the column (row) after next: four pixels.
            Pixel* corner[4] = {top, top + s.right[lane], bottom, bottom + s.right[lane]};
            for (int k = 0; k < 4; ++k) {
                const __m128i sum = _mm_adds_epu8(_mm_cvtsi32_si128(static_cast<int32_t>(*corner[k])),
                                                  _mm_cvtsi32_si128(static_cast<int32_t>(s.grey[j][k])));
                *corner[k] = static_cast<Pixel>(_mm_cvtsi128_si32(sum)) & 0x00FFFFFFu;
            }
        }
    }
}

inline __m256i byteTimesThree(__m256i w)  // w * 0x010101 for w up to 255
{
    return _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1, 0,
                                                   0, 0, -1, 4, 4, 4, -1, 8, 8, 8, -1, 12, 12, 12, -1));
}

}  // namespace

void plotPointsFixedAvx2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    PointSplats s;
    Vec4 spare[CHUNK];
    const __m256i pitch = _mm256_set1_epi32(target.pitch);
    const __m256i mask = _mm256_set1_epi32(1023);
    for (int j = 0; j < CHUNK; ++j) {
        s.right[j] = 1;
        s.below[j] = target.pitch;
        s.apart[j] = 0;
    }
    for (int32_t i = 0; i < count; i += CHUNK) {
        int32_t n = 0;
        __m256 x;
        __m256 y;
        __m256 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats8> at = projectPointFixedAs<Floats8>(x, y, z);
        const __m256i fixedX = _mm256_cvttps_epi32(at.x.v);
        const __m256i fixedY = _mm256_cvttps_epi32(at.y.v);
        const __m256i fx = _mm256_and_si256(fixedX, mask);
        const __m256i fy = _mm256_and_si256(fixedY, mask);
        const __m256i gx = _mm256_sub_epi32(mask, fx);  // complements from 1023
        const __m256i gy = _mm256_sub_epi32(mask, fy);
        const __m256i topLeft = _mm256_srli_epi32(_mm256_mullo_epi32(gx, gy), 12);
        const __m256i topRight = _mm256_srli_epi32(_mm256_mullo_epi32(fx, gy), 12);
        const __m256i bottomLeft = _mm256_srli_epi32(_mm256_mullo_epi32(gx, fy), 12);
        const __m256i bottomRight = _mm256_sub_epi32(
            _mm256_sub_epi32(_mm256_sub_epi32(_mm256_set1_epi32(255), topLeft), topRight), bottomLeft);
        const __m256i offset = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(fixedY, 10), pitch),
                                                _mm256_srai_epi32(fixedX, 10));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.offset), offset);
        storeGreys(s, byteTimesThree(topLeft), byteTimesThree(topRight), byteTimesThree(bottomLeft),
                   byteTimesThree(bottomRight));
        addSplats(s, n, target.pixels);
    }
}

void plotPointsFloatAvx2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    PointSplats s;
    Vec4 spare[CHUNK];
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256i one32 = _mm256_set1_epi32(1);
    const __m256i pitch = _mm256_set1_epi32(target.pitch);
    for (int32_t i = 0; i < count; i += CHUNK) {
        int32_t n = 0;
        __m256 x;
        __m256 y;
        __m256 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats8> at = projectPointFloatAs<Floats8>(x, y, z);
        const __m256 px = at.x.v;
        const __m256 py = at.y.v;
        const __m256i ix = _mm256_cvttps_epi32(px);
        const __m256i iy = _mm256_cvttps_epi32(py);
        const __m256 fx = _mm256_sub_ps(px, _mm256_cvtepi32_ps(ix));
        const __m256 fy = _mm256_sub_ps(py, _mm256_cvtepi32_ps(iy));
        const __m256 gx = _mm256_sub_ps(one, fx);
        const __m256 gy = _mm256_sub_ps(one, fy);
        const __m256 topLeft = _mm256_mul_ps(gx, gy);
        const __m256 topRight = _mm256_mul_ps(gy, fx);
        const __m256 bottomLeft = _mm256_mul_ps(gx, fy);
        const __m256 rest = _mm256_sub_ps(one, _mm256_add_ps(_mm256_add_ps(topRight, topLeft), bottomLeft));
        // Grey per channel: (w * 255) >> 8 of the weight w = trunc(weight * 255.9).
        const auto grey = [](__m256 weight) {
            const __m256i w = _mm256_cvttps_epi32(_mm256_mul_ps(weight, _mm256_set1_ps(255.9f)));
            return byteTimesThree(_mm256_srli_epi32(_mm256_mullo_epi32(w, _mm256_set1_epi32(255)), 8));
        };
        // The right-hand column and the lower row: x + 1 and y + 1 truncated, which can
        // be two columns (rows) on when x (y) lies just below a whole number.
        const __m256i right = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(px, one)), ix);
        const __m256i lower = _mm256_sub_epi32(_mm256_cvttps_epi32(_mm256_add_ps(py, one)), iy);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.offset),
                            _mm256_add_epi32(_mm256_mullo_epi32(iy, pitch), ix));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.right), right);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.apart),
                            _mm256_or_si256(_mm256_sub_epi32(right, one32), _mm256_sub_epi32(lower, one32)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(s.below), _mm256_mullo_epi32(lower, pitch));
        storeGreys(s, grey(topLeft), grey(topRight), grey(bottomLeft), grey(rest));
        addSplats(s, n, target.pixels);
    }
}
