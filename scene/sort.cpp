#include "scene/sort.h"

#include <utility>

namespace {

// First record as pivot, one forward scan: returns where the pivot ends up. Every record
// left of it has a smaller key, none to its right does.
int32_t partitionPlain(Vec4* records, int32_t first, int32_t last)
{
    const float key = records[first].y;
    int32_t store = first;
    for (int32_t j = first + 1; j <= last; ++j) {
        if (records[j].y < key) {  // strict: a NaN never moves left
            ++store;
            std::swap(records[store], records[j]);
        }
    }
    std::swap(records[first], records[store]);
    return store;
}

// The parts are disjoint, so recursing into the shorter one and looping over the longer
// gives the same arrangement as recursing into the left one, with a bounded depth.
void quicksort(Vec4* records, int32_t first, int32_t last)
{
    while (first < last) {
        const int32_t store = partitionPlain(records, first, last);
        if (store - first < last - store) {
            quicksort(records, first, store - 1);
            first = store + 1;
        } else {
            quicksort(records, store + 1, last);
            last = store - 1;
        }
    }
}

}  // namespace

void sortByYReference(Vec4* records, int32_t first, int32_t last) { quicksort(records, first, last); }
