// The converters on 128-bit NEON registers (64-bit ARM, where NEON is always present). The
// structure loads de-interleave the pairs into U, Y0, V and Y1 registers, so each pair's chroma
// terms meet both of its pixels without a shuffle, and the colour formula runs in 32-bit lanes
// exactly as the scalar definition: saturating narrowing shifts take negative values to 0.
#include "preview/PreviewKernels.h"

#if defined(__aarch64__)
#include <arm_neon.h>

#include "platform/Transpose8x8.h"

namespace {

using preview::Order;
using preview::Rect;
using preview::Tile;
using std::ptrdiff_t;
using std::uint16_t;
using std::uint8_t;

struct Pairs {
  uint8x8_t u, y0, v, y1;  // eight pixel pairs
};

// Low holds pairs 0 to 3 and High pairs 4 to 7. The terms need 32-bit lanes: V = 255 alone gives
// 127 * 1634 = 207518 for red, far beyond 16 bits.
struct Chroma {
  int32x4_t redLow, redHigh, greenLow, greenHigh, blueLow, blueHigh;
};

// The widening subtraction wraps modulo 65536, and reading the result as signed recovers negative
// differences: sample 0 with offset 128 gives 0xFF80, which is -128.
inline int16x8_t Centred(uint8x8_t samples, uint8_t offset) {
  return vreinterpretq_s16_u16(vsubl_u8(samples, vdup_n_u8(offset)));
}

// Worked out once per pair; ConvertPairs passes the result to Pixels twice, for the first and for
// the second pixel.
inline Chroma ChromaTerms(uint8x8_t u, uint8x8_t v) {
  const int16x8_t du = Centred(u, 128), dv = Centred(v, 128);
  Chroma c;
  c.redLow = vmull_n_s16(vget_low_s16(dv), 1634);
  c.redHigh = vmull_high_n_s16(dv, 1634);
  c.greenLow = vmlal_n_s16(vmull_n_s16(vget_low_s16(du), -401), vget_low_s16(dv), -833);
  c.greenHigh = vmlal_high_n_s16(vmull_high_n_s16(du, -401), dv, -833);
  c.blueLow = vmull_n_s16(vget_low_s16(du), 2065);
  c.blueHigh = vmull_high_n_s16(du, 2065);
  return c;
}

// Adds luma and chroma, scales the sum down and clamps it to 0..Max. The narrowing shift stops at
// 65535 on the upper side, so the minimum is still needed: Y = 255 with U = V = 128 gives 239 *
// 1192 = 284888, and 284888 >> 13 = 34 has to become 31.
template <int Shift, int Max>
inline uint16x8_t Channel(int32x4_t lumaLow, int32x4_t lumaHigh, int32x4_t low, int32x4_t high) {
  const uint16x4_t first = vqshrun_n_s32(vaddq_s32(lumaLow, low), Shift);
  return vminq_u16(vqshrun_high_n_s32(first, vaddq_s32(lumaHigh, high), Shift), vdupq_n_u16(Max));
}

// Grey Y = 126 with U = V = 128 gives 110 * 1192 = 131120: red and blue are 131120 >> 13 = 16,
// green is 131120 >> 12 = 32, and the pixel is 0x8410.
inline uint16x8_t Pixels(uint8x8_t y, const Chroma& c) {
  const int16x8_t dy = Centred(y, 16);
  const int32x4_t lumaLow = vmull_n_s16(vget_low_s16(dy), 1192);
  const int32x4_t lumaHigh = vmull_high_n_s16(dy, 1192);
  const uint16x8_t r = Channel<13, 31>(lumaLow, lumaHigh, c.redLow, c.redHigh);
  const uint16x8_t g = Channel<12, 63>(lumaLow, lumaHigh, c.greenLow, c.greenHigh);
  const uint16x8_t b = Channel<13, 31>(lumaLow, lumaHigh, c.blueLow, c.blueHigh);
  // An insert keeps the bits of its first operand below the shift and replaces those above: green
  // lands over blue's five bits, then red over the eleven bits of both.
  return vsliq_n_u16(vsliq_n_u16(b, g, 5), r, 11);
}

// The first and second pixels of the eight pairs.
inline uint16x8x2_t ConvertPairs(const Pairs& p) {
  const Chroma c = ChromaTerms(p.u, p.v);
  uint16x8x2_t out;
  out.val[0] = Pixels(p.y0, c);
  out.val[1] = Pixels(p.y1, c);
  return out;
}

// Reads 32 bytes, so a caller needs eight whole pairs left in the row.
inline Pairs LoadPairs(const uint8_t* at) {
  const uint8x8x4_t raw = vld4_u8(at);
  return {raw.val[0], raw.val[1], raw.val[2], raw.val[3]};
}

// Eight output pairs of one source row: Y of source pixels factor * x, chroma of the pair that
// holds source pixel 2 * factor * m.
template <int Factor>
Pairs SamplePairs(const uint8_t* row);

// Output pixel x is source pixel 2x, the Y0 of source pair x, so the source's Y1 samples go
// unused. Output pair m takes its lumas from source pairs 2m and 2m + 1 and its chroma from pair
// 2m: even positions give U, V and the first luma, odd positions the second.
template <>
Pairs SamplePairs<2>(const uint8_t* row) {
  const uint8x8x4_t a = vld4_u8(row), b = vld4_u8(row + 32);
  return {vuzp1_u8(a.val[0], b.val[0]), vuzp1_u8(a.val[1], b.val[1]), vuzp1_u8(a.val[2], b.val[2]),
          vuzp2_u8(a.val[1], b.val[1])};
}

// Output pixel x is source pixel 4x, the Y0 of source pair 2x. Of the 32 pairs read, output pair m
// uses 4m for its first luma and chroma and 4m + 2 for its second luma.
template <>
Pairs SamplePairs<4>(const uint8_t* row) {
  const uint8x8x4_t a = vld4_u8(row), b = vld4_u8(row + 32);
  const uint8x8x4_t c = vld4_u8(row + 64), d = vld4_u8(row + 96);
  // Y0 of pairs 0, 2, 4 to 30 over the two registers; the second unzip in the return splits these
  // into pairs 0, 4, 8 and so on, and 2, 6, 10 and so on.
  const uint8x8_t evenY0First = vuzp1_u8(a.val[1], b.val[1]);
  const uint8x8_t evenY0Second = vuzp1_u8(c.val[1], d.val[1]);
  const uint8x8_t u = vuzp1_u8(vuzp1_u8(a.val[0], b.val[0]), vuzp1_u8(c.val[0], d.val[0]));
  const uint8x8_t v = vuzp1_u8(vuzp1_u8(a.val[2], b.val[2]), vuzp1_u8(c.val[2], d.val[2]));
  return {u, vuzp1_u8(evenY0First, evenY0Second), v, vuzp2_u8(evenY0First, evenY0Second)};
}

// Eight output rows of sixteen columns in order (left: columns 0-7, right: 8-15), written turned.
inline void StoreTurned(uint16x8_t left[8], uint16x8_t right[8], uint16_t* dst, ptrdiff_t dstPixels,
                        int outWidth, int x, int y) {
  // Transposes in place, so the caller's rows are gone afterwards. Register k then holds eight
  // vertically adjacent pixels of one column, which lie side by side in a destination row.
  simd::Transpose8x8(left);
  simd::Transpose8x8(right);
  // Column x goes to destination row outWidth - 1 - x, so later columns lie at lower addresses:
  // with outWidth 16 and x = 0, column 0 fills row 15 and column 15 row 0.
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) {
    vst1q_u16(column0 - k * dstPixels, left[k]);
    vst1q_u16(column0 - (8 + k) * dstPixels, right[k]);
  }
}

template <int Factor>
void ConvertScaledBy(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
                     int outWidth, int outHeight) {
  // Bytes between the source lines that are sampled; the lines between them are skipped.
  const ptrdiff_t rowStep = srcStride * Factor;
  Tile<16, 8, Order::Rows>(
      Rect{0, outWidth, 0, outHeight},
      [&](int x, int y) {
        const uint8_t* at = src + y * rowStep + static_cast<ptrdiff_t>(x) * 2 * Factor;
        uint16x8_t left[8], right[8];
        for (int i = 0; i < 8; ++i) {
          const uint16x8x2_t pixels = ConvertPairs(SamplePairs<Factor>(at + i * rowStep));
          // ConvertPairs returns first and second pixels apart; zipping restores column order,
          // pixels 0 to 7 on the left and 8 to 15 on the right.
          left[i] = vzip1q_u16(pixels.val[0], pixels.val[1]);
          right[i] = vzip2q_u16(pixels.val[0], pixels.val[1]);
        }
        StoreTurned(left, right, dst, dstPixels, outWidth, x, y);
      },
      [&](Rect edge) { preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, Factor, edge); });
}

// Factors other than 2 and 4 have no sampling pattern here, so the scalar code does the whole
// picture.
void ConvertScaled(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
                   int outWidth, int outHeight, int factor) {
  if (factor == 2) {
    ConvertScaledBy<2>(src, srcStride, dst, dstPixels, outWidth, outHeight);
  } else if (factor == 4) {
    ConvertScaledBy<4>(src, srcStride, dst, dstPixels, outWidth, outHeight);
  } else {
    preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, factor, Rect{0, outWidth, 0, outHeight});
  }
}

// Eight pairs a block.
void Convert(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
             int height) {
  // Tiles count pairs, four bytes each both as source and as RGB565. A block is loaded completely
  // before its store to the same offsets, which is what permits dst to equal src. An odd last
  // pixel is dropped by width / 2.
  Tile<8, 1, Order::Rows>(
      Rect{0, width / 2, 0, height},
      [&](int m, int y) {
        const uint16x8x2_t pixels = ConvertPairs(LoadPairs(src + y * srcStride + 4 * m));
        vst2q_u16(reinterpret_cast<uint16_t*>(dst + y * dstStride + 4 * m), pixels);
      },
      [&](Rect pairs) { preview::ConvertPairsRect(src, srcStride, dst, dstStride, pairs); });
}

// The picture has no padding: its rows are exactly width pixels apart.
void Rotate(const uint16_t* picture, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  Tile<16, 8, Order::Rows>(
      Rect{0, width, 0, height},
      [&](int x, int y) {
        const uint16_t* at = picture + static_cast<ptrdiff_t>(y) * width + x;
        uint16x8_t left[8], right[8];
        for (int i = 0; i < 8; ++i) {
          left[i] = vld1q_u16(at + i * width);
          right[i] = vld1q_u16(at + i * width + 8);
        }
        StoreTurned(left, right, dst, dstPixels, width, x, y);
      },
      [&](Rect edge) { preview::RotateRect(picture, width, dst, dstPixels, edge); });
}

// Blocks must not overlap: a pixel visited twice would have its RGB565 result read again as U, Y
// and V samples.
void ConvertInPlaceAndRotate(uint8_t* frame, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 2;
  Tile<16, 8, Order::Rows>(
      Rect{0, width, 0, height},
      [&](int x, int y) {
        uint8_t* at = frame + y * stride + x * 2;
        uint16x8_t left[8], right[8];
        for (int i = 0; i < 8; ++i) {
          const uint16x8x2_t pixels = ConvertPairs(LoadPairs(at + i * stride));
          // The interleaving store puts the pixels back in frame order over the 32 bytes just
          // read; the same values, zipped, go on to the turned copy.
          vst2q_u16(reinterpret_cast<uint16_t*>(at + i * stride), pixels);
          left[i] = vzip1q_u16(pixels.val[0], pixels.val[1]);
          right[i] = vzip2q_u16(pixels.val[0], pixels.val[1]);
        }
        StoreTurned(left, right, dst, dstPixels, width, x, y);
      },
      [&](Rect edge) { preview::ConvertInPlaceAndRotateRect(frame, width, dst, dstPixels, edge); });
}

}  // namespace

// Filled by position, so the order must follow the fields of PreviewKernels. The extern
// declaration in the header gives this constant its external linkage.
const PreviewKernels preview::NeonKernels = {Convert, ConvertScaled, Rotate, ConvertInPlaceAndRotate};

#endif
