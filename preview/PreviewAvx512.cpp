// The converters on 512-bit AVX-512 registers, thirty-two 16-bit pixels at a time: byte permutes
// gather each pixel's samples, 32-bit multiply-accumulates compute its channels, and a saturating
// pack clamps them. Used when the processor reports AVX-512 F, BW, VNNI, VBMI and VBMI2.
#include "preview/PreviewKernels.h"

#if defined(__x86_64__)
#include "platform/Avx512Intrinsics.h"
#include "platform/CpuFeatures.h"
#include "platform/Transpose8x8.h"

namespace {

using preview::Order;
using preview::Rect;
using preview::Tile;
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

LUMEKO_AVX512 inline __m512i Index(const ByteIndex& index) { return _mm512_load_si512(index.bytes); }

constexpr __mmask64 EvenBytes = 0x5555555555555555ull;

LUMEKO_AVX512 inline __m512i Words(int low, int high) {
  return _mm512_set1_epi32(static_cast<int>((static_cast<unsigned>(high) << 16) |
                                            (static_cast<unsigned>(low) & 0xFFFF)));
}

// floor(S / 4) of both registers, saturated to 0..65535, in 16-bit lanes.
LUMEKO_AVX512 inline __m512i Quarters(__m512i first, __m512i second) {
  return _mm512_packus_epi32(_mm512_srai_epi32(first, 2), _mm512_srai_epi32(second, 2));
}

// 1192 (Y - 16) + 1634 (V - 128); 1192 (Y - 16) - 401 (U - 128) - 833 (V - 128);
// 1192 (Y - 16) + 2065 (U - 128): the constant terms.
constexpr int RedBase = -228224, GreenBase = 138880, BlueBase = -283392;

// Channels saturated as Quarters gives them, merged into RGB565: bits 15 to 11 from red, 10 to
// 5 from green, 4 to 0 from blue.
LUMEKO_AVX512 inline __m512i Merge(__m512i red, __m512i green, __m512i blue) {
  const __m512i redGreen = _mm512_ternarylogic_epi32(_mm512_set1_epi16(static_cast<short>(0xF800)), red,
                                                     _mm512_srli_epi16(green, 5), 0xCA);
  return _mm512_ternarylogic_epi32(_mm512_set1_epi16(static_cast<short>(0xFFE0)), redGreen,
                                   _mm512_srli_epi16(blue, 11), 0xCA);
}

// (Y, V) and (Y, U) words of the pixels of two registers; the RGB565 pixels in 16-bit lanes.
LUMEKO_AVX512 inline __m512i Rgb565(__m512i yv0, __m512i yu0, __m512i yv1, __m512i yu1) {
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
LUMEKO_AVX512 inline __m512i PairChannel(__m512i luma, __m512i chroma, int uFactor, int vFactor, int base) {
  const __m512i quarter = _mm512_srai_epi32(_mm512_dpwssd_epi32(_mm512_set1_epi32(base), chroma, Words(uFactor, vFactor)), 2);
  return _mm512_packus_epi32(_mm512_dpwssd_epi32(quarter, luma, Words(298, 0)),
                             _mm512_dpwssd_epi32(quarter, luma, Words(0, 298)));
}

LUMEKO_AVX512 inline __m512i Load(const uint8_t* at) { return _mm512_loadu_si512(at); }

// Gathers with a one-register (a) or two-register (a, b) byte permute.
LUMEKO_AVX512 inline __m512i Gather(const ByteIndex& index, __m512i a) {
  return _mm512_maskz_permutexvar_epi8(EvenBytes, Index(index), a);
}
LUMEKO_AVX512 inline __m512i Gather(const ByteIndex& index, __m512i a, __m512i b) {
  return _mm512_maskz_permutex2var_epi8(EvenBytes, a, Index(index), b);
}

// Thirty-two pixels of packed U Y0 V Y1, in frame order.
LUMEKO_AVX512 inline __m512i ConvertPacked(__m512i uyvy) {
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
LUMEKO_AVX512 __m512i ConvertRow32(const uint8_t* row);

template <>
LUMEKO_AVX512 __m512i ConvertRow32<2>(const uint8_t* row) {
  using I = Indexes<2>;
  const __m512i a = Load(row), b = Load(row + 64);
  return Rgb565(Gather(I::yv, a), Gather(I::yu, a), Gather(I::yv, b), Gather(I::yu, b));
}

template <>
LUMEKO_AVX512 __m512i ConvertRow32<4>(const uint8_t* row) {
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

LUMEKO_AVX512 inline void Store8(uint16_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
LUMEKO_AVX512 inline void Store16(uint16_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }

// Eight output rows of thirty-two columns written turned.
template <int Factor>
LUMEKO_AVX512 inline void StoreTurned(__m512i r[8], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  simd::Transpose8x8(r);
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
LUMEKO_AVX512 inline void StoreTurned16(__m512i r[16], uint16_t* dst, ptrdiff_t dstPixels, int outWidth, int x, int y) {
  simd::Transpose8x8(r);
  simd::Transpose8x8(r + 8);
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

// Writes area turned, with convertRow(x, row) giving the thirty-two pixels of output row `row`
// from column x: blocks of sixteen rows, then of eight, then the scalar edge.
template <int Factor, typename ConvertRow, typename Edge>
LUMEKO_AVX512 inline void TurnedBlocks(Rect area, ConvertRow convertRow, Edge edge, uint16_t* dst,
                                       ptrdiff_t dstPixels, int outWidth) {
  const auto rows8 = [&](Rect rest) LUMEKO_AVX512 {
    Tile<32, 8, Order::Columns>(
        rest,
        [&](int x, int y) LUMEKO_AVX512 {
          __m512i r[8];
          for (int i = 0; i < 8; ++i) r[i] = convertRow(x, y + i);
          StoreTurned<Factor>(r, dst, dstPixels, outWidth, x, y);
        },
        edge);
  };
  Tile<32, 16, Order::Columns>(
      area,
      [&](int x, int y) LUMEKO_AVX512 {
        __m512i r[16];
        for (int i = 0; i < 16; ++i) r[i] = convertRow(x, y + i);
        StoreTurned16<Factor>(r, dst, dstPixels, outWidth, x, y);
      },
      rows8);
}

template <int Factor>
LUMEKO_AVX512 void ConvertScaledBy(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst,
                                   ptrdiff_t dstPixels, int outWidth, int outHeight) {
  const ptrdiff_t rowStep = srcStride * Factor;
  const auto convertRow = [=](int x, int row) LUMEKO_AVX512 {
    // A quarter of the rows is read four lines apart: the processor foresees those itself.
    if (Factor == 2) preview::PrefetchNextBlock<32, 16>(src, rowStep, 2 * Factor, x, row, outWidth, outHeight, 2);
    return ConvertRow32<Factor>(src + row * rowStep + static_cast<ptrdiff_t>(x) * 2 * Factor);
  };
  const auto edge = [&](Rect rest) {
    preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, Factor, rest);
  };
  TurnedBlocks<Factor>(Rect{0, outWidth, 0, outHeight}, convertRow, edge, dst, dstPixels, outWidth);
}

LUMEKO_AVX512 void ConvertScaled(const uint8_t* src, ptrdiff_t srcStride, uint16_t* dst,
                                 ptrdiff_t dstPixels, int outWidth, int outHeight, int factor) {
  if (factor == 2) {
    ConvertScaledBy<2>(src, srcStride, dst, dstPixels, outWidth, outHeight);
  } else if (factor == 4) {
    ConvertScaledBy<4>(src, srcStride, dst, dstPixels, outWidth, outHeight);
  } else {
    preview::ConvertScaledRect(src, srcStride, dst, dstPixels, outWidth, factor, Rect{0, outWidth, 0, outHeight});
  }
}

// Sixteen pairs a block.
LUMEKO_AVX512 void Convert(const uint8_t* src, ptrdiff_t srcStride, uint8_t* dst, ptrdiff_t dstStride,
                           int width, int height) {
  Tile<16, 1, Order::Rows>(
      Rect{0, width / 2, 0, height},
      [&](int m, int y) LUMEKO_AVX512 {
        _mm512_storeu_si512(dst + y * dstStride + 4 * m, ConvertPacked(Load(src + y * srcStride + 4 * m)));
      },
      [&](Rect pairs) { preview::ConvertPairsRect(src, srcStride, dst, dstStride, pairs); });
}

LUMEKO_AVX512 void Rotate(const uint16_t* picture, int width, int height, uint16_t* dst,
                          ptrdiff_t dstPixels) {
  const auto loadRow = [=](int x, int row) LUMEKO_AVX512 {
    return _mm512_loadu_si512(picture + static_cast<ptrdiff_t>(row) * width + x);
  };
  const auto edge = [&](Rect rest) { preview::RotateRect(picture, width, dst, dstPixels, rest); };
  TurnedBlocks<1>(Rect{0, width, 0, height}, loadRow, edge, dst, dstPixels, width);
}

LUMEKO_AVX512 void ConvertInPlaceAndRotate(uint8_t* frame, int width, int height, uint16_t* dst,
                                           ptrdiff_t dstPixels) {
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * 2;
  const auto convertRow = [=](int x, int row) LUMEKO_AVX512 {
    uint8_t* at = frame + row * stride + x * 2;
    preview::PrefetchNextBlock<32, 16>(frame, stride, 2, x, row, width, height, 1);
    const __m512i pixels = ConvertPacked(Load(at));
    _mm512_storeu_si512(at, pixels);
    return pixels;
  };
  const auto edge = [&](Rect rest) {
    preview::ConvertInPlaceAndRotateRect(frame, width, dst, dstPixels, rest);
  };
  TurnedBlocks<1>(Rect{0, width, 0, height}, convertRow, edge, dst, dstPixels, width);
}

}  // namespace

const PreviewKernels preview::Avx512Kernels = {Convert, ConvertScaled, Rotate, ConvertInPlaceAndRotate};

#endif
