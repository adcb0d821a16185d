#pragma once

// The live controls of a running program, one small action each, so that the keys and a
// page's buttons call the same code. Every action but the drag returns the one console
// line that says what changed.

#include <cstdint>
#include <string>
#include <vector>

struct FormSet;

constexpr float SPIN_RATE_DEFAULT = 0.25f;  // radians per second
constexpr float SPIN_RATE_MAX = 100.0f;     // what --spin accepts: 0 to this
constexpr float SPIN_RATE_FACTOR = 1.25f;   // what + and - multiply and divide the rate by
// A step while paused turns the cloud as one frame at 60 frames a second would.
constexpr float STEP_SECONDS = 1.0f / 60.0f;

struct Controls {
    bool spin = false;
    float spinRate = SPIN_RATE_DEFAULT;
    bool paused = false;
    bool stepPending = false;
    int64_t lastTickNs = -1;  // the clock at the last tick; -1 before the first and after a pause

    std::string toggleSpin();
    // Times or divides the rate by SPIN_RATE_FACTOR, kept within 0..SPIN_RATE_MAX.
    std::string scaleRate(bool faster);
    // The rate as --spin RATE gives it, kept within 0..SPIN_RATE_MAX (what is not a number
    // is 0): a page's rate slider.
    std::string setSpinRate(float rate);
    // The next (direction 1) or previous (-1) form set this processor runs, from the next tick.
    std::string nextFormSet(int direction);
    std::string resetAngle();
    std::string togglePause();
    // One tick while paused; while running, nothing to do.
    std::string step();
    // A drag of dx pixels across a picture `width` pixels wide turns the cloud about Y, a
    // full width one turn, through advanceYAngle as the spin does.
    void drag(float dx, float width);
    std::string dragEnded() const;

    // Called before each tick would run, with the clock: false while paused with no step
    // pending (no tick then); otherwise turns the cloud by the spin since the last tick and
    // says a tick runs.
    bool beginTick(int64_t nowNs);
};

// The sets this processor runs, reference first, in the order Tab goes through them.
std::vector<const FormSet*> formSetsRunHere();

// "form set: NAME (K of N)", for the set in use among those this processor runs.
std::string formSetLine();

// The keys and what they do, one line each, for H and F1 and the programs' usage.
const char* keyHelp();
