#pragma once

// Single-precision sine and cosine that return the float nearest the exact value for every
// float input (NaN for NaN and for either infinity). Built from IEEE double and integer
// operations alone, with no fused multiply-add and no call into a C library's trigonometry,
// so every platform, compiler and library gives the same bits; a C library's sinf and cosf
// differ from one platform to the next in about 1% of the cloud's angles.
//
// Out of line in math/trig.cpp, compiled without instruction-set flags: a caller built for
// AVX2 still runs the one shared form.

#include <cstdint>

float sinNearest(float x);
float cosNearest(float x);

// The working parts, for the exhaustive check against a correctly rounded library
// (tests/verify_trig.cpp); the system itself uses only the two functions above.
namespace trig_parts {

// The double-double estimate hi + lo of sin x or cos x for a finite x with |x| > 2^-12
// (smaller inputs are answered without one), and whether the exact value may lie within
// RELATIVE_BOUND * |hi| of a midpoint between two floats, where rounding the estimate could
// pick the wrong neighbour: such inputs are looked up in the hard-case table.
struct Estimate {
    double hi;
    double lo;
    bool nearMidpoint;
};
Estimate estimate(float x, bool cosine);

// What the error of hi + lo is held below, relative to the exact value: two and a half
// times the largest error the arithmetic can make (math/trig.cpp), four times the largest
// the check over every float finds.
constexpr double RELATIVE_BOUND = 0x1p-52;

// An input's bits (sign clear) and the bits of its correctly rounded sine or cosine.
struct HardCase {
    uint32_t input;
    uint32_t result;
};
struct HardCases {
    const HardCase* cases;
    int count;
};
HardCases hardCases(bool cosine);

// The constants, for checking against an independent computation: the bits of 2 / pi
// (word j, j >= 1, is bits 32 j - 31 to 32 j after the binary point; word 0 is zero), the
// three pieces of pi / 2 and its double-double, and the Taylor coefficients of sin (x^3 to x^17) and cos
// (x^4 to x^18).
constexpr int TWO_OVER_PI_WORD_COUNT = 9;
extern const uint32_t TWO_OVER_PI_WORDS[TWO_OVER_PI_WORD_COUNT];
extern const double HALF_PI_PIECES[3];
extern const double HALF_PI_HI;  // pi / 2 as a double-double, HI + LO
extern const double HALF_PI_LO;
extern const double TWO_OVER_PI;  // 2 / pi, rounded to double
constexpr int SIN_COEFFICIENT_COUNT = 8;
constexpr int COS_COEFFICIENT_COUNT = 8;
extern const double SIN_COEFFICIENTS[SIN_COEFFICIENT_COUNT];
extern const double COS_COEFFICIENTS[COS_COEFFICIENT_COUNT];

}  // namespace trig_parts
