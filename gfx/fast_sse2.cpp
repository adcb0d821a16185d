// SSE2 forms of the sprite draws and the point loops: the baseline of every x86-64
// processor, taken where AVX2 is missing.

#include <emmintrin.h>

#include <cstdint>

#include "gfx/fast_paths.h"
#include "math/vec_mat.h"
