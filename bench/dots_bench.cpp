// Times the stages of the frame tick of both programs without a window, on the code the
// programs run, and prints medians, minima and maxima side by side.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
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
    "usage: dots_bench [--variant fixed|float] [--paths NAME|all] [--ticks N] [--warmup N] [--spin]\n"
    "                  [--json]\n"
    "\n"
    "Runs a warm-up, then N ticks (by default as many as take about 5 seconds in all) of\n"
    "dots_fixed and dots_float (or one of them) on a 1280 x 720 buffer without a window,\n"
    "and reports each stage's median, minimum and maximum in milliseconds, and ticks per\n"
    "second. --spin turns the cloud 0.01 radian about Y before every tick, warm-up\n"
    "included, so that every tick sorts fresh keys; without it the cloud is still, as in\n"
    "the programs. --paths takes one form set by name (as DOTS_PATHS does), or with all\n"
    "times every set this processor runs, one after the other in this sitting, each in a\n"
    "column of its own. Without --paths the set is the programs' own: DOTS_REFERENCE=1\n"
    "measures the plain reference forms, DOTS_PATHS names a set. The sprite sheet is\n"
    "assets/dot.png, looked for in the working directory, beside the program, then in the\n"
    "installed data directory.\n";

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
    uint64_t digest;  // frameDigest of the last frame drawn
};

struct Run {
    std::string name;   // the variant
    std::string paths;  // the form set it ran with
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
            advanceYAngle(SPIN_STEP);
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
            advanceYAngle(SPIN_STEP);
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
    out.digest = frameDigest(screen);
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

void printTable(const std::vector<Run>& runs, const std::string& paths)
{
    std::printf("dots_bench: 1280 x 720, %d sprites, %d points; paths: %s; cpu: %s\n\n", SPRITE_POINT_COUNT,
                POINT_COUNT - SPRITE_POINT_COUNT, paths.c_str(), cpuName().c_str());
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
    std::printf("\n%-10s", "digest");
    for (const Run& r : runs) {
        std::printf(" | %-8s %-26.16llx", "", static_cast<unsigned long long>(r.summary.digest));
    }
    std::printf("\n");
}

// Every set side by side: a table a variant, a column a set, medians with minima in brackets.
void printSets(const std::vector<Run>& runs)
{
    std::printf("dots_bench: 1280 x 720, %d sprites, %d points; paths: all; cpu: %s\n", SPRITE_POINT_COUNT,
                POINT_COUNT - SPRITE_POINT_COUNT, cpuName().c_str());
    for (const char* variant : {"fixed", "float"}) {
        std::vector<const Run*> of;
        for (const Run& r : runs) {
            if (r.name == variant) {
                of.push_back(&r);
            }
        }
        if (of.empty()) {
            continue;
        }
        std::printf("\n%-10s", variant);
        for (const Run* r : of) {
            std::printf(" | %-17s", r->paths.c_str());
        }
        std::printf("\n");
        for (int s = 0; s < STAGE_COUNT; ++s) {
            std::printf("%-10s", STAGE_NAMES[s]);
            for (const Run* r : of) {
                char cell[40];
                std::snprintf(cell, sizeof cell, "%.3f (%.3f)", r->summary.median[s], r->summary.min[s]);
                std::printf(" | %-17s", cell);
            }
            std::printf("\n");
        }
        std::printf("%-10s", "ticks/s");
        for (const Run* r : of) {
            std::printf(" | %-17.1f", r->summary.ticksPerSecond);
        }
        std::printf("\n%-10s", "digest");
        for (const Run* r : of) {
            std::printf(" | %-17.16llx", static_cast<unsigned long long>(r->summary.digest));
        }
        std::printf("\n");
    }
}

void printVariants(const std::vector<Run>& runs, const char* indent)
{
    for (size_t i = 0; i < runs.size(); ++i) {
        const Summary& m = runs[i].summary;
        std::printf(
            "%s\"%s\": {\n%s  \"ticks\": %ld,\n%s  \"ticks_per_second\": %.3f,\n%s  \"frame_digest\": "
            "\"%016llx\",\n%s  \"stages_ms\": {\n",
            indent, runs[i].name.c_str(), indent, m.ticks, indent, m.ticksPerSecond, indent,
            static_cast<unsigned long long>(m.digest), indent);
        for (int s = 0; s < STAGE_COUNT; ++s) {
            std::printf("%s    \"%s\": {\"median\": %.4f, \"min\": %.4f, \"max\": %.4f}%s\n", indent,
                        STAGE_NAMES[s], m.median[s], m.min[s], m.max[s], s + 1 < STAGE_COUNT ? "," : "");
        }
        std::printf("%s  }\n%s}%s\n", indent, indent, i + 1 < runs.size() ? "," : "");
    }
}

// One set: {"cpu", "paths", "variants": {...}} as always. All sets: "paths": "all" and
// "sets": {NAME: {"variants": {...}}, ...}.
void printJson(const std::vector<Run>& runs, const std::string& paths)
{
    std::printf("{\n  \"cpu\": \"%s\",\n  \"paths\": \"%s\",\n", cpuName().c_str(), paths.c_str());
    if (paths != "all") {
        std::printf("  \"variants\": {\n");
        printVariants(runs, "    ");
        std::printf("  }\n}\n");
        return;
    }
    std::vector<std::string> names;
    for (const Run& r : runs) {
        if (std::find(names.begin(), names.end(), r.paths) == names.end()) {
            names.push_back(r.paths);
        }
    }
    std::printf("  \"sets\": {\n");
    for (size_t k = 0; k < names.size(); ++k) {
        std::vector<Run> of;
        std::copy_if(runs.begin(), runs.end(), std::back_inserter(of),
                     [&](const Run& r) { return r.paths == names[k]; });
        std::printf("    \"%s\": {\n      \"variants\": {\n", names[k].c_str());
        printVariants(of, "        ");
        std::printf("      }\n    }%s\n", k + 1 < names.size() ? "," : "");
    }
    std::printf("  }\n}\n");
}

// The names of the sets this processor runs, for a message.
std::string setsRunHere()
{
    std::string names;
    for (const FormSet* set : formSets()) {
        if (runsHere(*set)) {
            names += (names.empty() ? "" : ", ") + std::string(set->name);
        }
    }
    return names;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string variant = "both";
    long ticks = 0;
    long warmup = 20;
    bool json = false;
    bool spin = false;
    std::string paths;  // empty: the set the table picks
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
                            {"--paths", CommandLine::Takes::VALUE,
                             [&](const std::string& v, bool) {
                                 paths = v;
                                 if (v == "all") {
                                     return std::string();
                                 }
                                 for (const FormSet* set : formSets()) {
                                     if (v == set->name) {
                                         return runsHere(*set) ? std::string()
                                                               : "form set '" + v +
                                                                     "' needs instructions this processor "
                                                                     "lacks; it runs: " +
                                                                     setsRunHere();
                                     }
                                 }
                                 return "no form set '" + v +
                                        "' in this build; this processor runs: " + setsRunHere() +
                                        " (or all)";
                             }},
                            {"--json", CommandLine::Takes::NOTHING, flag(json)},
                            {"--spin", CommandLine::Takes::NOTHING, flag(spin)}},
                           nullptr};
    line.parse(argc, argv);
    setFatalErrorBox(false);
    std::vector<std::string> sets;
    if (paths == "all") {
        for (const FormSet* set : formSets()) {
            if (runsHere(*set)) {
                sets.emplace_back(set->name);
            }
        }
    } else if (!paths.empty()) {
        sets.push_back(paths);
    } else {
        chooseFormSet("dots_bench");  // DOTS_REFERENCE, DOTS_PATHS or the fastest
        sets.emplace_back(formSet().name);
    }
    const bool both = variant == "both";
    const double budget = (both ? 2.5 : 5.0) / static_cast<double>(sets.size());
    std::vector<Run> runs;
    for (const char* v : {"fixed", "float"}) {
        if (!both && variant != v) {
            continue;
        }
        for (const std::string& set : sets) {
            useFormSet(set.c_str());
            const Summary m = std::strcmp(v, "fixed") == 0
                                  ? measure<NumberForm::Fixed>(ticks, warmup, budget, spin)
                                  : measure<NumberForm::Float>(ticks, warmup, budget, spin);
            runs.push_back({v, set, m});
        }
    }
    const std::string shown = paths == "all" ? paths : sets.front();
    if (json) {
        printJson(runs, shown);
    } else if (paths == "all") {
        printSets(runs);
    } else {
        printTable(runs, shown);
    }
    return standardOutputWritten("dots_bench") ? 0 : 1;
}
