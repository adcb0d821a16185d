#include "base/cpu.h"

#include <cstdint>

#if defined(_MSC_VER) && !defined(__clang__) && defined(_M_X64)
#include <intrin.h>
#define DOTS_CPUID_MSVC 1
#elif (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)
#include <cpuid.h>
#define DOTS_CPUID_GNU 1
#endif

namespace {

#if defined(DOTS_CPUID_MSVC) || defined(DOTS_CPUID_GNU)

// The instruction itself, leaf `leaf`, sub-leaf 0.
CpuidRegisters query(uint32_t leaf)
{
    CpuidRegisters r;
#if defined(DOTS_CPUID_MSVC)
    int v[4];
    __cpuidex(v, static_cast<int>(leaf), 0);
    r.eax = static_cast<uint32_t>(v[0]);
    r.ebx = static_cast<uint32_t>(v[1]);
    r.ecx = static_cast<uint32_t>(v[2]);
    r.edx = static_cast<uint32_t>(v[3]);
#else
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#endif
    return r;
}

// The register state the operating system saves (XCR0); only asked when OSXSAVE says the
// instruction may be used.
uint64_t savedState()
{
#if defined(DOTS_CPUID_MSVC)
    return _xgetbv(0);
#else
    uint32_t low = 0;
    uint32_t high = 0;
    __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return uint64_t{high} << 32 | low;
#endif
}

constexpr uint32_t bit(CpuFeature f) { return 1u << static_cast<uint32_t>(f); }

uint32_t readFeatures()
{
    const CpuidRegisters one = cpuid(1);
    const CpuidRegisters seven = cpuid(7);
    uint32_t features = 0;
    features |= (one.ecx >> 9 & 1) != 0 ? bit(CpuFeature::Ssse3) : 0;
    features |= (one.ecx >> 19 & 1) != 0 ? bit(CpuFeature::Sse41) : 0;
    features |= (one.ecx >> 23 & 1) != 0 ? bit(CpuFeature::Popcnt) : 0;
    // AVX2 needs the processor's AVX and AVX2, and an operating system that saves the
    // XMM and YMM halves of the registers (XCR0 bits 1 and 2).
    const bool osSaves = (one.ecx >> 27 & 1) != 0 && (savedState() & 6) == 6;
    const bool avx = (one.ecx >> 28 & 1) != 0;
    features |= osSaves && avx && (seven.ebx >> 5 & 1) != 0 ? bit(CpuFeature::Avx2) : 0;
    return features;
}

#endif

}  // namespace

CpuidRegisters cpuid(uint32_t leaf)
{
#if defined(DOTS_CPUID_MSVC) || defined(DOTS_CPUID_GNU)
    // Leaf 0 (0x80000000) gives the highest basic (extended) leaf in eax.
    if (query(leaf & 0x80000000u).eax >= leaf) {
        return query(leaf);
    }
#else
    (void)leaf;
#endif
    return {};
}

bool cpuHas(CpuFeature feature)
{
#if defined(DOTS_CPUID_MSVC) || defined(DOTS_CPUID_GNU)
    static const uint32_t features = readFeatures();
    return (features & bit(feature)) != 0;
#else
    (void)feature;
    return false;
#endif
}
