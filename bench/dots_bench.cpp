// Times the stages of the frame tick of both programs without a window, on the code the
// programs run, and prints medians, minima and maxima side by side.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/args.h"
#include "base/platform.h"
#include "base/timer.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/version.h"

namespace {

constexpr const char* USAGE =
    "usage: dots_bench [--variant fixed|float] [--ticks N] [--warmup N] [--spin] [--json]\n"
    "\n"
    "Runs a warm-up, then N ticks (by default as many as take about 5 seconds in all) of\n"
    "dots_fixed and dots_float (or one of them) on a 1280 x 720 buffer without a window,\n"
    "and reports each stage's median, minimum and maximum in milliseconds, and ticks per\n"
    "second. --spin turns the cloud 0.01 radian about Y before every tick, warm-up\n"
    "included, so that every tick sorts fresh keys; without it the cloud is still, as in\n"
    "the programs. Set DOTS_REFERENCE=1 to measure the plain reference forms. The sprite\n"
    "sheet is assets/dot.png, looked for in the working directory, beside the program,\n"
    "then in the installed data directory.\n";

// Added to the Y angle before every tick with --spin.
constexpr float SPIN_STEP = 0.01f;

enum Stage { TRANSFORM, SORT, CLEAR, SPRITES, POINTS, TEXT, TICK, STAGE_COUNT };
constexpr const char* STAGE_NAMES[STAGE_COUNT] = {"transform", "sort", "clear", "sprites",
                                                  "points",    "text", "tick"};

struct Summary {
    double median[STAGE_COUNT];
    double min[STAGE_COUNT];
    double max[STAGE_COUNT];
    long ticks;
    double ticksPerSecond;
};

struct Run {
    std::string name;
    Summary summary;
};

// One tick, stage by stage, in the tick's own order and with the tick's own stage code.
template <NumberForm F>
void timedTick(Scene& scene, double (&ms)[STAGE_COUNT])
{
    int64_t t[STAGE_COUNT + 1];
    t[0] = nowNs();
    scene.transformPoints();
    t[1] = nowNs();
    scene.sortStage<F>();
    t[2] = nowNs();
    scene.screen->clear();
    t[3] = nowNs();
    scene.drawSprites<F>();
    t[4] = nowNs();
    scene.plotPoints<F>();
    t[5] = nowNs();
    scene.printStats();
    updateFrameStats();
    t[6] = nowNs();
    for (int s = 0; s < TICK; ++s) {
        ms[s] = static_cast<double>(t[s + 1] - t[s]) * 1e-6;
    }
    ms[TICK] = static_cast<double>(t[6] - t[0]) * 1e-6;
}

template <NumberForm F>
double meanTickMs(Scene& scene, long ticks, bool spin)
{
    const int64_t start = nowNs();
    for (long i = 0; i < ticks; ++i) {
        if (spin) {
            rotationAngles[1] += SPIN_STEP;
        }
        scene.tick<F>();
    }
    return static_cast<double>(nowNs() - start) * 1e-6 / static_cast<double>(ticks);
}

template <NumberForm F>
Summary measure(long ticks, long warmup, double secondsBudget, bool spin)
{
    PixelBuffer screen(1280, 720);
    screen.clear();
    Scene scene(&screen);
    randomState = RANDOM_SEED;  // the same cloud and the same turn for every variant
    rotationAngles[1] = 0.0f;
    scene.init<F>();
    const double warmMs = meanTickMs<F>(scene, warmup, spin);
    if (ticks == 0) {
        ticks = std::clamp(static_cast<long>(secondsBudget * 1000.0 / std::max(warmMs, 1e-3)), 20L, 100000L);
    }
    std::vector<std::vector<double>> samples(STAGE_COUNT, std::vector<double>(static_cast<size_t>(ticks)));
    const int64_t start = nowNs();
    for (long i = 0; i < ticks; ++i) {
        double ms[STAGE_COUNT];
        if (spin) {
            rotationAngles[1] += SPIN_STEP;
        }
        timedTick<F>(scene, ms);
        for (int s = 0; s < STAGE_COUNT; ++s) {
            samples[s][static_cast<size_t>(i)] = ms[s];
        }
    }
    const double seconds = static_cast<double>(nowNs() - start) * 1e-9;
    Summary out{};
    for (int s = 0; s < STAGE_COUNT; ++s) {
        auto& v = samples[s];
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        out.median[s] = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
        out.min[s] = v.front();
        out.max[s] = v.back();
    }
    out.ticks = ticks;
    out.ticksPerSecond = static_cast<double>(ticks) / seconds;
    return out;
}

std::string cpuName()
{
    std::ifstream info("/proc/cpuinfo");
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

void printTable(const std::vector<Run>& runs)
{
    std::printf("dots_bench: 1280 x 720, %d sprites, %d points; paths: %s; cpu: %s\n\n", SPRITE_POINT_COUNT,
                POINT_COUNT - SPRITE_POINT_COUNT, formSet().name, cpuName().c_str());
    std::printf("%-10s", "ms");
    for (const Run& r : runs) {
        std::printf(" | %-8s %8s %8s %8s", r.name.c_str(), "median", "min", "max");
    }
    std::printf("\n");
    for (int s = 0; s < STAGE_COUNT; ++s) {
        std::printf("%-10s", STAGE_NAMES[s]);
        for (const Run& r : runs) {
            std::printf(" | %-8s %8.3f %8.3f %8.3f", "", r.summary.median[s], r.summary.min[s],
                        r.summary.max[s]);
        }
        std::printf("\n");
    }
    std::printf("%-10s", "ticks/s");
    for (const Run& r : runs) {
        std::printf(" | %-8s %8.1f %8ld ticks", "", r.summary.ticksPerSecond, r.summary.ticks);
    }
    std::printf("\n");
}

void printJson(const std::vector<Run>& runs)
{
    std::printf("{\n  \"cpu\": \"%s\",\n  \"paths\": \"%s\",\n  \"variants\": {\n", cpuName().c_str(),
                formSet().name);
    for (size_t i = 0; i < runs.size(); ++i) {
        const Summary& m = runs[i].summary;
        std::printf(
            "    \"%s\": {\n      \"ticks\": %ld,\n      \"ticks_per_second\": %.3f,\n      \"stages_ms\": "
            "{\n",
            runs[i].name.c_str(), m.ticks, m.ticksPerSecond);
        for (int s = 0; s < STAGE_COUNT; ++s) {
            std::printf("        \"%s\": {\"median\": %.4f, \"min\": %.4f, \"max\": %.4f}%s\n",
                        STAGE_NAMES[s], m.median[s], m.min[s], m.max[s], s + 1 < STAGE_COUNT ? "," : "");
        }
        std::printf("      }\n    }%s\n", i + 1 < runs.size() ? "," : "");
    }
    std::printf("  }\n}\n");
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string variant = "both";
    long ticks = 0;
    long warmup = 20;
    bool json = false;
    bool spin = false;
    const auto count = [](const char* flag, long& n) {
        return [flag, &n](const std::string& v, bool) {
            return readWhole(v, 1, 10000000, n)
                       ? std::string()
                       : std::string(flag) + " wants a whole number from 1 to 10000000, not '" + v + "'";
        };
    };
    const auto flag = [](bool& set) {
        return [&set](const std::string&, bool) {
            set = true;
            return std::string();
        };
    };
    const CommandLine line{"dots_bench",
                           USAGE,
                           [] { return versionText("dots_bench"); },
                           {{"--variant", CommandLine::Takes::VALUE,
                             [&](const std::string& v, bool) {
                                 variant = v;
                                 return v == "fixed" || v == "float" ? "" : "unknown variant '" + v + "'";
                             }},
                            {"--ticks", CommandLine::Takes::VALUE, count("--ticks", ticks)},
                            {"--warmup", CommandLine::Takes::VALUE, count("--warmup", warmup)},
                            {"--json", CommandLine::Takes::NOTHING, flag(json)},
                            {"--spin", CommandLine::Takes::NOTHING, flag(spin)}},
                           nullptr};
    line.parse(argc, argv);
    setFatalErrorBox(false);
    const bool both = variant == "both";
    const double budget = both ? 2.5 : 5.0;
    std::vector<Run> runs;
    if (both || variant == "fixed") {
        runs.push_back({"fixed", measure<NumberForm::Fixed>(ticks, warmup, budget, spin)});
    }
    if (both || variant == "float") {
        runs.push_back({"float", measure<NumberForm::Float>(ticks, warmup, budget, spin)});
    }
    if (json) {
        printJson(runs);
    } else {
        printTable(runs);
    }
    return standardOutputWritten("dots_bench") ? 0 : 1;
}
