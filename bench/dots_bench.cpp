// Times the stages of the frame tick of both programs without a window, on the code the
// programs run, and prints medians, minima and maxima side by side with the pixel rates;
// writes the results with their context as JSON, compares two such files, and charts one.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/args.h"
#include "base/file_out.h"
#include "base/message.h"
#include "base/platform.h"
#include "base/system_info.h"
#include "base/timer.h"
#include "bench/median.h"
#include "bench_info.h"
#include "build_info.h"
#include "commit.h"
#include "scene/forms.h"
#include "scene/scene.h"
#include "scene/shared_tick.h"
#include "scene/version.h"

namespace {

// Results are read as they were written, members in their order.
using Json = nlohmann::ordered_json;

// The text as a JSON string, quotes included; bytes that are not UTF-8 (a system name, say)
// become U+FFFD rather than an error.
std::string jsonString(const std::string& text)
{
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

constexpr const char* USAGE =
    "usage: dots_bench [--variant fixed|float] [--paths NAME|all] [--ticks N] [--warmup N] [--spin]\n"
    "                  [--threads N|all | --threads-scan] [--json] [--chart FILE.svg]\n"
    "       dots_bench --compare A.json B.json\n"
    "       dots_bench --chart FILE.svg --input RESULT.json\n"
    "\n"
    "Runs a warm-up, then N ticks (by default as many as take about 5 seconds in all) of\n"
    "dots_fixed and dots_float (or one of them) on a 1280 x 720 buffer without a window,\n"
    "and reports each stage's median, minimum and maximum in milliseconds, the sprite\n"
    "pixels covered and the points plotted a second of their stage's median, the ticks a\n"
    "second, and the digest of the first frame below the statistics rows. --spin turns the\n"
    "cloud 0.01 radian about Y before every tick, warm-up included, so that every tick\n"
    "sorts fresh keys; without it the cloud is still, as in the programs. --paths takes one\n"
    "form set by name (as DOTS_PATHS does), or with all times every set this processor runs,\n"
    "one after the other in this sitting, with each one's speed-up on the reference. Without\n"
    "--paths the set is the programs' own: DOTS_REFERENCE=1 measures the plain reference\n"
    "forms, DOTS_PATHS names a set.\n"
    "\n"
    "--threads shares each tick out among N threads (1 to 256, default 1) or as many as\n"
    "there are processors to run on (all), as the programs' --threads does; each stage is\n"
    "then its wall time, and as the stages overlap (the sort runs beside the drawing) they\n"
    "do not add up to the tick. --threads-scan times 1, 2, 4, 8, ... threads up to the\n"
    "processors there are (and that count), with each count's speed-up on one thread and\n"
    "its efficiency (the speed-up over the threads).\n"
    "\n"
    "--json writes the results as JSON with what they were measured on (version, commit,\n"
    "compiler, flags, processor, cores, system, date, ticks, warm-up, spin, threads). --compare\n"
    "prints two such files' medians per program and stage side by side with their ratio,\n"
    "and whether they drew the same frame. --chart draws every set's stages as a bar chart\n"
    "in SVG, of this run or of a saved result (--input). The sprite sheet is assets/dot.png,\n"
    "looked for in the working directory, beside the program, then in the installed data\n"
    "directory.\n";

// What a result file says it is; a file without it is of an older dots_bench.
constexpr const char* FORMAT = "dots_bench 2";

// Added to the Y angle before every tick with --spin.
constexpr float SPIN_STEP = 0.01f;

// The order is shared by everything indexed by stage: the time stamps in timedTick, the array in
// sharedTick, STAGE_NAMES and the chart's COLOURS. TICK comes after the six parts, so a loop up to
// TICK walks the parts alone and a loop up to STAGE_COUNT takes in the whole tick as well. A new
// stage has to go before TICK and be added in all those places.
enum Stage { TRANSFORM, SORT, CLEAR, SPRITES, POINTS, TEXT, TICK, STAGE_COUNT };
// These names are also the keys under "stages_ms" in a result file. appendVariants writes them and
// readResult looks them up, so after a renaming, files saved before it are refused for having no
// median under the new name.
constexpr const char* STAGE_NAMES[STAGE_COUNT] = {"transform", "sort", "clear", "sprites",
                                                  "points",    "text", "tick"};
// The names serve as values of --variant, as keys in the JSON and, after "dots_", as program names
// in the reports. Their order is the order in which the programs are measured and printed.
constexpr const char* VARIANTS[] = {"fixed", "float"};

// Times are in milliseconds. The median of each stage is taken on its own, so the six stage
// medians need not add up to the median of TICK even on one thread: the middle tick for sorting
// may not be the middle tick for drawing.
struct Summary {
    double median[STAGE_COUNT] = {};
    double min[STAGE_COUNT] = {};
    double max[STAGE_COUNT] = {};
    long ticks = 0;
    double ticksPerSecond = 0.0;
    double spritePixelsPerTick = 0.0;
    std::string digest;  // of the first tick's frame, "0x" and 16 hexadecimal digits

    // The mean number of pixels over the median time, with 1e-3 turning milliseconds into seconds.
    // 2,000,000 pixels a tick and a median of 4 ms give 2,000,000 / 0.004, or 500 million a
    // second.
    double spritePixelsPerSecond() const { return spritePixelsPerTick / (median[SPRITES] * 1e-3); }
    double pointsPerSecond() const { return (POINT_COUNT - SPRITE_POINT_COUNT) / (median[POINTS] * 1e-3); }
};

// One measurement, identified by program, form set and thread count. It is filled by position in
// main and in readResult, so the order of the members matters: a new one belongs at the end, or
// both places must change.
struct Run {
    std::string variant;
    std::string set;
    Summary summary;
    int32_t threads = 1;
};

// A whole result: what it was measured on, and every run.
struct Result {
    std::string version, commit, compiler, buildType, flags, cpu, cpuModel, os, date, paths, set;
    long cores = 0;
    long ticks = 0;  // asked for; 0: by the time budget
    long warmup = 0;
    bool spin = false;
    int32_t threads = 1;  // of every run in `runs`
    std::vector<Run> runs;
    std::vector<Run> scan;  // --threads-scan: every count's run, fewest threads first

    // The scan's run of one program on one count, or null.
    const Run* scanned(const std::string& variant, int32_t count) const
    {
        // The pointer returned leads into the vector and holds until the vector grows or the
        // Result goes away. The form set is not compared, because a scan times a single set.
        for (const Run& r : scan) {
            if (r.variant == variant && r.threads == count) {
                return &r;
            }
        }
        return nullptr;
    }
    std::vector<int32_t> counts() const
    {
        // The distinct counts in order of first appearance. A scan stores both programs at one
        // count before it goes on to the next, so runs at 1, 1, 2, 2, 4, 4 threads give 1, 2, 4.
        std::vector<int32_t> out;
        for (const Run& r : scan) {
            if (std::find(out.begin(), out.end(), r.threads) == out.end()) {
                out.push_back(r.threads);
            }
        }
        return out;
    }

    std::vector<std::string> sets() const
    {
        // Keeps the order of first appearance, which is the order of measuring. With both programs
        // the second one repeats the names of the first, and the search drops those repeats.
        std::vector<std::string> names;
        for (const Run& r : runs) {
            if (std::find(names.begin(), names.end(), r.set) == names.end()) {
                names.push_back(r.set);
            }
        }
        return names;
    }
    const Run* find(const std::string& variant, const std::string& setName) const
    {
        // The thread count is left out of the match, since the entries of this vector share the
        // one count held in the Result's own threads member. As with scanned, the pointer leads
        // into the vector.
        for (const Run& r : runs) {
            if (r.variant == variant && r.set == setName) {
                return &r;
            }
        }
        return nullptr;
    }
};

// One tick, stage by stage, in the tick's own order and with the tick's own stage code.
template <NumberForm F>
void timedTick(Scene& scene, double (&ms)[STAGE_COUNT])
{
    // One stamp ends a stage and begins the next, so no time falls between two stages. Six stages
    // need the seven stamps t[0] to t[6], and stage s lasts from t[s] to t[s + 1].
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
    // Printing the statistics rows and updating the frame statistics are counted together as the
    // TEXT stage.
    scene.printStats();
    updateFrameStats();
    t[6] = nowNs();
    for (int s = 0; s < TICK; ++s) {
        ms[s] = static_cast<double>(t[s + 1] - t[s]) * 1e-6;
    }
    // Taken from the first stamp to the last, so on this path the tick is the sum of its six
    // stages in any single sample. In sharedTick that does not hold.
    ms[TICK] = static_cast<double>(t[6] - t[0]) * 1e-6;
}

// One tick shared among threads: its stages as the shared tick measured them.
template <NumberForm F>
void sharedTick(Scene& scene, double (&ms)[STAGE_COUNT])
{
    // The whole tick is timed from outside, while the stage times come from the scene's own
    // record. The tick therefore includes starting and joining up the shared work, which no stage
    // needs to account for.
    const int64_t start = nowNs();
    scene.tick<F>();
    const int64_t end = nowNs();
    // The record is dereferenced without a check and read after the tick has returned. measure
    // comes here only with more than one thread; with one it takes timedTick, which needs no such
    // record.
    const SharedStages& s = *scene.sharedStages();
    // Listed in the order of Stage, since the position in this array becomes the index into ms.
    const int64_t ns[TICK] = {s.transformNs, s.sortNs, s.clearNs, s.spritesNs, s.pointsNs, s.textNs};
    for (int k = 0; k < TICK; ++k) {
        ms[k] = static_cast<double>(ns[k]) * 1e-6;
    }
    ms[TICK] = static_cast<double>(end - start) * 1e-6;
}

// Runs whole ticks with no stage timing and gives their mean in milliseconds. measure uses it for
// warming up, and the mean then serves to estimate how many ticks fit in the time budget. It goes
// through the scene's own tick, so it works for one thread and for several.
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
    // A count of zero or less runs nothing and gives 0.0 rather than a division by zero. That
    // happens with --warmup 1, where measure asks for warmup - 1 = 0 further ticks.
    return ticks > 0 ? static_cast<double>(nowNs() - start) * 1e-6 / static_cast<double>(ticks) : 0.0;
}

// Builds a fresh buffer and scene, warms up, settles the number of ticks, then times them and
// condenses the samples. The form set is not a parameter: the caller must have selected it with
// useFormSet before. secondsBudget counts only when ticks is 0.
template <NumberForm F>
Summary measure(long ticks, long warmup, double secondsBudget, bool spin, int32_t threads)
{
    PixelBuffer screen(1280, 720);
    screen.clear();
    Scene scene(&screen);
    // This state lives outside the scene and keeps what the previous measurement left in it. It
    // has to be reset before init builds the cloud, or the second program would start from
    // different points and its digest could not be compared with the first one's.
    randomState = RANDOM_SEED;  // the same cloud and the same turn for every variant
    rotationAngles[1] = 0.0f;
    scene.init<F>();
    scene.useThreads(threads);
    Summary out{};
    // The first tick's frame is the picture a result names: the same whatever the ticks.
    const double firstMs = meanTickMs<F>(scene, 1, spin);
    // The digest must be taken here, before further ticks draw over the buffer. With --spin one
    // step has already been made, so it stands for the cloud turned by 0.01 radian, and a still
    // run and a turning one need not agree.
    out.digest = formatString("0x%016llx", static_cast<unsigned long long>(frameDigest(screen)));
    // The tick that gave the digest counts as the first of the warm-up, so the default of 20 means
    // 1 + 19 ticks.
    const double restMs = meanTickMs<F>(scene, warmup - 1, spin);
    // The estimate leaves out the first tick when there are others, because that one also pays for
    // cold caches and memory touched for the first time. With a warm-up of one tick, it is all
    // there is to go by.
    const double warmMs = warmup > 1 ? restMs : firstMs;
    if (ticks == 0) {
        // With a budget of 2.5 s and warm ticks of 0.8 ms this gives 2500 / 0.8 = 3125 ticks. At
        // 200 ms a tick the result of 12 is raised to 20, so that a median still means something.
        // The floor of 0.001 ms keeps a mean of zero out of the division, and the upper limit
        // bounds the memory for the samples.
        ticks = std::clamp(static_cast<long>(secondsBudget * 1000.0 / std::max(warmMs, 1e-3)), 20L, 100000L);
    }
    // Every slot is allocated before the loop, so recording a sample never allocates memory
    // between two timed ticks.
    std::vector<std::vector<double>> samples(STAGE_COUNT, std::vector<double>(static_cast<size_t>(ticks)));
    double pixels = 0.0;
    double seconds = 0.0;
    for (long i = 0; i < ticks; ++i) {
        double ms[STAGE_COUNT];
        // The turn is made before the clock of the tick starts, so its cost is in none of the
        // stages and not in the ticks a second either.
        if (spin) {
            advanceYAngle(SPIN_STEP);
        }
        if (threads > 1) {
            sharedTick<F>(scene, ms);
        } else {
            timedTick<F>(scene, ms);
        }
        // Adds up the timed ticks alone. Turning the cloud, storing the samples and counting the
        // pixels happen between ticks and do not lower the rate.
        seconds += ms[TICK] * 1e-3;
        for (int s = 0; s < STAGE_COUNT; ++s) {
            samples[s][static_cast<size_t>(i)] = ms[s];
        }
        // Summed over the ticks and averaged later, because a turning cloud may cover a different
        // number of pixels each time.
        pixels += static_cast<double>(scene.spritePixels<F>());  // outside the timed stages
    }
    for (int s = 0; s < STAGE_COUNT; ++s) {
        auto& v = samples[s];
        // medianOfSorted needs ascending order, and the same sort puts the minimum first and the
        // maximum last. The vectors are never empty here: --ticks accepts nothing below 1, and the
        // estimate gives at least 20.
        std::sort(v.begin(), v.end());
        out.median[s] = medianOfSorted(v);
        out.min[s] = v.front();
        out.max[s] = v.back();
    }
    out.ticks = ticks;
    // A mean rate over the whole run, not the inverse of the median tick. A few slow ticks lower
    // this figure while the median hardly moves: 99 ticks of 1 ms and one of 101 ms give 500 ticks
    // a second beside a median of 1 ms.
    out.ticksPerSecond = static_cast<double>(ticks) / seconds;
    out.spritePixelsPerTick = pixels / static_cast<double>(ticks);
    return out;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    // The form is that of 2000-01-31T12:00:00Z, 20 characters and the closing null, which the 32
    // bytes hold. gmtime gives UTC, as the Z at the end claims.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
    return stamp;
}

// --- the text tables ---------------------------------------------------------------

std::string spinText(bool spin) { return spin ? "turning 0.01 rad a tick" : "still"; }

std::string threadsText(const Result& r)
{
    // Asked first, because in a scan the threads member holds the highest count. A plain run on
    // one thread gives an empty text, so the header says nothing about threads.
    if (!r.scan.empty()) {
        return "; threads 1 to " + std::to_string(r.threads);
    }
    return r.threads > 1 ? "; " + std::to_string(r.threads) + " threads" : "";
}

void printHeader(const Result& r)
{
    std::printf("dots_bench: 1280 x 720, %d sprites, %d points; paths: %s; cpu: %s\n", SPRITE_POINT_COUNT,
                POINT_COUNT - SPRITE_POINT_COUNT, r.paths.c_str(), r.cpu.c_str());
    // The strings made on the spot here live until printf has returned, so passing their c_str()
    // is valid. A tick count of 0 is shown as "timed", as the number then came from the time
    // budget and may differ from run to run.
    std::printf("dots_bench %s (%s), %s, %s; %s; %ld cores; %s; %s; %s ticks after %ld of warm-up%s\n",
                r.version.c_str(), r.commit.c_str(), r.compiler.c_str(), r.buildType.c_str(),
                r.cpuModel.c_str(), r.cores, r.os.c_str(), spinText(r.spin).c_str(),
                r.ticks > 0 ? std::to_string(r.ticks).c_str() : "timed", r.warmup, threadsText(r).c_str());
}

// The figures of a tick shared among threads are each stage's wall time; they overlap.
void printOverlapNote(int32_t threads)
{
    if (threads > 1) {
        std::printf(
            "with %d threads each stage is its wall time, and the stages overlap (the sort runs beside the "
            "drawing): they do not add up to the tick\n",
            static_cast<int>(threads));
    }
}

// A scan's speed-up of one count on one thread, and its efficiency: the speed-up over the count.
double speedUp(const Result& r, const Run& run)
{
    // Gives 0.0 when there is no run on one thread to compare with, or when the tick's median is
    // zero. With 8 ms on one thread and 2.5 ms on four the speed-up is 3.2, and callers divide by
    // the count for an efficiency of 0.8.
    const Run* one = r.scanned(run.variant, 1);
    return one != nullptr && run.summary.median[TICK] > 0.0
               ? one->summary.median[TICK] / run.summary.median[TICK]
               : 0.0;
}

// --threads-scan: a table a program, a thread count a row.
void printScan(const Result& r)
{
    printHeader(r);
    for (const char* variant : VARIANTS) {
        // A program left out by --variant has no run on one thread, and so gets no table. Having
        // that run is also what gives every row below a base for its speed-up.
        if (r.scanned(variant, 1) == nullptr) {
            continue;
        }
        std::printf("\ndots_%s, median ms   %9s", variant, "tick");
        for (int s = 0; s < TICK; ++s) {
            std::printf(" %9s", STAGE_NAMES[s]);
        }
        std::printf(" %9s %10s\n", "speed-up", "efficiency");
        for (const int32_t count : r.counts()) {
            const Run* run = r.scanned(variant, count);
            if (run == nullptr) {
                continue;
            }
            std::printf("  %3d thread%s %4s %9.3f", static_cast<int>(count), count == 1 ? "" : "s", "",
                        run->summary.median[TICK]);
            for (int s = 0; s < TICK; ++s) {
                std::printf(" %9.3f", run->summary.median[s]);
            }
            const double up = speedUp(r, *run);
            std::printf(" %8.2f x %10.2f\n", up, up / count);
        }
    }
    std::printf(
        "\nspeed-up: one thread's tick median over this count's; efficiency: the speed-up over the threads. "
        "With "
        "more than one thread each stage is its wall time, and the stages overlap\n");
}

// The rates a run gives, as text: "12.3 M" and the like.
std::string mega(double value) { return formatString("%.1f M", value * 1e-6); }

// One set (one or both programs side by side): a stage a row.
void printTable(const Result& r)
{
    printHeader(r);
    std::printf("\n%-16s", "ms per stage");
    for (const Run& run : r.runs) {
        // A column is 38 characters wide after the bar: 11 for the name and three numbers of 8,
        // each with a space before it. The stage rows and the rates below are padded to the same
        // 38, so a change of width has to be made in all three.
        std::printf(" | dots_%-6s %8s %8s %8s", run.variant.c_str(), "median", "min", "max");
    }
    std::printf("\n");
    for (int s = 0; s < STAGE_COUNT; ++s) {
        std::printf("%-16s", STAGE_NAMES[s]);
        for (const Run& run : r.runs) {
            std::printf(" | %-11s %8.3f %8.3f %8.3f", "", run.summary.median[s], run.summary.min[s],
                        run.summary.max[s]);
        }
        std::printf("\n");
    }
    // Prints one row of text for the figures that have a single value a run. cell turns a Summary
    // into a std::string, which lives until printf is done with it.
    const auto row = [&r](const char* label, auto cell) {
        std::printf("%-16s", label);
        for (const Run& run : r.runs) {
            std::printf(" | %38s", cell(run.summary).c_str());
        }
        std::printf("\n");
    };
    std::printf("\n");
    row("sprite pixels/s", [](const Summary& m) { return mega(m.spritePixelsPerSecond()); });
    row("points/s", [](const Summary& m) { return mega(m.pointsPerSecond()); });
    row("ticks/s",
        [](const Summary& m) { return formatString("%.1f (%ld ticks)", m.ticksPerSecond, m.ticks); });
    row("frame digest", [](const Summary& m) { return m.digest; });
    std::printf(
        "\nsprite pixels/s: the pixels the sprites cover over the sprites stage's median; "
        "points/s: the 45,000 points likewise\n");
    printOverlapNote(r.threads);
}

// Every set: a table a program, a stage a block of rows, a set a row, with its speed-up.
void printSets(const Result& r)
{
    printHeader(r);
    const std::vector<std::string> sets = r.sets();
    for (const char* variant : VARIANTS) {
        // Null when no set of that name was measured. The table is then printed without the
        // speed-ups.
        const Run* reference = r.find(variant, "reference");
        // The first set is enough to tell whether the program was measured, because main runs
        // every listed set for each program it runs. The lookups further down rely on the same
        // rule and use the result without testing it.
        if (r.find(variant, sets.front()) == nullptr) {
            continue;
        }
        std::printf("\ndots_%s, ms per stage   %9s %9s %9s  %s\n", variant, "median", "min", "max",
                    "x reference (its median over this one)");
        for (int s = 0; s < STAGE_COUNT; ++s) {
            std::printf("%s\n", STAGE_NAMES[s]);
            for (const std::string& set : sets) {
                const Summary& m = r.find(variant, set)->summary;
                std::printf("  %-20s %9.3f %9.3f %9.3f", set.c_str(), m.median[s], m.min[s], m.max[s]);
                if (reference != nullptr && m.median[s] > 0.0) {
                    // Above 1 means faster than the reference: 6 ms there and 1.5 ms here give 4.0
                    // x. The reference's own row shows 1.0 x, unless its median is zero.
                    std::printf("  %.1f x", reference->summary.median[s] / m.median[s]);
                }
                std::printf("\n");
            }
        }
        std::printf("%-22s %14s %14s %12s  %s\n", "rates", "sprite px/s", "points/s", "ticks/s",
                    "frame digest");
        for (const std::string& set : sets) {
            const Summary& m = r.find(variant, set)->summary;
            std::printf("  %-20s %14s %14s %12.1f  %s\n", set.c_str(),
                        mega(m.spritePixelsPerSecond()).c_str(), mega(m.pointsPerSecond()).c_str(),
                        m.ticksPerSecond, m.digest.c_str());
        }
    }
    printOverlapNote(r.threads);
}

// --- JSON ----------------------------------------------------------------------------

void appendVariants(std::string& out, const std::vector<Run>& runs, const std::string& set, int32_t threads,
                    const char* indent)
{
    // The comma goes in front of a record instead of behind it, because the filter on set and
    // thread count makes it unknown in advance which record is the last. That filter also lets the
    // same function write the plain runs and the entries of a scan.
    bool first = true;
    for (const Run& run : runs) {
        if (run.set != set || run.threads != threads) {
            continue;
        }
        const Summary& m = run.summary;
        out += formatString("%s%s\"%s\": {\n", first ? "" : ",\n", indent, run.variant.c_str());
        first = false;
        out += formatString("%s  \"ticks\": %ld,\n%s  \"ticks_per_second\": %.3f,\n", indent, m.ticks, indent,
                            m.ticksPerSecond);
        out += formatString("%s  \"sprite_pixels_per_tick\": %.1f,\n", indent, m.spritePixelsPerTick);
        out += formatString("%s  \"sprite_pixels_per_second\": %.0f,\n", indent, m.spritePixelsPerSecond());
        out += formatString("%s  \"points_per_second\": %.0f,\n", indent, m.pointsPerSecond());
        out += formatString("%s  \"digest\": \"%s\",\n", indent, m.digest.c_str());
        out += formatString("%s  \"stages_ms\": {\n", indent);
        for (int s = 0; s < STAGE_COUNT; ++s) {
            // The stages are all written without a filter, so here the comma can follow each one
            // but the last. Four decimals keep a tenth of a microsecond.
            out +=
                formatString("%s    \"%s\": {\"median\": %.4f, \"min\": %.4f, \"max\": %.4f}%s\n", indent,
                             STAGE_NAMES[s], m.median[s], m.min[s], m.max[s], s + 1 < STAGE_COUNT ? "," : "");
        }
        out += formatString("%s  }\n%s}", indent, indent);
    }
    out += "\n";
}

// One layout for one set and for all: "variants" holds the record of "set" (the set run,
// or with --paths all the programs' own), "sets" every set's record.
std::string resultJson(const Result& r)
{
    // The keys written here are the ones readResult asks for. When their layout or meaning
    // changes, FORMAT has to change with them, as it is what makes the reader refuse a file it
    // would misread.
    std::string out = "{\n";
    out += "  \"format\": " + jsonString(FORMAT) + ",\n";
    out += "  \"cpu\": " + jsonString(r.cpu) + ",\n";
    out += "  \"cpu_model\": " + jsonString(r.cpuModel) + ",\n";
    out += "  \"paths\": " + jsonString(r.paths) + ",\n";
    out += "  \"set\": " + jsonString(r.set) + ",\n";
    out += "  \"version\": " + jsonString(r.version) + ",\n";
    out += "  \"commit\": " + jsonString(r.commit) + ",\n";
    out += "  \"compiler\": " + jsonString(r.compiler) + ",\n";
    out += "  \"build_type\": " + jsonString(r.buildType) + ",\n";
    out += "  \"flags\": " + jsonString(r.flags) + ",\n";
    out += formatString("  \"cores\": %ld,\n", r.cores);
    out += "  \"os\": " + jsonString(r.os) + ",\n";
    out += "  \"date\": " + jsonString(r.date) + ",\n";
    // null says that the time budget chose the number; the count really run is in each program's
    // record. readResult turns the null back into 0, which has the same meaning in Result.
    out += r.ticks > 0 ? formatString("  \"ticks\": %ld,\n", r.ticks) : "  \"ticks\": null,\n";
    out += formatString("  \"warmup\": %ld,\n", r.warmup);
    out += formatString("  \"spin\": %s,\n", r.spin ? "true" : "false");
    out += formatString("  \"spin_step_rad\": %s,\n", r.spin ? "0.01" : "0");
    out += formatString("  \"threads\": %d,\n", static_cast<int>(r.threads));
    out += "  \"variants\": {\n";
    appendVariants(out, r.runs, r.set, r.threads, "    ");
    out += "  },\n  \"sets\": {\n";
    const std::vector<std::string> sets = r.sets();
    for (size_t k = 0; k < sets.size(); ++k) {
        out += "    " + jsonString(sets[k]) + ": {\n      \"variants\": {\n";
        appendVariants(out, r.runs, sets[k], r.threads, "        ");
        out += formatString("      }\n    }%s\n", k + 1 < sets.size() ? "," : "");
    }
    // The line is left open, because a comma must follow if there is a scan and none may follow if
    // there is not. The last line of the function closes it in both cases.
    out += "  }";
    // Each count of a scan: its record, and its speed-up and efficiency by program.
    if (!r.scan.empty()) {
        out += ",\n  \"threads_scan\": [\n";
        const std::vector<int32_t> counts = r.counts();
        for (size_t k = 0; k < counts.size(); ++k) {
            out += formatString("    {\n      \"threads\": %d,\n      \"variants\": {\n",
                                static_cast<int>(counts[k]));
            // The entries of a scan do not name their form set: it is the result's own, and
            // readResult puts it back from "set".
            appendVariants(out, r.scan, r.set, counts[k], "        ");
            std::string ups;
            std::string efficiencies;
            for (const char* variant : VARIANTS) {
                const Run* run = r.scanned(variant, counts[k]);
                if (run != nullptr) {
                    const double up = speedUp(r, *run);
                    ups += formatString("%s\"%s\": %.3f", ups.empty() ? "" : ", ", variant, up);
                    efficiencies += formatString("%s\"%s\": %.3f", efficiencies.empty() ? "" : ", ", variant,
                                                 up / counts[k]);
                }
            }
            out +=
                "      },\n      \"speedup\": {" + ups + "},\n      \"efficiency\": {" + efficiencies + "}\n";
            out += formatString("    }%s\n", k + 1 < counts.size() ? "," : "");
        }
        out += "  ]";
    }
    return out + "\n}\n";
}

// The member `key` of an object; null when there is none or `object` is no object.
const Json* member(const Json& object, const char* key)
{
    if (!object.is_object()) {
        return nullptr;
    }
    // The pointer leads into the parsed document, so it must not outlive it. Since the answer for
    // a missing member is null, lookups can be chained with one test for each level.
    const auto found = object.find(key);
    return found != object.end() ? &*found : nullptr;
}

double numberOr(const Json* value, double otherwise)
{
    // Accepts the null that member gives, so a missing value, one of the wrong type and a JSON
    // null all come out as the substitute.
    return value != nullptr && value->is_number() ? value->get<double>() : otherwise;
}

// Reads a result file; empty on success, else why it cannot be used.
std::string readResult(const std::string& path, Result& r)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return "cannot read it: " + std::string(std::strerror(errno));
    }
    std::stringstream text;
    text << file.rdbuf();
    Json json;
    try {
        json = Json::parse(text.str());
    } catch (const Json::parse_error& error) {
        // "[json.exception.parse_error.101] parse error at line 3, column 1: ...": from "line".
        const std::string what = error.what();
        // Cuts off the library's own prefix and keeps the position, which helps the user find the
        // spot. If the wording has no "line " in it, the whole message is shown.
        const size_t at = what.find("line ");
        return "not JSON (" + (at != std::string::npos ? what.substr(at) : what) + ")";
    }
    const Json* format = member(json, "format");
    // The format is judged before any other content. A file without it but with "variants" gets
    // advice to measure again, while JSON of some other kind is just called no result.
    if (format == nullptr || !format->is_string()) {
        return member(json, "variants") != nullptr ? "written by an older dots_bench, without the context to "
                                                     "compare: measure again with this one"
                                                   : "not a dots_bench result";
    }
    if (format->get<std::string>() != FORMAT) {
        return "a result of the layout \"" + format->get<std::string>() + "\", which this dots_bench (\"" +
               FORMAT + "\") does not read";
    }
    // Context that is missing shows up as "?" or 0 in the reports and does not refuse the file.
    // What cannot be replaced, the medians, is checked more strictly below.
    const auto text_of = [&json](const char* key) {
        const Json* v = member(json, key);
        return v != nullptr && v->is_string() ? v->get<std::string>() : std::string("?");
    };
    const auto number_of = [&json](const char* key) {
        return static_cast<long>(numberOr(member(json, key), 0));
    };
    r.cpu = text_of("cpu");
    r.cpuModel = text_of("cpu_model");
    r.paths = text_of("paths");
    r.set = text_of("set");
    r.version = text_of("version");
    r.commit = text_of("commit");
    r.compiler = text_of("compiler");
    r.buildType = text_of("build_type");
    r.flags = text_of("flags");
    r.os = text_of("os");
    r.date = text_of("date");
    r.cores = number_of("cores");
    r.ticks = number_of("ticks");
    r.warmup = number_of("warmup");
    const Json* spin = member(json, "spin");
    r.spin = spin != nullptr && spin->is_boolean() && spin->get<bool>();
    const Json* sets = member(json, "sets");
    if (sets == nullptr || !sets->is_object() || sets->empty()) {
        return "no \"sets\" in it";
    }
    // Read before the sets, because each of their runs is stored with this count. Anything
    // missing, not a number or below 1 is taken as one thread.
    const Json* threads = member(json, "threads");
    r.threads = threads != nullptr && threads->is_number() && threads->get<double>() >= 1
                    ? static_cast<int32_t>(threads->get<double>())
                    : 1;
    // A set's record of both programs, into `into`, at `count` threads.
    const auto readVariants = [](const Json& variants, const std::string& name, int32_t count,
                                 std::vector<Run>& into) -> std::string {
        // The name of a program is taken as the file gives it. The comparison and the charts walk
        // VARIANTS, so a record under another name is read but not shown.
        for (const auto& [variant, v] : variants.items()) {
            Run run{variant, name, {}, count};
            const Json* stages = member(v, "stages_ms");
            for (int s = 0; s < STAGE_COUNT; ++s) {
                // Null is passed down from level to level, so one test at the end covers a missing
                // "stages_ms", a missing stage and a missing median. Once that test is passed,
                // stage is known not to be null and can be used for the minimum and maximum.
                const Json* stage = stages != nullptr ? member(*stages, STAGE_NAMES[s]) : nullptr;
                const Json* median = stage != nullptr ? member(*stage, "median") : nullptr;
                if (median == nullptr || !median->is_number()) {
                    return "set \"" + name + "\", variant \"" + variant + "\" has no median for \"" +
                           STAGE_NAMES[s] + "\"";
                }
                run.summary.median[s] = median->get<double>();
                // A file that gives the median alone is accepted, and its minimum and maximum then
                // equal the median.
                run.summary.min[s] = numberOr(member(*stage, "min"), run.summary.median[s]);
                run.summary.max[s] = numberOr(member(*stage, "max"), run.summary.median[s]);
            }
            run.summary.ticksPerSecond = numberOr(member(v, "ticks_per_second"), 0.0);
            run.summary.ticks = static_cast<long>(numberOr(member(v, "ticks"), 0));
            run.summary.spritePixelsPerTick = numberOr(member(v, "sprite_pixels_per_tick"), 0.0);
            const Json* digest = member(v, "digest");
            // No digest becomes an empty string, which compareResults reports as absent instead of
            // taking it for a different picture.
            run.summary.digest =
                digest != nullptr && digest->is_string() ? digest->get<std::string>() : std::string();
            into.push_back(run);
        }
        return {};
    };
    for (const auto& [name, record] : sets->items()) {
        const Json* variants = member(record, "variants");
        if (variants == nullptr || !variants->is_object()) {
            return "set \"" + name + "\" has no \"variants\"";
        }
        const std::string refusal = readVariants(*variants, name, r.threads, r.runs);
        if (!refusal.empty()) {
            return refusal;
        }
    }
    const Json* scan = member(json, "threads_scan");
    if (scan != nullptr && scan->is_array()) {
        for (const Json& entry : *scan) {
            const Json* count = member(entry, "threads");
            const Json* variants = member(entry, "variants");
            if (count == nullptr || !count->is_number() || variants == nullptr || !variants->is_object()) {
                return "an entry of \"threads_scan\" has no \"threads\" or no \"variants\"";
            }
            // Needs r.set, which was read further up. The runs go into the scan and not among the
            // plain ones, which came from "sets".
            const std::string refusal =
                readVariants(*variants, r.set, static_cast<int32_t>(count->get<double>()), r.scan);
            if (!refusal.empty()) {
                return refusal;
            }
        }
    }
    // The named set can be missing from the records, for example when "set" itself is absent and
    // was read as "?". The first set in the file then takes its place, so that a comparison of own
    // sets has something to look up.
    if (r.find(VARIANTS[0], r.set) == nullptr && r.find(VARIANTS[1], r.set) == nullptr) {
        r.set = r.runs.front().set;
    }
    return {};
}

// --- --compare -----------------------------------------------------------------------

void describe(const char* tag, const std::string& path, const Result& r)
{
    std::printf("%s: %s\n   dots_bench %s (%s), %s %s; %s (%s), %ld cores; %s; %s%s; %s\n", tag, path.c_str(),
                r.version.c_str(), r.commit.c_str(), r.compiler.c_str(), r.buildType.c_str(), r.cpu.c_str(),
                r.cpuModel.c_str(), r.cores, r.os.c_str(), spinText(r.spin).c_str(), threadsText(r).c_str(),
                r.date.c_str());
}

int compareResults(const std::string& pathA, const std::string& pathB)
{
    Result a;
    Result b;
    // The pairs hold references, so readResult fills a and b themselves although the loop variable
    // is const. The first file that is refused ends the comparison before anything is printed to
    // standard output.
    for (const auto& [path, result] : {std::pair<const std::string&, Result&>{pathA, a}, {pathB, b}}) {
        const std::string refusal = readResult(path, result);
        if (!refusal.empty()) {
            std::fprintf(stderr, "dots_bench: %s: %s\n", path.c_str(), refusal.c_str());
            return 1;
        }
    }
    describe("A", pathA, a);
    describe("B", pathB, b);
    // Different conditions are pointed out but do not stop the comparison; the reader decides
    // whether the figures still mean something.
    if (a.spin != b.spin) {
        std::printf("note: one result turns the cloud and the other does not; their sorts differ by that\n");
    }
    if (a.threads != b.threads) {
        std::printf("note: A ran on %d thread%s and B on %d: the figures compare the thread counts too\n",
                    static_cast<int>(a.threads), a.threads == 1 ? "" : "s", static_cast<int>(b.threads));
    }
    // The sets both ran, side by side; with none in common, each result's own set.
    std::vector<std::pair<std::string, std::string>> pairs;
    // Follows the order of A. If A ran one set and B another, the list stays empty and the two are
    // set against each other, with a heading of the form "one (A) against other (B)".
    for (const std::string& set : a.sets()) {
        const std::vector<std::string> theirs = b.sets();
        if (std::find(theirs.begin(), theirs.end(), set) != theirs.end()) {
            pairs.emplace_back(set, set);
        }
    }
    if (pairs.empty()) {
        pairs.emplace_back(a.set, b.set);
    }
    bool compared = false;
    for (const auto& [setA, setB] : pairs) {
        for (const char* variant : VARIANTS) {
            const Run* ra = a.find(variant, setA);
            const Run* rb = b.find(variant, setB);
            if (ra == nullptr || rb == nullptr) {
                continue;
            }
            compared = true;
            const std::string sets = setA == setB ? setA : setA + " (A) against " + setB + " (B)";
            std::printf("\ndots_%s, %s: median ms%12s %10s %8s\n", variant, sets.c_str(), "A", "B", "B / A");
            for (int s = 0; s < STAGE_COUNT; ++s) {
                const double ma = ra->summary.median[s];
                const double mb = rb->summary.median[s];
                // For times a ratio below 1 means that B is faster: 2.0 ms against 1.5 ms gives
                // 0.75. In the row of ticks a second it is the other way round. A base of zero
                // prints a dash.
                std::printf("  %-26s %10.3f %10.3f %8s\n", STAGE_NAMES[s], ma, mb,
                            ma > 0.0 ? formatString("%.2f", mb / ma).c_str() : "-");
            }
            std::printf(
                "  %-26s %10.1f %10.1f %8s\n", "ticks/s", ra->summary.ticksPerSecond,
                rb->summary.ticksPerSecond,
                ra->summary.ticksPerSecond > 0.0
                    ? formatString("%.2f", rb->summary.ticksPerSecond / ra->summary.ticksPerSecond).c_str()
                    : "-");
            const std::string& da = ra->summary.digest;
            const std::string& db = rb->summary.digest;
            if (da.empty() || db.empty()) {
                std::printf("  frame digest: not in %s\n", da.empty() && db.empty() ? "either"
                                                           : da.empty()             ? "A"
                                                                                    : "B");
            } else if (da == db) {
                std::printf("  frame digest: the same picture, %s\n", da.c_str());
            } else {
                std::printf("  frame digest: DIFFERENT pictures, A %s, B %s\n", da.c_str(), db.c_str());
            }
        }
    }
    // Reached with nothing compared when, say, A holds just the fixed program and B just the float
    // one. This counts as a failure, so a script does not take an empty comparison for a good one.
    if (!compared) {
        std::fprintf(stderr, "dots_bench: %s and %s share no program to compare\n", pathA.c_str(),
                     pathB.c_str());
        return 1;
    }
    return standardOutputWritten("dots_bench") ? 0 : 1;
}

// --- --chart -------------------------------------------------------------------------

std::string xmlText(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        // Goes through the input once, character by character, so the ampersand of an entity
        // already written is not escaped again. The last branch is a std::string, which makes the
        // whole expression one.
        out += c == '&'   ? "&amp;"
               : c == '<' ? "&lt;"
               : c == '>' ? "&gt;"
               : c == '"' ? "&quot;"
                          : std::string(1, c);
    }
    return out;
}

// A panel a program, a bar a set, the bar's segments its stages' medians (they add up to
// about the tick), each panel on its own scale.
std::string chartSvg(const Result& r)
{
    // One colour a stage in the order of Stage. The bars have 960 - 110 - 190 = 660 pixels to
    // share; the left margin holds the names of the sets and the right one the label behind the
    // longest bar.
    constexpr const char* COLOURS[TICK] = {"#4e79a7", "#f28e2b", "#76b7b2", "#e15759", "#59a14f", "#b07aa1"};
    constexpr int WIDTH = 960;
    constexpr int LEFT = 110;
    constexpr int RIGHT = 190;
    constexpr int BAR = 22;
    constexpr int GAP = 8;
    const std::vector<std::string> sets = r.sets();
    std::vector<const char*> variants;
    for (const char* v : VARIANTS) {
        if (r.find(v, sets.front()) != nullptr) {
            variants.push_back(v);
        }
    }
    // The 40 is the 26 pixels of a panel's title and the 14 below its bars, as y moves on in the
    // loop. Three sets take 40 + 3 * 30 = 130, and two such panels with the 70 on top and 40 for
    // the legend make an image 370 high. The steps of y and these sums have to change together.
    const int panel = 40 + static_cast<int>(sets.size()) * (BAR + GAP);
    const int height = 70 + static_cast<int>(variants.size()) * panel + 40;
    std::string svg = formatString(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n<rect width=\"100%%\" height=\"100%%\" "
        "fill=\"white\"/>\n",
        WIDTH, height, WIDTH, height);
    svg += formatString("<text x=\"10\" y=\"22\" font-size=\"16\" font-weight=\"bold\">%s</text>\n",
                        xmlText("dots_bench: median ms of each stage, " + spinText(r.spin)).c_str());
    svg += formatString("<text x=\"10\" y=\"42\" fill=\"#555\">%s</text>\n",
                        xmlText(r.cpu + ", " + std::to_string(r.cores) + " cores; " + r.compiler + " " +
                                r.buildType + "; " + r.date)
                            .c_str());
    int y = 70;
    for (const char* variant : variants) {
        double longest = 0.0;
        for (const std::string& set : sets) {
            double total = 0.0;
            for (int s = 0; s < TICK; ++s) {
                // Adds the stage medians and not the tick's, as the sum is what the drawn segments
                // come to. Scaling by the tick could let a bar run past its space.
                total += r.find(variant, set)->summary.median[s];
            }
            longest = std::max(longest, total);
        }
        // If the longest bar stands for 3.3 ms, the scale is 660 / 3.3 = 200 pixels a millisecond
        // and a stage of 0.5 ms is 100 wide. Bars can be compared within a panel but not between
        // two. When every median is zero, the widths are zero too.
        const double scale = longest > 0.0 ? (WIDTH - LEFT - RIGHT) / longest : 0.0;
        const Run* reference = r.find(variant, "reference");
        svg += formatString("<text x=\"10\" y=\"%d\" font-weight=\"bold\">dots_%s</text>\n", y + 14, variant);
        y += 26;
        for (const std::string& set : sets) {
            const Summary& m = r.find(variant, set)->summary;
            svg += formatString("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%s</text>\n", LEFT - 8, y + 16,
                                xmlText(set).c_str());
            double x = LEFT;
            for (int s = 0; s < TICK; ++s) {
                const double w = m.median[s] * scale;
                svg += formatString(
                    "<rect x=\"%.2f\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"%s\">"
                    "<title>%s %s: %.3f ms</title></rect>\n",
                    x, y, w, BAR, COLOURS[s], xmlText(set).c_str(), STAGE_NAMES[s], m.median[s]);
                x += w;
            }
            std::string label = formatString("tick %.2f ms", m.median[TICK]);
            // Comparing the addresses tells whether this bar is the reference itself, which works
            // because both come from the same vector. It keeps a pointless "1.0 x reference" off
            // that bar.
            if (reference != nullptr && m.median[TICK] > 0.0 && &reference->summary != &m) {
                label += formatString(", %.1f x reference", reference->summary.median[TICK] / m.median[TICK]);
            }
            svg += formatString("<text x=\"%.2f\" y=\"%d\">%s</text>\n", x + 6, y + 16, label.c_str());
            y += BAR + GAP;
        }
        y += 14;
    }
    // The legend goes where the last panel left y, in the 40 pixels added to the height for it.
    // Six entries of 110 pixels fit well within the width.
    int x = 10;
    for (int s = 0; s < TICK; ++s) {
        svg += formatString(
            "<rect x=\"%d\" y=\"%d\" width=\"14\" height=\"14\" fill=\"%s\"/>"
            "<text x=\"%d\" y=\"%d\">%s</text>\n",
            x, y, COLOURS[s], x + 18, y + 12, STAGE_NAMES[s]);
        x += 110;
    }
    return svg + "</svg>\n";
}

// A scan: a panel a program, a bar a thread count, its length the tick's median, labelled
// with the speed-up and efficiency; a dashed line where each bar would end were the tick
// one thread's over the count.
std::string scanChartSvg(const Result& r)
{
    constexpr int WIDTH = 960;
    constexpr int LEFT = 110;
    // Wider than in the other chart, as the label here also carries speed-up and efficiency. That
    // leaves 600 pixels for the bars.
    constexpr int RIGHT = 250;
    constexpr int BAR = 22;
    constexpr int GAP = 8;
    const std::vector<int32_t> counts = r.counts();
    std::vector<const char*> variants;
    for (const char* v : VARIANTS) {
        if (r.scanned(v, 1) != nullptr) {
            variants.push_back(v);
        }
    }
    const int panel = 40 + static_cast<int>(counts.size()) * (BAR + GAP);
    // Panels are built up as in chartSvg, but a single colour needs no legend, so 30 pixels are
    // enough at the bottom.
    const int height = 70 + static_cast<int>(variants.size()) * panel + 30;
    std::string svg = formatString(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
        "font-family=\"sans-serif\" font-size=\"13\">\n<rect width=\"100%%\" height=\"100%%\" "
        "fill=\"white\"/>\n",
        WIDTH, height, WIDTH, height);
    svg += formatString(
        "<text x=\"10\" y=\"22\" font-size=\"16\" font-weight=\"bold\">%s</text>\n",
        xmlText("dots_bench: median ms of the tick by threads, " + r.set + ", " + spinText(r.spin)).c_str());
    svg += formatString("<text x=\"10\" y=\"42\" fill=\"#555\">%s</text>\n",
                        xmlText(r.cpu + ", " + std::to_string(r.cores) + " cores; " + r.compiler + " " +
                                r.buildType + "; " + r.date + "; dashed: one thread's tick over the threads")
                            .c_str());
    int y = 70;
    for (const char* variant : variants) {
        const double one = r.scanned(variant, 1)->summary.median[TICK];
        // The tick on one thread fills the whole 600 pixels and the other counts are drawn against
        // it. The lookup above is used untested, because programs without such a run were left out
        // of the list.
        const double scale = one > 0.0 ? (WIDTH - LEFT - RIGHT) / one : 0.0;
        svg += formatString("<text x=\"10\" y=\"%d\" font-weight=\"bold\">dots_%s</text>\n", y + 14, variant);
        y += 26;
        for (const int32_t count : counts) {
            const Run* run = r.scanned(variant, count);
            if (run == nullptr) {
                continue;
            }
            const double tick = run->summary.median[TICK];
            const double up = speedUp(r, *run);
            svg += formatString("<text x=\"%d\" y=\"%d\" text-anchor=\"end\">%d thread%s</text>\n", LEFT - 8,
                                y + 16, static_cast<int>(count), count == 1 ? "" : "s");
            svg += formatString(
                "<rect x=\"%d\" y=\"%d\" width=\"%.2f\" height=\"%d\" fill=\"#4e79a7\"><title>%d thread%s: "
                "%.3f ms</title></rect>\n",
                LEFT, y, tick * scale, BAR, static_cast<int>(count), count == 1 ? "" : "s", tick);
            // If one thread takes 6 ms, a millisecond is 100 pixels. Four threads would ideally
            // take 1.5 ms, so the line stands at 110 + 150 = 260. The distance from the line to
            // the end of the bar is what sharing the work loses.
            const double ideal = LEFT + one / count * scale;
            svg += formatString(
                "<line x1=\"%.2f\" y1=\"%d\" x2=\"%.2f\" y2=\"%d\" stroke=\"#e15759\" stroke-width=\"2\" "
                "stroke-dasharray=\"4 3\"/>\n",
                ideal, y - 2, ideal, y + BAR + 2);
            svg += formatString("<text x=\"%.2f\" y=\"%d\">%.3f ms, %.2f x, efficiency %.2f</text>\n",
                                LEFT + tick * scale + 6, y + 16, tick, up, up / count);
            y += BAR + GAP;
        }
        y += 14;
    }
    return svg + "</svg>\n";
}

int writeChart(const std::string& path, const Result& r)
{
    // A scan gets the chart by threads even though its runs at the highest count would also suit
    // the chart by stages. This holds for a fresh result and for one read with --input.
    const std::string svg = r.scan.empty() ? chartSvg(r) : scanChartSvg(r);
    const std::string refusal = writeWholeFile(path, svg.data(), svg.size());
    if (!refusal.empty()) {
        std::fprintf(stderr, "dots_bench: cannot write %s: %s\n", path.c_str(), refusal.c_str());
        return 1;
    }
    return 0;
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

// Parses the options, then takes one of three ways: comparing two files, charting a saved one, or
// measuring. The first two return early and measure nothing. The exit status is 0 on success and 1
// when a file is refused, a chart cannot be written or standard output fails.
int main(int argc, char* argv[])
{
    std::string variant = "both";
    long ticks = 0;
    long warmup = 20;
    bool json = false;
    bool spin = false;
    std::string paths;  // empty: the set the table picks
    std::string chart;
    std::string input;
    std::vector<std::string> compared;
    bool compare = false;
    int32_t threads = 1;
    bool threadsGiven = false;
    bool scan = false;
    // Makes a handler for an option with a number. The handler keeps a reference to n, so the
    // variable must outlive the parsing. An empty string means accepted, any other text is the
    // complaint. As 0 is not accepted, ticks stays 0 exactly when --ticks was not given.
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
    const auto file = [](const char* option, std::string& into) {
        return [option, &into](const std::string& v, bool) {
            into = v;
            return v.empty() ? std::string(option) + " wants a file name" : std::string();
        };
    };
    const CommandLine line{"dots_bench",
                           USAGE,
                           [] { return versionText("dots_bench"); },
                           {{"--variant", CommandLine::Takes::VALUE,
                             [&](const std::string& v, bool) {
                                 // "both" is the starting value alone; the option itself takes one
                                 // of the two names.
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
                                 // A set that is in the build but needs a better processor gets
                                 // another message than a name nobody knows. Both list what would
                                 // work here.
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
                            {"--threads", CommandLine::Takes::VALUE,
                             [&](const std::string& v, bool) {
                                 threadsGiven = true;
                                 return readThreads(v, threads);
                             }},
                            {"--threads-scan", CommandLine::Takes::NOTHING, flag(scan)},
                            {"--json", CommandLine::Takes::NOTHING, flag(json)},
                            {"--spin", CommandLine::Takes::NOTHING, flag(spin)},
                            {"--chart", CommandLine::Takes::VALUE, file("--chart", chart)},
                            {"--input", CommandLine::Takes::VALUE, file("--input", input)},
                            {"--compare", CommandLine::Takes::NOTHING, flag(compare)}},
                           [&](const std::string& v, bool) {
                               // File names are just collected for now, since --compare may stand
                               // behind them on the command line. Whether they were allowed is
                               // decided after parsing.
                               compared.push_back(v);
                               return std::string();
                           }};
    line.parse(argc, argv);
    if (!compare && !compared.empty()) {
        line.usageError("unknown argument '" + compared.front() + "'");
    }
    setFatalErrorBox(false);
    if (compare) {
        if (compared.size() != 2) {
            line.usageError("--compare wants two result files, A.json and B.json");
        }
        if (!chart.empty() || !input.empty() || json) {
            line.usageError("--compare prints a comparison and takes nothing else");
        }
        return compareResults(compared[0], compared[1]);
    }
    if (!input.empty()) {
        if (chart.empty()) {
            line.usageError("--input names a result to chart: give --chart FILE.svg too");
        }
        Result saved;
        const std::string refusal = readResult(input, saved);
        if (!refusal.empty()) {
            std::fprintf(stderr, "dots_bench: %s: %s\n", input.c_str(), refusal.c_str());
            return 1;
        }
        return writeChart(chart, saved);
    }
    // The separate flag is needed because --threads 1 leaves the count at its default, and that
    // too contradicts a scan.
    if (scan && threadsGiven) {
        line.usageError("--threads and --threads-scan both say how many threads: give one");
    }
    if (scan && paths == "all") {
        line.usageError(
            "--threads-scan times one form set: give --paths NAME, or no --paths for the programs' own");
    }
    // The scan's counts: 1, 2, 4, 8, ... below the processors this process may run on,
    // then that many.
    std::vector<int32_t> counts;
    if (scan) {
        int32_t all = 1;
        const std::string refusal = readThreads("all", all);
        if (!refusal.empty()) {
            line.usageError(refusal);
        }
        // Doubling stops below the number of processors, which is then added once. Twelve give 1,
        // 2, 4, 8, 12; eight give 1, 2, 4, 8 with no second 8; a single one gives just 1. So the
        // list always starts with the one thread that speedUp needs.
        for (int32_t n = 1; n < all; n *= 2) {
            counts.push_back(n);
        }
        counts.push_back(all);
    }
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
        // Has to come before formSet(), whose answer is the set chosen here.
        chooseFormSet("dots_bench");  // DOTS_REFERENCE, DOTS_PATHS or the fastest
        sets.emplace_back(formSet().name);
    }
    const bool both = variant == "both";
    // Seconds for one call of measure when --ticks is absent. Without a scan the 5 seconds are
    // split: both programs on five sets get 2.5 / 5 = 0.5 s each. A scan gives its time to every
    // count instead, so both programs at five counts take about 10 s in all.
    const double budget = scan ? (both ? 1.0 : 2.0) : (both ? 2.5 : 5.0) / static_cast<double>(sets.size());
    Result result;
    result.version = DOTS_VERSION;
    result.commit = DOTS_COMMIT;
    result.compiler = DOTS_BENCH_COMPILER;
    result.buildType = DOTS_BENCH_BUILD_TYPE;
    result.flags = DOTS_BENCH_FLAGS;
    result.cpu = processorName();
    result.cpuModel = processorModel();
    result.cores = static_cast<long>(coreCount());
    result.os = operatingSystemName();
    result.date = utcNow();
    result.paths = paths == "all" ? paths : sets.front();
    // Taking the last as the fastest rests on the order of formSets(), which the list of names
    // follows. If that order changes, the result names another set as the programs' own.
    result.set = paths == "all" ? sets.back() : sets.front();  // with all, the fastest: the programs' own
    result.ticks = ticks;
    result.warmup = warmup;
    result.spin = spin;
    // The highest count, to match the runs that a scan copies into runs further down. If the two
    // differed, appendVariants would filter those runs out of the JSON.
    result.threads = scan ? counts.back() : threads;
    // A scan: each count of threads in turn, both programs at each, the set alone.
    for (const int32_t n : counts) {
        for (const char* v : VARIANTS) {
            if (!both && variant != v) {
                continue;
            }
            useFormSet(sets.front().c_str());
            // The number form is a template argument, fixed when compiling, so the name has to be
            // turned into one of two calls here.
            const Summary m = std::strcmp(v, "fixed") == 0
                                  ? measure<NumberForm::Fixed>(ticks, warmup, budget, spin, n)
                                  : measure<NumberForm::Float>(ticks, warmup, budget, spin, n);
            result.scan.push_back({v, sets.front(), m, n});
            // The run on the most threads is kept a second time as the plain result. That gives
            // the JSON of a scan its "sets" and "variants", so it can be read back and compared
            // like the result of an ordinary run.
            if (n == counts.back()) {
                result.runs.push_back({v, sets.front(), m, n});
            }
        }
    }
    for (const char* v : VARIANTS) {
        if (scan) {
            break;
        }
        if (!both && variant != v) {
            continue;
        }
        for (const std::string& set : sets) {
            // The choice is global and stays in force until the next call, so it must be made anew
            // before each measurement.
            useFormSet(set.c_str());
            const Summary m = std::strcmp(v, "fixed") == 0
                                  ? measure<NumberForm::Fixed>(ticks, warmup, budget, spin, threads)
                                  : measure<NumberForm::Float>(ticks, warmup, budget, spin, threads);
            result.runs.push_back({v, set, m, threads});
        }
    }
    // The JSON takes the place of the tables, so standard output holds one document and nothing
    // else. A chart can be asked for in addition to either.
    if (json) {
        std::fputs(resultJson(result).c_str(), stdout);
    } else if (scan) {
        printScan(result);
    } else if (paths == "all") {
        printSets(result);
    } else {
        printTable(result);
    }
    // Comes after the results have been printed, so a chart that cannot be written costs the exit
    // status but not the measurement.
    if (!chart.empty() && writeChart(chart, result) != 0) {
        return 1;
    }
    return standardOutputWritten("dots_bench") ? 0 : 1;
}
