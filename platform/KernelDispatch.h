// How a codec picks its kernels: a constexpr table of kernel sets, one per instruction set, and
// the set in use, the fastest one the processor runs unless a test or benchmark forced another.
// Every set gives the same bits as the scalar one, which is the definition.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/CpuFeatures.h"

namespace simd {

// One instruction set's kernels of a codec.
template <typename Kernels>
struct KernelSet {
  const char* name;        // the path's name: "avx512", "avx2", "sse2", "ssse3", "neon", "scalar"
  std::uint32_t needs;     // cpu:: features
  const Kernels* kernels;
};

// A codec's table (fastest first, the scalar definition last) and the set it uses.
template <typename Kernels>
struct Dispatch {
  std::span<const KernelSet<Kernels>> table;
  std::atomic<int> active{-1};  // index into table; -1 until the first use chooses
};

// The table's last set runs everywhere: a choice always exists.
template <typename Kernels, std::size_t N>
constexpr bool EndsWithScalar(const KernelSet<Kernels> (&table)[N]) {
  return N > 0 && table[N - 1].needs == 0;
}

template <typename Kernels>
constexpr bool Runs(const KernelSet<Kernels>& set, std::uint32_t features) {
  return (set.needs & features) == set.needs;
}

// The first (fastest) set of the table that runs with these features.
template <typename Kernels>
constexpr int FastestIndex(std::span<const KernelSet<Kernels>> table, std::uint32_t features) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (Runs(table[i], features)) return static_cast<int>(i);
  }
  return static_cast<int>(table.size()) - 1;
}

template <typename Kernels>
int ActiveIndex(Dispatch<Kernels>& dispatch) {
  int index = dispatch.active.load(std::memory_order_relaxed);
  if (index < 0) {
    // Two first uses at once choose the same.
    index = FastestIndex(dispatch.table, cpu::Features());
    dispatch.active.store(index, std::memory_order_relaxed);
  }
  return index;
}

template <typename Kernels>
const Kernels& Active(Dispatch<Kernels>& dispatch) {
  return *dispatch.table[ActiveIndex(dispatch)].kernels;
}

// Hooks for tests and benchmarks.
template <typename Kernels>
const char* ActivePath(Dispatch<Kernels>& dispatch) {
  return dispatch.table[ActiveIndex(dispatch)].name;
}

// The paths that run here, fastest first; the last is "scalar".
template <typename Kernels>
std::vector<const char*> SupportedPaths(const Dispatch<Kernels>& dispatch) {
  std::vector<const char*> names;
  for (const KernelSet<Kernels>& set : dispatch.table) {
    if (Runs(set, cpu::Features())) names.push_back(set.name);
  }
  return names;
}

// False, and nothing changed, for a name the table lacks or a path that does not run here.
template <typename Kernels>
bool UsePath(Dispatch<Kernels>& dispatch, std::string_view name) {
  for (std::size_t i = 0; i < dispatch.table.size(); ++i) {
    if (dispatch.table[i].name == name && Runs(dispatch.table[i], cpu::Features())) {
      dispatch.active.store(static_cast<int>(i), std::memory_order_relaxed);
      return true;
    }
  }
  return false;
}

// Back to the fastest path, chosen again from cpu::Features() at the next use.
template <typename Kernels>
void UseFastestPath(Dispatch<Kernels>& dispatch) {
  dispatch.active.store(-1, std::memory_order_relaxed);
}

}  // namespace simd
