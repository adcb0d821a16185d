#pragma once

// What only the compiler can be asked for, said once for GCC, Clang and MSVC; other
// compilers get the plain meaning (an ordinary inline function, no hint).

// An inline function that is inlined into every caller whatever the compiler's budget: the
// fast forms' per-pixel helpers, which cost a call and spilled registers otherwise.
#if defined(_MSC_VER) && !defined(__clang__)
#define DOTS_ALWAYS_INLINE __forceinline
#elif defined(__GNUC__) || defined(__clang__)
#define DOTS_ALWAYS_INLINE inline __attribute__((always_inline))
#else
#define DOTS_ALWAYS_INLINE inline
#endif

// A function kept out of line wherever it is called, so that the loop inside it has the
// registers to itself rather than sharing them with its caller's.
#if defined(_MSC_VER) && !defined(__clang__)
#define DOTS_NOINLINE __declspec(noinline)
#elif defined(__GNUC__) || defined(__clang__)
#define DOTS_NOINLINE __attribute__((noinline))
#else
#define DOTS_NOINLINE
#endif

// Asks for the cache line holding p, for reading soon; a hint that changes no result.
#if defined(__GNUC__) || defined(__clang__)
#define DOTS_PREFETCH(p) __builtin_prefetch(p)
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#define DOTS_PREFETCH(p) _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0)
#else
#define DOTS_PREFETCH(p) static_cast<void>(p)
#endif

// A printf-style function whose format is argument F and whose values start at argument V,
// so that GCC and Clang check each call's values against its format.
#if defined(__GNUC__) || defined(__clang__)
#define DOTS_PRINTF_FORMAT(F, V) __attribute__((format(printf, F, V)))
#else
#define DOTS_PRINTF_FORMAT(F, V)
#endif
