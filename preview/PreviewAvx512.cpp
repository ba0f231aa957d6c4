// The converters on 512-bit AVX-512 registers, thirty-two 16-bit pixels at a time. The arithmetic
// and the order of lanes are those of PreviewAvx2.cpp, with four 128-bit lanes instead of two, a
// fused multiply-accumulate, a clamp by saturation and byte permutes that gather the decimated
// samples in order. Used when the processor reports AVX-512 F, BW, VNNI and VBMI.
#include "preview/PreviewKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined register.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vnni,avx512vbmi"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512bw,avx512vnni,avx512vbmi")
#endif

namespace {

using std::ptrdiff_t;
using std::uint16_t;
using std::uint8_t;

inline __m512i PairConst(int low, int high) {
  return _mm512_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) |
                                            (static_cast<unsigned>(low) & 0xFFFF)));
}

inline __m512i DupLow(__m512i v) {
  return _mm512_shuffle_epi8(
      v, _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 0, 1, 4, 5, 4, 5, 8, 9, 8, 9, 12, 13, 12, 13)));
}

inline __m512i DupHigh(__m512i v) {
  return _mm512_shuffle_epi8(
      v, _mm512_broadcast_i32x4(_mm_setr_epi8(2, 3, 2, 3, 6, 7, 6, 7, 10, 11, 10, 11, 14, 15, 14, 15)));
}

// As in PreviewAvx2.cpp, but the high half of each pair's q also carries a bias of 32767 - Max,
// so that a signed saturating add caps the channel at Max and an unsigned saturating subtraction
// of the bias takes negative values to 0: the clamp costs no extra step. The bias rides in the
// 32-bit sum, whose wrap-around leaves both 16-bit halves exact.
template <int LowShift, int Shift, int Max>
inline __m512i Channel(__m512i luma149, __m512i q) {
  const __m512i low = DupLow(_mm512_srli_epi16(q, LowShift));
  const __m512i sum = _mm512_srli_epi16(_mm512_add_epi16(luma149, low), Shift);
  const __m512i capped = _mm512_adds_epi16(sum, DupHigh(q));
  return _mm512_subs_epu16(capped, _mm512_set1_epi16(32767 - Max));
}

constexpr int Bias(int max) { return (32767 - max) * 65536; }

inline __m512i Rgb565(__m512i y, __m512i uv) {
  const __m512i luma149 = _mm512_mullo_epi16(y, _mm512_set1_epi16(149));
  // One multiply-accumulate per channel and pair: constant plus U and V times their factors.
  // Red: 16 * (817 V - 114112); green: 16 * (-401 U - 833 V + 138880); blue: 8 * (2065 U - 283392).
  const __m512i red = _mm512_dpwssd_epi32(_mm512_set1_epi32(-1825792 + Bias(31)), uv, PairConst(0, 13072));
  const __m512i green = _mm512_dpwssd_epi32(_mm512_set1_epi32(2222080 + Bias(63)), uv, PairConst(-6416, -13328));
  const __m512i blue = _mm512_dpwssd_epi32(_mm512_set1_epi32(-2267136 + Bias(31)), uv, PairConst(16520, 0));
  const __m512i r = Channel<6, 10, 31>(luma149, red);
  const __m512i g = Channel<7, 9, 63>(luma149, green);
  const __m512i b = Channel<6, 10, 31>(luma149, blue);
  return _mm512_ternarylogic_epi32(_mm512_slli_epi16(r, 11), _mm512_slli_epi16(g, 5), b, 0xFE);
}

inline __m512i Load(const uint8_t* at) { return _mm512_loadu_si512(at); }

inline __m512i ConvertPacked(__m512i uyvy) {
  return Rgb565(_mm512_srli_epi16(uyvy, 8), _mm512_and_si512(uyvy, _mm512_set1_epi16(0x00FF)));
}

// Byte indexes for a two-register byte permute that gathers, for output pixel w, its Y into
// the low byte of word w (Y) or the U (w even) or V (w odd) of its pair (UV). Source byte of output
// pixel w's Y: 2 * factor * w + 1; of its chroma: 4 * factor * (w / 2), plus 2 for V. Indexes
// run over the 128 bytes of the two registers; the odd bytes are zeroed by the mask.
struct ByteIndex {
  alignas(64) uint8_t bytes[64];
};

constexpr ByteIndex GatherIndex(int factor, bool chroma) {
  ByteIndex index{};
  for (int w = 0; w < 32; ++w) {
    const int at = chroma ? 4 * factor * (w / 2) + (w % 2) * 2 : 2 * factor * w + 1;
    index.bytes[2 * w] = static_cast<uint8_t>(at & 127);
  }
  return index;
}

constexpr ByteIndex LumaIndex2 = GatherIndex(2, false), ChromaIndex2 = GatherIndex(2, true);
constexpr ByteIndex LumaIndex4 = GatherIndex(4, false), ChromaIndex4 = GatherIndex(4, true);

inline __m512i Index(const ByteIndex& index) { return _mm512_load_si512(index.bytes); }

constexpr __mmask64 EvenBytes = 0x5555555555555555ull;

// Thirty-two output pixels of one source row, in order.
template <int Factor>
__m512i ConvertRow32(const uint8_t* row);

template <>
__m512i ConvertRow32<2>(const uint8_t* row) {
  const __m512i lumaIndex = Index(LumaIndex2), chromaIndex = Index(ChromaIndex2);
  const __m512i a = Load(row), b = Load(row + 64);
  const __m512i y = _mm512_maskz_permutex2var_epi8(EvenBytes, a, lumaIndex, b);
  const __m512i uv = _mm512_maskz_permutex2var_epi8(EvenBytes, a, chromaIndex, b);
  return Rgb565(y, uv);
}

// Pixels 0 to 15 come from the first 128 bytes, 16 to 31 from the next 128.
template <>
__m512i ConvertRow32<4>(const uint8_t* row) {
  const __m512i lumaIndex = Index(LumaIndex4), chromaIndex = Index(ChromaIndex4);
  constexpr __mmask64 firstHalf = EvenBytes & 0x00000000FFFFFFFFull;
  constexpr __mmask64 secondHalf = EvenBytes & 0xFFFFFFFF00000000ull;
  const __m512i a = Load(row), b = Load(row + 64), c = Load(row + 128), d = Load(row + 192);
  const __m512i y = _mm512_or_si512(_mm512_maskz_permutex2var_epi8(firstHalf, a, lumaIndex, b),
                                    _mm512_maskz_permutex2var_epi8(secondHalf, c, lumaIndex, d));
  const __m512i uv = _mm512_or_si512(_mm512_maskz_permutex2var_epi8(firstHalf, a, chromaIndex, b),
                                     _mm512_maskz_permutex2var_epi8(secondHalf, c, chromaIndex, d));
  return Rgb565(y, uv);
}

// Output column held by 16-bit lane j of 128-bit lane l: all rows are in order.
constexpr int ColumnOfLane(int l, int j) { return 8 * l + j; }

inline void Transpose8x8(__m512i r[8]) {
  const __m512i a0 = _mm512_unpacklo_epi16(r[0], r[1]), a1 = _mm512_unpackhi_epi16(r[0], r[1]);
  const __m512i a2 = _mm512_unpacklo_epi16(r[2], r[3]), a3 = _mm512_unpackhi_epi16(r[2], r[3]);
  const __m512i a4 = _mm512_unpacklo_epi16(r[4], r[5]), a5 = _mm512_unpackhi_epi16(r[4], r[5]);
  const __m512i a6 = _mm512_unpacklo_epi16(r[6], r[7]), a7 = _mm512_unpackhi_epi16(r[6], r[7]);
  const __m512i b0 = _mm512_unpacklo_epi32(a0, a2), b1 = _mm512_unpackhi_epi32(a0, a2);
  const __m512i b2 = _mm512_unpacklo_epi32(a1, a3), b3 = _mm512_unpackhi_epi32(a1, a3);
  const __m512i b4 = _mm512_unpacklo_epi32(a4, a6), b5 = _mm512_unpackhi_epi32(a4, a6);
  const __m512i b6 = _mm512_unpacklo_epi32(a5, a7), b7 = _mm512_unpackhi_epi32(a5, a7);
  r[0] = _mm512_unpacklo_epi64(b0, b4);
  r[1] = _mm512_unpackhi_epi64(b0, b4);
  r[2] = _mm512_unpacklo_epi64(b1, b5);
  r[3] = _mm512_unpackhi_epi64(b1, b5);
  r[4] = _mm512_unpacklo_epi64(b2, b6);
  r[5] = _mm512_unpackhi_epi64(b2, b6);
  r[6] = _mm512_unpacklo_epi64(b3, b7);
  r[7] = _mm512_unpackhi_epi64(b3, b7);
}

inline void Store8(uint16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

// Eight output rows of thirty-two columns written turned.
inline void StoreTurned(__m512i r[8], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  Transpose8x8(r);
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) {
    Store8(column0 - ColumnOfLane(0, k) * dstPixels, _mm512_castsi512_si128(r[k]));
    Store8(column0 - ColumnOfLane(1, k) * dstPixels, _mm512_extracti32x4_epi32(r[k], 1));
    Store8(column0 - ColumnOfLane(2, k) * dstPixels, _mm512_extracti32x4_epi32(r[k], 2));
    Store8(column0 - ColumnOfLane(3, k) * dstPixels, _mm512_extracti32x4_epi32(r[k], 3));
  }
}

// Thirty-two output rows of thirty-two columns written turned, each destination row in one
// 64-byte store: sixteen-byte pieces written one at a time cost more than the conversion.
inline void StoreTurned32(__m512i r[32], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  for (int g = 0; g < 4; ++g) Transpose8x8(r + 8 * g);
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) {
    // 128-bit lane l of r[8g + k] holds rows 8g to 8g + 7 of column 8l + k; gather the four
    // lanes l of the four groups.
    const __m512i ab0 = _mm512_shuffle_i64x2(r[k], r[8 + k], _MM_SHUFFLE(2, 0, 2, 0));
    const __m512i ab1 = _mm512_shuffle_i64x2(r[k], r[8 + k], _MM_SHUFFLE(3, 1, 3, 1));
    const __m512i cd0 = _mm512_shuffle_i64x2(r[16 + k], r[24 + k], _MM_SHUFFLE(2, 0, 2, 0));
    const __m512i cd1 = _mm512_shuffle_i64x2(r[16 + k], r[24 + k], _MM_SHUFFLE(3, 1, 3, 1));
    _mm512_storeu_si512(column0 - ColumnOfLane(0, k) * dstPixels, _mm512_shuffle_i64x2(ab0, cd0, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_si512(column0 - ColumnOfLane(1, k) * dstPixels, _mm512_shuffle_i64x2(ab1, cd1, _MM_SHUFFLE(2, 0, 2, 0)));
    _mm512_storeu_si512(column0 - ColumnOfLane(2, k) * dstPixels, _mm512_shuffle_i64x2(ab0, cd0, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm512_storeu_si512(column0 - ColumnOfLane(3, k) * dstPixels, _mm512_shuffle_i64x2(ab1, cd1, _MM_SHUFFLE(3, 1, 3, 1)));
  }
}

// Converts the blocks of 32 columns in rows y0 to y1 (y1 - y0 a multiple of 8) with convertRow(x,
// row) giving the thirty-two pixels of output row `row` from column x, and writes them turned.
template <typename ConvertRow>
inline void TurnedBlocks(ConvertRow convertRow, uint16_t* dst, ptrdiff_t dstPixels, int outWidth,
                         int blockWidth, int y0, int y1) {
  int y = y0;
  for (; y + 32 <= y1; y += 32) {
    for (int x = 0; x < blockWidth; x += 32) {
      __m512i r[32];
      for (int i = 0; i < 32; ++i) r[i] = convertRow(x, y + i);
      StoreTurned32(r, dst, dstPixels, outWidth, x, y);
    }
  }
  for (; y < y1; y += 8) {
    for (int x = 0; x < blockWidth; x += 32) {
      __m512i r[8];
      for (int i = 0; i < 8; ++i) r[i] = convertRow(x, y + i);
      StoreTurned(r, dst, dstPixels, outWidth, x, y);
    }
  }
}

template <int Factor>
void ConvertScaledBlocks(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
                         int outWidth, int blockWidth, int blockHeight) {
  const ptrdiff_t rowStep = srcStride * Factor;
  const auto convertRow = [=](int x, int row) {
    return ConvertRow32<Factor>(src + row * rowStep + static_cast<ptrdiff_t>(x) * 2 * Factor);
  };
  TurnedBlocks(convertRow, dst, dstPixels, outWidth, blockWidth, 0, blockHeight);
}

void ConvertScaled(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst, ptrdiff_t dstPixels,
                   int outWidth, int outHeight, int factor) {
  const int blockWidth = outWidth & ~31;
  const int blockHeight = outHeight & ~7;
  if (factor == 2) {
    ConvertScaledBlocks<2>(src, srcStride, dst, dstPixels, outWidth, blockWidth, blockHeight);
  } else if (factor == 4) {
    ConvertScaledBlocks<4>(src, srcStride, dst, dstPixels, outWidth, blockWidth, blockHeight);
  } else {
    preview_detail::ConvertScaledRectScalar(src, srcStride, dst, dstPixels, outWidth, factor, 0,
                                            outWidth, 0, outHeight);
    return;
  }
  preview_detail::ConvertScaledRectScalar(src, srcStride, dst, dstPixels, outWidth, factor,
                                          blockWidth, outWidth, 0, blockHeight);
  preview_detail::ConvertScaledRectScalar(src, srcStride, dst, dstPixels, outWidth, factor, 0,
                                          outWidth, blockHeight, outHeight);
}

void Convert(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride, int width,
             int height) {
  const int pairs = width / 2;
  const int vectorPairs = pairs & ~15;
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = src + y * srcStride;
    uint8_t* d = dst + y * dstStride;
    for (int m = 0; m < vectorPairs; m += 16) _mm512_storeu_si512(d + 4 * m, ConvertPacked(Load(s + 4 * m)));
    preview_detail::ConvertPairsScalar(s + 4 * vectorPairs, d + 4 * vectorPairs, pairs - vectorPairs);
  }
}

void Rotate(const uint16_t* picture, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  const int blockWidth = width & ~31;
  const int blockHeight = height & ~7;
  const auto loadRow = [=](int x, int row) {
    return _mm512_loadu_si512(picture + static_cast<ptrdiff_t>(row) * width + x);
  };
  TurnedBlocks(loadRow, dst, dstPixels, width, blockWidth, 0, blockHeight);
  preview_detail::RotateRectScalar(picture, width, dst, dstPixels, blockWidth, width, 0, blockHeight);
  preview_detail::RotateRectScalar(picture, width, dst, dstPixels, 0, width, blockHeight, height);
}

void ConvertInPlaceAndRotate(uint8_t* frame, int width, int height, uint16_t* dst, ptrdiff_t dstPixels) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 2;
  if (width % 32 != 0 || height % 8 != 0) {
    Convert(frame, stride, frame, stride, width, height);
    Rotate(reinterpret_cast<const uint16_t*>(frame), width, height, dst, dstPixels);
    return;
  }
  const auto convertRow = [=](int x, int row) {
    uint8_t* at = frame + row * stride + x * 2;
    const __m512i pixels = ConvertPacked(Load(at));
    _mm512_storeu_si512(at, pixels);
    return pixels;
  };
  TurnedBlocks(convertRow, dst, dstPixels, width, width, 0, height);
}

}  // namespace

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

const PreviewKernels preview_detail::Avx512Kernels = {Convert, ConvertScaled, Rotate,
                                                      ConvertInPlaceAndRotate};

#endif
