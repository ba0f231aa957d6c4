// The converters on 512-bit AVX-512 registers, thirty-two 16-bit pixels at a time: byte permutes
// gather each pixel's samples, 32-bit multiply-accumulates compute its channels, and a saturating
// pack clamps them. Used when the processor reports AVX-512 F, BW, VNNI and VBMI.
#include "preview/PreviewKernels.h"

#if defined(__x86_64__)
#include <immintrin.h>

// GCC 12's AVX-512 headers start some intrinsics from a deliberately undefined register.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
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

// Each channel is computed exactly in a 32-bit lane per pixel: multiply-accumulates of its Y and
// chroma words give S = 1192 (Y - 16) + the chroma terms; an arithmetic shift gives floor(S / 4),
// and the packing of two such registers into 16-bit lanes saturates it to 0..65535, so that bits
// 11 to 15 (red, blue: S / 8192) or 10 to 15 (green: S / 4096) hold the channel clamped to its
// range. Green and blue are then shifted into place and bit selects merge the three.
struct ByteIndex {
  alignas(64) uint8_t bytes[64];
};

// Byte indexes into a scaled row's source bytes that put, in 32-bit lane w, the Y of output
// pixel w in byte 0 and the chroma (V or U) of its pair in byte 2: Y at 2 * factor * w + 1, the
// chroma at 4 * factor * (w / 2), plus 2 for V. Bytes 1 and 3 are zeroed by the mask. Pixels 0
// to 15 come from the first 64 (factor 2) or 128 (factor 4) bytes, 16 to 31 from the next, with
// the same table.
constexpr ByteIndex PixelIndex(int factor, bool v) {
  ByteIndex index{};
  for (int w = 0; w < 16; ++w) {
    index.bytes[4 * w] = static_cast<uint8_t>(2 * factor * w + 1);
    index.bytes[4 * w + 2] = static_cast<uint8_t>(4 * factor * (w / 2) + (v ? 2 : 0));
  }
  return index;
}

template <int Factor>
struct Indexes {
  static constexpr ByteIndex yv = PixelIndex(Factor, true);
  static constexpr ByteIndex yu = PixelIndex(Factor, false);
};

inline __m512i Index(const ByteIndex& index) { return _mm512_load_si512(index.bytes); }

constexpr __mmask64 EvenBytes = 0x5555555555555555ull;

inline __m512i Words(int low, int high) {
  return _mm512_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) |
                                            (static_cast<unsigned>(low) & 0xFFFF)));
}

// floor(S / 4) of both registers, saturated to 0..65535, in 16-bit lanes.
inline __m512i Quarters(__m512i first, __m512i second) {
  return _mm512_packus_epi32(_mm512_srai_epi32(first, 2), _mm512_srai_epi32(second, 2));
}

// 1192 (Y - 16) + 1634 (V - 128); 1192 (Y - 16) - 401 (U - 128) - 833 (V - 128);
// 1192 (Y - 16) + 2065 (U - 128): the constant terms.
constexpr int RedBase = -228224, GreenBase = 138880, BlueBase = -283392;

// Channels saturated as Quarters gives them, merged into RGB565: bits 15 to 11 from red, 10 to
// 5 from green, 4 to 0 from blue.
inline __m512i Merge(__m512i red, __m512i green, __m512i blue) {
  const __m512i redGreen = _mm512_ternarylogic_epi32(_mm512_set1_epi16(static_cast<short>(0xF800)), red,
                                                     _mm512_srli_epi16(green, 5), 0xCA);
  return _mm512_ternarylogic_epi32(_mm512_set1_epi16(static_cast<short>(0xFFE0)), redGreen,
                                   _mm512_srli_epi16(blue, 11), 0xCA);
}

// (Y, V) and (Y, U) words of the pixels of two registers; the RGB565 pixels in 16-bit lanes.
inline __m512i Rgb565(__m512i yv0, __m512i yu0, __m512i yv1, __m512i yu1) {
  const __m512i redBase = _mm512_set1_epi32(RedBase), greenBase = _mm512_set1_epi32(GreenBase);
  const __m512i blueBase = _mm512_set1_epi32(BlueBase);
  const __m512i redFactors = Words(1192, 1634), blueFactors = Words(1192, 2065);
  const __m512i greenU = Words(1192, -401), greenV = Words(0, -833);
  const __m512i red = Quarters(_mm512_dpwssd_epi32(redBase, yv0, redFactors),
                               _mm512_dpwssd_epi32(redBase, yv1, redFactors));
  const __m512i green = Quarters(_mm512_dpwssd_epi32(_mm512_dpwssd_epi32(greenBase, yu0, greenU), yv0, greenV),
                                 _mm512_dpwssd_epi32(_mm512_dpwssd_epi32(greenBase, yu1, greenU), yv1, greenV));
  const __m512i blue = Quarters(_mm512_dpwssd_epi32(blueBase, yu0, blueFactors),
                                _mm512_dpwssd_epi32(blueBase, yu1, blueFactors));
  return Merge(red, green, blue);
}

// One channel of both pixels of each pair, from the pair's (Y0, Y1) and (U, V) words. As 1192 Y
// is a multiple of 4, floor(S / 4) = 298 Y + floor(chroma terms / 4): the chroma part is
// quartered once per pair, and the two pixels' lanes come out as the first pixels of pairs 4l
// to 4l + 3, then the second pixels, in each 128-bit lane l.
inline __m512i PairChannel(__m512i luma, __m512i chroma, int uFactor, int vFactor, int base) {
  const __m512i quarter = _mm512_srai_epi32(_mm512_dpwssd_epi32(_mm512_set1_epi32(base), chroma, Words(uFactor, vFactor)), 2);
  return _mm512_packus_epi32(_mm512_dpwssd_epi32(quarter, luma, Words(298, 0)),
                             _mm512_dpwssd_epi32(quarter, luma, Words(0, 298)));
}

inline __m512i Load(const uint8_t* at) { return _mm512_loadu_si512(at); }

// Gathers with a one-register (a) or two-register (a, b) byte permute.
inline __m512i Gather(const ByteIndex& index, __m512i a) {
  return _mm512_maskz_permutexvar_epi8(EvenBytes, Index(index), a);
}
inline __m512i Gather(const ByteIndex& index, __m512i a, __m512i b) {
  return _mm512_maskz_permutex2var_epi8(EvenBytes, a, Index(index), b);
}

// Thirty-two pixels of packed U Y0 V Y1, in frame order.
inline __m512i ConvertPacked(__m512i uyvy) {
  const __m512i luma = _mm512_srli_epi16(uyvy, 8);
  const __m512i chroma = _mm512_and_si512(uyvy, _mm512_set1_epi16(0x00FF));
  const __m512i merged = Merge(PairChannel(luma, chroma, 0, 1634, RedBase),
                               PairChannel(luma, chroma, -401, -833, GreenBase),
                               PairChannel(luma, chroma, 2065, 0, BlueBase));
  // Pixels 0, 2, 4, 6, 1, 3, 5, 7 of each 128-bit lane back in order.
  return _mm512_shuffle_epi8(merged, _mm512_broadcast_i32x4(_mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15)));
}

// Thirty-two output pixels of one source row, in the lane order of ColumnOfLane below.
template <int Factor>
__m512i ConvertRow32(const uint8_t* row);

template <>
__m512i ConvertRow32<2>(const uint8_t* row) {
  using I = Indexes<2>;
  const __m512i a = Load(row), b = Load(row + 64);
  return Rgb565(Gather(I::yv, a), Gather(I::yu, a), Gather(I::yv, b), Gather(I::yu, b));
}

template <>
__m512i ConvertRow32<4>(const uint8_t* row) {
  using I = Indexes<4>;
  const __m512i a = Load(row), b = Load(row + 64), c = Load(row + 128), d = Load(row + 192);
  return Rgb565(Gather(I::yv, a, b), Gather(I::yu, a, b), Gather(I::yv, c, d), Gather(I::yu, c, d));
}

// Output column held by 16-bit lane j of 128-bit lane l. The packing joins, in each 128-bit lane
// l, lanes 4l to 4l + 3 of its first register (pixels 0 to 15) and then of its second (16 to 31);
// factor 1 puts its pixels back in frame order.
template <int Factor>
constexpr int ColumnOfLane(int l, int j) {
  if (Factor == 1) return 8 * l + j;
  return j < 4 ? 4 * l + j : 16 + 4 * l + (j - 4);
}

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
inline void Store16(uint16_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }

// Eight output rows of thirty-two columns written turned.
template <int Factor>
inline void StoreTurned(__m512i r[8], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  Transpose8x8(r);
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) {
    Store8(column0 - ColumnOfLane<Factor>(0, k) * dstPixels, _mm512_castsi512_si128(r[k]));
    Store8(column0 - ColumnOfLane<Factor>(1, k) * dstPixels, _mm512_extracti32x4_epi32(r[k], 1));
    Store8(column0 - ColumnOfLane<Factor>(2, k) * dstPixels, _mm512_extracti32x4_epi32(r[k], 2));
    Store8(column0 - ColumnOfLane<Factor>(3, k) * dstPixels, _mm512_extracti32x4_epi32(r[k], 3));
  }
}

// Sixteen output rows of thirty-two columns written turned, each destination row getting the 32
// bytes of pixels y to y + 15 in one store (sixteen-byte pieces cost more than the conversion;
// sixteen rows keep every register in place and the stores inside a cache line).
template <int Factor>
inline void StoreTurned16(__m512i r[16], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  Transpose8x8(r);
  Transpose8x8(r + 8);
  // 128-bit lane l of r[k] and of r[8 + k] hold rows y to y + 7 and y + 8 to y + 15 of one column.
  const __m512i lanes01 = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
  const __m512i lanes23 = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
  uint16_t* column0 = dst + (outWidth - 1 - x) * dstPixels + y;
  for (int k = 0; k < 8; ++k) {
    const __m512i first = _mm512_permutex2var_epi64(r[k], lanes01, r[8 + k]);
    const __m512i second = _mm512_permutex2var_epi64(r[k], lanes23, r[8 + k]);
    Store16(column0 - ColumnOfLane<Factor>(0, k) * dstPixels, _mm512_castsi512_si256(first));
    Store16(column0 - ColumnOfLane<Factor>(1, k) * dstPixels, _mm512_extracti64x4_epi64(first, 1));
    Store16(column0 - ColumnOfLane<Factor>(2, k) * dstPixels, _mm512_castsi512_si256(second));
    Store16(column0 - ColumnOfLane<Factor>(3, k) * dstPixels, _mm512_extracti64x4_epi64(second, 1));
  }
}

// Converts the blocks of 32 columns in rows y0 to y1 (y1 - y0 a multiple of 8) with convertRow(x,
// row) giving the thirty-two pixels of output row `row` from column x, and writes them turned.
template <int Factor, typename ConvertRow>
inline void TurnedBlocks(ConvertRow convertRow, uint16_t* dst, ptrdiff_t dstPixels, int outWidth,
                         int blockWidth, int y0, int y1) {
  // Column strips outermost: each destination row is written front to back.
  const int y16 = y0 + (y1 - y0) / 16 * 16;
  for (int x = 0; x < blockWidth; x += 32) {
    for (int y = y0; y < y16; y += 16) {
      __m512i r[16];
      for (int i = 0; i < 16; ++i) r[i] = convertRow(x, y + i);
      StoreTurned16<Factor>(r, dst, dstPixels, outWidth, x, y);
    }
  }
  for (int y = y16; y < y1; y += 8) {
    for (int x = 0; x < blockWidth; x += 32) {
      __m512i r[8];
      for (int i = 0; i < 8; ++i) r[i] = convertRow(x, y + i);
      StoreTurned<Factor>(r, dst, dstPixels, outWidth, x, y);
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
  TurnedBlocks<Factor>(convertRow, dst, dstPixels, outWidth, blockWidth, 0, blockHeight);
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
  TurnedBlocks<1>(loadRow, dst, dstPixels, width, blockWidth, 0, blockHeight);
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
  TurnedBlocks<1>(convertRow, dst, dstPixels, width, width, 0, height);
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
