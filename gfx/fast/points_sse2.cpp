// SSE2 forms of the point loops: four points at a time, projected and weighed in vector
// lanes with the reference forms' operations in their order, then splatted one by one.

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
    alignas(16) int32_t ix[LANES];
    alignas(16) int32_t iy[LANES];
    alignas(16) int32_t right[LANES];  // float: the right-hand column and the lower row
    alignas(16) int32_t lower[LANES];
    alignas(16) uint32_t grey[4][LANES];  // per corner: top-left, top-right, bottom-left, bottom-right
};

inline __m128i greys(__m128i w) { return multiply32(w, _mm_set1_epi32(0x010101)); }

// Adds the splats of points [0, n): all four corners saturating, alpha 0.
inline void addSplats(const Splats& s, int32_t n, PixelBuffer& target)
{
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
