#pragma once

// Helpers for the tests that hold the fast forms to the reference forms: seeded random
// cases, a fixture that runs over every fast form set this processor runs, and image
// compares that save both images on a mismatch, so that a failing case can be looked at
// and re-run alone (DOTS_CASE=N).

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gfx/image_io.h"
#include "gfx/pixel_buffer.h"
#include "gfx/projection.h"
#include "scene/forms.h"

namespace dots_test {

// splitmix64: the same cases on every compiler and library.
struct Random {
    uint64_t state;
    explicit Random(uint64_t seed) : state(seed) {}
    uint64_t next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // lo..hi inclusive
    int32_t range(int32_t lo, int32_t hi)
    {
        return lo + static_cast<int32_t>(next() % static_cast<uint64_t>(int64_t{hi} - lo + 1));
    }
    float unit() { return static_cast<float>(next() >> 40) * (1.0f / 16777216.0f); }
    bool chance(int percent) { return range(0, 99) < percent; }
};

// The cases of a seeded random test are numbered, and case c draws from its own generator,
// caseRandom(seed, c), so that any one can be re-run alone: with DOTS_CASE=N in the
// environment, randomCases(count) gives case N only (a value that is no case of the test
// fails it, naming its cases), and allCases() is false, for the checks on all cases
// together. SCOPED_TRACE(caseTrace(c)) puts the command in each failure of case c.
inline Random caseRandom(uint64_t seed, int32_t c)
{
    Random mixer(seed ^ (static_cast<uint64_t>(c) * 0xD6E8FEB86659FD93ull));
    return Random(mixer.next());
}

inline const char* chosenCase()
{
    const char* text = std::getenv("DOTS_CASE");
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

inline bool allCases() { return chosenCase() == nullptr; }

inline std::vector<int32_t> randomCases(int32_t count)
{
    std::vector<int32_t> numbers;
    const char* text = chosenCase();
    if (text == nullptr) {
        for (int32_t c = 0; c < count; ++c) {
            numbers.push_back(c);
        }
        return numbers;
    }
    char* end = nullptr;
    errno = 0;
    const long long chosen = std::strtoll(text, &end, 10);
    if (*end != '\0' || errno != 0 || chosen < 0 || chosen >= count) {
        ADD_FAILURE() << "DOTS_CASE=" << text << " is no case of this test: its cases are 0 to " << count - 1;
        return numbers;
    }
    numbers.push_back(static_cast<int32_t>(chosen));
    return numbers;
}

inline std::string caseTrace(int32_t c)
{
    return "case " + std::to_string(c) + "; DOTS_CASE=" + std::to_string(c) +
           " --gtest_filter=" + ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() +
           "." + ::testing::UnitTest::GetInstance()->current_test_info()->name() + " runs it alone";
}

// Every fast form set this build has and this processor runs; each test runs over them
// and puts back the set in use before.
class FastForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const FormSet* set : formSets()) {
            if (std::strcmp(set->name, "reference") != 0 && runsHere(*set)) {
                sets.push_back(set);
            }
        }
        if (sets.empty()) {
            GTEST_SKIP() << "no fast forms in this build or on this processor: nothing to compare";
        }
    }
    void TearDown() override { useFormSet(saved.c_str()); }

    const std::string saved = formSet().name;
    std::vector<const FormSet*> sets;
};

inline void copyImage(const PixelBuffer& from, PixelBuffer& to)
{
    std::memcpy(to.pixels, from.pixels, static_cast<size_t>(from.width) * from.height * 4);
}

// Empty when equal; otherwise where and how they differ, with both images saved. Also
// holds actual's guard, the zero row (and one pixel) every buffer keeps past its last row,
// which the address sanitizer cannot watch: a store just past the end lands there.
inline std::string difference(const PixelBuffer& expected, const PixelBuffer& actual, const std::string& name)
{
    const Pixel* guard = actual.pixels + int64_t{actual.width} * actual.height;
    for (int32_t k = 0; k <= actual.width; ++k) {
        if (guard[k] != 0) {
            return "written past the last row, at pixel " + std::to_string(k) + " of the guard";
        }
    }
    for (int32_t y = 0; y < expected.height; ++y) {
        for (int32_t x = 0; x < expected.width; ++x) {
            const Pixel e = expected.pixels[y * expected.pitch + x];
            const Pixel a = actual.pixels[y * actual.pitch + x];
            if (e != a) {
                const std::string base = ::testing::TempDir() + name;
                savePng(expected, base + "_expected.png");
                savePng(actual, base + "_actual.png");
                char text[256];
                std::snprintf(text, sizeof text,
                              "pixel (%d, %d): expected %08X, got %08X; images in %s_*.png", x, y, e, a,
                              base.c_str());
                return text;
            }
        }
    }
    return {};
}

enum class Fill { Random, Bright, Sparse, Zero, Colour };

inline void fill(PixelBuffer& buffer, Fill how, Random& random)
{
    const size_t count = static_cast<size_t>(buffer.width) * buffer.height;
    for (size_t i = 0; i < count; ++i) {
        Pixel p = 0;
        switch (how) {
            case Fill::Random:
                p = static_cast<Pixel>(random.next());
                break;
            case Fill::Bright:
                p = static_cast<Pixel>(random.next()) | 0xC0C0C0C0u;
                break;  // sums saturate
            case Fill::Sparse:
                p = random.chance(30) ? static_cast<Pixel>(random.next()) : 0;
                break;
            case Fill::Zero:
                break;
            case Fill::Colour:
                p = static_cast<Pixel>(random.next()) & 0x00FFFFFFu;
                break;  // alpha 0, as the tick's screen
        }
        buffer.pixels[i] = p;
    }
}

inline Fill anyFill(Random& random) { return static_cast<Fill>(random.range(0, 4)); }

// A size near the frame's, where the far neighbours leave the frame, or anything else.
inline int32_t fixedSize(Random& random, int32_t frame)
{
    switch (random.range(0, 4)) {
        case 0:
            return frame * 1024 + random.range(-40, 40);
        case 1:
            return random.range(1, 3 * 1024);
        case 2:
            return random.range(20 * 1024, 45 * 1024);  // the programs' sprites
        default:
            return random.range(1, frame * 1024 * 3 / 2);
    }
}

// Anywhere from wholly off one edge to wholly off the other.
inline int32_t fixedPosition(Random& random, int32_t extent, int32_t size)
{
    return random.range(-size, extent * 1024 + size);
}

// Float sizes: the programs' sprites, ones near the frame size, tiny and huge ones.
inline float floatSize(Random& random, int32_t frame)
{
    switch (random.range(0, 4)) {
        case 0:
            return static_cast<float>(frame) + (random.unit() - 0.5f) * 4.0f;
        case 1:
            return random.unit() * 2.0f + 1e-6f;
        case 2:
            return 20.0f + random.unit() * 25.0f;
        case 3:
            return random.chance(50) ? 1e-7f : 3e6f;
        default:
            return random.unit() * static_cast<float>(frame) * 1.5f + 1e-3f;
    }
}

inline float floatPosition(Random& random, int32_t extent, float size)
{
    switch (random.range(0, 3)) {
        case 0:
            return static_cast<float>(random.range(-2, extent + 2));  // on a pixel edge
        case 1:
            return static_cast<float>(random.range(-2, extent + 2)) + 0.5f;
        default:
            return (random.unit() * 1.2f - 0.1f) * (static_cast<float>(extent) + size) - size * 0.5f;
    }
}

// A transformed point that projects near screen position (sx, sy) at depth z.
inline Vec4 pointNear(float sx, float sy, float z)
{
    return Vec4{(sx - 640.0f) * (z + 5.0f) / 3000.0f, (sy - 360.0f) * (z + 5.0f) / 3000.0f, z, 1.0f};
}

// Moves p.x (or p.y) by whole ulps until the float projection lands on the float just
// below 1024 (512), where x + 1 (y + 1) rounds up to the column (row) after next.
inline bool nudgeProjection(Vec4& p, bool horizontal)
{
    const float bound = horizontal ? 1024.0f : 512.0f;
    float& v = horizontal ? p.x : p.y;
    for (int step = 0; step < 100000; ++step) {
        const FloatPointArgs a = projectPointFloat(p);
        const float coordinate = horizontal ? a.x : a.y;
        if (static_cast<int32_t>(coordinate + 1.0f) == static_cast<int32_t>(coordinate) + 2) {
            return true;
        }
        v = coordinate < bound ? std::nextafter(v, 1e9f) : std::nextafter(v, -1e9f);
    }
    return false;
}

// Moves `x` by whole ulps until the sample of some covered column (or row) is the float
// just below a power of two, 2^m: there `s + 1` rounds up past the next texel, a case the
// copies' quartets do not hold, so it must take the reference way. False when none is
// found nearby.
inline bool nudgeToRoundUp(float& x, float size, float scale, int m, int32_t extent)
{
    const float reach = std::ldexp(1.0f, m) / scale;
    const auto c = static_cast<int32_t>(std::lround(reach));  // the rectangle's left edge near 0
    float up = static_cast<float>(c) - reach + size * 0.5f;
    float down = up;
    for (int step = 0; step < 3000; ++step) {
        for (const float probe : {up, down}) {
            const float left = probe - size * 0.5f;
            for (int32_t k = std::max(0, c - 2); k <= c + 2 && k < extent; ++k) {
                const float s = scale * (static_cast<float>(k) - left);
                if (s > 0.0f && s < 8388608.0f &&
                    static_cast<int32_t>(s + 1.0f) == static_cast<int32_t>(s) + 2) {
                    x = probe;
                    return true;
                }
            }
        }
        up = std::nextafter(up, 1e9f);
        down = std::nextafter(down, -1e9f);
    }
    return false;
}

}  // namespace dots_test
