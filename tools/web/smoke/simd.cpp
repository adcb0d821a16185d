// SSE2 intrinsics built with -msimd128 -msse2, which Emscripten turns into WebAssembly
// SIMD: each result is checked against plain C++ over many pseudo-random inputs.
#include <emmintrin.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Feeds random bytes to five SSE2 operations and compares all 16 result bytes of each with a
// scalar calculation. The generator state and the failure count are shared by the whole run, and
// the fixed seed makes every run test the same inputs. The exit status is 0 only when nothing
// differed.
uint32_t state = 12345;
uint8_t nextByte()
{
    state = state * 1664525u + 1013904223u;
    // The top byte is taken because the low bits of a generator modulo 2^32 repeat after short
    // periods.
    return uint8_t(state >> 24);
}

int failures = 0;
void expectEqual(const char* what, const uint8_t* got, const uint8_t* want, int round)
{
    if (std::memcmp(got, want, 16) != 0) {
        // Every mismatch is counted, but only the first five across all operations are printed.
        if (failures++ < 5) {
            std::printf("%s differs in round %d\n", what, round);
        }
    }
}

}  // namespace

int main()
{
    const int rounds = 100000;
    for (int round = 0; round < rounds; ++round) {
        // The aligned loads and stores below require 16-byte alignment.
        alignas(16) uint8_t a[16], b[16], got[16], want[16];
        for (int i = 0; i < 16; ++i) {
            a[i] = nextByte();
            b[i] = nextByte();
        }
        const __m128i va = _mm_load_si128(reinterpret_cast<const __m128i*>(a));
        const __m128i vb = _mm_load_si128(reinterpret_cast<const __m128i*>(b));

        _mm_store_si128(reinterpret_cast<__m128i*>(got), _mm_adds_epu8(va, vb));
        // The sum is computed as int, so 200 + 100 gives 300 and clamps to 255 instead of wrapping
        // to 44.
        for (int i = 0; i < 16; ++i)
            want[i] = uint8_t(a[i] + b[i] > 255 ? 255 : a[i] + b[i]);
        expectEqual("_mm_adds_epu8", got, want, round);

        _mm_store_si128(reinterpret_cast<__m128i*>(got), _mm_subs_epu8(va, vb));
        for (int i = 0; i < 16; ++i)
            want[i] = uint8_t(a[i] > b[i] ? a[i] - b[i] : 0);
        expectEqual("_mm_subs_epu8", got, want, round);

        _mm_store_si128(reinterpret_cast<__m128i*>(got), _mm_avg_epu8(va, vb));
        // The average rounds up: 1 and 2 give 2.
        for (int i = 0; i < 16; ++i)
            want[i] = uint8_t((a[i] + b[i] + 1) >> 1);
        expectEqual("_mm_avg_epu8", got, want, round);

        // Widen to 16 bits, multiply keeping the high half, and pack back with
        // unsigned saturation: the shape of an 8-bit weighting step.
        const __m128i zero = _mm_setzero_si128();
        // With b shifted left by 8, the high half of the product is a * b / 256 rounded down: 200
        // and 100 give 78. The largest result is 254, so packing never clamps here.
        const __m128i lo =
            _mm_mulhi_epu16(_mm_unpacklo_epi8(va, zero), _mm_slli_epi16(_mm_unpacklo_epi8(vb, zero), 8));
        const __m128i hi =
            _mm_mulhi_epu16(_mm_unpackhi_epi8(va, zero), _mm_slli_epi16(_mm_unpackhi_epi8(vb, zero), 8));
        _mm_store_si128(reinterpret_cast<__m128i*>(got), _mm_packus_epi16(lo, hi));
        for (int i = 0; i < 16; ++i)
            want[i] = uint8_t((unsigned(a[i]) * (unsigned(b[i]) << 8)) >> 16);
        expectEqual("mulhi/packus", got, want, round);

        // Here packing does clamp at both ends, reading lanes as signed: 10 - 64 = -54 becomes 0,
        // and 250 + 64 = 314 becomes 255.
        _mm_store_si128(reinterpret_cast<__m128i*>(got),
                        _mm_packus_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(va, zero), _mm_set1_epi16(64)),
                                         _mm_add_epi16(_mm_unpackhi_epi8(vb, zero), _mm_set1_epi16(64))));
        for (int i = 0; i < 8; ++i) {
            const int l = a[i] - 64, h = b[8 + i] + 64;
            want[i] = uint8_t(l < 0 ? 0 : l);
            want[8 + i] = uint8_t(h > 255 ? 255 : h);
        }
        expectEqual("_mm_packus_epi16 saturation", got, want, round);
    }
    std::printf("simd: %d rounds, %d failures\n", rounds, failures);
    return failures == 0 ? 0 : 1;
}
