#pragma once

// The form sets: each hot routine in one form (plain reference, or fast for one instruction
// set). scene/forms.cpp holds the only table, and says which form stands for which.

#include <span>

#include "gfx/frame_copy.h"
#include "gfx/points.h"
#include "gfx/sprite_draw.h"
#include "scene/sort.h"
#include "scene/sprite_select.h"

struct FormSet {
    const char* name;
    // One sprite at a time, outside the tick's loop (the batched loops' own fallbacks, tests).
    FixedSpriteForm spriteFixed;
    FloatSpriteForm spriteFloat;
    // The tick's sprite loop, point loop and sort.
    FixedSpriteLoop spritesFixed;
    FloatSpriteLoop spritesFloat;
    PointLoop pointsFixed;
    PointLoop pointsFloat;
    SortForm sort;
    // The frame copies the sprite loops draw from, built once for a tick shared among
    // threads (gfx/frame_copy.h; null: the loops take none).
    FramePreparer prepareFixed;
    FramePreparer prepareFloat;
    // Such a tick's sum of the sprites its threads drew apart (gfx/pixel_buffer.h), and its
    // points, plotted apart, marked, and added.
    PixelAdd addPixels;
    MarkedPointLoop markPointsFixed;
    MarkedPointLoop markPointsFloat;
    MarkedGreyAdd addMarkedGreys;
    // And the sprites each of its threads draws (scene/sprite_select.h).
    FixedSpriteSelect selectSpritesFixed;
    FloatSpriteSelect selectSpritesFloat;
};

// Chooses the set from the environment: DOTS_REFERENCE (any value but empty or "0") picks
// the reference forms, whatever DOTS_PATHS says; otherwise DOTS_PATHS, when set, names the
// set, and a name that is no set of this build or that this processor cannot run ends the
// program with status 2 ("PROGRAM: DOTS_PATHS=..." when program is not null); without
// either the fastest set this processor runs is taken. Programs call it at their start, so
// a bad name stops them before they do anything.
void chooseFormSet(const char* program);

// The set in use; the first call chooses it, as chooseFormSet(nullptr), unless a set was
// chosen already.
const FormSet& formSet();

// Every set this build has, reference first, fastest last; whether this processor runs it.
std::span<const FormSet* const> formSets();
bool runsHere(const FormSet& set);

// Tests and tools switch explicitly. By name: false, with nothing changed, when the set is
// not built or does not run here. useReferenceForms(false) takes the fastest set and says
// whether it is a fast one.
bool useFormSet(const char* name);
bool useReferenceForms(bool reference);
