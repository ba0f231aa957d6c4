// Conversion of one row of packed U Y0 V Y1 pairs to 24-bit blue-green-red (full-range YCbCr):
// with u = U - 128 and v = V - 128, blue = Y + (453u >> 8), green = Y + ((-88u - 183v) >> 8),
// red = Y + (359v >> 8), each limited to 0..255. An odd last pixel is left alone.
#pragma once

#include <cstdint>

#include "platform/KernelDispatch.h"

struct BmpRowKernels {
  void (*convert)(const std::uint8_t* src, int width, std::uint8_t* dst);
};

// The definition.
void ConvertRowToBgr(const std::uint8_t* src, int width, std::uint8_t* dst);

// The row converter's kernel sets ("avx512", "avx2", "ssse3", "neon", "scalar"), chosen through the
// hooks of platform/KernelDispatch.h.
extern simd::Dispatch<BmpRowKernels> BmpRowDispatch;

namespace bmp {

extern const BmpRowKernels ScalarKernels;
extern const BmpRowKernels Avx512Kernels;  // x86-64
extern const BmpRowKernels Avx2Kernels;    // x86-64
extern const BmpRowKernels Ssse3Kernels;   // x86-64
extern const BmpRowKernels NeonKernels;    // 64-bit ARM

}  // namespace bmp
