// The tilt's built-in cells, compose's operand and summation order, and which
// inputs transform and transformPoint read.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "math/vec_mat.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float fromBits(uint32_t u) { return std::bit_cast<float>(u); }

const float COS03 = fromBits(0x3F7490EFu);
const float SIN03 = fromBits(0x3E974E6Du);
const float NEG_SIN03 = fromBits(0xBE974E6Du);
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
    const float expected[16] = {1, 0, 0, 0, 0, COS03, NEG_SIN03, 0, 0, SIN03, COS03, 0, 0, 0, 0, 1};
    for (int k = 0; k < 16; ++k) {
        EXPECT_EQ(bits(t.m[k]), bits(expected[k])) << "cell " << k;
    }
}

TEST(MathMat4, TiltActsOnUnitAxes)
{
    const Mat4 t = Mat4::tiltX();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float w : {0.0f, 1.0f, -7.5f, nan}) {
        expectSameBits(Mat4::transformPoint(t, Vec4{0, 0, 1, w}), Vec4{0, NEG_SIN03, COS03, 1});
        expectSameBits(Mat4::transformPoint(t, Vec4{0, 1, 0, w}), Vec4{0, COS03, SIN03, 1});
    }
}

TEST(MathMat4, RotationYCells)
{
    const float a = 0.7f;
    const Mat4 r = Mat4::rotationY(a);
    const float s = std::sin(a);
    const float c = std::cos(a);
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

    const Vec4 a = Mat4::transformPoint(Mat4::compose(rot, tilt), p);
    EXPECT_NEAR(a.x, 0.0f, 1e-6f);
    EXPECT_NEAR(a.y, 0.29552022f, 1e-6f);
    EXPECT_NEAR(a.z, -0.9553365f, 1e-6f);
    EXPECT_EQ(a.w, 1.0f);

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
    const Vec4 two = Mat4::transform(m, Vec4{one.x, one.y, one.z, 2.0f});
    EXPECT_NE(two.x, reference.x);
    EXPECT_NE(two.y, reference.y);
    EXPECT_NE(two.z, reference.z);
    EXPECT_EQ(two.w, 2.0f);
    const Vec4 n = Mat4::transform(m, Vec4{one.x, one.y, one.z, nan});
    EXPECT_TRUE(std::isnan(n.x) && std::isnan(n.y) && std::isnan(n.z) && std::isnan(n.w));
}

}  // namespace
