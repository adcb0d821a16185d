// The tick shared among threads: the team that runs it (every member once a job, its
// barrier, no thread for a team of one), the cut of the rows by load, and whole ticks of
// both programs on many threads against the tick on one, byte for byte, on the cloud and
// on clouds made to crowd a few rows or to touch the frame's first and last rows.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/platform.h"
#include "base/team.h"
#include "base/timer.h"
#include "scene/bands.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/shared_tick.h"
#include "tests/forms_support.h"
#include "tests/test_support.h"

namespace {

using namespace dots_test;

bool threadsHere() { return Team::refusal(2).empty(); }

// The threads of this process, as the system lists them; -1 where it lists none.
int threadCount()
{
    std::error_code ec;
    int count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end;
         it.increment(ec)) {
        ++count;
    }
    return ec || count == 0 ? -1 : count;
}

// The threads listed once the list holds `want`, or after two seconds what it holds then:
// under an emulator (qemu for ARM64) a joined thread leaves the list a little later.
int threadsReaching(int want)
{
    int n = threadCount();
    for (int i = 0; i < 100 && n != want; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        n = threadCount();
    }
    return n;
}

// The tasks before a test makes any thread. The thread sanitizer's runtime starts a thread
// of its own once the process first makes one: a thread made and joined first has it there,
// and the count is read once that thread has left the list.
int threadsBefore()
{
    if (threadsHere()) {
        const int alone = threadCount();
        std::thread([] {}).join();
        int n = threadsReaching(alone);
        for (int i = 0, last = -2; i < 100 && n != last; ++i) {  // settled: twice the same
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            last = n;
            n = threadCount();
        }
        return n;
    }
    return threadCount();
}

TEST(Team, EveryMemberRunsEachJobOnceAndMeetsTheOthersAtTheBarrier)
{
    if (!threadsHere()) {
        GTEST_SKIP() << Team::refusal(2);
    }
    for (const int32_t members : {1, 2, 3, 7, 16}) {
        Team team(members);
        ASSERT_EQ(team.size(), members);
        std::vector<std::atomic<int32_t>> runs(static_cast<size_t>(members));
        std::vector<int32_t> slots(static_cast<size_t>(members), 0);
        std::vector<int32_t> seen(static_cast<size_t>(members), 0);
        for (int32_t round = 1; round <= 300; ++round) {
            auto job = [&](int32_t m) {
                runs[static_cast<size_t>(m)].fetch_add(1, std::memory_order_relaxed);
                slots[static_cast<size_t>(m)] = round;  // each member its own slot
                team.barrier();
                // After the barrier every slot holds this round.
                int32_t sum = 0;
                for (const int32_t s : slots) {
                    sum += s == round ? 1 : 0;
                }
                team.barrier();  // nobody writes the next round's slots before all have read
                seen[static_cast<size_t>(m)] = sum;
            };
            team.run(job);
            for (int32_t m = 0; m < members; ++m) {
                ASSERT_EQ(seen[static_cast<size_t>(m)], members) << members << " members, round " << round;
            }
        }
        for (int32_t m = 0; m < members; ++m) {
            EXPECT_EQ(runs[static_cast<size_t>(m)].load(), 300) << "member " << m << " of " << members;
        }
    }
}

TEST(Team, MakesItsThreadsOnceAndNoneForOneMember)
{
    const int before = threadsBefore();
    if (before < 0) {
        GTEST_SKIP() << "this system lists no threads in /proc/self/task";
    }
    {
        Team one(1);
        EXPECT_EQ(threadCount(), before) << "a team of one made a thread";
        int32_t ran = 0;
        auto job = [&](int32_t) { ++ran; };
        one.run(job);
        EXPECT_EQ(ran, 1);
    }
    if (!threadsHere()) {
        return;
    }
    {
        Team four(4);
        EXPECT_EQ(threadsReaching(before + 3), before + 3);
        auto job = [](int32_t) {};
        for (int i = 0; i < 50; ++i) {
            four.run(job);
        }
        EXPECT_EQ(threadsReaching(before + 3), before + 3) << "jobs made threads of their own";
    }
    EXPECT_EQ(threadsReaching(before), before) << "the team's threads outlived it";
}

TEST(Team, RefusesCountsOutsideOneTo256)
{
    EXPECT_NE(Team::refusal(0), "");
    EXPECT_NE(Team::refusal(-3), "");
    EXPECT_NE(Team::refusal(257), "");
    EXPECT_EQ(Team::refusal(1), "");
    if (threadsHere()) {
        EXPECT_EQ(Team::refusal(256), "");
    } else {  // a build without threads (WebAssembly) says so for any count above one
        EXPECT_NE(Team::refusal(2).find("one thread"), std::string::npos) << Team::refusal(2);
        EXPECT_NE(Team::refusal(256), "");
    }
}

TEST(SceneThreads, OneThreadMakesNoneAndACountKeepsItsThreads)
{
    const int before = threadsBefore();
    if (before < 0) {
        GTEST_SKIP() << "this system lists no threads in /proc/self/task";
    }
    auto screen = makeBuffer(1280, 720);
    Scene scene(screen.get());
    EXPECT_EQ(scene.threads(), 1);
    scene.useThreads(1);
    EXPECT_EQ(threadCount(), before);
    EXPECT_EQ(scene.sharedStages(), nullptr);
    if (!threadsHere()) {
        return;
    }
    scene.useThreads(5);
    EXPECT_EQ(scene.threads(), 5);
    EXPECT_EQ(threadsReaching(before + 4), before + 4);
    scene.useThreads(5);
    EXPECT_EQ(threadsReaching(before + 4), before + 4) << "asking again for the same count made threads";
    scene.useThreads(1);
    EXPECT_EQ(threadsReaching(before), before);
}

// ---------------------------------------------------------------------------------------
// The cut of the rows

int64_t sumOf(const std::vector<int64_t>& load, int32_t from, int32_t to)
{
    int64_t s = 0;
    for (int32_t r = from; r < to; ++r) {
        s += load[static_cast<size_t>(r)];
    }
    return s;
}

// Cuts that start at 0, end at the height and never go back.
::testing::AssertionResult wellFormed(const std::vector<int32_t>& cuts, int32_t height)
{
    if (cuts.front() != 0 || cuts.back() != height) {
        return ::testing::AssertionFailure() << "cuts from " << cuts.front() << " to " << cuts.back();
    }
    for (size_t b = 1; b < cuts.size(); ++b) {
        if (cuts[b] < cuts[b - 1]) {
            return ::testing::AssertionFailure() << "cut " << b << " goes back to " << cuts[b];
        }
    }
    return ::testing::AssertionSuccess();
}

TEST(Bands, EachBandTakesItsShareOfTheLoadWithinARow)
{
    struct Case {
        const char* name;
        std::vector<int64_t> load;
        int32_t bands;
    };
    std::vector<Case> cases;
    cases.push_back({"even", std::vector<int64_t>(720, 10), 15});
    std::vector<int64_t> crowded(720, 1);
    for (int32_t r = 280; r < 430; ++r) {
        crowded[static_cast<size_t>(r)] = 1000 + (r - 355) * (r - 355);  // the cloud's middle rows
    }
    cases.push_back({"crowded middle", crowded, 16});
    std::vector<int64_t> one(720, 0);
    one[360] = 5000;  // everything in one row: one band takes it, the others nothing
    cases.push_back({"one row", one, 8});
    std::vector<int64_t> edges(720, 0);
    edges[0] = 700;
    edges[719] = 900;
    cases.push_back({"first and last rows", edges, 4});
    cases.push_back({"more bands than rows", std::vector<int64_t>(5, 3), 12});
    Random random(0xBA4D);
    std::vector<int64_t> noisy(720);
    for (int64_t& v : noisy) {
        v = random.range(0, 400);
    }
    cases.push_back({"noisy", noisy, 7});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto height = static_cast<int32_t>(c.load.size());
        std::vector<int32_t> cuts(static_cast<size_t>(c.bands) + 1);
        cutBands(c.load.data(), height, c.bands, cuts.data());
        ASSERT_TRUE(wellFormed(cuts, height));
        const int64_t total = sumOf(c.load, 0, height);
        int64_t heaviest = 0;
        for (const int64_t v : c.load) {
            heaviest = v > heaviest ? v : heaviest;
        }
        // Every cut lies within a row's load of where its share of the total ends.
        for (int32_t b = 1; b < c.bands; ++b) {
            const int64_t above = sumOf(c.load, 0, cuts[static_cast<size_t>(b)]);
            const int64_t share = total * b / c.bands;
            EXPECT_LE(std::llabs(above - share), heaviest)
                << "cut " << b << " at row " << cuts[static_cast<size_t>(b)];
        }
        std::vector<int32_t> bandOf(static_cast<size_t>(height), -1);
        bandsOfRows(cuts.data(), c.bands, height, bandOf.data());
        for (int32_t r = 0; r < height; ++r) {
            const int32_t b = bandOf[static_cast<size_t>(r)];
            ASSERT_GE(b, 0) << "row " << r << " is in no band";
            EXPECT_TRUE(cuts[static_cast<size_t>(b)] <= r && r < cuts[static_cast<size_t>(b) + 1])
                << "row " << r;
        }
    }
}

TEST(Bands, SharesOfNoneGetNoRowsAndNoLoadSharesRowsEvenly)
{
    const std::vector<int64_t> load(100, 7);
    const std::vector<int64_t> shares = {3, 0, 1, 0};
    std::vector<int32_t> cuts(5);
    cutBands(load.data(), 100, 4, cuts.data(), shares.data());
    ASSERT_TRUE(wellFormed(cuts, 100));
    EXPECT_EQ(cuts[1], 75);
    EXPECT_EQ(cuts[2], 75);  // a share of 0: no rows
    EXPECT_EQ(cuts[3], 100);
    const std::vector<int64_t> none(10, 0);
    std::vector<int32_t> even(6);
    cutBands(none.data(), 10, 5, even.data());
    EXPECT_EQ(even, (std::vector<int32_t>{0, 2, 4, 6, 8, 10}));
    std::vector<int64_t> differences(11, 0);
    addRowLoad(differences.data(), 10, -5, 3, 4);  // rows off the table are left out
    addRowLoad(differences.data(), 10, 8, 40, 1);
    EXPECT_EQ(differences[0], 4);
    EXPECT_EQ(differences[3], -4);
    EXPECT_EQ(differences[8], 1);
    EXPECT_EQ(differences[10], -1);
}

// ---------------------------------------------------------------------------------------
// Whole ticks on many threads against the tick on one

// The image, the records in the order the sort left them, and the sprite's frame after
// the tick.
struct Frame {
    std::vector<Pixel> pixels;
    std::vector<Vec4> records;
    uint32_t spriteFrame = 0;
};

// How the cloud is made for a case: the programs' own, or one placed on chosen screen rows.
enum class Cloud { Programs, FewRows, FirstAndLastRows };

// A record whose projection lands near screen position (sx, sy) at depth z, before the
// tilt that the transform applies (rotation 0): the tilt undone.
Vec4 untilted(float sx, float sy, float z)
{
    const Vec4 seen = pointNear(sx, sy, z);
    const float c = 0.9553365f;
    const float s = 0.29552022f;
    return Vec4{seen.x, c * seen.y + s * seen.z, -s * seen.y + c * seen.z, 0.0f};
}

void placeCloud(Scene& scene, Cloud cloud)
{
    if (cloud == Cloud::Programs) {
        return;
    }
    Random random(cloud == Cloud::FewRows ? 0xF3 : 0xF4);
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        const float sx = 60.0f + random.unit() * 1160.0f;
        const float z = random.unit() * 0.2f - 0.1f;
        float sy = 359.0f + random.unit() * 2.0f;  // rows 359 to 361: more threads than rows
        if (cloud == Cloud::FirstAndLastRows) {
            // Sprites that run off the top and the bottom, splats on the first and last rows.
            const bool top = random.chance(50);
            sy = i < SPRITE_POINT_COUNT
                     ? (top ? random.unit() * 20.0f - 25.0f : 700.0f + random.unit() * 30.0f)
                     : (top ? 0.05f + random.unit() * 0.9f : 718.05f + random.unit() * 0.9f);
        }
        scene.points[i] = untilted(sx, sy, z);
    }
}

template <NumberForm F>
Frame runTicks(int32_t threads, Cloud cloud, const std::vector<float>& angles,
               SharedTick::Early early = SharedTick::Early::ByTimes)
{
    randomState = RANDOM_SEED;
    PixelBuffer screen(1280, 720);
    fill(screen, [](int x, int y) { return noise(x, y); });  // the tick clears every pixel
    Scene scene(&screen);
    scene.init<F>();
    placeCloud(scene, cloud);
    scene.useThreads(threads);
    if (scene.shared != nullptr) {
        scene.shared->early = early;
    }
    for (const float angle : angles) {
        rotationAngles[1] = angle;
        scene.tick<F>();
    }
    rotationAngles[1] = 0.0f;
    Frame f;
    f.pixels.assign(screen.pixels, screen.pixels + 720 * 1280);
    f.records.assign(scene.transformed, scene.transformed + POINT_COUNT);
    f.spriteFrame = scene.sprite->currentFrame;
    return f;
}

// Where the statistics text may lie (its figures are timings): from column 0 to 360 of
// rows 2 to 37, 59 characters of 6 columns from column 2 at most.
bool inText(size_t i) { return i % 1280 < 360 && i / 1280 >= 2 && i / 1280 < 38; }

// Where two frames first differ, or empty.
std::string firstDifference(const Frame& expected, const Frame& actual)
{
    for (size_t i = 0; i < expected.pixels.size(); ++i) {
        if (expected.pixels[i] != actual.pixels[i] && !inText(i)) {
            return "pixel (" + std::to_string(i % 1280) + ", " + std::to_string(i / 1280) +
                   "): " + hex(expected.pixels[i]) + " on one thread, " + hex(actual.pixels[i]);
        }
    }
    if (std::memcmp(expected.records.data(), actual.records.data(), sizeof(Vec4) * POINT_COUNT) != 0) {
        return "the records after the sort differ";
    }
    if (expected.spriteFrame != actual.spriteFrame) {
        return "the sprite's frame after the tick differs";
    }
    return {};
}

struct SetGuard {
    std::string saved = formSet().name;
    ~SetGuard() { useFormSet(saved.c_str()); }
};

template <NumberForm F>
void checkThreaded(const FormSet& set, const std::vector<int32_t>& counts, Cloud cloud,
                   const std::vector<float>& angles, const char* what,
                   SharedTick::Early early = SharedTick::Early::ByTimes)
{
    ASSERT_TRUE(useFormSet(set.name));
    const Frame alone = runTicks<F>(1, cloud, angles);
    // The clouds are what they are meant to be: lit on the frame's first and last rows, or
    // lit only in the rows the sprites of a few rows cover.
    const auto lit = [&](int32_t row) {
        int32_t n = 0;
        for (int32_t x = 360; x < 1280; ++x) {
            n += (alone.pixels[static_cast<size_t>(row) * 1280 + static_cast<size_t>(x)] & 0xFFFFFFu) != 0
                     ? 1
                     : 0;
        }
        return n;
    };
    if (cloud == Cloud::FirstAndLastRows) {
        ASSERT_GT(lit(0), 100);
        ASSERT_GT(lit(719), 100);
    }
    if (cloud == Cloud::FewRows) {
        ASSERT_GT(lit(360), 100);
        ASSERT_EQ(lit(300) + lit(420), 0);
    }
    for (const int32_t threads : counts) {
        const Frame shared = runTicks<F>(threads, cloud, angles, early);
        EXPECT_EQ(firstDifference(alone, shared), "")
            << (F == NumberForm::Fixed ? "dots_fixed" : "dots_float") << ", " << set.name << ", " << threads
            << " threads, " << what;
    }
}

template <NumberForm F>
void checkEverySet()
{
    for (const FormSet* set : formSets()) {
        if (!runsHere(*set)) {
            continue;
        }
        const bool reference = std::strcmp(set->name, "reference") == 0;
        if (reference) {  // the plain forms are slow: one count, one angle
            checkThreaded<F>(*set, {3}, Cloud::Programs, {0.8f}, "the cloud turned 0.8 rad");
            continue;
        }
        checkThreaded<F>(*set, {2, 3, 7, 16}, Cloud::Programs, {0.0f}, "the still cloud");
        // Ticks one after the other, turned: no tick leans on the one before.
        checkThreaded<F>(*set, {2, 7}, Cloud::Programs, {0.8f, 2.5f, 2.5f, 4.1f}, "turned between ticks");
        checkThreaded<F>(*set, {16}, Cloud::FewRows, {0.0f, 0.0f}, "the cloud on rows 359 to 361");
        checkThreaded<F>(*set, {3, 16}, Cloud::FirstAndLastRows, {0.0f, 0.0f},
                         "the frame's first and last rows");
        // dots_float's plotted points put in place before the sort and by the sorting
        // member, whatever the times would choose.
        if (F == NumberForm::Float) {
            checkThreaded<F>(*set, {2, 7}, Cloud::Programs, {0.8f, 2.5f}, "points in place early",
                             SharedTick::Early::Always);
            checkThreaded<F>(*set, {2, 7}, Cloud::Programs, {0.8f, 2.5f}, "points in place late",
                             SharedTick::Early::Never);
        }
    }
}

TEST(SharedTick, EveryThreadCountGivesTheFrameOfOneThread)
{
    if (!threadsHere()) {
        GTEST_SKIP() << Team::refusal(2);
    }
    const SetGuard guard;
    checkEverySet<NumberForm::Fixed>();
    checkEverySet<NumberForm::Float>();
    frameStats = FrameStats{};
}

// The stage times a shared tick reports: each within the tick, the statistics rows filled.
TEST(SharedTick, StagesAreWallTimesWithinTheTick)
{
    if (!threadsHere()) {
        GTEST_SKIP() << Team::refusal(2);
    }
    randomState = RANDOM_SEED;
    PixelBuffer screen(1280, 720);
    screen.clear();
    Scene scene(&screen);
    scene.init<NumberForm::Float>();
    scene.useThreads(4);
    const int64_t start = nowNs();
    scene.tick<NumberForm::Float>();
    const int64_t tick = nowNs() - start;
    const SharedStages* s = scene.sharedStages();
    ASSERT_NE(s, nullptr);
    for (const int64_t ns : {s->transformNs, s->sortNs, s->spritesNs, s->pointsNs, s->renderNs}) {
        EXPECT_GT(ns, 0);
        EXPECT_LE(ns, tick);
    }
    EXPECT_LE(s->transformNs + s->renderNs, tick);
    EXPECT_GT(frameStats.renderMs, 0.0f);
    frameStats = FrameStats{};
}

}  // namespace
