// The vertical sort: its arrangement on small hand-made ranges, its depth, the tick's sort
// stage on the real cloud, and every fast form against a literal copy of the plain
// quicksort, byte for byte: seeded random ranges of many sizes and kinds of keys (NaNs,
// +0 and -0, equal keys, sorted and reverse-sorted, every short range over those values),
// the turning cloud, and calls that reuse or change keys, which nothing kept from an
// earlier call may spoil.

#include <gtest/gtest.h>
#include <pthread.h>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "scene/forms.h"
#include "scene/scene.h"
#include "tests/forms_support.h"
#include "tests/reference_sort.h"

namespace {

uint32_t next(uint32_t& s)
{
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
}

enum class Keys { Ties, NaNs, SignedZeros, AllEqual, Ascending, Descending, Spread };

float keyFor(Keys kind, int32_t i, uint32_t& s)
{
    const uint32_t u = next(s);
    switch (kind) {
        case Keys::Ties:
            return static_cast<float>(u % 5);
        case Keys::NaNs:  // quiet NaNs of two payloads and either sign among tied numbers
            return u % 6 == 0 ? std::bit_cast<float>(0x7FC00000u | (u & 0x80000001u))
                              : static_cast<float>(u % 50);
        case Keys::SignedZeros:
            return (u & 3) == 0 ? 1.0f : (u & 3) == 1 ? -1.0f : (u & 3) == 2 ? 0.0f : -0.0f;
        case Keys::AllEqual:
            return 7.0f;
        case Keys::Ascending:
            return static_cast<float>(i);
        case Keys::Descending:
            return static_cast<float>(-i);
        case Keys::Spread:
            return static_cast<float>(u >> 8) * 0x1p-24f - 0.5f;
    }
    return 0.0f;
}

// Keys of the given kind; x, z and w tell the records apart and change with `salt`.
std::vector<Vec4> makeRecords(int32_t count, Keys kind, uint32_t seed, uint32_t salt)
{
    std::vector<Vec4> r(static_cast<size_t>(count));
    uint32_t s = seed;
    uint32_t t = seed ^ (salt * 0x9E3779B9u) ^ 0x5bd1e995u;
    for (int32_t i = 0; i < count; ++i) {
        r[static_cast<size_t>(i)] =
            Vec4{static_cast<float>(i) + static_cast<float>(salt) * 0.25f, keyFor(kind, i, s),
                 std::bit_cast<float>(next(t) & 0x3F7FFFFFu), static_cast<float>(salt)};
    }
    return r;
}

std::vector<Vec4> referenceSorted(std::vector<Vec4> r, int32_t first, int32_t last)
{
    referenceSort(r.data(), first, last);
    return r;
}

bool sameBytes(const std::vector<Vec4>& a, const std::vector<Vec4>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(Vec4) * a.size()) == 0;
}

// Runs each test's body on every fast form set this processor runs, through the table as
// the tick sorts, and puts back the set in use before.
class FastSort : public dots_test::FastForms {
protected:
    template <typename Body>
    void onEachSet(Body body)
    {
        for (const FormSet* set : sets) {
            ASSERT_TRUE(useFormSet(set->name));
            SCOPED_TRACE(set->name);
            body();
        }
    }
};

// Each range sorted three times at the same address, with the same keys but other x, z and
// w: whatever a form might keep from the call before, the records must move as the plain
// sort moves them.
TEST_F(FastSort, MatchesThePlainSortByteForByte)
{
    onEachSet([&] {
        struct Case {
            const char* name;
            int32_t count, first, last;
            Keys keys;
        };
        const Case cases[] = {
            {"ties", 3000, 0, 2999, Keys::Ties},
            {"NaNs", 2000, 0, 1999, Keys::NaNs},
            {"signed zeros", 1000, 0, 999, Keys::SignedZeros},
            {"all equal", 1500, 0, 1499, Keys::AllEqual},
            {"ascending", 1500, 0, 1499, Keys::Ascending},
            {"descending", 1500, 0, 1499, Keys::Descending},
            {"spread", 5000, 0, 4999, Keys::Spread},
            {"two", 2, 0, 1, Keys::Descending},
            {"two equal", 2, 0, 1, Keys::AllEqual},
            {"two inside", 6, 2, 3, Keys::Descending},
            {"one", 5, 2, 2, Keys::Descending},
            {"inside a larger array", 4000, 700, 3199, Keys::Ties},
            {"inside, NaNs", 3000, 1, 2998, Keys::NaNs},
        };
        uint32_t seed = 0x50271u;
        for (const Case& c : cases) {
            std::vector<Vec4> actual(static_cast<size_t>(c.count));
            for (uint32_t salt = 0; salt < 3; ++salt) {
                const std::vector<Vec4> input = makeRecords(c.count, c.keys, seed, salt);
                const std::vector<Vec4> expected = referenceSorted(input, c.first, c.last);
                std::memcpy(actual.data(), input.data(), sizeof(Vec4) * input.size());
                Scene::sortByY(actual.data(), c.first, c.last);
                ASSERT_TRUE(sameBytes(actual, expected)) << c.name << ", call " << salt;
            }
            seed += 0x1234567u;
        }
    });
}

// A key one ulp away, at the start, the middle or the end of the range: an arrangement
// kept from the old keys would leave records out of place.
TEST_F(FastSort, ChangedKeyIsSortedAfresh)
{
    onEachSet([&] {
        const int32_t count = 2000;
        std::vector<Vec4> base = makeRecords(count, Keys::Ties, 0xC0FFEEu, 0);
        for (const int32_t i : {0, count / 2, count - 1}) {
            base[static_cast<size_t>(i)].y = 2.0f;  // amid equal keys on both sides
        }
        // Lowering the first key changes nothing: as the first pivot it already precedes its equals.
        const std::pair<int32_t, float> changes[] = {{0, INFINITY},
                                                     {count / 2, INFINITY},
                                                     {count / 2, -INFINITY},
                                                     {count - 1, INFINITY},
                                                     {count - 1, -INFINITY}};
        std::vector<Vec4> actual(static_cast<size_t>(count));
        for (const auto& [i, toward] : changes) {
            {
                std::memcpy(actual.data(), base.data(), sizeof(Vec4) * base.size());
                Scene::sortByY(actual.data(), 0, count - 1);
                const std::vector<Vec4> oldSorted = actual;

                std::vector<Vec4> changed = base;
                changed[static_cast<size_t>(i)].y = std::nextafter(base[static_cast<size_t>(i)].y, toward);
                const std::vector<Vec4> expected = referenceSorted(changed, 0, count - 1);
                // What the old permutation would give: the old arrangement with the one key changed.
                std::vector<Vec4> stale = oldSorted;
                for (Vec4& v : stale) {
                    if (std::memcmp(&v, &base[static_cast<size_t>(i)], sizeof v) == 0) {
                        v.y = changed[static_cast<size_t>(i)].y;
                    }
                }
                ASSERT_FALSE(sameBytes(stale, expected)) << "the change at " << i << " shows nothing";

                std::memcpy(actual.data(), changed.data(), sizeof(Vec4) * changed.size());
                Scene::sortByY(actual.data(), 0, count - 1);
                EXPECT_TRUE(sameBytes(actual, expected)) << "key " << i << " moved toward " << toward;
            }
        }
    });
}

// Ranges of one array that share an end: each its own permutation, though (keys repeat
// every 300 records) the shorter one's keys are the start or the end of the longer one's.
TEST_F(FastSort, RangesSharingAnEndAreApart)
{
    onEachSet([&] {
        std::vector<Vec4> input = makeRecords(1200, Keys::Ties, 0x0DDBA11u, 0);
        for (size_t i = 0; i < input.size(); ++i) {
            input[i].y = static_cast<float>(-static_cast<int32_t>(i % 300) / 2);
        }
        const std::pair<int32_t, int32_t> ranges[] = {
            {100, 1099}, {100, 799}, {100, 1099}, {400, 1099}, {100, 1099}};
        std::vector<Vec4> actual(input.size());
        for (const auto& [first, last] : ranges) {
            std::memcpy(actual.data(), input.data(), sizeof(Vec4) * input.size());
            Scene::sortByY(actual.data(), first, last);
            ASSERT_TRUE(sameBytes(actual, referenceSorted(input, first, last))) << first << ".." << last;
        }
    });
}

// The tick's pattern, two ranges of one array in turn, with now and then other ranges in
// between and keys that change now and then.
TEST_F(FastSort, AlternatingRangesOverManyRounds)
{
    onEachSet([&] {
        const int32_t count = 3000;
        const int32_t split = 500;
        std::vector<Vec4> frame(static_cast<size_t>(count));
        std::vector<std::vector<Vec4>> others(5, std::vector<Vec4>(600));
        for (uint32_t round = 0; round < 40; ++round) {
            const uint32_t keySeed = 0xABCDEFu + round / 8;  // new keys every eighth round
            const std::vector<Vec4> input = makeRecords(count, Keys::Ties, keySeed, round);
            std::vector<Vec4> expected = referenceSorted(input, 0, split - 1);
            referenceSort(expected.data(), split, count - 1);
            std::memcpy(frame.data(), input.data(), sizeof(Vec4) * input.size());
            Scene::sortByY(frame.data(), 0, split - 1);
            Scene::sortByY(frame.data(), split, count - 1);
            ASSERT_TRUE(sameBytes(frame, expected)) << "round " << round;

            if (round % 5 == 4) {
                for (size_t k = 0; k < others.size(); ++k) {
                    const std::vector<Vec4> in =
                        makeRecords(600, Keys::NaNs, static_cast<uint32_t>(k), round);
                    std::memcpy(others[k].data(), in.data(), sizeof(Vec4) * in.size());
                    Scene::sortByY(others[k].data(), 10, 589);
                    ASSERT_TRUE(sameBytes(others[k], referenceSorted(in, 10, 589))) << "other range " << k;
                }
            }
        }
    });
}

// The real cloud's two ranges, tick after tick with the cloud turning (fresh keys every
// tick), as the float program sorts them: the plain sort's bytes every tick.
TEST_F(FastSort, TurningCloudTicksAgreeWithThePlainSort)
{
    const uint32_t savedState = randomState;
    randomState = RANDOM_SEED;
    PixelBuffer screen(8, 8);
    Scene scene(&screen);
    scene.init<NumberForm::Float>();
    randomState = savedState;
    onEachSet([&] {
        for (int tick = 0; tick < 6; ++tick) {
            rotationAngles[1] = 0.37f * static_cast<float>(tick);
            scene.transformPoints();
            std::vector<Vec4> expected(scene.transformed, scene.transformed + POINT_COUNT);
            referenceSort(expected.data(), 0, SPRITE_POINT_COUNT - 1);
            referenceSort(expected.data(), SPRITE_POINT_COUNT, POINT_COUNT - 1);
            scene.sortStage<NumberForm::Float>();
            ASSERT_EQ(std::memcmp(scene.transformed, expected.data(), sizeof(Vec4) * POINT_COUNT), 0)
                << "tick " << tick;
        }
    });
    rotationAngles[1] = 0.0f;
}

using Record = std::array<uint32_t, 4>;  // a Vec4 as its raw 16 bytes
Record raw(const Vec4& v)
{
    Record r;
    std::memcpy(r.data(), &v, sizeof v);
    return r;
}

// The real cloud, generated from the seed.
class SortScene : public ::testing::Test {
protected:
    PixelBuffer screen{8, 8};
    Scene scene{&screen};

    void SetUp() override
    {
        randomState = RANDOM_SEED;  // process-wide and never reset by init
        scene.init<NumberForm::Fixed>();
        randomState = RANDOM_SEED;
    }
    std::vector<Vec4> copy(const Vec4* a) const { return std::vector<Vec4>(a, a + POINT_COUNT); }
};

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
    pthread_t thread{};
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

TEST_F(SortScene, FloatSortsBothRangesApart)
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

TEST_F(SortScene, FixedSortsOnlyTheSpritePoints)
{
    scene.transformPoints();
    const std::vector<Vec4> written = copy(scene.transformed);
    scene.sortStage<NumberForm::Fixed>();
    expectSortedPermutation(scene.transformed, written, 0, SPRITE_POINT_COUNT - 1);
    EXPECT_EQ(std::memcmp(written.data() + SPRITE_POINT_COUNT, scene.transformed + SPRITE_POINT_COUNT,
                          sizeof(Vec4) * (POINT_COUNT - SPRITE_POINT_COUNT)),
              0);
}

using dots_test::caseRandom;
using dots_test::caseTrace;
using dots_test::FastForms;
using dots_test::Random;
using dots_test::randomCases;

// The sort without branches against the plain one: the same arrangement, equal keys and
// NaNs included, for ranges of every size and order.
TEST_F(FastForms, SortGivesTheSameArrangement)
{
    for (const int32_t c : randomCases(400)) {
        SCOPED_TRACE(caseTrace(c));
        Random random = caseRandom(0x5027, c);
        // Whole cloud-sized ranges only of keys in random order: sorted or equal keys make
        // the first-record pivot quadratic.
        const int kind = c < 8 ? (c % 2 == 0 ? 5 : 3) : random.range(0, 5);
        const int32_t count = c < 8 ? 50000 : random.range(0, c < 200 ? 40 : 3000);
        std::vector<Vec4> records(static_cast<size_t>(count) + 2);
        for (int32_t i = 0; i < count + 2; ++i) {
            float y = random.unit() * 2.0f - 1.0f;
            switch (kind) {
                case 0:
                    y = static_cast<float>(random.range(0, 4));
                    break;  // many equal keys
                case 1:
                    y = static_cast<float>(i);
                    break;  // ascending
                case 2:
                    y = static_cast<float>(-i);
                    break;  // descending
                case 3:
                    y = random.chance(5) ? std::nanf("") : y;
                    break;
                case 4:
                    y = random.chance(50) ? 0.0f : -0.0f;
                    break;
                default:
                    break;
            }
            // Every record told apart by its other components, the tag in z among them.
            records[static_cast<size_t>(i)] =
                Vec4{static_cast<float>(i), y, tagDepth(random.unit(), static_cast<uint32_t>(i)),
                     static_cast<float>(random.next() & 0xFFFF)};
        }
        // Sort [1, count] of count + 2 records: the ones outside must stay untouched.
        std::vector<Vec4> expected = records;
        referenceSort(expected.data(), 1, count);
        for (const FormSet* set : sets) {
            const std::string path = set->name;
            std::vector<Vec4> actual = records;
            set->sort(actual.data(), 1, count);
            ASSERT_EQ(std::memcmp(expected.data(), actual.data(), sizeof(Vec4) * expected.size()), 0)
                << path << " case " << c << ": " << count << " records of kind " << kind;
        }
    }
}

// ---- Each fast form against the plain sort, called directly ----

// Records whose other fields all differ, so any misplaced record shows.
std::vector<Vec4> recordsWithKeys(const std::vector<float>& keys, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<Vec4> r(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        r[i].x = static_cast<float>(i);
        r[i].y = keys[i];
        const uint32_t bits = rng();
        std::memcpy(&r[i].z, &bits, 4);
        r[i].w = static_cast<float>(rng() % 1000);
    }
    return r;
}

// Sorts [first, last] of a copy with both the form and the reference and
// compares the whole array, so bytes outside the range are checked too.
void expectSameAsReference(const FormSet& set, const std::vector<Vec4>& input, int32_t first, int32_t last,
                           const std::string& what)
{
    std::vector<Vec4> expected = input;
    std::vector<Vec4> actual = input;
    referenceSort(expected.data(), first, last);
    set.sort(actual.data(), first, last);
    ASSERT_TRUE(input.empty() ||
                std::memcmp(expected.data(), actual.data(), input.size() * sizeof(Vec4)) == 0)
        << set.name << ": " << what << " [" << first << ", " << last << "]";
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kDenormal = std::numeric_limits<float>::denorm_min();

struct KeyCase {
    const char* name;
    std::function<float(std::mt19937&, size_t i, size_t n)> key;
};

// Key distributions; each is tried on many random sizes.
const std::vector<KeyCase>& keyCases()
{
    static const std::vector<KeyCase> cases = {
        {"uniform",
         [](std::mt19937& g, size_t, size_t) { return std::uniform_real_distribution<float>(-1, 1)(g); }},
        {"three values", [](std::mt19937& g, size_t, size_t) { return static_cast<float>(g() % 3) - 1.0f; }},
        {"few values", [](std::mt19937& g, size_t, size_t) { return static_cast<float>(g() % 40) * 0.25f; }},
        {"uniform with NaN",
         [](std::mt19937& g, size_t, size_t) {
             return g() % 50 == 0 ? kNaN : std::uniform_real_distribution<float>(-1, 1)(g);
         }},
        {"mostly NaN",
         [](std::mt19937& g, size_t, size_t) { return g() % 4 ? kNaN : static_cast<float>(g() % 7); }},
        {"signed zeros",
         [](std::mt19937& g, size_t, size_t) {
             const uint32_t c = g() % 4;
             return c == 0 ? -0.0f : c == 1 ? 0.0f : std::uniform_real_distribution<float>(-1, 1)(g);
         }},
        {"only zeros", [](std::mt19937& g, size_t, size_t) { return g() % 2 ? -0.0f : 0.0f; }},
        {"ascending", [](std::mt19937&, size_t i, size_t) { return static_cast<float>(i) * 0.5f; }},
        // An infinite range of keys, nearly in order, with one record below all the others:
        // no position may count as equal to one before the first.
        {"ascending after minus infinity",
         [](std::mt19937& g, size_t i, size_t) {
             return i == 0 ? -kInf : i % 97 == 0 ? kInf : static_cast<float>(i + g() % 3);
         }},
        {"descending", [](std::mt19937&, size_t i, size_t n) { return static_cast<float>(n - i); }},
        {"all equal", [](std::mt19937&, size_t, size_t) { return 2.5f; }},
        {"sawtooth", [](std::mt19937&, size_t i, size_t) { return static_cast<float>(i % 17); }},
        {"infinities",
         [](std::mt19937& g, size_t, size_t) {
             const uint32_t c = g() % 8;
             return c == 0 ? kInf : c == 1 ? -kInf : std::uniform_real_distribution<float>(-1, 1)(g);
         }},
        {"denormals", [](std::mt19937& g, size_t,
                         size_t) { return kDenormal * static_cast<float>(static_cast<int>(g() % 64) - 32); }},
        {"huge range",
         [](std::mt19937& g, size_t, size_t) {
             return (g() % 2 ? 1.0f : -1.0f) * std::ldexp(1.0f, static_cast<int>(g() % 250) - 125);
         }},
        {"crowded with outlier",
         [](std::mt19937& g, size_t i, size_t) {
             return i == 0 ? 1e30f : 1.0f + static_cast<float>(g() % 100000) * 1e-7f;
         }},
        {"cloud-like",
         [](std::mt19937& g, size_t, size_t) {
             const float u = std::uniform_real_distribution<float>(0, 1)(g);
             return (u * u * u * u - 0.5f) * 0.6f;
         }},
    };
    return cases;
}

TEST_F(FastForms, SortFormsRandomSizesMatchReference)
{
    for (const FormSet* set : sets) {
        std::mt19937 rng(20240601);
        for (const KeyCase& c : keyCases()) {
            for (int trial = 0; trial < 12; ++trial) {
                const size_t n = trial < 4 ? rng() % 40 : rng() % 3001;
                std::vector<float> keys(n);
                for (size_t i = 0; i < n; ++i) {
                    keys[i] = c.key(rng, i, n);
                }
                const std::vector<Vec4> input = recordsWithKeys(keys, rng());
                expectSameAsReference(*set, input, 0, static_cast<int32_t>(n) - 1,
                                      std::string(c.name) + ", n=" + std::to_string(n));
            }
        }
    }
}

// All key sequences of length 0..5 over a small alphabet holding the awkward values.
TEST_F(FastForms, SortFormsShortRangesExhaustive)
{
    const float alphabet[] = {1.0f, -1.0f, 0.0f, -0.0f, kNaN};
    for (const FormSet* set : sets) {
        for (size_t n = 0; n <= 5; ++n) {
            size_t combos = 1;
            for (size_t i = 0; i < n; ++i) {
                combos *= 5;
            }
            for (size_t code = 0; code < combos; ++code) {
                std::vector<float> keys(n);
                for (size_t i = 0, c = code; i < n; ++i, c /= 5) {
                    keys[i] = alphabet[c % 5];
                }
                expectSameAsReference(*set, recordsWithKeys(keys, static_cast<uint32_t>(code)), 0,
                                      static_cast<int32_t>(n) - 1, "combination " + std::to_string(code));
            }
        }
    }
}

// Sub-ranges of a larger array, including empty and inverted ones.
TEST_F(FastForms, SortFormsSubRangesLeaveTheRestAlone)
{
    std::mt19937 rng(7);
    std::vector<float> keys(4000);
    for (float& k : keys) {
        k = static_cast<float>(rng() % 500) * 0.01f;
    }
    const std::vector<Vec4> input = recordsWithKeys(keys, 11);
    const int32_t ranges[][2] = {{0, 3999}, {1, 3998},   {1000, 2500}, {17, 17},
                                 {18, 17},  {3000, 100}, {0, 0},       {5, 40}};
    for (const FormSet* set : sets) {
        for (const auto& r : ranges) {
            expectSameAsReference(*set, input, r[0], r[1], "sub-range");
        }
    }
}

// More records than the radix passes can tag with a digit, with some equal keys.
TEST_F(FastForms, SortFormsLargeRangeMatchesReference)
{
    std::mt19937 rng(99);
    std::vector<float> keys(4300000);
    for (float& k : keys) {
        k = static_cast<float>(rng() % 3000000) * 1e-6f;
    }
    const std::vector<Vec4> input = recordsWithKeys(keys, 1);
    for (const FormSet* set : sets) {
        expectSameAsReference(*set, input, 0, static_cast<int32_t>(keys.size()) - 1, "large");
    }
}

#if defined(__SSE__) || defined(__aarch64__)
// Denormals taken for zeros while it lives: DAZ and FTZ on x86, FPCR.FZ on ARM64 (which
// flushes the inputs of scalar and vector instructions alike).
class DenormalsAreZero {
public:
#if defined(__SSE__)
    DenormalsAreZero() : saved(_mm_getcsr()) { _mm_setcsr(saved | 0x8040); }
    ~DenormalsAreZero() { _mm_setcsr(saved); }

private:
    unsigned saved;
#else
    DenormalsAreZero() : saved(fpcr()) { setFpcr(saved | uint64_t{1} << 24); }
    ~DenormalsAreZero() { setFpcr(saved); }

private:
    static uint64_t fpcr()
    {
        uint64_t v = 0;
        asm volatile("mrs %0, fpcr" : "=r"(v));
        return v;
    }
    static void setFpcr(uint64_t v) { asm volatile("msr fpcr, %0" : : "r"(v) : "memory"); }
    uint64_t saved;
#endif
};

// With denormals taken for zeros, the plain sort takes denormal keys for zeros; so must the
// fast forms.
TEST_F(FastForms, SortFormsFollowDenormalsAreZero)
{
    std::mt19937 rng(3);
    std::vector<float> keys(2000);
    for (float& k : keys) {
        k = kDenormal * static_cast<float>(static_cast<int>(rng() % 20) - 10);
    }
    const std::vector<Vec4> input = recordsWithKeys(keys, 5);
    const std::vector<Vec4> asDenormals = referenceSorted(input, 0, 1999);
    const DenormalsAreZero flush;
    // The mode is on (qemu included): the plain sort's arrangement is another.
    ASSERT_FALSE(sameBytes(referenceSorted(input, 0, 1999), asDenormals));
    for (const FormSet* set : sets) {
        expectSameAsReference(*set, input, 0, 1999, "denormals taken for zeros");
    }
}
#endif

}  // namespace
