// The fast sort with plain SSE2, which every x86-64 processor has: LaneKernel
// (scene/sort_lanes.h) four lanes wide. Without vector moves the partitions move labels one
// by one.

#include "scene/sort_lanes.h"

void sortByYSse2(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<sortcore::LaneKernel>(records, first, last);
}
