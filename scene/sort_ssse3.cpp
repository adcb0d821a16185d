// The fast sort with SSSE3 (compiled with -mssse3; selected at run time only on processors
// that have it): MovingKernel (scene/sort_lanes.h) four lanes wide, the partitions' moves
// four labels a pshufb.

#include "scene/sort_lanes.h"

void sortByYSsse3(Vec4* records, int32_t first, int32_t last)
{
    sortcore::sortByY<sortcore::MovingKernel>(records, first, last);
}
