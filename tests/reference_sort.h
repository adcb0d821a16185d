#pragma once

// A literal copy of the plain first-record-pivot sort, which the tests hold the system's
// sorts to: recurse into the left part, loop over the right one.

#include <cstdint>
#include <utility>

#include "math/vec_mat.h"

inline void referenceSort(Vec4* r, int32_t first, int32_t last)
{
    while (first < last) {
        const float key = r[first].y;
        int32_t store = first;
        for (int32_t j = first + 1; j <= last; ++j) {
            if (r[j].y < key) {
                ++store;
                std::swap(r[store], r[j]);
            }
        }
        std::swap(r[first], r[store]);
        referenceSort(r, first, store - 1);
        first = store + 1;
    }
}
