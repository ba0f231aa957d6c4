// The converters' kernel sets, one per instruction set, listed in Preview.cpp's table. Each gives
// the same bits as the scalar set, the definition.
#pragma once

#include <cstddef>
#include <cstdint>

#include "preview/PreviewTiling.h"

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

namespace preview {

// The scalar definitions on part of the picture: the edges that a vector path's blocks leave.
// Pairs x0 to x1 - 1 of rows y0 to y1 - 1.
void ConvertPairsRect(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                      std::ptrdiff_t dstStride, Rect pairs);
// Output pixels of the rectangle, turned.
void ConvertScaledRect(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                       std::ptrdiff_t dstPixels, int outWidth, int factor, Rect area);
void RotateRect(const std::uint16_t* picture, int width, std::uint16_t* dst,
                std::ptrdiff_t dstPixels, Rect area);
// The rectangle's frame pixels converted in place (x0 even; an odd last pixel of a row is left
// as it was), then turned into dst.
void ConvertInPlaceAndRotateRect(std::uint8_t* frame, int width, std::uint16_t* dst,
                                 std::ptrdiff_t dstPixels, Rect area);

extern const PreviewKernels ScalarKernels;
extern const PreviewKernels Sse2Kernels;    // x86-64
extern const PreviewKernels Avx2Kernels;    // x86-64
extern const PreviewKernels Avx512Kernels;  // x86-64
extern const PreviewKernels NeonKernels;    // 64-bit ARM

}  // namespace preview
