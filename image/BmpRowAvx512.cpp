// The row converter on AVX-512: sixty-four pixels at a time, the same results as the definition.
// A byte permute gathers the U and V of the 32 pairs, the channels are computed in 16-bit lanes
// as on AVX2, three saturating packs put the six channel vectors into three byte vectors, and
// byte permutes across two of them interleave blue, green and red. The last pixels go through the
// same code with masked loads and stores.
#include "image/BmpRow.h"

#if defined(__x86_64__)
#include "platform/Avx512Intrinsics.h"
#include "platform/CpuFeatures.h"

namespace {

struct ByteIndex {
  alignas(64) std::uint8_t bytes[64];
};

// Word w of the U/V vector (U low, V high): lane w / 8 holds pairs 4L to 4L + 3 in its low half
// and 16 + 4L to 16 + 4L + 3 in its high half, so that the in-lane unpacks of a pair value line
// up with the Y of pixels 0 to 31 (low) and 32 to 63 (high) as a 16-bit shift leaves them.
constexpr ByteIndex PairIndex = [] {
  ByteIndex index{};
  for (int w = 0; w < 32; ++w) {
    const int lane = w / 8, k = w % 8;
    const int pair = k < 4 ? 4 * lane + k : 16 + 4 * lane + (k - 4);
    index.bytes[2 * w] = static_cast<std::uint8_t>(4 * pair);
    index.bytes[2 * w + 1] = static_cast<std::uint8_t>(4 * pair + 2);
  }
  return index;
}();

// Where the packs leave channel c (0 blue, 1 green, 2 red) of pixel p: which of the three packed
// vectors (P1 = blue, green of pixels 0 to 31; P2 = red of 0 to 31, blue of 32 to 63; P3 = green,
// red of 32 to 63) and which byte, lane L carrying pixels 8L to 8L + 7 of each half.
struct Place {
  int vector, byte;
};

constexpr Place PlaceOf(int c, int p) {
  const int half = p / 32, lane = (p % 32) / 8, k = p % 8;
  const int slot = 2 * c + half;  // 0 B lo, 1 B hi, 2 G lo, 3 G hi, 4 R lo, 5 R hi
  constexpr int Vector[6] = {0, 1, 0, 2, 1, 2}, High[6] = {0, 1, 1, 0, 0, 1};
  return {Vector[slot], 16 * lane + 8 * High[slot] + k};
}

// For output vector o (bytes 64o to 64o + 63 of the 192), the two-source permute of vectors
// `first` and first + 1, and for the middle vector the bytes P3 supplies afterwards.
struct Interleave {
  ByteIndex pair[3];
  ByteIndex third;
  __mmask64 fromThird;
};

constexpr Interleave BgrInterleave = [] {
  Interleave t{};
  constexpr int First[3] = {0, 0, 1};
  for (int o = 0; o < 3; ++o)
    for (int i = 0; i < 64; ++i) {
      const int j = 64 * o + i;
      const Place at = PlaceOf(j % 3, j / 3);
      if (at.vector - First[o] <= 1) {
        t.pair[o].bytes[i] = static_cast<std::uint8_t>(64 * (at.vector - First[o]) + at.byte);
      } else {
        t.third.bytes[i] = static_cast<std::uint8_t>(at.byte);
        t.fromThird |= __mmask64{1} << i;
      }
    }
  return t;
}();

LUMEKO_AVX512 inline __m512i Index(const ByteIndex& index) { return _mm512_load_si512(index.bytes); }

// Products that stay in 16 bits: 453u = 256u + 197u, 359v = 256v + 103v and
// -88u - 183v = -256v + (73v - 88u), so each shift floors exactly as the 32-bit formula.
LUMEKO_AVX512 inline __m512i FloorShift8(__m512i x) { return _mm512_srai_epi16(x, 8); }

// 64 pixels from the 128 source bytes a, b to 192 output bytes.
[[gnu::always_inline]] LUMEKO_AVX512 inline void Convert64(__m512i a, __m512i b, __m512i out[3]) {
  const __m512i bias = _mm512_set1_epi16(128);
  const __m512i uv = _mm512_permutex2var_epi8(a, Index(PairIndex), b);
  const __m512i u = _mm512_sub_epi16(_mm512_and_si512(uv, _mm512_set1_epi16(0x00FF)), bias);
  const __m512i v = _mm512_sub_epi16(_mm512_srli_epi16(uv, 8), bias);
  const __m512i db = _mm512_add_epi16(u, FloorShift8(_mm512_mullo_epi16(u, _mm512_set1_epi16(197))));
  const __m512i dr = _mm512_add_epi16(v, FloorShift8(_mm512_mullo_epi16(v, _mm512_set1_epi16(103))));
  const __m512i dg = _mm512_sub_epi16(
      FloorShift8(_mm512_sub_epi16(_mm512_mullo_epi16(v, _mm512_set1_epi16(73)),
                                   _mm512_mullo_epi16(u, _mm512_set1_epi16(88)))),
      v);
  const __m512i y0 = _mm512_srli_epi16(a, 8), y1 = _mm512_srli_epi16(b, 8);
  auto low = [&](__m512i d) LUMEKO_AVX512 { return _mm512_add_epi16(y0, _mm512_unpacklo_epi16(d, d)); };
  auto high = [&](__m512i d) LUMEKO_AVX512 { return _mm512_add_epi16(y1, _mm512_unpackhi_epi16(d, d)); };
  const __m512i p1 = _mm512_packus_epi16(low(db), low(dg));
  const __m512i p2 = _mm512_packus_epi16(low(dr), high(db));
  const __m512i p3 = _mm512_packus_epi16(high(dg), high(dr));
  out[0] = _mm512_permutex2var_epi8(p1, Index(BgrInterleave.pair[0]), p2);
  out[1] = _mm512_mask_permutexvar_epi8(_mm512_permutex2var_epi8(p1, Index(BgrInterleave.pair[1]), p2),
                                        BgrInterleave.fromThird, Index(BgrInterleave.third), p3);
  out[2] = _mm512_permutex2var_epi8(p2, Index(BgrInterleave.pair[2]), p3);
}

// The first n bytes, n in 0..64.
LUMEKO_AVX512 inline __mmask64 FirstBytes(int n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}

LUMEKO_AVX512 void ConvertRow(const std::uint8_t* src, int width, std::uint8_t* dst) {
  int x = 0;
  __m512i out[3];
  for (; x + 64 <= width; x += 64, src += 128, dst += 192) {
    Convert64(_mm512_loadu_si512(src), _mm512_loadu_si512(src + 64), out);
    for (int o = 0; o < 3; ++o) _mm512_storeu_si512(dst + 64 * o, out[o]);
  }
  // An odd last pixel is neither read nor written.
  const int pixels = (width - x) & ~1;
  if (pixels <= 0) return;
  const int in = 2 * pixels, bytes = 3 * pixels;
  Convert64(_mm512_maskz_loadu_epi8(FirstBytes(in), src),
            _mm512_maskz_loadu_epi8(FirstBytes(in - 64 > 0 ? in - 64 : 0), src + 64), out);
  for (int o = 0; o < 3; ++o) {
    const int left = bytes - 64 * o;
    if (left > 0) _mm512_mask_storeu_epi8(dst + 64 * o, FirstBytes(left), out[o]);
  }
}

}  // namespace

const BmpRowKernels bmp::Avx512Kernels = {ConvertRow};

#endif
