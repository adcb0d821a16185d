#pragma once

// The vertical sort: its plain reference form (sort.cpp) and its fast forms, one file per
// instruction set; scene/forms.cpp chooses among them.

#include <cstdint>

#include "math/vec_mat.h"

using SortForm = void (*)(Vec4* records, int32_t first, int32_t last);

// Quicksort by y, first record as pivot, one forward Lomuto scan; last is inclusive.
void sortByYReference(Vec4* records, int32_t first, int32_t last);

// sort_sse2.cpp: the same scan on (key, index) pairs, with each range's permutation
// remembered while its keys stay bit for bit the same.
void sortByYRemembered(Vec4* records, int32_t first, int32_t last);

// The parts are disjoint, so recursing into the shorter one and looping over the longer
// gives the same arrangement as recursing into the left one, with a bounded depth.
template <typename T, int32_t (*partition)(T*, int32_t, int32_t)>
void quicksort(T* records, int32_t first, int32_t last)
{
    while (first < last) {
        const int32_t store = partition(records, first, last);
        if (store - first < last - store) {
            quicksort<T, partition>(records, first, store - 1);
            first = store + 1;
        } else {
            quicksort<T, partition>(records, store + 1, last);
            last = store - 1;
        }
    }
}
