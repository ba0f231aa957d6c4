// The converters on 256-bit AVX2 registers, sixteen 16-bit pixels at a time; used when the
// processor reports AVX2.
#include "preview/PreviewKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include <array>

#include "platform/CpuFeatures.h"
#include "platform/Transpose8x8.h"

namespace {

using preview::Order;
using preview::Rect;
using preview::Tile;
using std::ptrdiff_t;
using std::uint16_t;
using std::uint8_t;

// Each channel is computed exactly in a 32-bit lane per pixel: S = 1192 (Y - 16) + the chroma
// terms. As 1192 Y is a multiple of 4, floor(S / 4) = 298 Y + floor(chroma terms / 4), so the
// chroma part is multiplied and quartered once per pair and the two pixels' luma added after.
// The packing of two such registers into 16-bit lanes saturates floor(S / 4) to 0..65535, so
// that bits 11 to 15 (red, blue: S / 8192) or 10 to 15 (green: S / 4096) hold the channel
// clamped to its range; green and blue are then shifted into place.
LUMEKO_AVX2 inline __m256i Words(int low, int high) {
  return _mm256_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) |
                                            (static_cast<unsigned>(low) & 0xFFFF)));
}

// 1192 (Y - 16) + 1634 (V - 128); 1192 (Y - 16) - 401 (U - 128) - 833 (V - 128);
// 1192 (Y - 16) + 2065 (U - 128): the constant terms.
constexpr int RedBase = -228224, GreenBase = 138880, BlueBase = -283392;

// One channel of both pixels of each pair; in each 128-bit lane, the first pixels of its four
// pairs, then the second pixels.
LUMEKO_AVX2 inline __m256i PairChannel(__m256i luma0, __m256i luma1, __m256i uv, int uFactor, int vFactor, int base) {
  const __m256i chroma = _mm256_add_epi32(_mm256_madd_epi16(uv, Words(uFactor, vFactor)), _mm256_set1_epi32(base));
  const __m256i quarter = _mm256_srai_epi32(chroma, 2);
  return _mm256_packus_epi32(_mm256_add_epi32(quarter, luma0), _mm256_add_epi32(quarter, luma1));
}

// y: the Y of the two pixels of a pair in the low and high 16-bit lane of each 32-bit lane;
// uv: U and V of the pair the same way. Returns the RGB565 pixels with, in each 128-bit lane, the
// first pixels of its four pairs before their second pixels (see InputLane).
LUMEKO_AVX2 inline __m256i Rgb565(__m256i y, __m256i uv) {
  const __m256i luma0 = _mm256_madd_epi16(y, Words(298, 0)), luma1 = _mm256_madd_epi16(y, Words(0, 298));
  const __m256i red = PairChannel(luma0, luma1, uv, 0, 1634, RedBase);
  const __m256i green = PairChannel(luma0, luma1, uv, -401, -833, GreenBase);
  const __m256i blue = PairChannel(luma0, luma1, uv, 2065, 0, BlueBase);
  // Bits 15 to 11 from red, 10 to 5 from green, 4 to 0 from blue.
  const __m256i redGreen = _mm256_or_si256(_mm256_and_si256(red, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                           _mm256_and_si256(_mm256_srli_epi16(green, 5), _mm256_set1_epi16(0x07E0)));
  return _mm256_or_si256(redGreen, _mm256_srli_epi16(blue, 11));
}

// The 16-bit input lane whose pixel Rgb565 leaves in lane j.
constexpr int InputLane(int j) {
  const int i = j % 8;
  return j - i + (i < 4 ? 2 * i : 2 * (i - 4) + 1);
}

LUMEKO_AVX2 inline __m256i Load(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }

// Sixteen pixels of packed U Y0 V Y1 in their own order.
LUMEKO_AVX2 inline __m256i ConvertPacked(__m256i uyvy) {
  const __m256i pixels = Rgb565(_mm256_srli_epi16(uyvy, 8), _mm256_and_si256(uyvy, _mm256_set1_epi16(0x00FF)));
  // Pixels 0, 2, 4, 6, 1, 3, 5, 7 of each 128-bit lane back in order.
  return _mm256_shuffle_epi8(pixels, _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,
                                                      0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
}

// Y sits in byte 1 and U, V in bytes 0 and 2 of each 32-bit lane.
LUMEKO_AVX2 inline __m256i LumaOfLanes(__m256i v) {
  return _mm256_and_si256(_mm256_srli_epi32(v, 8), _mm256_set1_epi32(0xFF));
}

LUMEKO_AVX2 inline __m256i EvenLanes(__m256i a, __m256i b) {
  return _mm256_castps_si256(
      _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Sixteen output pixels of one source row, in the lane order of ColumnOfLane below (factor 1 is
// ConvertPacked on one load).
template <int Factor>
LUMEKO_AVX2 __m256i ConvertRow16(const uint8_t* row);

// Output pair m is the 8 bytes at 8m: Y of its columns at bytes 1 and 5, chroma at 0 and 2. One
// byte shuffle per load puts the (Y0, Y1) words of its two pairs in the low half of each 128-bit
// lane and their (U, V) words in the high half.
template <>
LUMEKO_AVX2 __m256i ConvertRow16<2>(const uint8_t* row) {
  const __m256i pick = _mm256_setr_epi8(1, -1, 5, -1, 9, -1, 13, -1, 0, -1, 2, -1, 8, -1, 10, -1,
                                        1, -1, 5, -1, 9, -1, 13, -1, 0, -1, 2, -1, 8, -1, 10, -1);
  const __m256i a = _mm256_shuffle_epi8(Load(row), pick), b = _mm256_shuffle_epi8(Load(row + 32), pick);
  return Rgb565(_mm256_unpacklo_epi64(a, b), _mm256_unpackhi_epi64(a, b));
}

// Output pair m is the 16 bytes at 16m: Y of its columns at bytes 1 and 9, chroma at 0 and 2.
template <>
LUMEKO_AVX2 __m256i ConvertRow16<4>(const uint8_t* row) {
  const __m256i e = EvenLanes(Load(row), Load(row + 32));
  const __m256i f = EvenLanes(Load(row + 64), Load(row + 96));
  const __m256i y = _mm256_packs_epi32(LumaOfLanes(e), LumaOfLanes(f));
  const __m256i uv = _mm256_and_si256(EvenLanes(e, f), _mm256_set1_epi32(0x00FF00FF));
  return Rgb565(y, uv);
}

// Output column of the pixel in 16-bit input lane j (low half 0..7, high half 8..15) as the
// scaled rows gather them.
template <int Factor>
constexpr int InputColumn[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
template <>
constexpr int InputColumn<2>[16] = {0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15};
template <>
constexpr int InputColumn<4>[16] = {0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15};

// Output column held by 16-bit lane j: frame order for factor 1 (rows already in order), and
// for the scaled rows their gathering order as Rgb565 leaves it.
template <int Factor>
constexpr std::array<int, 16> ColumnOfLane = [] {
  std::array<int, 16> columns{};
  for (int j = 0; j < 16; ++j) columns[j] = Factor == 1 ? j : InputColumn<Factor>[InputLane(j)];
  return columns;
}();

LUMEKO_AVX2 inline void Store8(uint16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

// Eight output rows of sixteen columns, (x, y) its top left, written turned: column x + c goes to
// destination row outWidth - 1 - x - c, pixels y to y + 7.
template <int Factor>
LUMEKO_AVX2 inline void StoreTurned(__m256i r[8], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  simd::Transpose8x8(r);
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) {
    Store8(column0 - ColumnOfLane<Factor>[k] * dstPixels, _mm256_castsi256_si128(r[k]));
    Store8(column0 - ColumnOfLane<Factor>[k + 8] * dstPixels, _mm256_extracti128_si256(r[k], 1));
  }
}

template <int Factor>
LUMEKO_AVX2 void ConvertScaledBy(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
                     int outWidth, int outHeight) {
  const ptrdiff_t rowStep = srcStride * Factor;
  Tile<16, 8, Order::Columns>(
      Rect{0, outWidth, 0, outHeight},
      [&](int x, int y) LUMEKO_AVX2 {
        const uint8_t* at = src + y * rowStep + static_cast<ptrdiff_t>(x) * 2 * Factor;
        __m256i r[8];
        for (int i = 0; i < 8; ++i) r[i] = ConvertRow16<Factor>(at + i * rowStep);
        StoreTurned<Factor>(r, dst, dstPixels, outWidth, x, y);
      },
      [&](Rect edge) { preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, Factor, edge); });
}

LUMEKO_AVX2 void ConvertScaled(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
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
LUMEKO_AVX2 void Convert(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
             int height) {
  Tile<8, 1, Order::Rows>(
      Rect{0, width / 2, 0, height},
      [&](int m, int y) LUMEKO_AVX2 {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + y * dstStride + 4 * m),
                            ConvertPacked(Load(src + y * srcStride + 4 * m)));
      },
      [&](Rect pairs) { preview::ConvertPairsRect(src, srcStride, dst, dstStride, pairs); });
}

LUMEKO_AVX2 void Rotate(const uint16_t* picture, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  Tile<16, 8, Order::Columns>(
      Rect{0, width, 0, height},
      [&](int x, int y) LUMEKO_AVX2 {
        const uint16_t* at = picture + static_cast<ptrdiff_t>(y) * width + x;
        __m256i r[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + i * width));
        StoreTurned<1>(r, dst, dstPixels, width, x, y);
      },
      [&](Rect edge) { preview::RotateRect(picture, width, dst, dstPixels, edge); });
}

LUMEKO_AVX2 void ConvertInPlaceAndRotate(uint8_t* frame, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 2;
  Tile<16, 8, Order::Columns>(
      Rect{0, width, 0, height},
      [&](int x, int y) LUMEKO_AVX2 {
        uint8_t* at = frame + y * stride + x * 2;
        __m256i r[8];
        for (int i = 0; i < 8; ++i) {
          r[i] = ConvertPacked(Load(at + i * stride));
          _mm256_storeu_si256(reinterpret_cast<__m256i*>(at + i * stride), r[i]);
        }
        StoreTurned<1>(r, dst, dstPixels, width, x, y);
      },
      [&](Rect edge) { preview::ConvertInPlaceAndRotateRect(frame, width, dst, dstPixels, edge); });
}

}  // namespace

const PreviewKernels preview::Avx2Kernels = {Convert, ConvertScaled, Rotate, ConvertInPlaceAndRotate};

#endif
