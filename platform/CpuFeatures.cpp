#include "platform/CpuFeatures.h"

#include <atomic>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

namespace cpu {
namespace {

#if defined(__x86_64__)

struct Registers {
  unsigned a = 0, b = 0, c = 0, d = 0;
};

// All zero for a leaf the processor does not have.
Registers Cpuid(unsigned leaf, unsigned subleaf = 0) {
  Registers r;
  if (!__get_cpuid_count(leaf, subleaf, &r.a, &r.b, &r.c, &r.d)) return {};
  return r;
}

bool Bit(unsigned word, int bit) { return (word >> bit) & 1; }

// XCR0: the register states the operating system saves.
std::uint64_t SavedStates() {
  unsigned low = 0, high = 0;
  __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  return (static_cast<std::uint64_t>(high) << 32) | low;
}

// Bit positions: Intel SDM volume 2A, CPUID; AMD APM volume 3, CPUID Fn8000_0001.
std::uint32_t Detect() {
  const Registers basic = Cpuid(1);
  std::uint32_t found = 0;
  if (Bit(basic.d, 26)) found |= Sse2;
  if (Bit(basic.c, 9)) found |= Ssse3;
  const Registers extended = Cpuid(0x80000001);
  if (Bit(extended.c, 5)) found |= Lzcnt;
  const Registers leaf7 = Cpuid(7);
  if (Bit(leaf7.b, 3)) found |= Bmi1;
  if (Bit(leaf7.b, 8)) found |= Bmi2;
  // AVX state needs OSXSAVE and the XMM and YMM states saved; AVX-512 also the opmask and the
  // upper ZMM states.
  const std::uint64_t states = Bit(basic.c, 27) ? SavedStates() : 0;
  const bool avx = Bit(basic.c, 28) && (states & 0x6) == 0x6;
  const bool avx512 = avx && (states & 0xE0) == 0xE0;
  if (avx && Bit(leaf7.b, 5)) found |= Avx2;
  if (avx512) {
    if (Bit(leaf7.b, 16)) found |= Avx512F;
    if (Bit(leaf7.b, 30)) found |= Avx512Bw;
    if (Bit(leaf7.c, 11)) found |= Avx512Vnni;
    if (Bit(leaf7.c, 1)) found |= Avx512Vbmi;
    if (Bit(leaf7.c, 6)) found |= Avx512Vbmi2;
  }
  return found;
}

#elif defined(__aarch64__)

std::uint32_t Detect() { return Neon; }

#else

std::uint32_t Detect() { return 0; }

#endif

std::atomic<std::uint32_t> Allowed{AllFeatures};

}  // namespace

std::uint32_t Detected() {
  static const std::uint32_t features = Detect();
  return features;
}

std::uint32_t Features() { return Detected() & Allowed.load(std::memory_order_relaxed); }

void LimitFeatures(std::uint32_t allowed) { Allowed.store(allowed, std::memory_order_relaxed); }

}  // namespace cpu
