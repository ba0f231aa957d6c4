#include "preview/Preview.h"

#include <bit>
#include <cstring>

#include "platform/Screen.h"
#include "preview/PreviewKernels.h"

static_assert(std::endian::native == std::endian::little, "RGB565 words are stored little-endian");

namespace {

using preview::Order;
using preview::Rect;
using preview::Tile;

// ITU-R BT.601 limited range, scaled by 1024.
constexpr std::int32_t YScale = 1192;      // 1.164, on Y - 16
constexpr std::int32_t VToRed = 1634;      // 1.596, on V - 128
constexpr std::int32_t UToGreen = 401;     // 0.392, subtracted, on U - 128
constexpr std::int32_t VToGreen = 833;     // 0.813, subtracted, on V - 128
constexpr std::int32_t UToBlue = 2065;     // 2.017, on U - 128
constexpr int RedBlueShift = 13;           // /1024 and 8 bits down to 5
constexpr int GreenShift = 12;             // /1024 and 8 bits down to 6

constexpr int Clamp(std::int32_t value, int max) { return value < 0 ? 0 : value > max ? max : value; }

inline void StorePixel(std::uint8_t* at, std::uint16_t pixel) { std::memcpy(at, &pixel, 2); }

// Output column x takes the Y of source pixel factor * x and the chroma of the source pair that
// holds source pixel 2 * factor * (x / 2), so both columns of an output pair share one U and V.
inline std::uint16_t ScaledPixel(const std::uint8_t* row, int x, int factor) {
  const std::uint8_t* chroma = row + static_cast<std::ptrdiff_t>(4) * factor * (x / 2);
  return YuvToRgb565(row[static_cast<std::ptrdiff_t>(2) * factor * x + 1], chroma[0], chroma[2]);
}

// The scalar kernel set: the definitions on the whole picture.
void Convert(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
             std::ptrdiff_t dstStride, int width, int height) {
  preview::ConvertPairsRect(src, srcStride, dst, dstStride, Rect{0, width / 2, 0, height});
}

void ConvertScaled(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                   std::ptrdiff_t dstPixels, int outWidth, int outHeight, int factor) {
  // Blocks of 4 by 4 output pixels keep the turned writes close together.
  const auto rect = [&](Rect area) {
    preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, factor, area);
  };
  Tile<4, 4, Order::Rows>(Rect{0, outWidth, 0, outHeight},
                          [&](int x, int y) { rect(Rect{x, x + 4, y, y + 4}); }, rect);
}

void Rotate(const std::uint16_t* picture, int width, int height, std::uint16_t* dst,
            std::ptrdiff_t dstPixels) {
  preview::RotateRect(picture, width, dst, dstPixels, Rect{0, width, 0, height});
}

void ConvertInPlaceAndRotate(std::uint8_t* frame, int width, int height, std::uint16_t* dst,
                             std::ptrdiff_t dstPixels) {
  preview::ConvertInPlaceAndRotateRect(frame, width, dst, dstPixels, Rect{0, width, 0, height});
}

constexpr simd::KernelSet<PreviewKernels> PreviewKernelTable[] = {
#if defined(__x86_64__)
    {"avx512", cpu::Avx512Set, &preview::Avx512Kernels},
    {"avx2", cpu::Avx2Set, &preview::Avx2Kernels},
    {"sse2", cpu::Sse2, &preview::Sse2Kernels},
#elif defined(__aarch64__)
    {"neon", cpu::Neon, &preview::NeonKernels},
#endif
    {"scalar", 0, &preview::ScalarKernels},
};
static_assert(simd::EndsWithScalar(PreviewKernelTable));

const PreviewKernels& Kernels() { return simd::Active(PreviewDispatch); }

bool ScreenIsReady(const ImageBuffer& screen) {
  return screen.pixels && screen.header.width == ScreenWidth && screen.header.height == ScreenHeight;
}

std::uint16_t* PixelsOf(ImageBuffer& screen) { return reinterpret_cast<std::uint16_t*>(screen.pixels); }

}  // namespace

constinit simd::Dispatch<PreviewKernels> PreviewDispatch{PreviewKernelTable};

namespace preview {

void ConvertPairsRect(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint8_t* dst,
                      std::ptrdiff_t dstStride, Rect pairs) {
  for (int y = pairs.y0; y < pairs.y1; ++y) {
    const std::uint8_t* s = src + y * srcStride + 4 * pairs.x0;
    std::uint8_t* d = dst + y * dstStride + 4 * pairs.x0;
    for (int m = pairs.x0; m < pairs.x1; ++m, s += 4, d += 4) {
      // Read the whole pair before storing: in place, its two pixels overwrite these four bytes.
      const std::uint8_t u = s[0], y0 = s[1], v = s[2], y1 = s[3];
      StorePixel(d, YuvToRgb565(y0, u, v));
      StorePixel(d + 2, YuvToRgb565(y1, u, v));
    }
  }
}

void ConvertScaledRect(const std::uint8_t* src, std::ptrdiff_t srcStride, std::uint16_t* dst,
                       std::ptrdiff_t dstPixels, int outWidth, int factor, Rect area) {
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(factor) * y * srcStride;
    for (int x = area.x0; x < area.x1; ++x) dst[(outWidth - 1 - x) * dstPixels + y] = ScaledPixel(row, x, factor);
  }
}

void RotateRect(const std::uint16_t* picture, int width, std::uint16_t* dst,
                std::ptrdiff_t dstPixels, Rect area) {
  for (int y = area.y0; y < area.y1; ++y) {
    const std::uint16_t* row = picture + static_cast<std::ptrdiff_t>(y) * width;
    for (int x = area.x0; x < area.x1; ++x) dst[(width - 1 - x) * dstPixels + y] = row[x];
  }
}

void ConvertInPlaceAndRotateRect(std::uint8_t* frame, int width, std::uint16_t* dst,
                                 std::ptrdiff_t dstPixels, Rect area) {
  const std::ptrdiff_t stride = static_cast<std::ptrdiff_t>(width) * 2;
  ConvertPairsRect(frame, stride, frame, stride, Rect{area.x0 / 2, area.x1 / 2, area.y0, area.y1});
  RotateRect(reinterpret_cast<const std::uint16_t*>(frame), width, dst, dstPixels, area);
}

const PreviewKernels ScalarKernels = {Convert, ConvertScaled, Rotate, ConvertInPlaceAndRotate};

}  // namespace preview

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

void RotateIntoScreen(const std::uint16_t* picture, ImageBuffer& screen) {
  if (!picture || !screen.pixels) return;
  // Rows taken and their length come from the screen record: 240 rows of 320 pixels.
  const int rows = screen.header.width;
  const int rowLength = screen.header.height;
  if (rows < 1 || rowLength < 1) return;
  Kernels().rotate(picture, rowLength, rows, PixelsOf(screen), rows);
}

void RenderPreview(std::uint8_t* frame, int width, int height, ImageBuffer& screen) {
  if (!frame || !ScreenIsReady(screen)) return;
  std::uint16_t* pixels = PixelsOf(screen);
  if (width == 4 * LandscapeWidth && height == 4 * LandscapeHeight) {
    ConvertYuvToRgb565Scaled(frame, width * 2, pixels, ScreenStride, width, height, 4);
  } else if (width == 2 * LandscapeWidth && height == 2 * LandscapeHeight) {
    ConvertYuvToRgb565Scaled(frame, width * 2, pixels, ScreenStride, width, height, 2);
  } else if (width == LandscapeWidth && height == LandscapeHeight) {
    // Converted in place, then turned; the vector paths do both in one pass with the same result.
    Kernels().convertInPlaceAndRotate(frame, width, height, pixels, ScreenWidth);
  }
}
