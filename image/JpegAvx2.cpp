// AVX2 transform: two blocks at once, one in each 128-bit half, with the same 16-bit arithmetic
// as the definition.
#if defined(__x86_64__)

#include <immintrin.h>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"
#include "platform/CpuFeatures.h"
#include "platform/Transpose8x8.h"

namespace jpeg {
namespace {

// AVX2 has no shift with a separate count for each 16-bit lane, so the pre-shifts 0 to 3 become
// multipliers 1, 2, 4 and 8. The alignment is needed by the aligned load in DctQuantizePairAvx2.
alignas(32) constexpr std::array<std::int16_t, 64> ShiftMultiplier = [] {
  std::array<std::int16_t, 64> table{};
  for (int i = 0; i < 64; ++i) table[i] = static_cast<std::int16_t>(1 << PreShift[i]);
  return table;
}();

// Keeps the high half of the signed product. With c in units of 2^-15 that is only half of c times
// x, so callers double x or use a doubled constant: 0.707107 of 100 is 23170 * 200 >> 16 = 70.
LUMEKO_AVX2 inline __m256i Mul(int c, __m256i x) {
  return _mm256_mulhi_epi16(_mm256_set1_epi16(static_cast<short>(c)), x);
}

// One-dimensional 8-point AAN transform in each of the 16 lanes, with register k holding input k.
// The sums t0 to t3 give the even outputs, the differences t4 to t7 the odd ones. Additions
// saturate instead of wrapping.
[[gnu::always_inline]] LUMEKO_AVX2 inline void Pass(const __m256i* d, __m256i* o) {
  const __m256i t0 = _mm256_adds_epi16(d[0], d[7]), t7 = _mm256_subs_epi16(d[0], d[7]);
  const __m256i t1 = _mm256_adds_epi16(d[1], d[6]), t6 = _mm256_subs_epi16(d[1], d[6]);
  const __m256i t2 = _mm256_adds_epi16(d[2], d[5]), t5 = _mm256_subs_epi16(d[2], d[5]);
  const __m256i t3 = _mm256_adds_epi16(d[3], d[4]), t4 = _mm256_subs_epi16(d[3], d[4]);
  const __m256i e10 = _mm256_adds_epi16(t0, t3), e13 = _mm256_subs_epi16(t0, t3);
  const __m256i e11 = _mm256_adds_epi16(t1, t2), e12 = _mm256_subs_epi16(t1, t2);
  o[0] = _mm256_adds_epi16(e10, e11);
  o[4] = _mm256_subs_epi16(e10, e11);
  const __m256i z1 = Mul(C0_707107, _mm256_slli_epi16(_mm256_adds_epi16(e12, e13), 1));
  o[2] = _mm256_adds_epi16(e13, z1);
  o[6] = _mm256_subs_epi16(e13, z1);
  const __m256i p10 = _mm256_adds_epi16(t4, t5), p11 = _mm256_adds_epi16(t5, t6);
  const __m256i p12 = _mm256_adds_epi16(t6, t7);
  // No doubling of the input here: the constant already carries the factor 2.
  const __m256i z5 = Mul(C0_382683x2, _mm256_subs_epi16(p10, p12));
  const __m256i z2 = _mm256_adds_epi16(Mul(C0_541196, _mm256_slli_epi16(p10, 1)), z5);
  // Shifted by 2, not 1, because the constant is stored as half of 1.306563.
  const __m256i z4 = _mm256_adds_epi16(Mul(C1_306563h, _mm256_slli_epi16(p12, 2)), z5);
  const __m256i z3 = Mul(C0_707107, _mm256_slli_epi16(p11, 1));
  const __m256i z11 = _mm256_adds_epi16(t7, z3), z13 = _mm256_subs_epi16(t7, z3);
  o[5] = _mm256_adds_epi16(z13, z2);
  o[3] = _mm256_subs_epi16(z13, z2);
  o[1] = _mm256_adds_epi16(z11, z4);
  o[7] = _mm256_subs_epi16(z11, z4);
}

LUMEKO_AVX2 inline __m256i LoadPair(const std::int16_t* first, const std::int16_t* second) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(first));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(second));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

}  // namespace

// Works in place: the blocks come in as rows of samples and leave as quantized coefficients in
// transposed order u*8+v. The quantizer is read in that same order, and one quantizer serves both
// blocks.
LUMEKO_AVX2 void DctQuantizePairAvx2(std::int16_t* first, std::int16_t* second,
                                     const std::int16_t* quantizer) {
  __m256i d[8], o[8];
  for (int k = 0; k < 8; ++k) d[k] = LoadPair(first + 8 * k, second + 8 * k);
  Pass(d, o);  // o[v], lane c: (c, v)
  simd::Transpose8x8(o);
  Pass(o, d);  // d[u], lane v: X(u, v)
  const __m256i one = _mm256_set1_epi16(1);
  for (int u = 0; u < 8; ++u) {
    const __m128i m = _mm_load_si128(reinterpret_cast<const __m128i*>(ShiftMultiplier.data() + 8 * u));
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quantizer + 8 * u));
    const __m256i shifted = _mm256_mullo_epi16(d[u], _mm256_broadcastsi128_si256(m));
    const __m256i scaled = _mm256_mulhi_epi16(_mm256_broadcastsi128_si256(q), shifted);
    // The high product still carries one fractional bit, so adding 1 and halving rounds to
    // nearest, with ties going up: 5 becomes 3 and -5 becomes -2.
    const __m256i result = _mm256_srai_epi16(_mm256_adds_epi16(scaled, one), 1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(first + 8 * u), _mm256_castsi256_si128(result));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(second + 8 * u), _mm256_extracti128_si256(result, 1));
  }
}

namespace {

// Blocks are paired by quantizer: the two luma blocks share one, Cb and Cr the other.
LUMEKO_AVX2 void TransformMcu(McuWorkspace& ws, const JpegTables& t) {
  DctQuantizePairAvx2(ws.blockY0, ws.blockY1, t.lumaScaledQuantizer);
  DctQuantizePairAvx2(ws.blockCb, ws.blockCr, t.chromaScaledQuantizer);
}

}  // namespace

const JpegKernels Avx2Kernels = {LoadMcuSse2, TransformMcu, EncodeMcuFastBmi2};

}  // namespace jpeg

#endif
