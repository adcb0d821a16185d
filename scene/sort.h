#pragma once

// The vertical sort: its plain reference form (sort.cpp) and its fast forms, one file per
// instruction set; scene/forms.cpp chooses among them.

#include <cstdint>

#include "math/vec_mat.h"

using SortForm = void (*)(Vec4* records, int32_t first, int32_t last);

// Quicksort by y, first record as pivot, one forward Lomuto scan; last is inclusive.
void sortByYReference(Vec4* records, int32_t first, int32_t last);

// The fast forms (sort_core.h says how they work): sort_sse2.cpp on every x86-64 processor,
// sort_ssse3.cpp where the processor has SSSE3, sort_avx2.cpp where it has AVX2,
// sort_neon.cpp on every ARM64 processor. The same arrangement, byte for byte.
void sortByYSse2(Vec4* records, int32_t first, int32_t last);
void sortByYSsse3(Vec4* records, int32_t first, int32_t last);
void sortByYAvx2(Vec4* records, int32_t first, int32_t last);
void sortByYNeon(Vec4* records, int32_t first, int32_t last);
