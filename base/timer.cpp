#include "base/timer.h"

#include "base/platform.h"

// Both start during static initialisation, stageTimer first.
Timer stageTimer;
Timer frameTimer;
FrameStats frameStats;

Timer::Timer() : startNs(nowNs()) {}

void Timer::reset() { startNs = nowNs(); }

int64_t Timer::elapsedUs() const { return (nowNs() - startNs) / 1000; }

float Timer::elapsedMs() const { return static_cast<float>(elapsedUs()) * 0.001f; }

void updateFrameStats()
{
    // Exponential averages with weight 0.02 on the new frame; each reads the clock anew.
    const auto us1 = static_cast<float>(frameTimer.elapsedUs());
    frameStats.smoothFrameMs = us1 * 0.00002f + frameStats.smoothFrameMs * 0.98f;
    const auto us2 = static_cast<float>(frameTimer.elapsedUs());
    frameStats.smoothFps = 20000.0f / us2 + frameStats.smoothFps * 0.98f;
    if (frameStats.smoothFps > frameStats.peakFps) {
        frameStats.peakFps = frameStats.smoothFps;
    }
    frameTimer.reset();
}
