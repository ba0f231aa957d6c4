// The instruction sets this processor and its operating system run, detected once, and the one
// way a function is built for one of them.
#pragma once

#include <cstdint>

namespace cpu {

enum Feature : std::uint32_t {
  Sse2 = 1u << 0,
  Ssse3 = 1u << 1,
  Avx2 = 1u << 2,
  Bmi1 = 1u << 3,
  Bmi2 = 1u << 4,
  Lzcnt = 1u << 5,
  Avx512F = 1u << 6,
  Avx512Bw = 1u << 7,
  Avx512Vnni = 1u << 8,
  Avx512Vbmi = 1u << 9,
  Neon = 1u << 10,
  Avx512Vbmi2 = 1u << 11,
};

// The features the kernels of each LUMEKO_ macro below may use; a kernel table lists them as what
// the kernel set needs.
inline constexpr std::uint32_t Ssse3Set = Sse2 | Ssse3;
inline constexpr std::uint32_t Avx2Set = Sse2 | Avx2;
inline constexpr std::uint32_t Avx2Bmi2Set = Avx2Set | Bmi1 | Bmi2 | Lzcnt;
inline constexpr std::uint32_t Avx512Set = Avx2Set | Avx512F | Avx512Bw | Avx512Vnni | Avx512Vbmi | Avx512Vbmi2;

// What the processor has and the operating system saves (the AVX registers only when it keeps
// them across task switches). Asked once; x86-64 and 64-bit ARM, nothing elsewhere.
std::uint32_t Detected();
// Detected() less anything a test took away: what the kernel tables choose from.
std::uint32_t Features();
// Tests: from now on Features() reports at most `allowed` (AllFeatures: no limit). A codec
// chooses again at its next first use or when it is told to use its fastest set.
inline constexpr std::uint32_t AllFeatures = ~0u;
void LimitFeatures(std::uint32_t allowed);

}  // namespace cpu

// A function that uses an instruction set beyond the x86-64 baseline (SSE2) carries the macro of
// its set; nothing else enables one (no per-file options, no pragmas), so no other code of the
// program, not even an inline function that a kernel file includes, is built for it. Each macro
// enables exactly the features of the matching cpu::...Set. 64-bit ARM needs none: NEON is its
// baseline.
#if defined(__x86_64__)
#define LUMEKO_SSSE3 __attribute__((target("ssse3")))
#define LUMEKO_AVX2 __attribute__((target("avx2")))
#define LUMEKO_AVX2_BMI2 __attribute__((target("avx2,bmi,bmi2,lzcnt")))
#define LUMEKO_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vnni,avx512vbmi,avx512vbmi2")))
#endif
