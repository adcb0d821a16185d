// The generated cloud, the per-frame transform with its tags, and the
// vertical sort, on the real Scene and on small hand-made ranges.

#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "scene/scene.h"
#include "tests/reference_sort.h"

namespace {

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float fromBits(uint32_t u) { return std::bit_cast<float>(u); }

using Record = std::array<uint32_t, 4>;  // a Vec4 as its raw 16 bytes
Record raw(const Vec4& v)
{
    Record r;
    std::memcpy(r.data(), &v, sizeof v);
    return r;
}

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
    // FNV-1a 64 over the 50,000 records (w included), checked against an independent
    // generator written from the algorithm's description. Any change to the generation's arithmetic changes it.
    EXPECT_EQ(fnv1a(scene.points, sizeof(Vec4) * POINT_COUNT), 0x4130a39df93ebefbull);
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

// ---- sort ----

std::vector<Vec4> keyed(const std::vector<float>& keys)
{
    std::vector<Vec4> r;
    for (const float k : keys) {
        r.push_back(Vec4{static_cast<float>(r.size()), k, 0.0f, 0.0f});  // x identifies
    }
    return r;
}

std::vector<float> xs(const std::vector<Vec4>& r)
{
    std::vector<float> out;
    for (const Vec4& v : r) {
        out.push_back(v.x);
    }
    return out;
}

TEST(CloudSort, EqualKeysAreNotStable)
{
    std::vector<Vec4> r = keyed({2, 1, 2, 1});  // P, Q, R, S
    Scene::sortByY(r.data(), 0, 3);
    EXPECT_EQ(xs(r), (std::vector<float>{3, 1, 0, 2}));  // S, Q, P, R
}

TEST(CloudSort, SmallRangesAndBounds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> keys;
        int32_t first, last;
        std::vector<float> order;
    };
    const Case cases[] = {
        {{5, 4, 3, 2}, 2, 2, {0, 1, 2, 3}},                          // one record
        {{5, 4, 3, 2}, 3, 2, {0, 1, 2, 3}},                          // empty
        {{5, 4, 3, 2}, 0, -1, {0, 1, 2, 3}},                         // empty at the start
        {{1, 1, 2, 3, 3}, 0, 4, {0, 1, 2, 3, 4}},                    // already ascending
        {{9, 8, 3, 1, 2, 0, 7, 6}, 2, 5, {0, 1, 5, 3, 4, 2, 6, 7}},  // only inside the range
        {{1, nan, 0}, 0, 2, {2, 0, 1}},                              // NaN stays right of the pivot
        {{nan, 1, 0}, 0, 2, {0, 2, 1}},                              // a NaN pivot moves nothing
    };
    for (const Case& c : cases) {
        std::vector<Vec4> r = keyed(c.keys);
        Scene::sortByY(r.data(), c.first, c.last);
        EXPECT_EQ(xs(r), c.order) << "range " << c.first << ".." << c.last;
    }
}

TEST(CloudSort, MatchesThePlainSortWithNaNsAndTies)
{
    std::vector<Vec4> r(2000);
    uint32_t s = 99;
    for (size_t i = 0; i < r.size(); ++i) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const float key =
            (s % 10 == 0) ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(s % 97);
        r[i] = Vec4{static_cast<float>(i), key, 0.0f, 0.0f};
    }
    std::vector<Vec4> expected = r;
    referenceSort(expected.data(), 0, static_cast<int32_t>(expected.size()) - 1);
    Scene::sortByY(r.data(), 0, static_cast<int32_t>(r.size()) - 1);
    EXPECT_EQ(std::memcmp(r.data(), expected.data(), sizeof(Vec4) * r.size()), 0);
}

// Runs fn on a thread with a small stack: an unbounded recursion of one call per two
// records (about 22,500 deep here) would overflow it in every build.
template <typename Fn>
void runOnSmallStack(Fn fn, size_t stackBytes)
{
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, stackBytes);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* f) -> void* {
                      (*static_cast<Fn*>(f))();
                      return nullptr;
                  },
                  &fn),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
}

TEST(CloudSort, DescendingRangeKeepsTheStackShallow)
{
    const int32_t n = 45000;
    std::vector<Vec4> r(n);
    for (int32_t i = 0; i < n; ++i) {
        r[i] = Vec4{static_cast<float>(i), static_cast<float>(n - i), 0.0f, 0.0f};
    }
    runOnSmallStack([&r] { Scene::sortByY(r.data(), 0, n - 1); }, 256 * 1024);
    for (int32_t i = 0; i < n; ++i) {
        ASSERT_EQ(r[i].y, static_cast<float>(i + 1)) << "record " << i;
        ASSERT_EQ(r[i].x, static_cast<float>(n - 1 - i)) << "record " << i;
    }
}

// A real tick's array: checks each range against what the transform wrote there.
void expectSortedPermutation(const Vec4* sorted, const std::vector<Vec4>& written, int32_t first,
                             int32_t last)
{
    std::map<Record, int32_t> origin;  // content -> index the transform wrote it at
    for (int32_t i = first; i <= last; ++i) {
        ASSERT_TRUE(origin.emplace(raw(written[i]), i).second) << "duplicate record " << i;
    }
    for (int32_t i = first; i <= last; ++i) {
        if (i > first) {
            ASSERT_LE(sorted[i - 1].y, sorted[i].y) << "at " << i;
        }
        const auto found = origin.find(raw(sorted[i]));
        ASSERT_NE(found, origin.end())
            << "record at " << i << " is not one written to " << first << ".." << last;
        EXPECT_EQ(depthTag(sorted[i].z), static_cast<uint32_t>(found->second % 4)) << "at " << i;
        origin.erase(found);  // each written record used once: a permutation
    }
    EXPECT_TRUE(origin.empty());
}

TEST_F(CloudScene, FloatSortsBothRangesApart)
{
    scene.transformPoints();
    const std::vector<Vec4> written = copy(scene.transformed);
    scene.sortStage<NumberForm::Float>();
    expectSortedPermutation(scene.transformed, written, 0, SPRITE_POINT_COUNT - 1);
    expectSortedPermutation(scene.transformed, written, SPRITE_POINT_COUNT, POINT_COUNT - 1);

    // Exactly the plain sort's arrangement, equal keys included.
    std::vector<Vec4> expected = written;
    referenceSort(expected.data(), 0, SPRITE_POINT_COUNT - 1);
    referenceSort(expected.data(), SPRITE_POINT_COUNT, POINT_COUNT - 1);
    EXPECT_EQ(std::memcmp(expected.data(), scene.transformed, sizeof(Vec4) * POINT_COUNT), 0);

    // Sorting a sorted range changes nothing (the sprite range: ascending input is the
    // first-record pivot's quadratic case).
    Scene::sortByY(scene.transformed, 0, SPRITE_POINT_COUNT - 1);
    EXPECT_EQ(std::memcmp(expected.data(), scene.transformed, sizeof(Vec4) * POINT_COUNT), 0);
}

TEST_F(CloudScene, FixedSortsOnlyTheSpritePoints)
{
    scene.transformPoints();
    const std::vector<Vec4> written = copy(scene.transformed);
    scene.sortStage<NumberForm::Fixed>();
    expectSortedPermutation(scene.transformed, written, 0, SPRITE_POINT_COUNT - 1);
    EXPECT_EQ(std::memcmp(written.data() + SPRITE_POINT_COUNT, scene.transformed + SPRITE_POINT_COUNT,
                          sizeof(Vec4) * (POINT_COUNT - SPRITE_POINT_COUNT)),
              0);
}

}  // namespace
