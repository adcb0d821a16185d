// Times the stages of the frame tick of both programs without a window, on the code the
// programs run, and prints medians, minima and maxima side by side.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/platform.h"
#include "base/timer.h"
#include "scene/forms.h"
#include "scene/scene.h"

namespace {

constexpr const char* USAGE =
    "usage: dots_bench [--variant fixed|float] [--ticks N] [--warmup N] [--json]\n"
    "\n"
    "Runs a warm-up, then N ticks (by default as many as take about 5 seconds in all) of\n"
    "dots_fixed and dots_float (or one of them) on a 1280 x 720 buffer without a window,\n"
    "and reports each stage's median, minimum and maximum in milliseconds, and ticks per\n"
    "second. Set DOTS_REFERENCE=1 to measure the plain reference forms. The sprite sheet\n"
    "is read from assets/dot.png in the working directory.\n";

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

[[noreturn]] void usageError(const std::string& message)
{
    std::fprintf(stderr, "dots_bench: %s\n\n%s", message.c_str(), USAGE);
    std::exit(2);
}

long parseCount(const std::string& flag, const std::string& value, long lo)
{
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0' || n < lo || n > 10000000) {
        usageError(flag + " wants a whole number from " + std::to_string(lo) + " up, not '" + value + "'");
    }
    return n;
}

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
double meanTickMs(Scene& scene, long ticks)
{
    const int64_t start = nowNs();
    for (long i = 0; i < ticks; ++i) {
        scene.tick<F>();
    }
    return static_cast<double>(nowNs() - start) * 1e-6 / static_cast<double>(ticks);
}

template <NumberForm F>
Summary measure(long ticks, long warmup, double secondsBudget)
{
    PixelBuffer screen(1280, 720);
    screen.clear();
    Scene scene(&screen);
    randomState = RANDOM_SEED;  // the same cloud for every variant
    scene.init<F>();
    const double warmMs = meanTickMs<F>(scene, warmup);
    if (ticks == 0) {
        ticks = std::clamp(static_cast<long>(secondsBudget * 1000.0 / std::max(warmMs, 1e-3)), 20L, 100000L);
    }
    std::vector<std::vector<double>> samples(STAGE_COUNT, std::vector<double>(static_cast<size_t>(ticks)));
    const int64_t start = nowNs();
    for (long i = 0; i < ticks; ++i) {
        double ms[STAGE_COUNT];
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
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (arg == "--json") {
            json = true;
            continue;
        }
        if (arg != "--variant" && arg != "--ticks" && arg != "--warmup") {
            usageError("unknown argument '" + arg + "'");
        }
        if (i + 1 >= argc) {
            usageError(arg + " needs a value");
        }
        const std::string value = argv[++i];
        if (arg == "--variant") {
            if (value != "fixed" && value != "float") {
                usageError("unknown variant '" + value + "'");
            }
            variant = value;
        } else if (arg == "--ticks") {
            ticks = parseCount(arg, value, 1);
        } else {
            warmup = parseCount(arg, value, 1);
        }
    }
    setFatalErrorBox(false);
    const bool both = variant == "both";
    const double budget = both ? 2.5 : 5.0;
    std::vector<Run> runs;
    if (both || variant == "fixed") {
        runs.push_back({"fixed", measure<NumberForm::Fixed>(ticks, warmup, budget)});
    }
    if (both || variant == "float") {
        runs.push_back({"float", measure<NumberForm::Float>(ticks, warmup, budget)});
    }
    if (json) {
        printJson(runs);
    } else {
        printTable(runs);
    }
    return 0;
}
