// Checks sinNearest and cosNearest (math/trig.h) against MPFR's correctly rounded sine and
// cosine, and the working parts behind them, on threads over the cores.
//
//   verify_trig --full         every one of the 2^32 floats, both functions (about 12
//                              minutes on 12 threads of a shared 15-core machine)
//   verify_trig --strong       the inputs that matter most, within minutes on two cores:
//                              the cloud's and the spin's range at a stride, every angle
//                              the shipped cloud and the spin at several rates take, zeros,
//                              subnormals, the largest floats, infinities and NaNs, floats
//                              next to multiples of pi/2, a stride over every bit pattern,
//                              and both signs of every hard-case table entry
//   verify_trig --hard-cases   every float through the estimate alone, printing the table
//                              of the inputs whose estimate lies near a midpoint, with
//                              MPFR's results, in math/trig.cpp's form
//   --threads N                threads to use (default: every core)
//
// For each input and function it counts a result that is not MPFR's (a NaN for a NaN), and
// where the result came from an estimate, measures the estimate's error against MPFR at
// 160 bits: above trig_parts::RELATIVE_BOUND the hard-case test would not be safe. Every
// input whose estimate lies near a midpoint must be in the hard-case table with MPFR's
// result, and (in the full run) every table entry must be such an input. It also checks the
// constants against MPFR's pi and factorials. Status 0 only when nothing is wrong.

#include <mpfr.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "math/trig.h"
#include "scene/scene.h"

namespace {

using trig_parts::Estimate;
using trig_parts::HardCase;
using trig_parts::RELATIVE_BOUND;

uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }
float fromBits(uint32_t u) { return std::bit_cast<float>(u); }

constexpr uint32_t TINY = 0x39800000u;          // 2^-12: at or below it, no estimate is made
constexpr uint32_t ABOVE_FINITE = 0x7F800000u;  // infinity's bits
constexpr mpfr_prec_t PRECISE = 160;

const char* const NAMES[2] = {"sin", "cos"};

// MPFR in float's own exponent range, so that a result below 2^-126 is rounded as a
// subnormal float would be. The range is each thread's own.
void useFloatRange()
{
    mpfr_set_emin(-148);
    mpfr_set_emax(128);
}

int apply(mpfr_t y, const mpfr_t x, bool cosine, mpfr_rnd_t mode)
{
    return cosine ? mpfr_cos(y, x, mode) : mpfr_sin(y, x, mode);
}

// One thread's MPFR numbers and its counts.
struct Checker {
    mpfr_t in, precise, rounded, diff;
    struct Tally {
        uint64_t checked = 0;
        uint64_t wrong = 0;
        uint64_t estimated = 0;
        uint64_t overBound = 0;
        double largestError = 0;  // relative, of an estimate
        uint32_t largestAt = 0;
        std::vector<uint32_t> wrongInputs;     // the first few
        std::map<uint32_t, uint32_t> hard;     // sign-clear input -> MPFR's result
        std::vector<uint32_t> hardNotInTable;  // inputs (any sign) the table lacks
        std::vector<uint32_t> tableDisagrees;  // table entries with another result
    } tally[2];

    Checker()
    {
        useFloatRange();
        mpfr_inits2(24, in, rounded, static_cast<mpfr_ptr>(nullptr));
        mpfr_inits2(PRECISE, precise, diff, static_cast<mpfr_ptr>(nullptr));
    }
    ~Checker()
    {
        mpfr_clears(in, precise, rounded, diff, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    Checker(const Checker&) = delete;
    Checker& operator=(const Checker&) = delete;

    // The correctly rounded float, straight from MPFR at 24 bits, subnormals included.
    float direct(bool cosine)
    {
        const int inexact = apply(rounded, in, cosine, MPFR_RNDN);
        mpfr_subnormalize(rounded, inexact, MPFR_RNDN);
        return mpfr_get_flt(rounded, MPFR_RNDN);
    }

    void check(uint32_t u, bool cosine, bool estimateOnly)
    {
        Tally& t = tally[cosine ? 1 : 0];
        const float x = fromBits(u);
        const uint32_t absBits = u & 0x7FFFFFFFu;
        ++t.checked;
        if (absBits >= ABOVE_FINITE || absBits <= TINY) {
            if (estimateOnly) {
                return;
            }
            mpfr_set_flt(in, x, MPFR_RNDN);
            const float want = direct(cosine);
            const float got = cosine ? cosNearest(x) : sinNearest(x);
            const bool same = std::isnan(want) ? std::isnan(got) : bits(got) == bits(want);
            countWrong(t, same, u);
            return;
        }
        const Estimate e = trig_parts::estimate(x, cosine);
        if (estimateOnly && !e.nearMidpoint) {
            return;
        }
        mpfr_set_flt(in, x, MPFR_RNDN);
        apply(precise, in, cosine, MPFR_RNDN);
        // The 160-bit value rounds to the correctly rounded float unless it lies within its
        // own error of a midpoint (MPFR's test, with one bit more for rounding to nearest).
        const float want = mpfr_can_round(precise, PRECISE - 2, MPFR_RNDN, MPFR_RNDZ, 25) != 0
                               ? mpfr_get_flt(precise, MPFR_RNDN)
                               : direct(cosine);
        if (e.nearMidpoint) {
            noteHard(t, u, cosine, want);
        }
        if (estimateOnly) {
            return;
        }
        ++t.estimated;
        mpfr_set_d(diff, e.hi, MPFR_RNDN);
        mpfr_add_d(diff, diff, e.lo, MPFR_RNDN);
        mpfr_sub(diff, diff, precise, MPFR_RNDN);
        mpfr_div(diff, diff, precise, MPFR_RNDN);
        const double error = std::fabs(mpfr_get_d(diff, MPFR_RNDN));
        if (error > t.largestError) {
            t.largestError = error;
            t.largestAt = u;
        }
        t.overBound += error >= RELATIVE_BOUND;
        const float got = cosine ? cosNearest(x) : sinNearest(x);
        countWrong(t, bits(got) == bits(want), u);
    }

    static void countWrong(Tally& t, bool same, uint32_t u)
    {
        if (!same) {
            ++t.wrong;
            if (t.wrongInputs.size() < 8) {
                t.wrongInputs.push_back(u);
            }
        }
    }

    // A hard input: the table must hold it with MPFR's result for the sign-clear input.
    static void noteHard(Tally& t, uint32_t u, bool cosine, float want)
    {
        const uint32_t absBits = u & 0x7FFFFFFFu;
        const bool flip = !cosine && (u >> 31) != 0;  // sin(-x) = -sin(x)
        const uint32_t result = bits(flip ? -want : want);
        t.hard[absBits] = result;
        const trig_parts::HardCases table = trig_parts::hardCases(cosine);
        const HardCase* end = table.cases + table.count;
        const HardCase* found = std::lower_bound(table.cases, end, absBits,
                                                 [](const HardCase& c, uint32_t v) { return c.input < v; });
        if (found == end || found->input != absBits) {
            t.hardNotInTable.push_back(u);
        } else if (found->result != result) {
            t.tableDisagrees.push_back(u);
        }
    }
};

// Runs `check` over inputs[0..count) (or the bit patterns 0..count-1 when inputs is null) on
// `threads` threads, in chunks handed out in order, and merges the tallies.
struct Run {
    Checker::Tally total[2];
    double seconds = 0;
};

Run runOver(const std::vector<uint32_t>* inputs, uint64_t count, unsigned threads, bool estimateOnly)
{
    constexpr uint64_t CHUNK = 1u << 16;
    std::atomic<uint64_t> next{0};
    std::mutex merge;
    Run run;
    const auto start = std::chrono::steady_clock::now();
    std::atomic<uint64_t> done{0};
    const auto work = [&] {
        Checker c;
        for (;;) {
            const uint64_t first = next.fetch_add(CHUNK);
            if (first >= count) {
                break;
            }
            const uint64_t last = std::min(count, first + CHUNK);
            for (uint64_t i = first; i < last; ++i) {
                const uint32_t u = inputs != nullptr ? (*inputs)[i] : static_cast<uint32_t>(i);
                c.check(u, false, estimateOnly);
                c.check(u, true, estimateOnly);
            }
            done += last - first;
        }
        const std::lock_guard<std::mutex> lock(merge);
        for (int f = 0; f < 2; ++f) {
            Checker::Tally& to = run.total[f];
            const Checker::Tally& from = c.tally[f];
            to.checked += from.checked;
            to.wrong += from.wrong;
            to.estimated += from.estimated;
            to.overBound += from.overBound;
            if (from.largestError > to.largestError) {
                to.largestError = from.largestError;
                to.largestAt = from.largestAt;
            }
            to.wrongInputs.insert(to.wrongInputs.end(), from.wrongInputs.begin(), from.wrongInputs.end());
            to.hard.insert(from.hard.begin(), from.hard.end());
            to.hardNotInTable.insert(to.hardNotInTable.end(), from.hardNotInTable.begin(),
                                     from.hardNotInTable.end());
            to.tableDisagrees.insert(to.tableDisagrees.end(), from.tableDisagrees.begin(),
                                     from.tableDisagrees.end());
        }
    };
    std::vector<std::thread> pool;
    for (unsigned i = 0; i < threads; ++i) {
        pool.emplace_back(work);
    }
    // Progress on standard error for the long runs, once a minute.
    if (count > (uint64_t{1} << 28)) {
        while (done.load() < count) {
            for (int i = 0; i < 600 && done.load() < count; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            std::fprintf(stderr, "verify_trig: %.1f%% after %.0f s\n",
                         100.0 * static_cast<double>(done.load()) / static_cast<double>(count), s);
        }
    }
    for (std::thread& t : pool) {
        t.join();
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return run;
}

// ---- the constants ----

// Each constant against MPFR; prints what differs and returns how many do.
int checkConstants()
{
    useFloatRange();
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    int bad = 0;
    mpfr_t pi;
    mpfr_t v;
    mpfr_t w;
    mpfr_inits2(400, pi, v, w, static_cast<mpfr_ptr>(nullptr));
    mpfr_const_pi(pi, MPFR_RNDN);
    // 2 / pi's words: floor(2^(32 j) 2/pi) mod 2^32.
    for (int j = 0; j < trig_parts::TWO_OVER_PI_WORD_COUNT; ++j) {
        mpfr_ui_div(v, 2, pi, MPFR_RNDN);
        mpfr_mul_2si(v, v, 32 * j, MPFR_RNDN);
        mpfr_floor(v, v);
        mpfr_div_2si(w, v, 32, MPFR_RNDN);
        mpfr_floor(w, w);
        mpfr_mul_2si(w, w, 32, MPFR_RNDN);
        mpfr_sub(v, v, w, MPFR_RNDN);
        const uint32_t want = static_cast<uint32_t>(mpfr_get_ui(v, MPFR_RNDN));
        if (want != trig_parts::TWO_OVER_PI_WORDS[j]) {
            std::printf("2/pi word %d is %08" PRIX32 ", MPFR gives %08" PRIX32 "\n", j,
                        trig_parts::TWO_OVER_PI_WORDS[j], want);
            ++bad;
        }
    }
    // pi/2 = P1 + P2 + P3 within 2^-120, P1 and P2 of at most 33 significant bits.
    mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
    for (const double p : trig_parts::HALF_PI_PIECES) {
        mpfr_sub_d(v, v, p, MPFR_RNDN);
    }
    mpfr_abs(w, v, MPFR_RNDN);
    if (mpfr_cmp_ui_2exp(w, 1, -120) > 0) {
        std::printf("pi/2 - P1 - P2 - P3 is %g\n", mpfr_get_d(v, MPFR_RNDN));
        ++bad;
    }
    for (int i = 0; i < 2; ++i) {
        int exponent = 0;
        const double m = std::frexp(trig_parts::HALF_PI_PIECES[i], &exponent);
        if (std::ldexp(m, 33) != std::trunc(std::ldexp(m, 33))) {
            std::printf("P%d has more than 33 significant bits\n", i + 1);
            ++bad;
        }
    }
    const auto rounded = [&](const mpfr_t value, double have, const char* name) {
        if (mpfr_get_d(value, MPFR_RNDN) != have) {
            std::printf("%s is %a, MPFR gives %a\n", name, have, mpfr_get_d(value, MPFR_RNDN));
            ++bad;
        }
    };
    mpfr_div_2ui(v, pi, 1, MPFR_RNDN);
    rounded(v, trig_parts::HALF_PI_HI, "pi/2's high part");
    mpfr_sub_d(v, v, trig_parts::HALF_PI_HI, MPFR_RNDN);
    rounded(v, trig_parts::HALF_PI_LO, "pi/2's low part");
    mpfr_ui_div(v, 2, pi, MPFR_RNDN);
    rounded(v, trig_parts::TWO_OVER_PI, "2/pi");
    // (-1)^n / (2n + 1)! for n = 1.., and (-1)^n / (2n)! for n = 2...
    for (int i = 0; i < trig_parts::SIN_COEFFICIENT_COUNT + trig_parts::COS_COEFFICIENT_COUNT; ++i) {
        const bool sine = i < trig_parts::SIN_COEFFICIENT_COUNT;
        const int n = sine ? i + 1 : i - trig_parts::SIN_COEFFICIENT_COUNT + 2;
        const unsigned long order = sine ? 2 * n + 1 : 2 * n;
        mpfr_fac_ui(w, order, MPFR_RNDN);
        mpfr_ui_div(v, 1, w, MPFR_RNDN);
        if (n % 2 == 1) {
            mpfr_neg(v, v, MPFR_RNDN);
        }
        const double have = sine ? trig_parts::SIN_COEFFICIENTS[i]
                                 : trig_parts::COS_COEFFICIENTS[i - trig_parts::SIN_COEFFICIENT_COUNT];
        const std::string name =
            std::string(sine ? "sin" : "cos") + "'s coefficient of x^" + std::to_string(order);
        rounded(v, have, name.c_str());
    }
    mpfr_clears(pi, v, w, static_cast<mpfr_ptr>(nullptr));
    mpfr_free_cache();
    return bad;
}

// ---- the strong set ----

void addRange(std::vector<uint32_t>& to, uint32_t first, uint32_t last, uint32_t stride)
{
    for (uint64_t u = first; u <= last; u += stride) {
        to.push_back(static_cast<uint32_t>(u));
    }
    to.push_back(last);
}

// Both signs of every pattern in a range.
void addBothSigns(std::vector<uint32_t>& to, uint32_t first, uint32_t last, uint32_t stride)
{
    addRange(to, first, last, stride);
    addRange(to, first | 0x80000000u, last | 0x80000000u, stride);
}

std::vector<uint32_t> strongInputs()
{
    std::vector<uint32_t> in;
    // The cloud's angles (theta up to 37 x 10 degrees, phi from -2 to 0) and the spin's
    // (-2 pi to 0), and more, at a stride; the tiny ones more thinly.
    addBothSigns(in, TINY, bits(6.5f), 7);
    addBothSigns(in, 0, TINY, 4099);
    // Every angle the shipped cloud takes.
    randomState = RANDOM_SEED;
    for (int32_t i = 0; i < POINT_COUNT; ++i) {
        PointAngles a{};
        generatePoint(&a);
        in.push_back(bits(a.theta));
        in.push_back(bits(a.phi));
    }
    randomState = RANDOM_SEED;
    // The spin's: at the default rate, 1.5 and the fastest, at 30, 60 and 144 frames a second
    // for ten minutes each (the programs' step: RATE times the frame time in seconds), and
    // dots_bench's 0.01 a tick for a million ticks. The matrix takes the angle negated.
    const float savedAngle = rotationAngles[1];
    for (const float rate : {0.25f, 1.5f, 100.0f}) {
        for (const int64_t frameNs : {33333333LL, 16666667LL, 6944444LL}) {
            rotationAngles[1] = 0.0f;
            for (int64_t t = 0; t < 600000000000LL; t += frameNs) {
                advanceYAngle(rate * (static_cast<float>(frameNs) * 1e-9f));
                in.push_back(bits(-rotationAngles[1]));
            }
        }
    }
    rotationAngles[1] = 0.0f;
    for (int i = 0; i < 1000000; ++i) {
        advanceYAngle(0.01f);
        in.push_back(bits(-rotationAngles[1]));
    }
    rotationAngles[1] = savedAngle;
    // Zeros, subnormals, the smallest normals, the largest floats, infinities and NaNs, and
    // the edges of the tiny inputs and of the two reductions.
    addBothSigns(in, 0, 4096, 1);
    addBothSigns(in, 0x007FF000u, 0x00801000u, 1);
    addBothSigns(in, 0x7F7F0000u, 0x7F7FFFFFu, 1);
    addBothSigns(in, 0x7F800000u, 0x7F800010u, 1);
    addBothSigns(in, 0x7FBFFFF0u, 0x7FC00010u, 1);
    addBothSigns(in, 0x7FFFFFF0u, 0x7FFFFFFFu, 1);
    addBothSigns(in, TINY - 4096, TINY + 4096, 1);
    addBothSigns(in, 0x49800000u - 4096, 0x49800000u + 4096, 1);  // 2^20
    // The floats next to k pi/2 for k up to 2^17, and to 2^(4j) pi/2 and its neighbours'
    // multiples further out.
    {
        useFloatRange();
        mpfr_t pi;
        mpfr_t v;
        mpfr_inits2(300, pi, v, static_cast<mpfr_ptr>(nullptr));
        mpfr_const_pi(pi, MPFR_RNDN);
        const auto near = [&](double k) {
            mpfr_mul_d(v, pi, k * 0.5, MPFR_RNDN);
            const uint32_t centre = bits(mpfr_get_flt(v, MPFR_RNDN));
            if (centre >= ABOVE_FINITE) {
                return;
            }
            for (uint32_t d = 0; d <= 4; ++d) {
                in.push_back(centre + d - 2);
                in.push_back((centre + d - 2) | 0x80000000u);
            }
        };
        for (int k = 1; k <= (1 << 17); ++k) {
            near(k);
        }
        for (int j = 18; j < 128; ++j) {
            for (int d = -64; d <= 64; ++d) {
                near(std::ldexp(1.0, j) + d * std::ldexp(1.0, j - 24));
            }
        }
        mpfr_clears(pi, v, static_cast<mpfr_ptr>(nullptr));
        mpfr_free_cache();
    }
    // A stride over every bit pattern.
    addRange(in, 0, 0xFFFFFFFFu, 4093);
    // Both signs of every table entry.
    for (const bool cosine : {false, true}) {
        const trig_parts::HardCases table = trig_parts::hardCases(cosine);
        for (int i = 0; i < table.count; ++i) {
            in.push_back(table.cases[i].input);
            in.push_back(table.cases[i].input | 0x80000000u);
        }
    }
    std::sort(in.begin(), in.end());
    in.erase(std::unique(in.begin(), in.end()), in.end());
    return in;
}

// ---- reports ----

std::string thousands(uint64_t n)
{
    const std::string digits = std::to_string(n);
    std::string s;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            s += ',';
        }
        s += digits[i];
    }
    return s;
}

// Prints one function's line and returns whether it is clean. Both runs take every table
// entry as an input, so an entry that is not a hard input shows.
bool report(const Checker::Tally& t, bool cosine)
{
    const trig_parts::HardCases table = trig_parts::hardCases(cosine);
    int stale = 0;
    for (int i = 0; i < table.count; ++i) {
        stale += t.hard.count(table.cases[i].input) == 0;
    }
    std::printf(
        "%s: %s wrong of %s; %zu hard inputs (sign clear), %zu missing from the table of %d, %zu with "
        "another result, %d entries not hard; largest estimate error %.3f x 2^-53 (at %08" PRIX32
        "), %s over the bound of "
        "%.0f x 2^-53\n",
        NAMES[cosine ? 1 : 0], thousands(t.wrong).c_str(), thousands(t.checked).c_str(), t.hard.size(),
        t.hardNotInTable.size(), table.count, t.tableDisagrees.size(), stale, t.largestError * 0x1p53,
        t.largestAt, thousands(t.overBound).c_str(), RELATIVE_BOUND * 0x1p53);
    for (const uint32_t u : t.wrongInputs) {
        std::printf("  wrong: %s(%a) [%08" PRIX32 "]\n", NAMES[cosine ? 1 : 0],
                    static_cast<double>(fromBits(u)), u);
    }
    for (size_t i = 0; i < t.hardNotInTable.size() && i < 8; ++i) {
        std::printf("  not in the table: %08" PRIX32 "\n", t.hardNotInTable[i]);
    }
    return t.wrong == 0 && t.overBound == 0 && t.hardNotInTable.empty() && t.tableDisagrees.empty() &&
           stale == 0;
}

void printTable(const Checker::Tally& t, bool cosine)
{
    std::printf("const HardCase %s_HARD[] = {\n", cosine ? "COS" : "SIN");
    for (const auto& [input, result] : t.hard) {
        std::printf("    {0x%08" PRIX32 "u, 0x%08" PRIX32 "u},  // %.9g -> %.9g\n", input, result,
                    static_cast<double>(fromBits(input)), static_cast<double>(fromBits(result)));
    }
    std::printf("};\n");
}

int usage()
{
    std::fputs("usage: verify_trig --full | --strong | --hard-cases [--threads N]\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char* argv[])
{
    std::string mode;
    unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if ((a == "--full" || a == "--strong" || a == "--hard-cases") && mode.empty()) {
            mode = a;
        } else if (a == "--threads" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || n < 1 || n > 1024) {
                return usage();
            }
            threads = static_cast<unsigned>(n);
        } else {
            return usage();
        }
    }
    if (mode.empty()) {
        return usage();
    }
    const int badConstants = checkConstants();
    std::printf(
        "verify_trig: the constants (2/pi's %d words, pi/2 in pieces, 2/pi, %d Taylor coefficients): %s\n",
        trig_parts::TWO_OVER_PI_WORD_COUNT,
        trig_parts::SIN_COEFFICIENT_COUNT + trig_parts::COS_COEFFICIENT_COUNT,
        badConstants == 0 ? "as MPFR gives them" : "WRONG");
    if (mode == "--hard-cases") {
        const Run run = runOver(nullptr, uint64_t{1} << 32, threads, true);
        printTable(run.total[0], false);
        printTable(run.total[1], true);
        std::printf("every float in %.1f s on %u threads\n", run.seconds, threads);
        return badConstants == 0 ? 0 : 1;
    }
    Run run;
    if (mode == "--full") {
        std::printf("verify_trig: every float, %s inputs, on %u threads\n",
                    thousands(uint64_t{1} << 32).c_str(), threads);
        std::fflush(stdout);
        run = runOver(nullptr, uint64_t{1} << 32, threads, false);
    } else {
        const std::vector<uint32_t> in = strongInputs();
        std::printf("verify_trig: the strong set, %s inputs, on %u threads\n", thousands(in.size()).c_str(),
                    threads);
        std::fflush(stdout);
        run = runOver(&in, in.size(), threads, false);
    }
    const bool sinClean = report(run.total[0], false);
    const bool cosClean = report(run.total[1], true);
    const uint64_t wrong = run.total[0].wrong + run.total[1].wrong;
    std::printf("verify_trig: %s wrong results of 2 x %s in %.1f s\n", thousands(wrong).c_str(),
                thousands(run.total[0].checked).c_str(), run.seconds);
    return sinClean && cosClean && badConstants == 0 ? 0 : 1;
}
