#pragma once

// The point grouping of the vector point loops, for every instruction set; internal linkage,
// like every helper those files share.

#include <cstdint>

#include "math/vec_mat.h"

namespace {

// Points [i, i + N) or, at the end, the few left padded with copies of the last one, so that
// a loop always reads N whole points; n is how many of them are real.
template <int32_t N>
inline const Vec4* pointGroup(const Vec4* points, int32_t i, int32_t count, Vec4 (&spare)[N], int32_t& n)
{
    n = count - i < N ? count - i : N;
    if (n == N) {
        return points + i;
    }
    for (int32_t j = 0; j < N; ++j) {
        spare[j] = points[i + (j < n ? j : n - 1)];
    }
    return spare;
}

}  // namespace
