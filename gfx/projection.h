#pragma once

// Where the tick draws a transformed point (x, y, z): at the distance d = z + 5 it lands at
// (640 + 3000 x / d, 360 + 3000 y / d), and its sprite's side is 170 / d. Each formula is
// written once, here, as a template over the number type: the plain loops take it with
// float, the vector loops with a type of lanes that has the same operators, so both run the
// same single-precision operations in the same order (products inside the parentheses
// first, then left to right).
//
// The formulas have internal linkage: a file compiled for another instruction set keeps its
// own copies, so the linker can never hand generic code one of them.

#include <cstdint>

#include "math/vec_mat.h"

template <typename F>
struct Projected {
    F x, y;
};

template <typename F>
struct ProjectedSprite {
    F x, y, size;
};

// The arguments of one sprite draw and one point plot in each number form; fixed point
// truncates toward zero.
struct FixedSpriteArgs {
    int32_t x, y, size;
};
struct FloatSpriteArgs {
    float x, y, size;
};
struct FixedPointArgs {
    int32_t x, y;
};
struct FloatPointArgs {
    float x, y;
};

namespace {

constexpr float DEPTH_OFFSET = 5.0f;
constexpr float FOCAL = 3000.0f;  // screen pixels per unit at distance 1
constexpr float CENTRE_X = 640.0f;
constexpr float CENTRE_Y = 360.0f;
constexpr float SPRITE_SIDE = 170.0f;
// dots_fixed, 1024 to a pixel: 170 * 1024, half of 170, 3000 * 1024, 640 * 1024, 360 * 1024.
constexpr float FIXED_UNIT = 1024.0f;
constexpr float FIXED_SPRITE_SIDE = 174080.0f;
constexpr float HALF_SPRITE_SIDE = 85.0f;
constexpr float FIXED_FOCAL = 3072000.0f;
constexpr float FIXED_CENTRE_X = 655360.0f;
constexpr float FIXED_CENTRE_Y = 368640.0f;

// dots_fixed's sprite, before each value is truncated: s = 1 / d, the side s * 174,080 and
// the corner ((x * 3000) * s + 640 - s * 85) * 1024, likewise for y.
template <typename F>
inline ProjectedSprite<F> projectSpriteFixedAs(F x, F y, F z)
{
    const F s = F(1.0f) / (z + F(DEPTH_OFFSET));
    return {((x * F(FOCAL)) * s + F(CENTRE_X) - s * F(HALF_SPRITE_SIDE)) * F(FIXED_UNIT),
            ((y * F(FOCAL)) * s + F(CENTRE_Y) - s * F(HALF_SPRITE_SIDE)) * F(FIXED_UNIT),
            s * F(FIXED_SPRITE_SIDE)};
}

// dots_float's sprite: s = 1 / d, the side s * 170 and the corner (x * 3000) * s + 640 - side * 0.5.
template <typename F>
inline ProjectedSprite<F> projectSpriteFloatAs(F x, F y, F z)
{
    const F s = F(1.0f) / (z + F(DEPTH_OFFSET));
    const F size = s * F(SPRITE_SIDE);
    return {(x * F(FOCAL)) * s + F(CENTRE_X) - size * F(0.5f),
            (y * F(FOCAL)) * s + F(CENTRE_Y) - size * F(0.5f), size};
}

// dots_fixed's plotted point, before truncation: two divisions, (x * 3,072,000) / d + 655,360.
template <typename F>
inline Projected<F> projectPointFixedAs(F x, F y, F z)
{
    const F d = z + F(DEPTH_OFFSET);
    return {(x * F(FIXED_FOCAL)) / d + F(FIXED_CENTRE_X), (y * F(FIXED_FOCAL)) / d + F(FIXED_CENTRE_Y)};
}

// dots_float's plotted point: one reciprocal, (x * 3000) * s + 640.
template <typename F>
inline Projected<F> projectPointFloatAs(F x, F y, F z)
{
    const F s = F(1.0f) / (z + F(DEPTH_OFFSET));
    return {(x * F(FOCAL)) * s + F(CENTRE_X), (y * F(FOCAL)) * s + F(CENTRE_Y)};
}

inline FixedSpriteArgs projectSpriteFixed(const Vec4& p)
{
    const ProjectedSprite<float> a = projectSpriteFixedAs(p.x, p.y, p.z);
    return {static_cast<int32_t>(a.x), static_cast<int32_t>(a.y), static_cast<int32_t>(a.size)};
}

inline FloatSpriteArgs projectSpriteFloat(const Vec4& p)
{
    const ProjectedSprite<float> a = projectSpriteFloatAs(p.x, p.y, p.z);
    return {a.x, a.y, a.size};
}

inline FixedPointArgs projectPointFixed(const Vec4& p)
{
    const Projected<float> a = projectPointFixedAs(p.x, p.y, p.z);
    return {static_cast<int32_t>(a.x), static_cast<int32_t>(a.y)};
}

inline FloatPointArgs projectPointFloat(const Vec4& p)
{
    const Projected<float> a = projectPointFloatAs(p.x, p.y, p.z);
    return {a.x, a.y};
}

}  // namespace
