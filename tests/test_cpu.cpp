// The processor-feature question the form table asks (base/cpu.h), against the compiler's
// own answer where GCC or Clang give one, feature by feature.

#include <gtest/gtest.h>

#include "base/cpu.h"

namespace {

#if (defined(__GNUC__) || defined(__clang__)) && defined(__x86_64__)

TEST(CpuFeatures, AgreeWithTheCompilersOwnAnswers)
{
    // __builtin_cpu_supports also asks the operating system about the AVX registers.
    EXPECT_EQ(cpuHas(CpuFeature::Ssse3), __builtin_cpu_supports("ssse3") != 0);
    EXPECT_EQ(cpuHas(CpuFeature::Sse41), __builtin_cpu_supports("sse4.1") != 0);
    EXPECT_EQ(cpuHas(CpuFeature::Popcnt), __builtin_cpu_supports("popcnt") != 0);
    EXPECT_EQ(cpuHas(CpuFeature::Avx2), __builtin_cpu_supports("avx2") != 0);
}

#else

TEST(CpuFeatures, NoneAskedOffX86)
{
    EXPECT_FALSE(cpuHas(CpuFeature::Ssse3));
    EXPECT_FALSE(cpuHas(CpuFeature::Sse41));
    EXPECT_FALSE(cpuHas(CpuFeature::Popcnt));
    EXPECT_FALSE(cpuHas(CpuFeature::Avx2));
}

#endif

}  // namespace
