// Times the cloud's generation at start-up (50,000 points, 200,000 sines and cosines) with
// the system's correctly rounded sine and cosine and with the C library's sinf and cosf, in
// alternating rounds, and prints each one's median and minimum in milliseconds.
//
//   cloud_startup [--rounds N]    (default 41)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/platform.h"
#include "bench/median.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

constexpr const char* USAGE =
    "usage: cloud_startup [--rounds N]\n"
    "\n"
    "Generates the 50,000-point cloud N times (default 41) with the system's sine and cosine\n"
    "and N times with the C library's, alternating, and prints the medians and minima in\n"
    "milliseconds, and in how many points the two clouds differ.\n";

// std::sin and std::cos are overloaded; these wrappers fix the float versions and give each a
// plain address to pass as a TrigFunction.
float librarySin(float x) { return std::sin(x); }
float libraryCos(float x) { return std::cos(x); }

// One whole cloud from the seed, as Scene::init makes it; the time in milliseconds.
double generate(std::vector<Vec4>& cloud, TrigFunction sine, TrigFunction cosine)
{
    // Both ways start from the same seed, so the two clouds can be compared point by point.
    randomState = RANDOM_SEED;
    const int64_t start = nowNs();
    for (Vec4& p : cloud) {
        p = generatePoint(nullptr, sine, cosine);
    }
    const int64_t end = nowNs();
    // Putting the seed back comes after the second clock reading, so it is not part of the time.
    randomState = RANDOM_SEED;
    return static_cast<double>(end - start) * 1e-6;
}

}  // namespace

int main(int argc, char* argv[])
{
    long rounds = 41;
    const CommandLine line{"cloud_startup",
                           USAGE,
                           [] { return versionText("cloud_startup"); },
                           {{"--rounds", CommandLine::Takes::VALUE,
                             [&](const std::string& v, bool) {
                                 // The value goes straight into rounds through the captured
                                 // reference. An empty string accepts it; any other text is the
                                 // complaint. The lower bound of 1 also guarantees that the
                                 // medians and minima below have at least one time to work on.
                                 return readWhole(v, 1, 100000, rounds)
                                            ? std::string()
                                            : "--rounds wants a whole number from 1 to 100000, not '" + v +
                                                  "'";
                             }}},
                           nullptr};
    line.parse(argc, argv);
    // Both clouds get their memory before the first round, so no allocation of theirs is timed.
    std::vector<Vec4> ours(POINT_COUNT);
    std::vector<Vec4> library(POINT_COUNT);
    std::vector<double> oursMs;
    std::vector<double> libraryMs;
    // Taking turns lets a slow change in the machine's speed or load fall on both ways alike. Each
    // round overwrites the clouds, so the last round's are the ones compared.
    for (long i = 0; i < rounds; ++i) {
        oursMs.push_back(generate(ours, sinNearest, cosNearest));
        libraryMs.push_back(generate(library, librarySin, libraryCos));
    }
    long differing = 0;
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        // Compares bytes, so a difference in the last bit counts, and so does 0.0 against -0.0. A
        // point adds one however many of its coordinates differ.
        differing += std::memcmp(&ours[i], &library[i], sizeof(Vec4)) != 0;
    }
    std::printf("cloud_startup: %ld rounds of %d points each way\n", rounds, POINT_COUNT);
    std::printf("  sinNearest, cosNearest:  median %.3f ms, minimum %.3f ms\n", median(oursMs),
                *std::min_element(oursMs.begin(), oursMs.end()));
    std::printf("  the C library's sin, cos: median %.3f ms, minimum %.3f ms\n", median(libraryMs),
                *std::min_element(libraryMs.begin(), libraryMs.end()));
    std::printf("  points that differ between the two clouds: %ld\n", differing);
    // The exit status depends on the output check alone; differing points do not make the run
    // fail.
    return standardOutputWritten("cloud_startup") ? 0 : 1;
}
