// The one table of the hot routines' forms. For each routine: its plain reference form,
// its fast forms (by set, slowest first) with what they fall back to, and the tests that
// prove them equal byte for byte. The fast files are built only with the CMake option
// DOTS_SIMD, which defines DOTS_SIMD_X86 on x86-64, DOTS_SIMD_NEON on ARM64 and
// DOTS_SIMD_WASM in the WebAssembly build; without them the reference set is the only one.
//
// The sets, slowest first: reference; sse2, which every x86-64 processor runs; ssse3 and
// sse41, the same four-lane kernels with those instructions where they pay (each file's own
// flags, gfx/fast/simd128_x86.h); avx2, the same kernels eight lanes wide where they are
// written once (gfx/fast/simd256_avx2.h), its own where the algorithm is another. On ARM64:
// reference; neon, the four-lane kernels with NEON's primitives (gfx/fast/simd128_neon.h),
// which every ARM64 processor runs. gfx/fast/simd.h picks a file's primitives by its flags.
// The WebAssembly build has the three 128-bit x86 sets, their files compiled as WebAssembly
// SIMD through Emscripten's SSE headers (no AVX2: it has no 256-bit ones; gfx/fast/wasm_sse.h
// gives the two intrinsics they give slowly); every engine with WebAssembly SIMD runs all
// three, so there is nothing to ask. DOTS_PATHS names one (scene/forms.h).
//
// Every batched loop draws by its set's single draw, draw by draw, where it cannot have the
// scratch memory for its order, and a frame's draws so where the frame's copy cannot be
// had; the fast sorts sort by the reference without theirs (test_fallbacks.cpp makes each
// reservation fail in turn).
//
// One sprite, fixed point (callers outside the tick's loop, and the loops' own fallbacks)
//   reference  drawScaledFixedReference                  gfx/sprite_draw.cpp
//   sse2, ssse3, sse41  drawScaledFixedSse2              gfx/fast/sprite_fixed_sse2.cpp
//   avx2       drawScaledFixedAvx2, under 8 columns the reference  gfx/fast/sprite_fixed_avx2.cpp
//   neon       drawScaledFixedNeon                       gfx/fast/sprite_fixed_neon.cpp
//   tests      test_sprite.cpp: SpriteDrawsMatchReference
// One sprite, float: drawScaledFloatLanes (gfx/fast/sprite_float_lanes.h) at each width
//   reference  drawScaledFloatReference                  gfx/sprite_draw.cpp
//   sse2, ssse3, sse41  drawScaledFloatSse2, four lanes  gfx/fast/sprite_float_sse2.cpp
//   avx2       drawScaledFloatAvx2, eight lanes          gfx/fast/sprite_float_avx2.cpp
//   neon       drawScaledFloatNeon, four lanes           gfx/fast/sprite_float_neon.cpp
//   tests      test_sprite.cpp: SpriteDrawsMatchReference
// The sprite loop, fixed point: frame by frame from interleaved frame copies, walked block
// by block (gfx/fast/sprite_fixed_lanes.h)
//   reference  drawSpritesFixedReference: Sprite::drawScaled draw by draw
//   sse2       drawSpritesFixedSse2: four columns a vector, 16-bit products
//              (gfx/fast/sprite_fixed_128.h); under four columns by the single draw of
//              drawScaledFixedSse2
//   ssse3      drawSpritesFixedSsse3 (sprite_fixed_ssse3.cpp): the same, copies of bytes
//              below 128 by pmaddubsw
//   sse41      drawSpritesFixedSse41 (sprite_fixed_sse41.cpp): the same with SSE4.1 blends
//   avx2       drawSpritesFixedAvx2: eight columns a vector, AVX2's own kernels (copies of
//              bytes below 128 by pmaddubsw, others copied again in the general layout); a
//              draw the copy cannot serve by drawScaledFixedAvx2
//   neon       drawSpritesFixedNeon (sprite_fixed_neon.cpp): the sse2 batches, every copy by
//              vmull_u8 of bytes; under four columns by drawScaledFixedNeon's single draw
//   tests      test_sprite.cpp: SpriteLoopsMatchReference, FixedSpriteLoops*,
//              SpriteLoopsOnNarrowWideAndTallSpans; test_tick.cpp; test_fallbacks.cpp
// The sprite loop, float: drawSpritesFloatLanes (gfx/fast/sprite_float_lanes.h), frame by
// frame from frame copies, a vector of columns at a time; under a vector's width by the
// set's single draw, what the copy cannot serve by the reference
//   reference  drawSpritesFloatReference
//   sse2       drawSpritesFloatSse2, four lanes           gfx/fast/sprite_float_sse2.cpp
//   ssse3      drawSpritesFloatSsse3: the weights placed by pshufb   sprite_float_ssse3.cpp
//   sse41      drawSpritesFloatSse41: and SSE4.1 blends   sprite_float_sse41.cpp
//   avx2       drawSpritesFloatAvx2, eight lanes          sprite_float_avx2.cpp
//   neon       drawSpritesFloatNeon, the texels weighed byte by byte (vmull_u8)
//                                                         sprite_float_neon.cpp
//   tests      test_sprite.cpp: SpriteLoopsMatchReference, FloatSpriteLoops*,
//              SpriteLoopsOnNarrowWideAndTallSpans; test_tick.cpp; test_fallbacks.cpp
// The frame copies a shared tick builds once for the sprite loops: prepareFramesWith
// (gfx/fast/frame_batch.h) with the copier of the loop's own file
//   reference  none: its loops read the sheet
//   the others prepareFramesFixed*, prepareFramesFloat*, in their sprite loops' files
//   tests      test_bands.cpp: PreparedFramesAreTheLoopsOwnCopies; test_threads.cpp
// The point loops, both number forms: plotPoints*Lanes (gfx/fast/points_lanes.h)
//   reference  plotPointsFixedReference, plotPointsFloatReference   gfx/plot.cpp
//   sse2, ssse3, sse41  plotPoints*Sse2, four lanes      gfx/fast/points_sse2.cpp
//   avx2       plotPoints*Avx2, eight lanes              gfx/fast/points_avx2.cpp
//   neon       plotPoints*Neon, four lanes               gfx/fast/points_neon.cpp
//   tests      test_plot.cpp: PointLoopsMatchReference; test_tick.cpp; test_fallbacks.cpp
// The vertical sort (scene/sort_core.h); under 16 records or without memory, the reference
//   reference  sortByYReference                          scene/sort.cpp
//   sse2       sortByYSse2: LaneKernel (scene/sort_lanes.h), four lanes
//                                                        scene/sort_sse2.cpp
//   ssse3, sse41  sortByYSsse3: MovingKernel, four lanes, the partitions' moves by pshufb
//                                                        scene/sort_ssse3.cpp
//   avx2       sortByYAvx2: MovingKernel, eight lanes, the moves by vpermd
//                                                        scene/sort_avx2.cpp
//   neon       sortByYNeon: NeonKernel                   scene/sort_neon.cpp
//   tests      test_sort.cpp: SortForms*, FastSort.*, SortGivesTheSameArrangement;
//              test_fallbacks.cpp
// Every set: tests/e2e/paths.sh (whole frames of both programs through DOTS_PATHS);
// test_tick.cpp: FirstFrameOfBothProgramsMatchesReference. The neon set under qemu:
// tools/arm64/test.sh, which also compares its frames with x86-64's. In the WebAssembly
// build the same unit tests under Node, and tools/web/test.sh's frames. That no
// instruction-set object hands the linker a copy of an inline function: tree.symbols
// (tools/check-tree.sh symbols).

#include "scene/forms.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/cpu.h"
#include "base/message.h"
#include "base/platform.h"

#if defined(DOTS_SIMD_X86) || defined(DOTS_SIMD_NEON) || defined(DOTS_SIMD_WASM)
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
                        sortByYReference,
                        nullptr,
                        nullptr,
                        addPixelsReference,
                        markPointsFixedReference,
                        markPointsFloatReference,
                        addMarkedGreysReference,
                        selectSpritesFixedReference,
                        selectSpritesFloatReference};

#if defined(DOTS_SIMD_X86) || defined(DOTS_SIMD_WASM)
const FormSet SSE2{"sse2",
                   drawScaledFixedSse2,
                   drawScaledFloatSse2,
                   drawSpritesFixedSse2,
                   drawSpritesFloatSse2,
                   plotPointsFixedSse2,
                   plotPointsFloatSse2,
                   sortByYSse2,
                   prepareFramesFixedSse2,
                   prepareFramesFloatSse2,
                   addPixelsSse2,
                   markPointsFixedSse2,
                   markPointsFloatSse2,
                   addMarkedGreysSse2,
                   selectSpritesFixedSse2,
                   selectSpritesFloatSse2};
const FormSet SSSE3{"ssse3",
                    drawScaledFixedSse2,
                    drawScaledFloatSse2,
                    drawSpritesFixedSsse3,
                    drawSpritesFloatSsse3,
                    plotPointsFixedSse2,
                    plotPointsFloatSse2,
                    sortByYSsse3,
                    prepareFramesFixedSsse3,
                    prepareFramesFloatSsse3,
                    addPixelsSse2,
                    markPointsFixedSse2,
                    markPointsFloatSse2,
                    addMarkedGreysSse2,
                    selectSpritesFixedSse2,
                    selectSpritesFloatSse2};
const FormSet SSE41{"sse41",
                    drawScaledFixedSse2,
                    drawScaledFloatSse2,
                    drawSpritesFixedSse41,
                    drawSpritesFloatSse41,
                    plotPointsFixedSse2,
                    plotPointsFloatSse2,
                    sortByYSsse3,
                    prepareFramesFixedSse41,
                    prepareFramesFloatSse41,
                    addPixelsSse2,
                    markPointsFixedSse2,
                    markPointsFloatSse2,
                    addMarkedGreysSse2,
                    selectSpritesFixedSse2,
                    selectSpritesFloatSse2};
#endif
#if defined(DOTS_SIMD_X86)
const FormSet AVX2{"avx2",
                   drawScaledFixedAvx2,
                   drawScaledFloatAvx2,
                   drawSpritesFixedAvx2,
                   drawSpritesFloatAvx2,
                   plotPointsFixedAvx2,
                   plotPointsFloatAvx2,
                   sortByYAvx2,
                   prepareFramesFixedAvx2,
                   prepareFramesFloatAvx2,
                   addPixelsAvx2,
                   markPointsFixedAvx2,
                   markPointsFloatAvx2,
                   addMarkedGreysAvx2,
                   selectSpritesFixedAvx2,
                   selectSpritesFloatAvx2};
#endif

#if defined(DOTS_SIMD_NEON)
const FormSet NEON{"neon",
                   drawScaledFixedNeon,
                   drawScaledFloatNeon,
                   drawSpritesFixedNeon,
                   drawSpritesFloatNeon,
                   plotPointsFixedNeon,
                   plotPointsFloatNeon,
                   sortByYNeon,
                   prepareFramesFixedNeon,
                   prepareFramesFloatNeon,
                   addPixelsNeon,
                   markPointsFixedNeon,
                   markPointsFloatNeon,
                   addMarkedGreysNeon,
                   selectSpritesFixedNeon,
                   selectSpritesFloatNeon};
#endif

const FormSet* const ALL[] = {
    &REFERENCE,
#if defined(DOTS_SIMD_X86)
    &SSE2,      &SSSE3, &SSE41, &AVX2,
#elif defined(DOTS_SIMD_WASM)
    &SSE2,
    &SSSE3,
    &SSE41,
#endif
#if defined(DOTS_SIMD_NEON)
    &NEON,  // every ARM64 processor runs it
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
    if (&set == &SSSE3) {
        return cpuHas(CpuFeature::Ssse3);
    }
    if (&set == &SSE41) {
        return cpuHas(CpuFeature::Ssse3) && cpuHas(CpuFeature::Sse41);  // -msse4.1 implies SSSE3
    }
    if (&set == &AVX2) {
        // cpuHas also asks whether the operating system saves the 256-bit registers. -mavx2
        // lets the compiler use popcnt too, which a virtual machine may hide while showing AVX2.
        return cpuHas(CpuFeature::Avx2) && cpuHas(CpuFeature::Popcnt);
    }
#endif
    (void)set;
    return true;
}

std::span<const FormSet* const> formSets() { return ALL; }

namespace {

// DOTS_PATHS names a set outright; a name this build lacks or this processor cannot run
// ends the program with one line that names the sets it can run, and status 2.
const FormSet* namedSet(const char* name, const char* program)
{
    const char* why = "is no form set of this build";
    for (const FormSet* set : ALL) {
        if (std::strcmp(set->name, name) == 0) {
            if (runsHere(*set)) {
                return set;
            }
            why = "needs instructions this processor lacks";
        }
    }
    std::string runs;
    for (const FormSet* set : ALL) {
        if (runsHere(*set)) {
            runs += runs.empty() ? "" : ", ";
            runs += set->name;
        }
    }
    const std::string text =
        formatString("%s%sDOTS_PATHS=%s %s; the sets this processor runs: %s\n", program ? program : "",
                     program ? ": " : "", name, why, runs.c_str());
    showReport(program ? program : "dots", text.c_str(), true);
    std::exit(2);
}

}  // namespace

void chooseFormSet(const char* program)
{
    const char* flag = std::getenv("DOTS_REFERENCE");
    if (flag != nullptr && flag[0] != '\0' && std::strcmp(flag, "0") != 0) {
        current = &REFERENCE;
        return;
    }
    const char* paths = std::getenv("DOTS_PATHS");
    current = paths != nullptr && paths[0] != '\0' ? namedSet(paths, program) : fastest();
}

const FormSet& formSet()
{
    if (current == nullptr) {
        chooseFormSet(nullptr);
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
