// The tilt's built-in cells, compose's operand and summation order, which inputs transform
// and transformPoint read, and the sine and cosine they are built on.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "math/trig.h"
#include "math/vec_mat.h"

namespace {

// Checks Mat4 results mostly as raw bit patterns, because float equality accepts -0.0 for 0.0 and
// never matches NaN. Matrices are sixteen row-major cells, indexed 4 * row + column, that multiply
// column vectors. The single-matrix tests pin individual cells, and the later ones feed those
// matrices through compose and the two transforms. Plain or tolerant comparison is kept for places
// where a zero's sign or rounding may vary.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float fromBits(uint32_t u) { return std::bit_cast<float>(u); }

const float COS03 = fromBits(0x3F7490EFu);
const float SIN03 = fromBits(0x3E974E6Du);
// SIN03 with only the sign bit flipped: 0x3E becomes 0xBE in the top byte.
const float NEG_SIN03 = fromBits(0xBE974E6Du);
// Rounded to float, so its cosine is tiny but not zero; results built from it need a tolerance.
const float HALF_PI = 1.5707964f;

void expectSameBits(const Vec4& a, const Vec4& b)
{
    EXPECT_EQ(bits(a.x), bits(b.x));
    EXPECT_EQ(bits(a.y), bits(b.y));
    EXPECT_EQ(bits(a.z), bits(b.z));
    EXPECT_EQ(bits(a.w), bits(b.w));
}

TEST(MathMat4, DefaultAndIdentity)
{
    const float expected[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Mat4 d;
    const Mat4 i = Mat4::identity();
    const Mat4 r = Mat4::rotationY(0.0f);
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(bits(d.m[k]), bits(expected[k])) << "cell " << k;
        EXPECT_EQ(bits(i.m[k]), bits(expected[k])) << "cell " << k;
        EXPECT_EQ(r.m[k], expected[k]) << "cell " << k;  // -0.0 in cell 8 is allowed
    }
}

TEST(MathMat4, TiltCellsByBitPattern)
{
    const Mat4 t = Mat4::tiltX();
    // Row 1 holds the negative sine (cell 6) and row 2 the positive one (cell 9); swapping them
    // would transpose the matrix and tilt the other way.
    const float expected[16] = {1, 0, 0, 0, 0, COS03, NEG_SIN03, 0, 0, SIN03, COS03, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(bits(t.m[k]), bits(expected[k])) << "cell " << k;
    }
}

TEST(MathMat4, TiltActsOnUnitAxes)
{
    const Mat4 t = Mat4::tiltX();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The tilt's fourth column is zero, so a finite w could not show up in x, y or z. NaN can,
    // since 0 * NaN is NaN.
    for (const float w : {0.0f, 1.0f, -7.5f, nan}) {
        expectSameBits(Mat4::transformPoint(t, Vec4{0, 0, 1, w}), Vec4{0, NEG_SIN03, COS03, 1});
        expectSameBits(Mat4::transformPoint(t, Vec4{0, 1, 0, w}), Vec4{0, COS03, SIN03, 1});
    }
}

TEST(MathMat4, RotationYCells)
{
    const Mat4 r = Mat4::rotationY(0.7f);
    const float s = fromBits(0x3F24EB73u);  // the nearest floats to sin 0.7 and cos 0.7
    const float c = fromBits(0x3F43CCB3u);
    const float expected[16] = {c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(bits(r.m[k]), bits(expected[k])) << "cell " << k;
    }
}

TEST(MathMat4, ComposeAppliesFirstThenSecond)
{
    const Mat4 rot = Mat4::rotationY(HALF_PI);
    const Mat4 tilt = Mat4::tiltX();
    const Vec4 p{1, 0, 0, 1};

    // Rotation first takes (1, 0, 0) to about (0, 0, -1); the tilt then gives y = -SIN03 * -1 and
    // z = COS03 * -1.
    const Vec4 a = Mat4::transformPoint(Mat4::compose(rot, tilt), p);
    EXPECT_NEAR(a.x, 0.0f, 1e-6f);
    EXPECT_NEAR(a.y, 0.29552022f, 1e-6f);
    EXPECT_NEAR(a.z, -0.9553365f, 1e-6f);
    EXPECT_EQ(a.w, 1.0f);

    // Tilting first leaves the x axis alone, so only the rotation shows, and y stays near 0.
    const Vec4 b = Mat4::transformPoint(Mat4::compose(tilt, rot), p);
    EXPECT_NEAR(b.x, 0.0f, 1e-6f);
    EXPECT_NEAR(b.y, 0.0f, 1e-6f);
    EXPECT_NEAR(b.z, -1.0f, 1e-6f);
    EXPECT_EQ(b.w, 1.0f);
}

TEST(MathMat4, ComposeSumsInTheWrittenOrder)
{
    // Terms of 1e8 beside terms near 1: any other grouping or order of the four products,
    // or a transposed operand, gives other bits in some cell.
    Mat4 p;
    Mat4 q;
    const float pc[16] = {1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 3, 1, 1};
    const float qc[16] = {1,     1e8f,  -1e8f, 0.5f, 1e8f,  1,     0.5f, -1e8f,
                          0.25f, -1e8f, 1e8f,  1,    -1e8f, 0.75f, 1e8f, 1};
    std::copy(pc, pc + 16, p.m);
    std::copy(qc, qc + 16, q.m);
    const Mat4 r = Mat4::compose(p, q);
    int otherOrdersDiffer[3] = {0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            float t[4];
            for (int k = 0; k < 4; ++k) {
                t[k] = q.m[4 * i + k] * p.m[4 * k + j];
            }
            const float written = ((t[0] + t[1]) + t[2]) + t[3];
            EXPECT_EQ(bits(r.m[4 * i + j]), bits(written)) << "cell " << 4 * i + j;
            otherOrdersDiffer[0] += (t[0] + (t[1] + t[2])) + t[3] != written;
            otherOrdersDiffer[1] += (t[0] + t[1]) + (t[2] + t[3]) != written;
            otherOrdersDiffer[2] += ((t[3] + t[2]) + t[1]) + t[0] != written;
        }
    }
    for (const int d : otherOrdersDiffer) {
        EXPECT_GT(d, 0) << "the cells do not tell this order from the written one";
    }
}

TEST(MathMat4, ComposeWithIdentityOnEitherSide)
{
    const Mat4 m = Mat4::compose(Mat4::rotationY(0.7f), Mat4::tiltX());
    const Mat4 left = Mat4::compose(Mat4::identity(), m);
    const Mat4 right = Mat4::compose(m, Mat4::identity());
    for (int k = 0; k < 16; ++k) {
        // Value equality, because adding products with zero may change a zero's sign.
        EXPECT_EQ(left.m[k], m.m[k]) << "cell " << k;
        EXPECT_EQ(right.m[k], m.m[k]) << "cell " << k;
    }
}

TEST(MathMat4, TransformPointIgnoresWTransformDoesNot)
{
    Mat4 m = Mat4::compose(Mat4::rotationY(0.7f), Mat4::tiltX());
    m.m[3] = 0.5f;  // a translation column, so w matters to transform
    m.m[7] = -2.0f;
    m.m[11] = 3.0f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec4 one{0.3f, -0.02f, 0.8f, 1.0f};
    const Vec4 reference = Mat4::transform(m, one);
    for (const float w : {1.0f, 0.0f, 2.0f, -1.0f, nan, std::numeric_limits<float>::infinity()}) {
        expectSameBits(Mat4::transformPoint(m, Vec4{one.x, one.y, one.z, w}), reference);
    }
    // Doubling w adds the translation column once more, moving x, y and z by about 0.5, -2 and 3;
    // the bottom row 0, 0, 0, 1 passes w through.
    const Vec4 two = Mat4::transform(m, Vec4{one.x, one.y, one.z, 2.0f});
    EXPECT_NE(two.x, reference.x);
    EXPECT_NE(two.y, reference.y);
    EXPECT_NE(two.z, reference.z);
    EXPECT_EQ(two.w, 2.0f);
    const Vec4 n = Mat4::transform(m, Vec4{one.x, one.y, one.z, nan});
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z) && std::isnan(n.w));
}

// ---- sine and cosine ----

// Inputs with the float nearest their exact sine and cosine (from MPFR; tests/verify_trig
// checks every float): zeros, subnormals, the edge of the inputs answered without an
// estimate (2^-12), angles of the cloud and the turn, floats next to multiples of pi/2, the
// edge between the two reductions (2^20), huge inputs, entries of the hard-case table, and
// six of the cloud's angles where glibc's sinf or cosf is one unit off.
TEST(MathTrig, NearestFloatForChosenInputs)
{
    struct Case {
        uint32_t x, sin, cos;
    };
    const Case cases[] = {
        {0x00000000u, 0x00000000u, 0x3F800000u},  // 0
        {0x80000000u, 0x80000000u, 0x3F800000u},  // -0
        {0x00000001u, 0x00000001u, 0x3F800000u},  // 2^-149
        {0x807FFFFFu, 0x807FFFFFu, 0x3F800000u},  // the largest subnormal, negative
        {0x00800000u, 0x00800000u, 0x3F800000u},  // 2^-126
        {0x39800000u, 0x39800000u, 0x3F800000u},  // 2^-12
        {0x39800001u, 0x39800001u, 0x3F7FFFFFu},  // the float after it
        {0xB9800001u, 0xB9800001u, 0x3F7FFFFFu},
        {0x3E32B8C3u, 0x3E31D0D5u, 0x3F7C1C5Cu},  // the cloud's ten degrees
        {0x3F4CD3A7u, 0x3F37A96Cu, 0x3F325675u},  // 0.800104558: glibc's cosf gives 0x3F325674
        {0xBF4CD3A7u, 0xBF37A96Cu, 0x3F325675u},
        {0x40200000u, 0x3F193578u, 0xBF4D17BFu},  // 2.5
        {0xC0000000u, 0xBF68C7B7u, 0xBED51133u},  // -2, the twist's end
        {0x3F490FDBu, 0x3F3504F3u, 0x3F3504F3u},  // pi/4
        {0x3FC90FDBu, 0x3F800000u, 0xB33BBD2Eu},  // pi/2
        {0x40490FDBu, 0xB3BBBD2Eu, 0xBF800000u},  // pi
        {0xC0C90FDBu, 0xB43BBD2Eu, 0x3F800000u},  // -2 pi
        {0x40CEA5A2u, 0x3E31D0FDu, 0x3F7C1C5Bu},  // 37 times ten degrees, the cloud's largest
        {0x497FFFFFu, 0x3E8AB32Cu, 0x3F766D7Au},  // just below 2^20
        {0x49800000u, 0x3EA93666u, 0x3F719D6Du},  // 2^20
        {0x501502F9u, 0xBEF99A64u, 0x3F5F84C5u},  // 1e10
        {0x6F79BE45u, 0x3F800000u, 0xB0DDEEA9u},  // 16367173 2^72, very near a multiple of pi/2
        {0x7F7FFFFFu, 0xBF0599B3u, 0x3F5A5F96u},  // the largest float
        {0xFF7FFFFFu, 0x3F0599B3u, 0x3F5A5F96u},
        {0x4371ADE3u, 0x3E62DA56u, 0xBF79A393u},  // hard for the sine
        {0xC6199998u, 0x3EB1FA5Du, 0xBF70090Bu},  // the same, negative
        {0x3C107FE6u, 0x3C107F6Bu, 0x3F7FFD74u},  // hard for the cosine
        {0xDA4B1A27u, 0x3F4DE5EFu, 0x3F181FF0u},
        {0xBF0BE8B9u, 0xBF050C2Fu, 0x3F5AB5ECu},  // glibc: sin 0xBF050C2E
        {0x40A90C39u, 0xBF577A55u, 0x3F0A38CEu},  // glibc: cos 0x3F0A38CD
        {0xBFBC8E41u, 0xBF7EC770u, 0x3DC7C823u},  // glibc: cos 0x3DC7C824
        {0x408B9459u, 0xBF706ECFu, 0xBEAFD191u},  // glibc: cos 0xBEAFD192
        {0x4080799Du, 0xBF443441u, 0xBF247032u},  // glibc: cos 0xBF247033
        {0x4060D4E3u, 0xBEB9D0CEu, 0xBF6E8BBFu},  // glibc: sin 0xBEB9D0CF
    };
    for (const Case& c : cases) {
        const float x = fromBits(c.x);
        EXPECT_EQ(bits(sinNearest(x)), c.sin) << std::hex << "sin of " << c.x;
        EXPECT_EQ(bits(cosNearest(x)), c.cos) << std::hex << "cos of " << c.x;
    }
    for (const uint32_t x : {0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u, 0x7F800001u}) {
        EXPECT_TRUE(std::isnan(sinNearest(fromBits(x)))) << std::hex << x;
        EXPECT_TRUE(std::isnan(cosNearest(fromBits(x)))) << std::hex << x;
    }
}

// The results over a stride of every bit pattern and a finer one over the angles the
// system uses, digested: the digest is that of the correctly rounded results (the native
// build's, which tests/verify_trig checks one by one), so a platform that gives the same
// digest rounds all of them correctly.
TEST(MathTrig, ResultsOverAStrideArePinned)
{
    uint64_t hash = 14695981039346656037ull;
    long count = 0;
    const auto add = [&](uint32_t x) {
        for (const float y : {sinNearest(fromBits(x)), cosNearest(fromBits(x))}) {
            const uint32_t b = std::isnan(y) ? 0x7FC00000u : bits(y);
            for (int shift = 0; shift < 32; shift += 8) {
                hash = (hash ^ ((b >> shift) & 0xFFu)) * 1099511628211ull;
            }
        }
        ++count;
    };
    for (uint64_t x = 0; x <= 0xFFFFFFFFu; x += 4093) {
        add(static_cast<uint32_t>(x));
    }
    for (uint32_t x = 0x39800000u; x <= bits(6.5f); x += 61) {  // 2^-12 to 6.5, both signs
        add(x);
        add(x | 0x80000000u);
    }
    EXPECT_EQ(count, 5071753);
    EXPECT_EQ(hash, 0x94d9aa46c6a53eeaull);
}

}  // namespace
