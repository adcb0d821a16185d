// The fast sort with AVX2 (compiled with -mavx2; selected at run time only on processors
// that have it): MovingKernel (scene/sort_lanes.h) eight lanes wide, the partitions' moves
// eight labels a vpermd.

#include "scene/sort_lanes.h"

void sortByYAvx2(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<sortcore::MovingKernel>(records, first, last);
}
