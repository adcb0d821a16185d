#include "math/trig.h"

#include <bit>
#include <cstdint>
#include <iterator>
#include <limits>

// How a result is found. The input x (taken as |x|, the sign put back at the end) is
// reduced to r = x - k pi/2 with |r| <= pi/4 (and a hair), held as a double-double rh + rl
// whose error is below 2^-95 absolute, tiny beside any r a float can leave (the closest a
// float comes to a multiple of pi/2 is about 2^-29 away). sin r or cos r is then a Taylor
// polynomial in rh, its leading term kept exact, the result a double-double hi + lo.
// Rounding hi + lo to float is safe unless the exact value might lie on the other side of
// a midpoint between two floats: the estimate's error is below 0.8 * 2^-53 of the value
// for sin r and 0.4 * 2^-53 for cos r (the roundings of the correction terms), so an input
// whose estimate lies within RELATIVE_BOUND = 2^-52 of a midpoint is "hard" and its result
// comes from a table instead.

namespace trig_parts {

// word j holds bits 32 j - 31 .. 32 j of 2 / pi's fraction, word 0 the (zero) bits before
// them, so that a window can start a little before the binary point.
const uint32_t TWO_OVER_PI_WORDS[TWO_OVER_PI_WORD_COUNT] = {
    0x00000000, 0xA2F9836E, 0x4E441529, 0xFC2757D1, 0xF534DDC0,
    0xDB629599, 0x3C439041, 0xFE5163AB, 0xDEBBC561,
};

// pi / 2 = P1 + P2 + P3 to 2^-122: P1 and P2 have at most 33 significant bits, so k P1 and
// k P2 are exact for any k below 2^20.
const double HALF_PI_PIECES[3] = {0x1.921fb544p+0, 0x1.0b4611a6p-34, 0x1.3198a2e037073p-69};
const double HALF_PI_HI = 0x1.921fb54442d18p+0;
const double HALF_PI_LO = 0x1.1a62633145c07p-54;
const double TWO_OVER_PI = 0x1.45f306dc9c883p-1;

// (-1)^n / (2n + 1)! for n = 1..8 and (-1)^n / (2n)! for n = 2..9, each rounded to double.
// On |r| <= 0.786 the next terms are below 2^-62 of the sine and 2^-67 of the cosine.
const double SIN_COEFFICIENTS[SIN_COEFFICIENT_COUNT] = {
    -0x1.5555555555555p-3,  0x1.1111111111111p-7,  -0x1.a01a01a01a01ap-13, 0x1.71de3a556c734p-19,
    -0x1.ae64567f544e4p-26, 0x1.6124613a86d09p-33, -0x1.ae7f3e733b81fp-41, 0x1.952c77030ad4ap-49,
};
const double COS_COEFFICIENTS[COS_COEFFICIENT_COUNT] = {
    0x1.5555555555555p-5,  -0x1.6c16c16c16c17p-10, 0x1.a01a01a01a01ap-16, -0x1.27e4fb7789f5cp-22,
    0x1.1eed8eff8d898p-29, -0x1.93974a8c07c9dp-37, 0x1.ae7f3e733b81fp-45, -0x1.6827863b97d97p-53,
};

namespace {

// The inputs, sign clear, whose estimate lies within RELATIVE_BOUND of a midpoint, with
// their correctly rounded results. Found by running tests/verify_trig --hard-cases, which
// takes every float through estimate() and asks MPFR for each one it flags; its full run
// checks that the table holds exactly the flagged inputs. Sorted by input.
const HardCase SIN_HARD[] = {
    {0x4371ADE3u, 0x3E62DA56u},  // 241.679245 -> 0.221536011
    {0x46199998u, 0xBEB1FA5Du},  // 9830.39844 -> -0.347613245
    {0x55CAFB2Au, 0xBF7E7A17u},  // 2.78975113e+13 -> -0.994050443
    {0x5F208D82u, 0x3F2C7688u},  // 1.1569046e+19 -> 0.673683643
    {0x6446CEC0u, 0xBF6995BDu},  // 1.46694129e+22 -> -0.912441075
    {0x67A9242Bu, 0xBF7FAB81u},  // 1.59749423e+24 -> -0.998710692
    {0x73243F06u, 0x3E943A84u},  // 1.30129235e+31 -> 0.289508939
    {0x79D1F6D3u, 0xBF7A88EEu},  // 1.36274529e+35 -> -0.978651881
    {0x7A5AACDBu, 0x3EDA83BBu},  // 2.8385666e+35 -> 0.426786274
};
const HardCase COS_HARD[] = {
    {0x3C107FE6u, 0x3F7FFD74u},  // 0.00881955586 -> 0.999961138
    {0x5922AA80u, 0x3F08AEBFu},  // 2.86165081e+15 -> 0.533916414
    {0x59443C0Au, 0x3F425F62u},  // 3.45219432e+15 -> 0.759267926
    {0x5F18B878u, 0x3F7F14BBu},  // 1.10046776e+19 -> 0.996410072
    {0x6115CB11u, 0x3F78142Fu},  // 1.72699834e+20 -> 0.969057977
    {0x61703976u, 0x3EDACC56u},  // 2.76959942e+20 -> 0.427340209
    {0x7908CD73u, 0x3F798BB5u},  // 4.43949611e+34 -> 0.97478801
    {0x7A4B1A27u, 0x3F7C54DAu},  // 2.63641674e+35 -> 0.985669732
};

struct DoubleDouble {
    double hi;
    double lo;
};

// a + b exactly, as the nearest double and the remainder.
DoubleDouble twoSum(double a, double b)
{
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}

// The same when |a| >= |b| (or a is zero).
DoubleDouble fastTwoSum(double a, double b)
{
    const double s = a + b;
    return {s, b - (s - a)};
}

// a * b exactly, by splitting each factor into two 26-bit halves (Veltkamp, Dekker).
DoubleDouble twoProduct(double a, double b)
{
    constexpr double SPLIT = 0x1.0000002p27;  // 2^27 + 1
    const double p = a * b;
    const double ca = SPLIT * a;
    const double ah = ca - (ca - a);
    const double al = a - ah;
    const double cb = SPLIT * b;
    const double bh = cb - (cb - b);
    const double bl = b - bh;
    return {p, (((ah * bh - p) + ah * bl) + al * bh) + al * bl};
}

struct Reduced {
    DoubleDouble r;
    uint32_t quadrant;  // k mod 4
};

// Cody-Waite, for 2^-12 < x < 2^20: k below 2^20, x - k P1 and k P2 exact (x is a
// multiple of 2^-24 once k is not zero), the rest carried in the low part.
Reduced reduceModerate(float ax)
{
    const double x = ax;
    constexpr double ROUNDER = 0x1.8p52;  // adding and taking it away rounds to an integer
    const double k = (x * TWO_OVER_PI + ROUNDER) - ROUNDER;
    const double r1 = x - k * HALF_PI_PIECES[0];
    const DoubleDouble t = twoSum(r1, -(k * HALF_PI_PIECES[1]));
    const DoubleDouble r = twoSum(t.hi, t.lo - k * HALF_PI_PIECES[2]);
    return {r, static_cast<uint32_t>(static_cast<int32_t>(k)) & 3u};
}

// Payne-Hanek, for x >= 2^20: x = m 2^e with m an integer below 2^24, and x 2/pi mod 4
// needs only 2/pi's bits from 2^(1-e) on, since m times the earlier ones is a multiple of
// 4. 128 of them, times m, give x 2/pi mod 4 in fixed point with 126 fraction bits, the
// bits left out worth less than m 2^-126 < 2^-102.
Reduced reduceHuge(uint32_t bits)
{
    const uint32_t m = (bits & 0x7FFFFFu) | 0x800000u;
    const int e = static_cast<int>(bits >> 23) - 150;  // -3 .. 104
    const int first = e + 30;                          // the window's first bit, 2^(1-e)
    const int word = first >> 5;
    const int shift = first & 31;
    uint64_t window[4];
    for (int i = 0; i < 4; ++i) {
        const uint64_t pair = (uint64_t{TWO_OVER_PI_WORDS[word + i]} << 32) | TWO_OVER_PI_WORDS[word + i + 1];
        window[i] = (pair >> (32 - shift)) & 0xFFFFFFFFu;
    }
    uint64_t limb[4];  // m times the window, its low 128 bits, least significant first
    uint64_t carry = 0;
    for (int i = 0; i < 4; ++i) {
        const uint64_t t = m * window[3 - i] + carry;
        limb[i] = t & 0xFFFFFFFFu;
        carry = t >> 32;
    }
    const uint64_t high = (limb[3] << 32) | limb[2];
    uint64_t low = (limb[1] << 32) | limb[0];
    uint32_t quadrant = static_cast<uint32_t>(high >> 62);
    constexpr uint64_t MASK62 = (uint64_t{1} << 62) - 1;
    uint64_t fraction = high & MASK62;  // with `low`, the fraction f in units of 2^-126
    const bool upper = (fraction >> 61) != 0;
    if (upper) {  // f >= 1/2: round k up and take f - 1, that is -(2^126 - f)
        quadrant = (quadrant + 1) & 3u;
        const uint64_t borrow = low != 0 ? 1 : 0;
        low = 0 - low;
        fraction = (0 - fraction - borrow) & MASK62;
    }
    // The fraction in three 42-bit pieces, each exact as a double.
    constexpr uint64_t MASK42 = (uint64_t{1} << 42) - 1;
    const double a = static_cast<double>(fraction >> 20) * 0x1p-42;
    const double b = static_cast<double>(((fraction << 22) | (low >> 42)) & MASK42) * 0x1p-84;
    const double c = static_cast<double>(low & MASK42) * 0x1p-126;
    const DoubleDouble ab = twoSum(a, b);
    const DoubleDouble f = fastTwoSum(ab.hi, ab.lo + c);
    // r = f pi/2.
    const DoubleDouble p = twoProduct(f.hi, HALF_PI_HI);
    DoubleDouble r = fastTwoSum(p.hi, p.lo + (f.hi * HALF_PI_LO + f.lo * HALF_PI_HI));
    if (upper) {
        r = {-r.hi, -r.lo};
    }
    return {r, quadrant};
}

// sin(rh + rl) = rh + rh z P(z) + rl (1 - z/2) with z = rh^2, to 2^-62 relative beside the
// roundings; the sum's leading term rh is exact.
DoubleDouble sinOfReduced(DoubleDouble r)
{
    const double z = r.hi * r.hi;
    double p = SIN_COEFFICIENTS[SIN_COEFFICIENT_COUNT - 1];
    for (int i = SIN_COEFFICIENT_COUNT - 2; i >= 0; --i) {
        p = SIN_COEFFICIENTS[i] + z * p;
    }
    const double correction = r.hi * (z * p) + r.lo * (1.0 - 0.5 * z);
    return fastTwoSum(r.hi, correction);
}

// cos(rh + rl) = 1 - z/2 + z^2 Q(z) - rl rh (1 - z/6), with z = rh^2 exact as zh + zl and
// 1 - zh/2 exact as a double-double, so that only the small terms are rounded.
DoubleDouble cosOfReduced(DoubleDouble r)
{
    const DoubleDouble z = twoProduct(r.hi, r.hi);
    const DoubleDouble w = fastTwoSum(1.0, -0.5 * z.hi);
    double q = COS_COEFFICIENTS[COS_COEFFICIENT_COUNT - 1];
    for (int i = COS_COEFFICIENT_COUNT - 2; i >= 0; --i) {
        q = COS_COEFFICIENTS[i] + z.hi * q;
    }
    constexpr double SIXTH = 0x1.5555555555555p-3;
    const double correction =
        ((w.lo - 0.5 * z.lo) + (z.hi * z.hi) * q) - (r.lo * r.hi) * (1.0 - z.hi * SIXTH);
    return fastTwoSum(w.hi, correction);
}

// Whether the exact value of a positive estimate h + l (|l| <= half an ulp of h) may round
// to another float than h does. The midpoints on either side of h's nearest float, and
// their distances to h, are exact in double.
bool nearMidpoint(double h, double l)
{
    const float nearest = static_cast<float>(h);
    const uint32_t bits = std::bit_cast<uint32_t>(nearest);
    const double v = nearest;
    const double above = std::bit_cast<float>(bits + 1);
    const double below = std::bit_cast<float>(bits - 1);
    const double midUp = v + (above - v) * 0.5;
    const double midDown = v - (v - below) * 0.5;
    const double room = h * RELATIVE_BOUND;
    return !((midUp - h) - l > room && (h - midDown) + l > room);
}

uint32_t bitsOf(float x) { return std::bit_cast<uint32_t>(x); }

// The estimate for a finite x with |x| > 2^-12.
Estimate estimateOf(float x, bool cosine)
{
    const uint32_t absBits = bitsOf(x) & 0x7FFFFFFFu;
    const Reduced reduced = absBits < 0x49800000u  // 2^20
                                ? reduceModerate(std::bit_cast<float>(absBits))
                                : reduceHuge(absBits);
    // sin(x) is sin r, cos r, -sin r, -cos r for k = 0..3 mod 4; cos(x) is a quadrant on.
    const uint32_t n = reduced.quadrant + (cosine ? 1u : 0u);
    DoubleDouble y = (n & 1u) != 0 ? cosOfReduced(reduced.r) : sinOfReduced(reduced.r);
    bool negative = (n & 2u) != 0;
    if (!cosine && x < 0.0f) {
        negative = !negative;
    }
    const bool belowZero = y.hi < 0.0;
    const bool near = belowZero ? nearMidpoint(-y.hi, -y.lo) : nearMidpoint(y.hi, y.lo);
    if (negative) {
        y = {-y.hi, -y.lo};
    }
    return {y.hi, y.lo, near};
}

// The correctly rounded result of a hard input, or the estimate's nearest float when the
// input is not in the table (not reached: the full check finds every hard input there).
float lookUp(bool cosine, float x, float nearest)
{
    const uint32_t absBits = bitsOf(x) & 0x7FFFFFFFu;
    const HardCase* table = cosine ? COS_HARD : SIN_HARD;
    int lo = 0;
    int hi = static_cast<int>(cosine ? std::size(COS_HARD) : std::size(SIN_HARD)) - 1;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        if (table[mid].input == absBits) {
            const float result = std::bit_cast<float>(table[mid].result);
            return !cosine && x < 0.0f ? -result : result;  // the sine is odd, the cosine even
        }
        if (table[mid].input < absBits) {
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
    }
    return nearest;
}

constexpr uint32_t ABOVE_FINITE = 0x7F800000u;  // the infinities' bits, sign clear
constexpr uint32_t TINY = 0x39800000u;          // 2^-12

// For |x| <= 2^-12, sin x = x (1 - x^2/6 + ...) lies within 2^-25.4 of x, nearer than the
// midpoint below it (2^-25 at a power of two), and cos x = 1 - x^2/2 + ... lies above
// 1 - 2^-25, the midpoint below 1.
float nearestOf(float x, bool cosine)
{
    const uint32_t absBits = bitsOf(x) & 0x7FFFFFFFu;
    if (absBits >= ABOVE_FINITE) {
        return std::numeric_limits<float>::quiet_NaN();
    }
    if (absBits <= TINY) {
        return cosine ? 1.0f : x;
    }
    const Estimate e = estimateOf(x, cosine);
    const float nearest = static_cast<float>(e.hi);
    return e.nearMidpoint ? lookUp(cosine, x, nearest) : nearest;
}

}  // namespace

Estimate estimate(float x, bool cosine) { return estimateOf(x, cosine); }

HardCases hardCases(bool cosine)
{
    return cosine ? HardCases{COS_HARD, static_cast<int>(std::size(COS_HARD))}
                  : HardCases{SIN_HARD, static_cast<int>(std::size(SIN_HARD))};
}

}  // namespace trig_parts

float sinNearest(float x) { return trig_parts::nearestOf(x, false); }
float cosNearest(float x) { return trig_parts::nearestOf(x, true); }
