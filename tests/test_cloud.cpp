// The generated cloud and the per-frame transform with its tags, on the real Scene.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "scene/scene.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float fromBits(uint32_t u) { return std::bit_cast<float>(u); }

uint64_t fnv1a(const void* data, size_t size)
{
    uint64_t hash = 14695981039346656037ull;
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 1099511628211ull;
    }
    return hash;
}

class CloudScene : public ::testing::Test {
protected:
    PixelBuffer screen{8, 8};
    Scene scene{&screen};

    template <NumberForm F>
    void initScene(Scene& s)
    {
        randomState = RANDOM_SEED;  // process-wide and never reset by init
        s.init<F>();
        ASSERT_NE(s.points, nullptr);
        ASSERT_NE(s.transformed, nullptr);
    }
    void SetUp() override { initScene<NumberForm::Fixed>(scene); }
    void TearDown() override
    {
        rotationAngles[0] = rotationAngles[1] = rotationAngles[2] = 0.0f;
        randomState = RANDOM_SEED;
    }
    std::vector<Vec4> copy(const Vec4* a) const { return std::vector<Vec4>(a, a + POINT_COUNT); }
};

// ---- generation ----

TEST(CloudRandom, XorshiftFromTheSeed)
{
    randomState = RANDOM_SEED;
    uint32_t s = 0x12345678u;
    for (int i = 0; i < 1000; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        ASSERT_EQ(nextRandom(), s) << "draw " << i;
        ASSERT_EQ(randomState, s);
    }
    EXPECT_EQ(bits(randomFraction(0xFFFFFFFFu)), bits(1.0f));  // rounds up to 2^32
    EXPECT_EQ(randomFraction(0u), 0.0f);
    EXPECT_EQ(randomFraction(0x80000000u), 0.5f);
    randomState = RANDOM_SEED;
}

TEST_F(CloudScene, FirstPointsArmsAndRadius)
{
    // Raw draws from the seed: four per point, the arm from the first, l from the third.
    uint32_t s = RANDOM_SEED;
    auto draw = [&s] {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    };
    const int expectedArms[3] = {19, 15, 29};
    for (int i = 0; i < 3; ++i) {
        const uint32_t u1 = draw();
        draw();
        const uint32_t u3 = draw();
        draw();
        const int arm = static_cast<int>(static_cast<float>(u1) * fromBits(0x32100000u));
        EXPECT_EQ(arm, expectedArms[i]) << "point " << i;
        float l = static_cast<float>(u3) * fromBits(0x2F800000u);
        l = l * l;
        l = l * l;

        // The stored point lies at radius l, turned by -2 l from a direction in the arm's
        // ten-degree sector: x = l sin(a), z = -l cos(a), a = theta - 2 l.
        const Vec4& p = scene.points[i];
        const double radius = std::sqrt(double{p.x} * p.x + double{p.z} * p.z);
        EXPECT_NEAR(radius, l, 1e-6 * l + 1e-9) << "point " << i;
        double sector = (std::atan2(double{p.x}, -double{p.z}) + 2.0 * l) / (M_PI / 18.0);
        sector = std::fmod(sector + 72.0, 36.0);
        EXPECT_GE(sector, arm - 1e-3) << "point " << i;
        EXPECT_LE(sector, arm + 1 + 1e-3) << "point " << i;
        if (i == 0) {
            EXPECT_NEAR(radius, 6.3e-3, 0.05e-3);
        }
    }
}

TEST_F(CloudScene, EveryPointInsideTheDiscAndHeightBound)
{
    for (int i = 0; i < POINT_COUNT; ++i) {
        const Vec4& p = scene.points[i];
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "point " << i;
        const double l = std::sqrt(double{p.x} * p.x + double{p.z} * p.z);
        ASSERT_LE(l, 1.0 + 1e-6) << "point " << i;
        ASSERT_LE(std::fabs(p.y), 0.1 * (1.0 - l) + 1e-6) << "point " << i << ", l " << l;
    }
}

TEST_F(CloudScene, BothFormsGenerateTheSameCloud)
{
    PixelBuffer otherScreen(8, 8);
    Scene other(&otherScreen);
    initScene<NumberForm::Float>(other);
    EXPECT_EQ(std::memcmp(scene.points, other.points, sizeof(Vec4) * POINT_COUNT), 0);
    // 200,000 draws from the seed.
    uint32_t s = RANDOM_SEED;
    for (int i = 0; i < 4 * POINT_COUNT; ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
    }
    EXPECT_EQ(randomState, s);
}

TEST_F(CloudScene, CloudDigestIsPinned)
{
    // FNV-1a 64 over the 50,000 records (w included), the same on every platform, checked
    // against an independent generator written from the algorithm's description (its float
    // arithmetic by rounding doubles, its sines and cosines from another multiple-precision
    // library rounded once). Any change to the generation's arithmetic changes it.
    EXPECT_EQ(fnv1a(scene.points, sizeof(Vec4) * POINT_COUNT), 0x09ebbd88e47901f0ull);
    EXPECT_EQ(bits(scene.points[0].x), 0xBA852BC1u);
    EXPECT_EQ(bits(scene.points[0].y), 0x3AAD2C1Au);
    EXPECT_EQ(bits(scene.points[0].z), 0x3BCBCCD7u);
}

// ---- transform ----

TEST(CloudTag, TagDepthReplacesTheTwoLowBits)
{
    struct Case {
        uint32_t z, tag, expected;
    };
    const Case cases[] = {
        {0x00000000u, 3, 0x00000003u},  // +0.0 becomes a denormal
        {0x80000000u, 3, 0x80000003u},  // -0.0 keeps its sign
        {0x3F7490EFu, 0, 0x3F7490ECu},  // low bits already set are overwritten
        {0x3F7490EFu, 2, 0x3F7490EEu},     {0x3F800000u, 1, 0x3F800001u},
        {0xBF800003u, 49999, 0xBF800003u},  // the index itself, mod 4
        {0xBF800003u, 49996, 0xBF800000u},
    };
    for (const Case& c : cases) {
        const float tagged = tagDepth(fromBits(c.z), c.tag);
        EXPECT_EQ(bits(tagged), c.expected) << std::hex << c.z << " tag " << std::dec << c.tag;
        EXPECT_EQ(depthTag(tagged), c.tag % 4);
    }
}

TEST_F(CloudScene, TransformIsTheTiltWithTagsByIndex)
{
    const std::vector<Vec4> source = copy(scene.points);
    scene.transformPoints();
    EXPECT_EQ(std::memcmp(source.data(), scene.points, sizeof(Vec4) * POINT_COUNT), 0);
    const Mat4 tilt = Mat4::tiltX();
    for (int i = 0; i < POINT_COUNT; ++i) {
        const Vec4& t = scene.transformed[i];
        const Vec4 e = Mat4::transformPoint(tilt, source[i]);
        ASSERT_EQ(depthTag(t.z), static_cast<uint32_t>(i % 4)) << "point " << i;
        ASSERT_EQ(bits(t.z) & ~3u, bits(e.z) & ~3u) << "point " << i;
        ASSERT_EQ(bits(t.x), bits(e.x)) << "point " << i;
        ASSERT_EQ(bits(t.y), bits(e.y)) << "point " << i;
        ASSERT_EQ(t.w, 1.0f) << "point " << i;
    }
    EXPECT_EQ(depthTag(scene.transformed[4].z), 0u);
    EXPECT_EQ(depthTag(scene.transformed[POINT_COUNT - 1].z), 3u);
}

TEST_F(CloudScene, TransformOfUnitZ)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 4; ++i) {
        scene.points[i] = Vec4{0, 0, 1, nan};
    }
    scene.transformPoints();
    for (uint32_t i = 0; i < 4; ++i) {
        const Vec4& t = scene.transformed[i];
        EXPECT_EQ(bits(t.x) & 0x7FFFFFFFu, 0u);
        EXPECT_EQ(bits(t.y), 0xBE974E6Du);              // -0.29552022
        EXPECT_EQ(bits(t.z), (0x3F7490EFu & ~3u) | i);  // 0.9553365 with the tag
        EXPECT_EQ(t.w, 1.0f);
    }
}

TEST_F(CloudScene, AnglesAreReducedAfterTheMatrixIsBuilt)
{
    rotationAngles[0] = 360.0f;
    rotationAngles[1] = 370.0f;
    rotationAngles[2] = 720.5f;
    scene.transformPoints();
    EXPECT_EQ(rotationAngles[0], 360.0f);
    EXPECT_EQ(rotationAngles[1], 10.0f);
    EXPECT_EQ(rotationAngles[2], 360.5f);
    const Mat4 m = Mat4::compose(Mat4::rotationY(-370.0f), Mat4::tiltX());
    for (int i : {0, 1, 2, 3, 12345, POINT_COUNT - 1}) {
        const Vec4 e = Mat4::transformPoint(m, scene.points[i]);
        const Vec4& t = scene.transformed[i];
        EXPECT_EQ(bits(t.x), bits(e.x)) << "point " << i;
        EXPECT_EQ(bits(t.y), bits(e.y)) << "point " << i;
        EXPECT_EQ(bits(t.z), (bits(e.z) & ~3u) | (i % 4)) << "point " << i;
    }
}

// A spin keeps the angle within one turn: past it the picture goes on from the same place,
// and an hour at the fastest rate never reaches the 360 step above.
TEST_F(CloudScene, SpinStaysWithinOneTurn)
{
    const float turn = 6.28318548f;
    rotationAngles[1] = turn - 0.005f;
    advanceYAngle(0.01f);
    EXPECT_NEAR(rotationAngles[1], 0.005f, 1e-5f);
    for (float step : {1.5f, 100.0f, 360.0f, 3600.0f * 100.0f}) {
        advanceYAngle(step);
        EXPECT_GE(rotationAngles[1], 0.0f) << step;
        EXPECT_LT(rotationAngles[1], turn) << step;
    }
    rotationAngles[1] = 1.0f;
    advanceYAngle(0.25f);
    EXPECT_EQ(rotationAngles[1], 1.25f);  // below a turn it is a plain sum
}

}  // namespace
