#pragma once

// The one place that chooses between the plain reference forms of the hot routines and
// their fast forms. Both give the same bytes. DOTS_REFERENCE=1 in the environment, read
// once at the first use, forces the reference forms; otherwise the fastest forms this
// processor runs are taken (AVX2, else SSE2 on x86-64; the reference elsewhere).

#include "gfx/fast_paths.h"

struct DrawPaths {
    const char* name;
    void (*spriteFixed)(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
    void (*spriteFloat)(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
    // Null where there is no such form: the tick then runs its plain loop.
    FixedSpriteLoop spritesFixed;
    FloatSpriteLoop spritesFloat;
    PointLoop pointsFixed;
    PointLoop pointsFloat;
    // The vertical sort through (key, index) pairs and remembered permutations (same arrangement).
    bool rememberedSort;
};

const DrawPaths& drawPaths();

// Tests and tools switch paths explicitly; returns false if the fast forms are not there.
bool useReferencePaths(bool reference);

// Selects one set of paths by name ("reference", "sse2", "avx2"); returns false, and
// changes nothing, when this build or processor does not have it.
bool usePaths(const char* name);
