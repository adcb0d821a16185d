#include <utility>

#include "scene/scene.h"

void Scene::sortByY(Vec4* records, int32_t first, int32_t last)
{
    while (first < last) {
        const float key = records[first].y;
        int32_t store = first;
        for (int32_t j = first + 1; j <= last; ++j) {
            if (records[j].y < key) {  // strict: a NaN never moves left
                ++store;
                std::swap(records[store], records[j]);
            }
        }
        std::swap(records[first], records[store]);
        // The parts are disjoint, so recursing into the shorter one and looping over the
        // longer gives the same arrangement with a bounded depth.
        if (store - first < last - store) {
            sortByY(records, first, store - 1);
            first = store + 1;
        } else {
            sortByY(records, store + 1, last);
            last = store - 1;
        }
    }
}
