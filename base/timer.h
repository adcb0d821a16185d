#pragma once

#include <cstdint>

// A stopwatch on the nowNs scale; it starts when constructed.
struct Timer {
    int64_t startNs;

    Timer();
    void reset();
    // Time since the last start in milliseconds, counted in whole microseconds.
    float elapsedMs() const;
    int64_t elapsedUs() const;
};

struct FrameStats {
    float transformMs = 0.0f;
    float sortMs = 0.0f;
    float clearMs = 0.0f;
    float renderMs = 0.0f;
    float smoothFrameMs = 100.0f;
    float smoothFps = 1.0f;
    float peakFps = 0.0f;
};

// Restarted before every timed stage of a tick.
extern Timer stageTimer;
// Read and restarted only by updateFrameStats.
extern Timer frameTimer;
extern FrameStats frameStats;

// Folds the time since the last update into the smoothed values and restarts frameTimer.
void updateFrameStats();
