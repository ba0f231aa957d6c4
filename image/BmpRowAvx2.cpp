// The row converter on AVX2: thirty-two pixels at a time, each 128-bit lane doing what the SSSE3
// converter does on sixteen, with the same results as the definition.
#include "image/BmpRow.h"

#if defined(__x86_64__)
#include <immintrin.h>

#include "platform/CpuFeatures.h"

namespace {

// Byte shuffles that spread 16 blue, green or red bytes over three 16-byte output vectors, the
// same in both lanes.
struct Spread {
  alignas(32) std::int8_t mask[3][3][32];  // [output vector][channel][byte]
};

constexpr Spread BgrSpread = [] {
  Spread s{};
  for (int o = 0; o < 3; ++o)
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 32; ++i) {
        const int j = 16 * o + i % 16;
        s.mask[o][c][i] = static_cast<std::int8_t>(j % 3 == c ? j / 3 : -128);
      }
  return s;
}();

// Products that stay in 16 bits: 453u = 256u + 197u, 359v = 256v + 103v and
// -88u - 183v = -256v + (73v - 88u), so each shift floors exactly as the 32-bit formula.
LUMEKO_AVX2 inline __m256i FloorShift8(__m256i x) { return _mm256_srai_epi16(x, 8); }

LUMEKO_AVX2 void ConvertRow(const std::uint8_t* src, int width, std::uint8_t* dst) {
  const __m256i lowByte = _mm256_set1_epi16(0x00FF), lowWord = _mm256_set1_epi32(0x0000FFFF);
  const __m256i bias = _mm256_set1_epi16(128);
  int x = 0;
  for (; x + 32 <= width; x += 32, src += 64, dst += 96) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + 32));
    // Lane 0 takes pixels 0 to 15, lane 1 pixels 16 to 31.
    const __m256i w0 = _mm256_permute2x128_si256(a, b, 0x20), w1 = _mm256_permute2x128_si256(a, b, 0x31);
    const __m256i y0 = _mm256_srli_epi16(w0, 8), y1 = _mm256_srli_epi16(w1, 8);
    const __m256i c0 = _mm256_and_si256(w0, lowByte), c1 = _mm256_and_si256(w1, lowByte);
    const __m256i u = _mm256_sub_epi16(
        _mm256_packs_epi32(_mm256_and_si256(c0, lowWord), _mm256_and_si256(c1, lowWord)), bias);
    const __m256i v =
        _mm256_sub_epi16(_mm256_packs_epi32(_mm256_srli_epi32(c0, 16), _mm256_srli_epi32(c1, 16)), bias);
    const __m256i db = _mm256_add_epi16(u, FloorShift8(_mm256_mullo_epi16(u, _mm256_set1_epi16(197))));
    const __m256i dr = _mm256_add_epi16(v, FloorShift8(_mm256_mullo_epi16(v, _mm256_set1_epi16(103))));
    const __m256i dg = _mm256_sub_epi16(
        FloorShift8(_mm256_sub_epi16(_mm256_mullo_epi16(v, _mm256_set1_epi16(73)),
                                     _mm256_mullo_epi16(u, _mm256_set1_epi16(88)))),
        v);
    auto channel = [&](__m256i d) LUMEKO_AVX2 {
      return _mm256_packus_epi16(_mm256_add_epi16(y0, _mm256_unpacklo_epi16(d, d)),
                                 _mm256_add_epi16(y1, _mm256_unpackhi_epi16(d, d)));
    };
    const __m256i bgr[3] = {channel(db), channel(dg), channel(dr)};
    __m256i out[3];
    for (int o = 0; o < 3; ++o) {
      out[o] = _mm256_setzero_si256();
      for (int c = 0; c < 3; ++c) {
        const __m256i m = _mm256_load_si256(reinterpret_cast<const __m256i*>(BgrSpread.mask[o][c]));
        out[o] = _mm256_or_si256(out[o], _mm256_shuffle_epi8(bgr[c], m));
      }
    }
    // Lane 0 holds bytes 0 to 47 of the output in its three vectors, lane 1 bytes 48 to 95.
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm256_permute2x128_si256(out[0], out[1], 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 32), _mm256_permute2x128_si256(out[2], out[0], 0x30));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + 64), _mm256_permute2x128_si256(out[1], out[2], 0x31));
  }
  ConvertRowToBgr(src, width - x, dst);
}

}  // namespace

const BmpRowKernels bmp::Avx2Kernels = {ConvertRow};

#endif
