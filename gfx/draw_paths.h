#pragma once

// The one place that chooses between the plain reference forms of the hot routines and
// their fast forms. Both give the same bytes; DOTS_REFERENCE=1 in the environment, read
// once at the first draw, forces the reference forms.

#include "gfx/sprite_draw.h"

struct DrawPaths {
    const char* name;
    void (*spriteFixed)(const Sprite& sprite, const FixedSpriteSpan& span, PixelBuffer& target);
    void (*spriteFloat)(const Sprite& sprite, const FloatSpriteSpan& span, PixelBuffer& target);
};

const DrawPaths& drawPaths();

// Tests and tools switch paths explicitly; returns false if the fast forms are not there.
bool useReferencePaths(bool reference);
