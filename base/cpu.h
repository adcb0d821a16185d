#pragma once

// The instructions beyond the x86-64 baseline (SSE2) that the fast forms may use, asked of
// the processor once. ARM64 and WebAssembly need no question: NEON and WebAssembly SIMD are
// part of every processor and engine the builds run on.

#include <cstdint>

enum class CpuFeature { Ssse3, Sse41, Popcnt, Avx2 };

// Whether this processor runs the feature's instructions; for AVX2 also whether the
// operating system saves the 256-bit registers. False on any other processor.
bool cpuHas(CpuFeature feature);

// What cpuid leaves in its four registers for `leaf` (sub-leaf 0), for what a result says
// of the machine (base/system_info.h) as for the features above: all zero where the
// processor has no such leaf, basic or extended, and on any other processor.
struct CpuidRegisters {
    uint32_t eax = 0;
    uint32_t ebx = 0;
    uint32_t ecx = 0;
    uint32_t edx = 0;
};
CpuidRegisters cpuid(uint32_t leaf);
