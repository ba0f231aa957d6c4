/*
 * Holds the scalar row converter and the table from which simd::Dispatch picks a kernel set for
 * the processor. The AVX2, SSSE3 and NEON kernels also call the scalar converter for the pixels
 * left after their last full block.
 */
#include "image/BmpRow.h"

#include <algorithm>

namespace {

std::uint8_t Clamp255(int x) { return static_cast<std::uint8_t>(std::clamp(x, 0, 255)); }

constexpr simd::KernelSet<BmpRowKernels> BmpRowKernelTable[] = {
#if defined(__x86_64__)
    {"avx512", cpu::Avx512Set, &bmp::Avx512Kernels},
    {"avx2", cpu::Avx2Set, &bmp::Avx2Kernels},
    {"ssse3", cpu::Ssse3Set, &bmp::Ssse3Kernels},
#elif defined(__aarch64__)
    {"neon", cpu::Neon, &bmp::NeonKernels},
#endif
    {"scalar", 0, &bmp::ScalarKernels},
};
static_assert(simd::EndsWithScalar(BmpRowKernelTable));

}  // namespace

constinit simd::Dispatch<BmpRowKernels> BmpRowDispatch{BmpRowKernelTable};

void ConvertRowToBgr(const std::uint8_t* src, int width, std::uint8_t* dst) {
  for (int x = 0; x + 1 < width; x += 2, src += 4, dst += 6) {
    const int u = src[0] - 128, v = src[2] - 128;
    // The shifts round down, not toward zero: U = 127 gives u = -1, and -453 >> 8 is -2.
    const int db = (453 * u) >> 8, dg = (-88 * u - 183 * v) >> 8, dr = (359 * v) >> 8;
    const int y0 = src[1], y1 = src[3];
    dst[0] = Clamp255(y0 + db);
    dst[1] = Clamp255(y0 + dg);
    dst[2] = Clamp255(y0 + dr);
    dst[3] = Clamp255(y1 + db);
    dst[4] = Clamp255(y1 + dg);
    dst[5] = Clamp255(y1 + dr);
  }
}

const BmpRowKernels bmp::ScalarKernels = {ConvertRowToBgr};
