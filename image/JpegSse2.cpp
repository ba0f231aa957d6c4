// SSE2 MCU loading and transform: eight lanes of the same 16-bit arithmetic as the definition
// (saturating adds, shifts that drop high bits, high half of the signed product).
#if defined(__x86_64__)

#include <emmintrin.h>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"
#include "platform/Transpose8x8.h"

namespace jpeg {
namespace {

// SSE2 has no 16-bit shift with a separate count per lane, so a multiplication by a power of two
// replaces it: a PreShift of 3 becomes 8. The alignment is required by the aligned load in
// DctQuantizeSse2.
alignas(16) constexpr std::array<std::int16_t, 64> ShiftMultiplier = [] {
  std::array<std::int16_t, 64> table{};
  for (int i = 0; i < 64; ++i) table[i] = static_cast<std::int16_t>(1 << PreShift[i]);
  return table;
}();

inline __m128i Mul(int c, __m128i x) { return _mm_mulhi_epi16(_mm_set1_epi16(static_cast<short>(c)), x); }

// Runs eight independent transforms, one per lane. The operations must stay in the same order as
// DctPass, because saturation is not associative: 30000 + 10000 - 10000 gives 22767 from left to
// right, but 30000 if the last two cancel first.
[[gnu::always_inline]] inline void Pass(const __m128i* d, __m128i* o) {
  const __m128i t0 = _mm_adds_epi16(d[0], d[7]), t7 = _mm_subs_epi16(d[0], d[7]);
  const __m128i t1 = _mm_adds_epi16(d[1], d[6]), t6 = _mm_subs_epi16(d[1], d[6]);
  const __m128i t2 = _mm_adds_epi16(d[2], d[5]), t5 = _mm_subs_epi16(d[2], d[5]);
  const __m128i t3 = _mm_adds_epi16(d[3], d[4]), t4 = _mm_subs_epi16(d[3], d[4]);
  const __m128i e10 = _mm_adds_epi16(t0, t3), e13 = _mm_subs_epi16(t0, t3);
  const __m128i e11 = _mm_adds_epi16(t1, t2), e12 = _mm_subs_epi16(t1, t2);
  o[0] = _mm_adds_epi16(e10, e11);
  o[4] = _mm_subs_epi16(e10, e11);
  const __m128i z1 = Mul(C0_707107, _mm_slli_epi16(_mm_adds_epi16(e12, e13), 1));
  o[2] = _mm_adds_epi16(e13, z1);
  o[6] = _mm_subs_epi16(e13, z1);
  const __m128i p10 = _mm_adds_epi16(t4, t5), p11 = _mm_adds_epi16(t5, t6);
  const __m128i p12 = _mm_adds_epi16(t6, t7);
  const __m128i z5 = Mul(C0_382683x2, _mm_subs_epi16(p10, p12));
  const __m128i z2 = _mm_adds_epi16(Mul(C0_541196, _mm_slli_epi16(p10, 1)), z5);
  const __m128i z4 = _mm_adds_epi16(Mul(C1_306563h, _mm_slli_epi16(p12, 2)), z5);
  const __m128i z3 = Mul(C0_707107, _mm_slli_epi16(p11, 1));
  const __m128i z11 = _mm_adds_epi16(t7, z3), z13 = _mm_subs_epi16(t7, z3);
  o[5] = _mm_adds_epi16(z13, z2);
  o[3] = _mm_subs_epi16(z13, z2);
  o[1] = _mm_adds_epi16(z11, z4);
  o[7] = _mm_subs_epi16(z11, z4);
}

// Eight source pixel pairs (U Y0 V Y1 each) as 16-bit planes.
struct Planes {
  __m128i y0, y1, u, v;  // y0: luminance 0..7, y1: 8..15
};

// Luminance is the high byte of each 16-bit word. The low bytes alternate U and V, so each 32-bit
// lane holds U in its low word and V in its high word. Values stay within 255, so the signed packs
// never saturate.
Planes Split(__m128i w0, __m128i w1) {
  const __m128i lowByte = _mm_set1_epi16(0x00FF);
  const __m128i lowWord = _mm_set1_epi32(0x0000FFFF);
  const __m128i c0 = _mm_and_si128(w0, lowByte), c1 = _mm_and_si128(w1, lowByte);
  return {_mm_srli_epi16(w0, 8), _mm_srli_epi16(w1, 8),
          _mm_packs_epi32(_mm_and_si128(c0, lowWord), _mm_and_si128(c1, lowWord)),
          _mm_packs_epi32(_mm_srli_epi32(c0, 16), _mm_srli_epi32(c1, 16))};
}

inline __m128i Load(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
// An aligned store: the workspace blocks must start on 16-byte boundaries, which each row of eight
// words then keeps.
inline void Store(std::int16_t* p, __m128i x) { _mm_store_si128(reinterpret_cast<__m128i*>(p), x); }

void StoreRow(McuWorkspace& ws, int r, __m128i y0, __m128i y1, __m128i u, __m128i v) {
  const __m128i bias = _mm_set1_epi16(128);
  Store(ws.blockY0 + 8 * r, _mm_sub_epi16(y0, bias));
  Store(ws.blockY1 + 8 * r, _mm_sub_epi16(y1, bias));
  Store(ws.blockCb + 8 * r, _mm_sub_epi16(u, bias));
  Store(ws.blockCr + 8 * r, _mm_sub_epi16(v, bias));
}

// Sums of neighbouring words, rounded and shifted: eight words from two vectors.
inline __m128i PairMean(__m128i a, __m128i b, __m128i round, int shift) {
  // Multiplying by ones and adding pairs gives 32-bit sums of neighbours. With round 1 and shift
  // 1, the pair 10 and 11 gives 11.
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i sa = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(a, ones), round), shift);
  const __m128i sb = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(b, ones), round), shift);
  return _mm_packs_epi32(sa, sb);
}

// Leaves plain sums, at most 510, so that PairMean rounds only once. Averaging rows and then
// columns would round twice: three zeros and a 1 would give 1 instead of 0.
Planes SumRows(const Planes& a, const Planes& b) {
  return {_mm_add_epi16(a.y0, b.y0), _mm_add_epi16(a.y1, b.y1), _mm_add_epi16(a.u, b.u),
          _mm_add_epi16(a.v, b.v)};
}

}  // namespace

void LoadMcuSse2(McuWorkspace& ws, const std::uint8_t* src, int width) {
  const int h = ws.decimationX, v = ws.decimationY;
  const std::size_t stride = static_cast<std::size_t>(width) * h * 2;
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* a = src + static_cast<std::size_t>(r) * v * stride;
    const std::uint8_t* b = a + stride;
    if (h == 1) {
      __m128i w0 = Load(a), w1 = Load(a + 16);
      if (v == 2) {
        // The byte average rounds as (a + b + 1) >> 1, exactly like the scalar loader, so it can
        // run before the planes are split.
        w0 = _mm_avg_epu8(w0, Load(b));
        w1 = _mm_avg_epu8(w1, Load(b + 16));
      }
      const Planes p = Split(w0, w1);
      StoreRow(ws, r, p.y0, p.y1, p.u, p.v);
      continue;
    }
    // With horizontal decimation a row takes 64 bytes, 32 source pixels, to make 16.
    Planes first = Split(Load(a), Load(a + 16));
    Planes second = Split(Load(a + 32), Load(a + 48));
    if (v == 2) {
      first = SumRows(first, Split(Load(b), Load(b + 16)));
      second = SumRows(second, Split(Load(b + 32), Load(b + 48)));
    }
    // The rounding term is half the divisor: 2 when four samples are summed, 1 when two are.
    const __m128i round = _mm_set1_epi32(v == 2 ? 2 : 1);
    const int shift = v == 2 ? 2 : 1;
    // The first 32 bytes supply all of blockY0's row and the next 32 all of blockY1's, while each
    // chroma row takes four samples from either half.
    StoreRow(ws, r, PairMean(first.y0, first.y1, round, shift),
             PairMean(second.y0, second.y1, round, shift), PairMean(first.u, second.u, round, shift),
             PairMean(first.v, second.v, round, shift));
  }
}

// Loading rows as vectors makes the first pass work down all eight columns at once. One transpose
// then lines up the second pass, whose output is already in the u * 8 + v order of the scalar
// version, so no second transpose follows.
void DctQuantizeSse2(std::int16_t* block, const std::int16_t* quantizer) {
  __m128i d[8], o[8];
  for (int k = 0; k < 8; ++k) d[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * k));
  Pass(d, o);  // o[v], lane c: (c, v)
  simd::Transpose8x8(o);
  Pass(o, d);  // d[u], lane v: X(u, v)
  const __m128i one = _mm_set1_epi16(1);
  for (int u = 0; u < 8; ++u) {
    // The low half of the product drops high bits just as Shl does; a saturating shift would
    // differ on overflow.
    const __m128i shifted = _mm_mullo_epi16(
        d[u], _mm_load_si128(reinterpret_cast<const __m128i*>(ShiftMultiplier.data() + 8 * u)));
    // Quantizer and block are accessed unaligned, so callers need not align them for this
    // function.
    const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quantizer + 8 * u));
    const __m128i scaled = _mm_mulhi_epi16(q, shifted);
    // The addition saturates at 32767 and the shift keeps the sign, matching the scalar rounding
    // of halves upward.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * u),
                     _mm_srai_epi16(_mm_adds_epi16(scaled, one), 1));
  }
}

namespace {

void TransformMcu(McuWorkspace& ws, const JpegTables& t) {
  DctQuantizeSse2(ws.blockY0, t.lumaScaledQuantizer);
  DctQuantizeSse2(ws.blockY1, t.lumaScaledQuantizer);
  DctQuantizeSse2(ws.blockCb, t.chromaScaledQuantizer);
  DctQuantizeSse2(ws.blockCr, t.chromaScaledQuantizer);
}

}  // namespace

// TransformMcu leaves the blocks in the same transposed order as the scalar set, which the coding
// step depends on.
const JpegKernels Sse2Kernels = {LoadMcuSse2, TransformMcu, EncodeMcuFast};

}  // namespace jpeg

#endif
