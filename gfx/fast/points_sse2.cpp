// SSE2 forms of the point loops, for every 128-bit set: four points at a time, projected
// and weighed in vector lanes with the reference forms' operations in their order, then
// each 2 x 2 splat as one saturating add of 16 bytes. The splats are saturating adds with
// alpha 0, so their order does not matter.

#include "gfx/fast/point_group.h"
#include "gfx/fast/sse2.h"
#include "gfx/projection.h"

namespace {

// x, y and z of four points.
inline void loadPoints(const Vec4* points, __m128& x, __m128& y, __m128& z)
{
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

struct Splats {
    int32_t offset[LANES];  // the top-left pixel
    int32_t right[LANES];   // columns from the top-left to the right-hand pixels (float: 1 or 2)
    int32_t below[LANES];   // pixels from the top row to the lower one (float: pitch or 2 pitch)
    int32_t apart[LANES];   // not zero when the four pixels are not a 2 x 2 block
    alignas(16) uint32_t grey[LANES][4];  // top-left, top-right, bottom-left, bottom-right
};

// w * 0x010101 for w up to 255: the grey of a weight.
inline __m128i greys(__m128i w)
{
    return _mm_or_si128(_mm_or_si128(w, _mm_slli_epi32(w, 8)), _mm_slli_epi32(w, 16));
}

// Four greys per point, transposed from one vector per corner.
inline void storeGreys(Splats& s, __m128i topLeft, __m128i topRight, __m128i bottomLeft, __m128i bottomRight)
{
    __m128 g0 = _mm_castsi128_ps(topLeft);
    __m128 g1 = _mm_castsi128_ps(topRight);
    __m128 g2 = _mm_castsi128_ps(bottomLeft);
    __m128 g3 = _mm_castsi128_ps(bottomRight);
    _MM_TRANSPOSE4_PS(g0, g1, g2, g3);
    _mm_store_ps(reinterpret_cast<float*>(s.grey[0]), g0);
    _mm_store_ps(reinterpret_cast<float*>(s.grey[1]), g1);
    _mm_store_ps(reinterpret_cast<float*>(s.grey[2]), g2);
    _mm_store_ps(reinterpret_cast<float*>(s.grey[3]), g3);
}

// Adds the splats of points [0, n) in order, each channel saturating, alpha 0: a 2 x 2
// block as one add of 16 bytes, other splats pixel by pixel.
inline void addSplats(const Splats& s, int32_t n, Pixel* pixels)
{
    const __m128i noAlpha = _mm_set1_epi32(0x00FFFFFF);
    for (int32_t j = 0; j < n; ++j) {
        Pixel* top = pixels + s.offset[j];
        Pixel* bottom = top + s.below[j];
        if (s.apart[j] == 0) {
            const __m128i grey = _mm_load_si128(reinterpret_cast<const __m128i*>(s.grey[j]));
            const __m128i old = _mm_unpacklo_epi64(loadPair(top), loadPair(bottom));
            const __m128i sum = _mm_and_si128(_mm_adds_epu8(old, grey), noAlpha);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(top), sum);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(bottom), _mm_unpackhi_epi64(sum, sum));
        } else {
            // x + 1 (or y + 1) rounded up to the column (row) after next: four pixels.
            addGrey(top, s.grey[j][0]);
            addGrey(top + s.right[j], s.grey[j][1]);
            addGrey(bottom, s.grey[j][2]);
            addGrey(bottom + s.right[j], s.grey[j][3]);
        }
    }
}

}  // namespace

void plotPointsFixedSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    Splats s;
    Vec4 spare[LANES];
    const __m128i mask = _mm_set1_epi32(1023);
    const __m128i pitch = _mm_set1_epi32(target.pitch);
    for (int32_t j = 0; j < LANES; ++j) {
        s.right[j] = 1;
        s.below[j] = target.pitch;
        s.apart[j] = 0;
    }
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        __m128 x;
        __m128 y;
        __m128 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats4> at = projectPointFixedAs<Floats4>(x, y, z);
        const __m128i fixedX = _mm_cvttps_epi32(at.x.v);
        const __m128i fixedY = _mm_cvttps_epi32(at.y.v);
        const __m128i fx = _mm_and_si128(fixedX, mask);
        const __m128i fy = _mm_and_si128(fixedY, mask);
        const __m128i gx = _mm_sub_epi32(mask, fx);  // complements from 1023
        const __m128i gy = _mm_sub_epi32(mask, fy);
        // 10-bit factors: pmaddwd of (a, 0) by (b, 0) is the exact 32-bit product.
        const __m128i topLeft = _mm_srli_epi32(_mm_madd_epi16(gx, gy), 12);
        const __m128i topRight = _mm_srli_epi32(_mm_madd_epi16(fx, gy), 12);
        const __m128i bottomLeft = _mm_srli_epi32(_mm_madd_epi16(gx, fy), 12);
        const __m128i bottomRight =
            _mm_sub_epi32(_mm_sub_epi32(_mm_sub_epi32(_mm_set1_epi32(255), topLeft), topRight), bottomLeft);
        const __m128i offset =
            _mm_add_epi32(multiply32(_mm_srai_epi32(fixedY, 10), pitch), _mm_srai_epi32(fixedX, 10));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.offset), offset);
        storeGreys(s, greys(topLeft), greys(topRight), greys(bottomLeft), greys(bottomRight));
        addSplats(s, n, target.pixels);
    }
}

void plotPointsFloatSse2(const Vec4* points, int32_t count, PixelBuffer& target)
{
    Splats s;
    Vec4 spare[LANES];
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128i one32 = _mm_set1_epi32(1);
    const __m128i pitch = _mm_set1_epi32(target.pitch);
    for (int32_t i = 0; i < count; i += LANES) {
        int32_t n = 0;
        __m128 x;
        __m128 y;
        __m128 z;
        loadPoints(pointGroup(points, i, count, spare, n), x, y, z);
        const Projected<Floats4> at = projectPointFloatAs<Floats4>(x, y, z);
        const __m128 px = at.x.v;
        const __m128 py = at.y.v;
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
            const __m128i w = _mm_cvttps_epi32(_mm_mul_ps(weight, _mm_set1_ps(255.9f)));
            return greys(_mm_srli_epi32(_mm_sub_epi32(_mm_slli_epi32(w, 8), w), 8));
        };
        // The right-hand column and the lower row: x + 1 and y + 1 truncated, which can be
        // two columns (rows) on when x (y) lies just below a whole number.
        const __m128i right = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(px, one)), ix);
        const __m128i lower = _mm_sub_epi32(_mm_cvttps_epi32(_mm_add_ps(py, one)), iy);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.offset), _mm_add_epi32(multiply32(iy, pitch), ix));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.right), right);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.apart),
                         _mm_or_si128(_mm_sub_epi32(right, one32), _mm_sub_epi32(lower, one32)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(s.below), multiply32(lower, pitch));
        storeGreys(s, grey(topLeft), grey(topRight), grey(bottomLeft), grey(rest));
        addSplats(s, n, target.pixels);
    }
}
