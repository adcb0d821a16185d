// The one table of the hot routines' forms.
//
//   routine               reference (plain)              fast forms, slowest to fastest              proven equal by
//   one sprite, fixed     drawScaledFixedReference       sse2: drawScaledFixedSse2                   test_sprite.cpp
//                         (gfx/sprite_draw.cpp)          avx2: drawScaledFixedAvx2
//   one sprite, float     drawScaledFloatReference       sse2, avx2: drawScaledFloatSse2             test_sprite.cpp
//   sprite loop, fixed    drawSpritesFixedReference:     sse2: drawSpritesFixedSse2, sprite by       test_sprite.cpp,
//                         Sprite::drawScaled in turn     sprite; avx2: drawSpritesFixedAvx2, frame   test_tick.cpp
//                                                        by frame from frame copies, a sprite the
//                                                        copy cannot serve by drawScaledFixedAvx2
//   sprite loop, float    drawSpritesFloatReference      sse2: drawSpritesFloatSse2; avx2:           test_sprite.cpp,
//                                                        drawSpritesFloatAvx2, falling back to the   test_tick.cpp
//                                                        reference single draw
//   point loop, both      plotPoints*Reference           sse2: plotPoints*Sse2                       test_plot.cpp,
//                         (gfx/plot.cpp)                 avx2: plotPoints*Avx2                       test_tick.cpp
//   vertical sort         sortByYReference               sse2, avx2: sortByYRemembered (scene/       test_sort.cpp
//                         (scene/sort.cpp)               sort_sse2.cpp), in place without memory
//
// The fast files live in gfx/fast/ (one routine and instruction set a file) and beside the
// plain sort; they are built only with the CMake option DOTS_SIMD, which defines
// DOTS_SIMD_X86 on x86-64. Without it the reference set is the only one.

#include "scene/forms.h"

#include <cstdlib>
#include <cstring>

#if defined(DOTS_SIMD_X86)
#include "gfx/fast/forms.h"
#endif

namespace {

const FormSet REFERENCE{"reference",
                        drawScaledFixedReference,
                        drawScaledFloatReference,
                        drawSpritesFixedReference,
                        drawSpritesFloatReference,
                        plotPointsFixedReference,
                        plotPointsFloatReference,
                        sortByYReference};

#if defined(DOTS_SIMD_X86)
const FormSet SSE2{"sse2",
                   drawScaledFixedSse2,
                   drawScaledFloatSse2,
                   drawSpritesFixedSse2,
                   drawSpritesFloatSse2,
                   plotPointsFixedSse2,
                   plotPointsFloatSse2,
                   sortByYRemembered};
const FormSet AVX2{"avx2",
                   drawScaledFixedAvx2,
                   drawScaledFloatSse2,
                   drawSpritesFixedAvx2,
                   drawSpritesFloatAvx2,
                   plotPointsFixedAvx2,
                   plotPointsFloatAvx2,
                   sortByYRemembered};
#endif

const FormSet* const ALL[] = {
    &REFERENCE,
#if defined(DOTS_SIMD_X86)
    &SSE2,
    &AVX2,
#endif
};

const FormSet* fastest()
{
    const FormSet* best = &REFERENCE;
    for (const FormSet* set : ALL) {
        if (runsHere(*set)) {
            best = set;  // listed from slowest to fastest
        }
    }
    return best;
}

const FormSet* current = nullptr;

}  // namespace

bool runsHere(const FormSet& set)
{
#if defined(DOTS_SIMD_X86)
    if (&set == &AVX2) {
        // Also checks that the operating system saves the 256-bit registers.
        return __builtin_cpu_supports("avx2");
    }
#endif
    (void)set;
    return true;
}

std::span<const FormSet* const> formSets() { return ALL; }

const FormSet& formSet()
{
    if (current == nullptr) {
        const char* flag = std::getenv("DOTS_REFERENCE");
        const bool reference = flag != nullptr && flag[0] != '\0' && std::strcmp(flag, "0") != 0;
        current = reference ? &REFERENCE : fastest();
    }
    return *current;
}

bool useFormSet(const char* name)
{
    for (const FormSet* set : ALL) {
        if (std::strcmp(set->name, name) == 0 && runsHere(*set)) {
            current = set;
            return true;
        }
    }
    return false;
}

bool useReferenceForms(bool reference)
{
    current = reference ? &REFERENCE : fastest();
    return reference || current != &REFERENCE;
}
