#pragma once

// The instructions beyond the x86-64 baseline (SSE2) that the fast forms may use, asked of
// the processor once. ARM64 and WebAssembly need no question: NEON and WebAssembly SIMD are
// part of every processor and engine the builds run on.

enum class CpuFeature { Ssse3, Sse41, Popcnt, Avx2 };

// Whether this processor runs the feature's instructions; for AVX2 also whether the
// operating system saves the 256-bit registers. False on any other processor.
bool cpuHas(CpuFeature feature);
