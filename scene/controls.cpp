/*
 * Each action changes a few plain fields or the program-wide form set, and all but the drag return
 * a line saying what now holds. The actions never run a tick themselves: beginTick reads the
 * pause, step and spin fields they leave, and answers whether the caller may run one. Spin, step
 * and drag all turn the cloud through advanceYAngle.
 */
#include "scene/controls.h"

#include <vector>

#include "base/message.h"
#include "base/timer.h"
#include "scene/forms.h"
#include "scene/scene.h"

namespace {

constexpr float TURN = 6.28318548f;  // 2 pi, rounded to float

std::string rateText(const Controls& c) { return formatString("%g rad/s", static_cast<double>(c.spinRate)); }

}  // namespace

std::vector<const FormSet*> formSetsRunHere()
{
    std::vector<const FormSet*> sets;
    for (const FormSet* set : formSets()) {
        if (runsHere(*set)) {
            sets.push_back(set);
        }
    }
    return sets;
}

std::string formSetLine()
{
    const std::vector<const FormSet*> sets = formSetsRunHere();
    size_t at = 0;
    // Sets are compared by address, since both sides point into the one table in scene/forms.cpp.
    while (at < sets.size() && sets[at] != &formSet()) {
        ++at;
    }
    return formatString("form set: %s (%u of %u)", formSet().name, static_cast<unsigned>(at + 1),
                        static_cast<unsigned>(sets.size()));
}

std::string Controls::toggleSpin()
{
    spin = !spin;
    return spin ? "turning at " + rateText(*this) : "still (Space turns it again)";
}

std::string Controls::scaleRate(bool faster)
{
    // From 90, faster gives 112.5, kept to 100, and slower then gives 80, not 90. A rate of 0
    // stays 0 either way.
    return setSpinRate(faster ? spinRate * SPIN_RATE_FACTOR : spinRate / SPIN_RATE_FACTOR);
}

std::string Controls::setSpinRate(float rate)
{
    // Written as !(rate > 0) so that NaN, which fails every comparison, becomes 0 along with the
    // negatives.
    spinRate = !(rate > 0.0f) ? 0.0f : rate < SPIN_RATE_MAX ? rate : SPIN_RATE_MAX;
    return "spin rate " + rateText(*this) + (spin ? "" : " (still: Space turns it)");
}

std::string Controls::nextFormSet(int direction)
{
    const std::vector<const FormSet*> sets = formSetsRunHere();
    const auto count = static_cast<int>(sets.size());
    int at = 0;
    while (at < count && sets[static_cast<size_t>(at)] != &formSet()) {
        ++at;
    }
    // The remainder of a negative number is negative in C++, hence the second wrap: from 0 going
    // back among 5 sets, -1 % 5 + 5 gives 4, the last.
    const int next = ((at + (direction < 0 ? -1 : 1)) % count + count) % count;
    useFormSet(sets[static_cast<size_t>(next)]->name);
    return formSetLine();
}

std::string Controls::resetAngle()
{
    rotationAngles[1] = 0.0f;
    return "angle 0 rad";
}

std::string Controls::togglePause()
{
    paused = !paused;
    // Cleared both ways, so a step asked for but not yet run cannot fire in a later pause.
    stepPending = false;
    if (paused) {
        return "paused (. draws one tick, P goes on)";
    }
    // Neither the turn nor the frame statistics count the time spent paused.
    lastTickNs = -1;
    frameTimer.reset();
    return "running";
}

std::string Controls::step()
{
    if (!paused) {
        return "not paused: . steps only while P holds the scene";
    }
    // Only a flag: beginTick uses it up, so two presses before the next tick give one step.
    stepPending = true;
    return spin ? formatString("one tick, turning %g rad", static_cast<double>(spinRate * STEP_SECONDS))
                : "one tick";
}

void Controls::drag(float dx, float width)
{
    if (width > 0.0f) {
        advanceYAngle(dx / width * TURN);
    }
}

std::string Controls::dragEnded() const
{
    return formatString("angle %.4f rad (dragged)", static_cast<double>(rotationAngles[1]));
}

bool Controls::beginTick(int64_t nowNs)
{
    if (paused) {
        if (!stepPending) {
            return false;
        }
        stepPending = false;
        if (spin) {
            advanceYAngle(spinRate * STEP_SECONDS);
        }
        lastTickNs = -1;
        return true;
    }
    // The turn follows the clock: RATE radians for every second since the last tick.
    if (spin && lastTickNs >= 0) {
        // The difference is taken in 64-bit integers first, as a float would lose the clock's low
        // digits. 20,000,000 ns at 0.25 rad/s turns 0.005 rad.
        advanceYAngle(spinRate * (static_cast<float>(nowNs - lastTickNs) * 1e-9f));
    }
    // Stored even when the cloud is still, so that starting the spin doesn't turn it by the time
    // it stood.
    lastTickNs = nowNs;
    return true;
}

const char* keyHelp()
{
    return "Keys:\n"
           "  Escape             end the program\n"
           "  Tab, Shift+Tab     the next, the previous form set this processor runs\n"
           "  Space              start or stop the turn\n"
           "  + and -            the turn's rate times or divided by 1.25 (0 to 100 rad/s)\n"
           "  drag (left button) turn the cloud about its vertical axis, a picture's width a turn\n"
           "  R                  the angle back to 0\n"
           "  P                  pause: no tick runs, the frame stays; P again goes on\n"
           "  . (period)         one tick while paused\n"
           "  F11, Alt+Enter     the window or the whole screen\n"
           "  F12                save the frame shown as PROGRAM-DATE-TIME.png\n"
           "  H, F1              these lines\n";
}
