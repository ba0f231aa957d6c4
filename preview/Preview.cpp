#include "preview/Preview.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "app/Display.h"
#include "preview/PreviewKernels.h"

static_assert(std::endian::native == std::endian::little, "RGB565 words are stored little-endian");

namespace {

// ITU-R BT.601 limited range, scaled by 1024.
constexpr std::int32_t YScale = 1192;      // 1.164, on Y - 16
constexpr std::int32_t VToRed = 1634;      // 1.596, on V - 128
constexpr std::int32_t UToGreen = 401;     // 0.392, subtracted, on U - 128
constexpr std::int32_t VToGreen = 833;     // 0.813, subtracted, on V - 128
constexpr std::int32_t UToBlue = 2065;     // 2.017, on U - 128
constexpr int RedBlueShift = 13;           // /1024 and 8 bits down to 5
constexpr int GreenShift = 12;             // /1024 and 8 bits down to 6

// The preview's three frame sizes and the ScreenBuffer they fill.
constexpr int PictureWidth = 320;
constexpr int PictureHeight = 240;

constexpr int Clamp(std::int32_t value, int max) { return value < 0 ? 0 : value > max ? max : value; }

inline void StorePixel(std::uint8_t* at, std::uint16_t pixel) { std::memcpy(at, &pixel, 2); }

// Output column x takes the Y of source pixel factor * x and the chroma of the source pair that
// holds source pixel 2 * factor * (x / 2), so both columns of an output pair share one U and V.
inline std::uint16_t ScaledPixel(const std::uint8_t* row, int x, int factor) {
  const std::uint8_t* chroma = row + static_cast<std::ptrdiff_t>(4) * factor * (x / 2);
  return YuvToRgb565(row[static_cast<std::ptrdiff_t>(2) * factor * x + 1], chroma[0], chroma[2]);
}

void ConvertScalar(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                   std::ptrdiff_t dstStride, int width, int height) {
  for (int y = 0; y < height; ++y) {
    preview_detail::ConvertPairsScalar(src + y * srcStride, dst + y * dstStride, width / 2);
  }
}

void ConvertScaledScalar(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                         std::ptrdiff_t dstPixels, int outWidth, int outHeight, int factor) {
  using preview_detail::ConvertScaledRectScalar;
  if (outWidth % 4 == 0 && outHeight % 4 == 0) {
    // Blocks of 4 by 4 output pixels, block rows from the top, blocks from the left.
    for (int y = 0; y < outHeight; y += 4) {
      for (int x = 0; x < outWidth; x += 4) {
        ConvertScaledRectScalar(src, srcStride, dst, dstPixels, outWidth, factor, x, x + 4, y, y + 4);
      }
    }
  } else {
    ConvertScaledRectScalar(src, srcStride, dst, dstPixels, outWidth, factor, 0, outWidth, 0,
                            outHeight);
  }
}

void RotateScalar(const std::uint16_t* picture, int width, int height, std::uint16_t* dst,
                  std::ptrdiff_t dstPixels) {
  preview_detail::RotateRectScalar(picture, width, dst, dstPixels, 0, width, 0, height);
}

void ConvertInPlaceAndRotateScalar(std::uint8_t* frame, int width, int height, std::uint16_t* dst,
                                   std::ptrdiff_t dstPixels) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 2;
  ConvertScalar(frame, stride, frame, stride, width, height);
  RotateScalar(reinterpret_cast<const std::uint16_t*>(frame), width, height, dst, dstPixels);
}

std::atomic<int> ForcedPath{-1};

const PreviewKernels& KernelsFor(PreviewPath path) {
  switch (path) {
#if defined(__x86_64__)
    case PreviewPath::Sse2: return preview_detail::Sse2Kernels;
    case PreviewPath::Avx2: return preview_detail::Avx2Kernels;
    case PreviewPath::Avx512: return preview_detail::Avx512Kernels;
#endif
#if defined(__aarch64__)
    case PreviewPath::Neon: return preview_detail::NeonKernels;
#endif
    default: return preview_detail::ScalarKernels;
  }
}

const PreviewKernels& Kernels() { return KernelsFor(CurrentPreviewPath()); }

PreviewPath DetectBestPath() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
      __builtin_cpu_supports("avx512vnni") && __builtin_cpu_supports("avx512vbmi")) {
    return PreviewPath::Avx512;
  }
  if (__builtin_cpu_supports("avx2")) return PreviewPath::Avx2;
  return PreviewPath::Sse2;
#elif defined(__aarch64__)
  return PreviewPath::Neon;
#else
  return PreviewPath::Scalar;
#endif
}

bool ScreenIsReady() {
  return ScreenBuffer.pixels && ScreenBuffer.header.width == ScreenWidth &&
         ScreenBuffer.header.height == ScreenHeight;
}

}  // namespace

namespace preview_detail {

void ConvertPairsScalar(const std::uint8_t* src, std::uint8_t* dst, int pairs) {
  for (int m = 0; m < pairs; ++m, src += 4, dst += 4) {
    // Read the whole pair before storing: in place, its two pixels overwrite these four bytes.
    const std::uint8_t u = src[0], y0 = src[1], v = src[2], y1 = src[3];
    StorePixel(dst, YuvToRgb565(y0, u, v));
    StorePixel(dst + 2, YuvToRgb565(y1, u, v));
  }
}

void ConvertScaledRectScalar(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                             std::ptrdiff_t dstPixels, int outWidth, int factor, int x0, int x1,
                             int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(factor) * y * srcStride;
    for (int x = x0; x < x1; ++x) dst[(outWidth - 1 - x) * dstPixels + y] = ScaledPixel(row, x, factor);
  }
}

void RotateRectScalar(const std::uint16_t* picture, int width, std::uint16_t* dst,
                      std::ptrdiff_t dstPixels, int x0, int x1, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    const std::uint16_t* row = picture + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = x0; x < x1; ++x) dst[(width - 1 - x) * dstPixels + y] = row[x];
  }
}

const PreviewKernels ScalarKernels = {ConvertScalar, ConvertScaledScalar, RotateScalar,
                                      ConvertInPlaceAndRotateScalar};

}  // namespace preview_detail

std::uint16_t YuvToRgb565(std::uint8_t y, std::uint8_t u, std::uint8_t v) {
  const std::int32_t luma = YScale * (y - 16);
  const std::int32_t du = u - 128;
  const std::int32_t dv = v - 128;
  // Arithmetic shifts of the signed sums: truncation towards minus infinity, no rounding term.
  const int r = Clamp((luma + VToRed * dv) >> RedBlueShift, 31);
  const int g = Clamp((luma - UToGreen * du - VToGreen * dv) >> GreenShift, 63);
  const int b = Clamp((luma + UToBlue * du) >> RedBlueShift, 31);
  return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

void ConvertYuvToRgb565(const std::uint8_t* src, int srcStride, std::uint16_t* dst, int dstStride,
                        int width, int height) {
  if (!src || !dst || width < 2 || height < 1) return;
  Kernels().convert(src, srcStride, reinterpret_cast<std::uint8_t*>(dst), dstStride, width, height);
}

void ConvertYuvToRgb565Scaled(const std::uint8_t* src, int srcStride, std::uint16_t* dst,
                              int dstStride, int width, int height, int factor) {
  if (!src || !dst || factor < 1) return;
  const int outWidth = width / factor;
  const int outHeight = height / factor;
  if (outWidth < 1 || outHeight < 1) return;
  Kernels().convertScaled(src, srcStride, dst, dstStride / 2, outWidth, outHeight, factor);
}

void RotateIntoScreen(const std::uint16_t* picture) {
  if (!picture || !ScreenBuffer.pixels) return;
  // Rows taken and their length come from the ScreenBuffer: 240 rows of 320 pixels.
  const int rows = ScreenBuffer.header.width;
  const int rowLength = ScreenBuffer.header.height;
  if (rows < 1 || rowLength < 1) return;
  Kernels().rotate(picture, rowLength, rows, ScreenPixels(), rows);
}

void RenderPreview(std::uint8_t* frame, int width, int height) {
  if (!frame || !ScreenIsReady()) return;
  std::uint16_t* screen = ScreenPixels();
  const int screenStride = ScreenWidth * 2;
  if (width == 4 * PictureWidth && height == 4 * PictureHeight) {
    ConvertYuvToRgb565Scaled(frame, width * 2, screen, screenStride, width, height, 4);
  } else if (width == 2 * PictureWidth && height == 2 * PictureHeight) {
    ConvertYuvToRgb565Scaled(frame, width * 2, screen, screenStride, width, height, 2);
  } else if (width == PictureWidth && height == PictureHeight) {
    // Converted in place, then turned; the vector paths do both in one pass with the same result.
    Kernels().convertInPlaceAndRotate(frame, width, height, screen, ScreenWidth);
  }
}

bool PreviewPathSupported(PreviewPath path) {
  switch (path) {
    case PreviewPath::Scalar: return true;
    case PreviewPath::Sse2:
    case PreviewPath::Avx2:
    case PreviewPath::Avx512:
#if defined(__x86_64__)
      // Each x86 path needs the ones listed before it.
      return static_cast<int>(path) <= static_cast<int>(BestPreviewPath());
#else
      return false;
#endif
    case PreviewPath::Neon:
#if defined(__aarch64__)
      return true;
#else
      return false;
#endif
  }
  return false;
}

PreviewPath BestPreviewPath() {
  static const PreviewPath best = DetectBestPath();
  return best;
}

PreviewPath CurrentPreviewPath() {
  const int forced = ForcedPath.load(std::memory_order_relaxed);
  return forced < 0 ? BestPreviewPath() : static_cast<PreviewPath>(forced);
}

bool UsePreviewPath(PreviewPath path) {
  if (!PreviewPathSupported(path)) return false;
  ForcedPath.store(static_cast<int>(path), std::memory_order_relaxed);
  return true;
}

const char* PreviewPathName(PreviewPath path) {
  switch (path) {
    case PreviewPath::Scalar: return "scalar";
    case PreviewPath::Sse2: return "sse2";
    case PreviewPath::Avx2: return "avx2";
    case PreviewPath::Avx512: return "avx512";
    case PreviewPath::Neon: return "neon";
  }
  return "unknown";
}
