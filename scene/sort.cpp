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

}  // namespace

void sortByYReference(Vec4* records, int32_t first, int32_t last)
{
    quicksort<Vec4, partitionPlain>(records, first, last);
}
