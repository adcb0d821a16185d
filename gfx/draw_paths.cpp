/*
 * Holds one pointer to the active set of drawing routines, which callers reach through drawPaths.
 * The first drawPaths call picks the set from the environment, unless useReferencePaths or
 * usePaths has already set the pointer; then the variable goes unread.
 */
#include "gfx/draw_paths.h"

#include <cstdlib>
#include <cstring>

namespace {

const DrawPaths REFERENCE{"reference", drawScaledFixedReference, drawScaledFloatReference, nullptr, nullptr, nullptr, nullptr, false};

#if defined(DOTS_FAST_X86)
// SSE2 has no batched sprite loops: the tick then draws sprite by sprite through these.
const DrawPaths SSE2{"sse2", drawScaledFixedSse2, drawScaledFloatSse2, nullptr, nullptr,
                    plotPointsFixedSse2, plotPointsFloatSse2, true};
// Single float sprites use the SSE2 routine here too; only the batched loop has an AVX2 form.
const DrawPaths AVX2{"avx2", drawScaledFixedAvx2, drawScaledFloatSse2, drawSpritesFixedAvx2, drawSpritesFloatAvx2,
                    plotPointsFixedAvx2, plotPointsFloatAvx2, true};
#endif

const DrawPaths* const ALL[] = {
    &REFERENCE,
#if defined(DOTS_FAST_X86)
    &SSE2,
    &AVX2,
#endif
};

bool runsHere(const DrawPaths* paths)
{
#if defined(DOTS_FAST_X86)
    if (paths == &AVX2) {
        // Also checks that the operating system saves the 256-bit registers.
        return __builtin_cpu_supports("avx2");
    }
#endif
    (void)paths;
    // SSE2 needs no test because every x86-64 processor has it.
    return true;
}

const DrawPaths* choose(bool reference)
{
    const DrawPaths* best = &REFERENCE;
    if (!reference) {
        for (const DrawPaths* paths : ALL) {
            if (runsHere(paths)) {
                best = paths;  // listed from slowest to fastest
            }
        }
    }
    return best;
}

const DrawPaths* current = nullptr;

}  // namespace

const DrawPaths& drawPaths()
{
    if (current == nullptr) {
        const char* flag = std::getenv("DOTS_REFERENCE");
        // Unset, empty and exactly "0" keep the fast forms; any other text, even "00" or "no",
        // forces the reference.
        current = choose(flag != nullptr && std::strcmp(flag, "0") != 0 && flag[0] != '\0');
    }
    return *current;
}

bool useReferencePaths(bool reference)
{
    current = choose(reference);
    // False only when fast forms were asked for and choose fell back to REFERENCE, which is then
    // current.
    return reference || current != &REFERENCE;
}

bool usePaths(const char* name)
{
    for (const DrawPaths* paths : ALL) {
        if (std::strcmp(paths->name, name) == 0 && runsHere(paths)) {
            current = paths;
            return true;
        }
    }
    return false;
}
