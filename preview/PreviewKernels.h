// The converters' inner loops, one set per instruction set, chosen at run time by Preview.cpp.
// Each gives the same bits as the scalar definition in Preview.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

struct PreviewKernels {
  // Pixel for pixel; whole pairs only; dst may equal src (same strides).
  void (*convert)(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                  std::ptrdiff_t dstStride, int width, int height);
  // Output W x H (already divided by factor), turned: output (x, y) to dst[(W-1-x)*dstPixels + y].
  void (*convertScaled)(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                        std::ptrdiff_t dstPixels, int outWidth, int outHeight, int factor);
  // A picture of height rows of width pixels turned the same way into dst.
  void (*rotate)(const std::uint16_t* picture, int width, int height, std::uint16_t* dst,
                 std::ptrdiff_t dstPixels);
  // Converts a frame in place and writes its picture turned into dst, in one pass; the same as
  // convert followed by rotate.
  void (*convertInPlaceAndRotate)(std::uint8_t* frame, int width, int height, std::uint16_t* dst,
                                  std::ptrdiff_t dstPixels);
};

namespace preview_detail {

// Scalar pieces the vector paths use for the edges their blocks do not cover.
void ConvertPairsScalar(const std::uint8_t* src, std::uint8_t* dst, int pairs);
void ConvertScaledRectScalar(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                             std::ptrdiff_t dstPixels, int outWidth, int factor, int x0, int x1,
                             int y0, int y1);
void RotateRectScalar(const std::uint16_t* picture, int width, std::uint16_t* dst,
                      std::ptrdiff_t dstPixels, int x0, int x1, int y0, int y1);

extern const PreviewKernels ScalarKernels;
extern const PreviewKernels Sse2Kernels;  // x86-64 only
extern const PreviewKernels Avx2Kernels;  // x86-64 only
extern const PreviewKernels Avx512Kernels;  // x86-64 only: AVX-512 F, BW, VNNI and VBMI
extern const PreviewKernels NeonKernels;  // aarch64 only

}  // namespace preview_detail
