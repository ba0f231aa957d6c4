// The row converter on SSSE3: sixteen pixels at a time, the same results as the definition.
#include "image/BmpRow.h"

#if defined(__x86_64__)
#include <tmmintrin.h>

#include "platform/CpuFeatures.h"

namespace {

// Byte shuffles that spread 16 blue, green or red bytes over three 16-byte output vectors.
struct Spread {
  alignas(16) std::int8_t mask[3][3][16];  // [output vector][channel][byte]
};

constexpr Spread BgrSpread = [] {
  Spread s{};
  for (int o = 0; o < 3; ++o)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 16; ++i) {
        const int j = 16 * o + i;
        s.mask[o][c][i] = static_cast<std::int8_t>(j % 3 == c ? j / 3 : -128);
      }
  return s;
}();

// Products that stay in 16 bits: 453u = 256u + 197u, 359v = 256v + 103v and
// -88u - 183v = -256v + (73v - 88u), so each shift floors exactly as the 32-bit formula.
LUMEKO_SSSE3 inline __m128i FloorShift8(__m128i x) { return _mm_srai_epi16(x, 8); }

LUMEKO_SSSE3 void ConvertRow(const std::uint8_t* src, int width, std::uint8_t* dst) {
  const __m128i lowByte = _mm_set1_epi16(0x00FF), lowWord = _mm_set1_epi32(0x0000FFFF);
  const __m128i bias = _mm_set1_epi16(128);
  int x = 0;
  for (; x + 16 <= width; x += 16, src += 32, dst += 48) {
    const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
    const __m128i y0 = _mm_srli_epi16(w0, 8), y1 = _mm_srli_epi16(w1, 8);
    const __m128i c0 = _mm_and_si128(w0, lowByte), c1 = _mm_and_si128(w1, lowByte);
    const __m128i u = _mm_sub_epi16(
        _mm_packs_epi32(_mm_and_si128(c0, lowWord), _mm_and_si128(c1, lowWord)), bias);
    const __m128i v = _mm_sub_epi16(_mm_packs_epi32(_mm_srli_epi32(c0, 16), _mm_srli_epi32(c1, 16)), bias);
    const __m128i db = _mm_add_epi16(u, FloorShift8(_mm_mullo_epi16(u, _mm_set1_epi16(197))));
    const __m128i dr = _mm_add_epi16(v, FloorShift8(_mm_mullo_epi16(v, _mm_set1_epi16(103))));
    const __m128i dg = _mm_sub_epi16(
        FloorShift8(_mm_sub_epi16(_mm_mullo_epi16(v, _mm_set1_epi16(73)), _mm_mullo_epi16(u, _mm_set1_epi16(88)))), v);
    auto channel = [&](__m128i d) LUMEKO_SSSE3 {
      return _mm_packus_epi16(_mm_add_epi16(y0, _mm_unpacklo_epi16(d, d)),
                              _mm_add_epi16(y1, _mm_unpackhi_epi16(d, d)));
    };
    const __m128i bgr[3] = {channel(db), channel(dg), channel(dr)};
    for (int o = 0; o < 3; ++o) {
      __m128i out = _mm_setzero_si128();
      for (int c = 0; c < 3; ++c) {
        const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(BgrSpread.mask[o][c]));
        out = _mm_or_si128(out, _mm_shuffle_epi8(bgr[c], m));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16 * o), out);
    }
  }
  ConvertRowToBgr(src, width - x, dst);
}

}  // namespace

const BmpRowKernels bmp::Ssse3Kernels = {ConvertRow};

#endif
