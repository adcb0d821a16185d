// The clock's quotient-and-remainder form, whole-microsecond truncation and the
// first updates of the frame statistics, all on a counter driven by hand.

#include <gtest/gtest.h>

#include <cstdint>

#include "base/platform.h"
#include "base/timer.h"

namespace {

int64_t fakeCount = 0;
int64_t fakeRate = 1000000000;
int64_t fakeStep = 0;  // added to the counter after every query

int64_t fakeCounter()
{
    const int64_t c = fakeCount;
    fakeCount += fakeStep;
    return c;
}
int64_t fakeFrequency() { return fakeRate; }

class TimerClock : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakeCount = 0;
        fakeRate = 1000000000;
        fakeStep = 0;
        setCounterForTests(fakeCounter, fakeFrequency);
        frameStats = FrameStats{};
    }
    void TearDown() override
    {
        setCounterForTests(nullptr, nullptr);
        frameStats = FrameStats{};
        frameTimer.reset();
        stageTimer.reset();
    }
};

TEST_F(TimerClock, NowNsSplitsQuotientAndRemainder)
{
    struct Case {
        int64_t rate, count, ns;
    };
    const Case cases[] = {
        {1000000000, 123456789, 123456789},
        // c * 10^9 would overflow 64 bits; the split keeps it exact.
        {10000000, 90000000000000123, 9000000000000012300},
        {10000000, 7, 700},
        // (c mod f) * 10^9 / f truncates: 2 * 10^9 / 3.
        {3, 3000000002, 1000000000666666666},
        {3, 1, 333333333},
        {3, -4, -1333333333},  // both parts truncate toward zero
    };
    for (const Case& c : cases) {
        fakeRate = c.rate;
        fakeCount = c.count;
        EXPECT_EQ(nowNs(), c.ns) << "rate " << c.rate << ", count " << c.count;
    }
}

TEST_F(TimerClock, ElapsedIsCutToWholeMicroseconds)
{
    struct Case {
        int64_t ns;
        float ms;
    };
    const Case cases[] = {
        {999, 0.0f},
        {1000, 1.0f * 0.001f},
        {1999, 1.0f * 0.001f},
        {2000, 2.0f * 0.001f},
        {10999, 10.0f * 0.001f},  // the float product, not us / 1000
        {16666999, 16666.0f * 0.001f},
    };
    for (const Case& c : cases) {
        fakeCount = 5000000000;
        Timer t;
        EXPECT_EQ(t.startNs, 5000000000);
        fakeCount += c.ns;
        EXPECT_EQ(t.elapsedMs(), c.ms) << c.ns << " ns";
    }
}

TEST_F(TimerClock, ResetRestartsFromNow)
{
    Timer t;
    fakeCount = 7000000;
    t.reset();
    EXPECT_EQ(t.startNs, 7000000);
    fakeCount = 7001999;
    EXPECT_EQ(t.elapsedMs(), 0.001f);
}

TEST_F(TimerClock, FirstUpdateStartsFromTheInitialValues)
{
    EXPECT_EQ(frameStats.smoothFrameMs, 100.0f);
    EXPECT_EQ(frameStats.smoothFps, 1.0f);
    EXPECT_EQ(frameStats.peakFps, 0.0f);

    fakeCount = 1000000;
    frameTimer.reset();
    fakeCount += 50000999;  // 50,000 whole microseconds
    updateFrameStats();

    const float us = 50000.0f;
    const float smoothMs = us * 0.00002f + 100.0f * 0.98f;
    const float smoothFps = 20000.0f / us + 1.0f * 0.98f;
    EXPECT_EQ(frameStats.smoothFrameMs, smoothMs);
    EXPECT_NEAR(frameStats.smoothFrameMs, 98.0f + 0.02f * 50.0f, 1e-4f);
    EXPECT_EQ(frameStats.smoothFps, smoothFps);
    EXPECT_NEAR(frameStats.smoothFps, 0.98f + 0.02f * 20.0f, 1e-6f);
    EXPECT_EQ(frameStats.peakFps, frameStats.smoothFps);
    EXPECT_EQ(frameTimer.startNs, 51000999);
    // The stage times are not the update's business.
    EXPECT_EQ(frameStats.transformMs, 0.0f);
    EXPECT_EQ(frameStats.renderMs, 0.0f);
}

TEST_F(TimerClock, EachStepReadsTheClockAnew)
{
    // Every query moves the counter on by 3 ms: the start, us1, us2 and the restart
    // are four successive readings.
    fakeStep = 3000000;
    frameTimer.reset();
    updateFrameStats();
    EXPECT_EQ(frameStats.smoothFrameMs, 3000.0f * 0.00002f + 100.0f * 0.98f);
    EXPECT_EQ(frameStats.smoothFps, 20000.0f / 6000.0f + 1.0f * 0.98f);
    EXPECT_EQ(frameTimer.startNs, 9000000);
}

TEST_F(TimerClock, PeakFollowsTheRiseAndNeverFalls)
{
    frameTimer.reset();
    float expectedPeak = 0.0f;
    // Quick frames raise the rate; a long stall then lowers it, and the peak stays.
    const int64_t intervalsUs[] = {1000, 1000, 1000, 2000000, 2000000, 100000};
    for (const int64_t us : intervalsUs) {
        const float beforeMs = frameStats.smoothFrameMs;
        const float beforeFps = frameStats.smoothFps;
        fakeCount += us * 1000;
        updateFrameStats();
        // Single precision throughout: the float nearest 0.98, not the double.
        EXPECT_EQ(frameStats.smoothFrameMs, static_cast<float>(us) * 0.00002f + beforeMs * 0.98f);
        const float fps = 20000.0f / static_cast<float>(us) + beforeFps * 0.98f;
        EXPECT_EQ(frameStats.smoothFps, fps);
        if (fps > expectedPeak) {
            expectedPeak = fps;
        }
        EXPECT_EQ(frameStats.peakFps, expectedPeak) << "after a " << us << " us frame";
    }
    EXPECT_GT(frameStats.peakFps, frameStats.smoothFps);
}

}  // namespace
