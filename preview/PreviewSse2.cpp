// The converters on 128-bit SSE2 registers, eight 16-bit pixels at a time; every x86-64
// processor has them. The arithmetic is that of PreviewAvx2.cpp, which explains it.
#include "preview/PreviewKernels.h"

#if defined(__x86_64__)
#include <emmintrin.h>

#include "platform/Transpose8x8.h"

namespace {

using preview::Order;
using preview::Rect;
using preview::Tile;
using std::ptrdiff_t;
using std::uint16_t;
using std::uint8_t;

// Repeats (low, high) as the two signed words of a 32-bit lane. Without the mask a negative low,
// such as -6416, would spread its sign bits over high.
inline __m128i PairConst(int low, int high) {
  return _mm_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) |
                                         (static_cast<unsigned>(low) & 0xFFFF)));
}

// Copies the low word of a 32-bit lane over both words, so a value computed once per pair meets
// both pixels of the pair. DupHigh does so with the high word.
inline __m128i DupLow(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 2, 0, 0)), _MM_SHUFFLE(2, 2, 0, 0));
}

inline __m128i DupHigh(__m128i v) {
  return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 3, 1, 1)), _MM_SHUFFLE(3, 3, 1, 1));
}

// q is the pair's chroma sum in units of 1/65536 of a channel step: whole steps plus bias in the
// high word, the fraction in the low. Fraction and luma are added first so that their carry is
// exact. Red for Y = 235, U = V = 128: the words are 32733 and 44032; 44032 >> 6 = 688, (35015 +
// 688) >> 10 = 34, 34 + 32733 = 32767, less 32736 gives 31.
template <int LowShift, int Shift, int Max>
inline __m128i Channel(__m128i luma149, __m128i q) {
  const __m128i low = DupLow(_mm_srli_epi16(q, LowShift));
  const __m128i sum = _mm_srli_epi16(_mm_add_epi16(luma149, low), Shift);
  // The bias puts Max exactly at 32767, where the signed addition saturates; the unsigned
  // subtraction then removes the bias and stops at 0. Two saturating operations thus clamp both
  // ends.
  const __m128i capped = _mm_adds_epi16(sum, DupHigh(q));
  return _mm_subs_epu16(capped, _mm_set1_epi16(32767 - Max));
}

// Moves the clamping offset into the high word of q. The total still fits a signed lane: blue at U
// = 255 reaches 2147331960, below 2147483647.
constexpr int Bias(int max) { return (32767 - max) * 65536; }

// uv holds U in the low and V in the high word of a lane, unsigned samples with no offset removed;
// constant makes up for that.
inline __m128i PairSum(__m128i uv, int uFactor, int vFactor, int constant) {
  return _mm_add_epi32(_mm_madd_epi16(uv, PairConst(uFactor, vFactor)), _mm_set1_epi32(constant));
}

// The constants include the offsets 16 and 128: for red, -8 * (16 * 1192 + 128 * 1634) = -1825792.
// Red and blue are scaled by 8, green by 16 for its extra bit.
inline __m128i Rgb565(__m128i y, __m128i uv) {
  // Reaches 149 * 255 = 37995, negative if read as signed, so Channel shifts it logically; adding
  // a fraction of at most 1023 cannot overflow the word.
  const __m128i luma149 = _mm_mullo_epi16(y, _mm_set1_epi16(149));
  const __m128i r = Channel<6, 10, 31>(luma149, PairSum(uv, 0, 13072, -1825792 + Bias(31)));
  const __m128i g = Channel<7, 9, 63>(luma149, PairSum(uv, -6416, -13328, 2222080 + Bias(63)));
  const __m128i b = Channel<6, 10, 31>(luma149, PairSum(uv, 16520, 0, -2267136 + Bias(31)));
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
}

inline __m128i Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// In little-endian words a pair is U + 256 Y0, then V + 256 Y1: the high bytes are the lumas in
// pixel order, the low bytes the alternating U and V.
inline __m128i ConvertPacked(__m128i uyvy) {
  return Rgb565(_mm_srli_epi16(uyvy, 8), _mm_and_si128(uyvy, _mm_set1_epi16(0x00FF)));
}

// Byte 1 of a 32-bit lane, the Y0 of the pair stored there.
inline __m128i LumaOfLanes(__m128i v) { return _mm_and_si128(_mm_srli_epi32(v, 8), _mm_set1_epi32(0xFF)); }

// Lanes 0 and 2 of a, then of b. The float shuffle just moves bits, so the casts change no value.
inline __m128i EvenLanes(__m128i a, __m128i b) {
  return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
}

// Eight output pixels of one source row, in order.
template <int Factor>
__m128i ConvertRow8(const uint8_t* row);

// Eight source pairs, one per output pixel, give the lumas; pairs 0, 2, 4 and 6 give the chroma
// for two output pixels apiece. The signed pack leaves lumas unchanged, as they are at most 255.
template <>
__m128i ConvertRow8<2>(const uint8_t* row) {
  const __m128i a = Load(row), b = Load(row + 16);
  const __m128i y = _mm_packs_epi32(LumaOfLanes(a), LumaOfLanes(b));
  return Rgb565(y, _mm_and_si128(EvenLanes(a, b), _mm_set1_epi32(0x00FF00FF)));
}

// The first selection keeps pairs 0, 2, 4 to 14, whose Y0 are source pixels 0, 4, 8 to 28; the
// second keeps pairs 0, 4, 8 and 12 for the chroma.
template <>
__m128i ConvertRow8<4>(const uint8_t* row) {
  const __m128i e = EvenLanes(Load(row), Load(row + 16));
  const __m128i f = EvenLanes(Load(row + 32), Load(row + 48));
  const __m128i y = _mm_packs_epi32(LumaOfLanes(e), LumaOfLanes(f));
  return Rgb565(y, _mm_and_si128(EvenLanes(e, f), _mm_set1_epi32(0x00FF00FF)));
}

// Eight output rows of eight columns, (x, y) its top left, written turned.
inline void StoreTurned(__m128i r[8], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  // The transpose overwrites r, turning rows into columns; column k is then stored k destination
  // rows above column0.
  simd::Transpose8x8(r);
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) _mm_storeu_si128(reinterpret_cast<__m128i*>(column0 - k * dstPixels), r[k]);
}

template <int Factor>
void ConvertScaledBy(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
                     int outWidth, int outHeight) {
  const ptrdiff_t rowStep = srcStride * Factor;
  Tile<8, 8, Order::Rows>(
      Rect{0, outWidth, 0, outHeight},
      [&](int x, int y) {
        // An output column spans 2 * Factor source bytes, so a block reads 32 or 64 bytes from a
        // sampled line.
        const uint8_t* at = src + y * rowStep + static_cast<ptrdiff_t>(x) * 2 * Factor;
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = ConvertRow8<Factor>(at + i * rowStep);
        StoreTurned(r, dst, dstPixels, outWidth, x, y);
      },
      [&](Rect edge) { preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, Factor, edge); });
}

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

// Four pairs a block.
void Convert(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
             int height) {
  Tile<4, 1, Order::Rows>(
      Rect{0, width / 2, 0, height},
      [&](int m, int y) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + y * dstStride + 4 * m),
                         ConvertPacked(Load(src + y * srcStride + 4 * m)));
      },
      [&](Rect pairs) { preview::ConvertPairsRect(src, srcStride, dst, dstStride, pairs); });
}

// Needs no conversion: rows of finished pixels, width apart, go straight to the transpose.
void Rotate(const uint16_t* picture, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  Tile<8, 8, Order::Rows>(
      Rect{0, width, 0, height},
      [&](int x, int y) {
        const uint16_t* at = picture + static_cast<ptrdiff_t>(y) * width + x;
        __m128i r[8];
        for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + i * width));
        StoreTurned(r, dst, dstPixels, width, x, y);
      },
      [&](Rect edge) { preview::RotateRect(picture, width, dst, dstPixels, edge); });
}

void ConvertInPlaceAndRotate(uint8_t* frame, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 2;
  Tile<8, 8, Order::Rows>(
      Rect{0, width, 0, height},
      [&](int x, int y) {
        uint8_t* at = frame + y * stride + x * 2;
        __m128i r[8];
        for (int i = 0; i < 8; ++i) {
          r[i] = ConvertPacked(Load(at + i * stride));
          // Written back before StoreTurned, which transposes r in place and would leave columns
          // here instead of rows.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(at + i * stride), r[i]);
        }
        StoreTurned(r, dst, dstPixels, width, x, y);
      },
      [&](Rect edge) { preview::ConvertInPlaceAndRotateRect(frame, width, dst, dstPixels, edge); });
}

}  // namespace

const PreviewKernels preview::Sse2Kernels = {Convert, ConvertScaled, Rotate, ConvertInPlaceAndRotate};

#endif
