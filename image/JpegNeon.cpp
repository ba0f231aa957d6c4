// NEON MCU loading and transform (64-bit ARM): eight lanes of the same 16-bit arithmetic as the
// definition (saturating adds, shifts that drop high bits, high half of the signed product). The
// structure loads split the pairs into U, Y0, V and Y1, and the rounding halving adds give the
// decimated means exactly. The coding is the shared scalar coder.
#if defined(__aarch64__)

#include <arm_neon.h>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"
#include "platform/Transpose8x8.h"

namespace jpeg {
namespace {

alignas(16) constexpr std::array<std::int16_t, 64> ShiftCounts = [] {
  std::array<std::int16_t, 64> table{};
  for (int i = 0; i < 64; ++i) table[i] = PreShift[i];
  return table;
}();

// The high half of each 32-bit product.
inline int16x8_t MulHigh(int16x8_t a, int16x8_t b) {
  const int32x4_t low = vmull_s16(vget_low_s16(a), vget_low_s16(b));
  const int32x4_t high = vmull_high_s16(a, b);
  return vuzp2q_s16(vreinterpretq_s16_s32(low), vreinterpretq_s16_s32(high));
}

inline int16x8_t Mul(int c, int16x8_t x) { return MulHigh(vdupq_n_s16(static_cast<std::int16_t>(c)), x); }

[[gnu::always_inline]] inline void Pass(const int16x8_t* d, int16x8_t* o) {
  const int16x8_t t0 = vqaddq_s16(d[0], d[7]), t7 = vqsubq_s16(d[0], d[7]);
  const int16x8_t t1 = vqaddq_s16(d[1], d[6]), t6 = vqsubq_s16(d[1], d[6]);
  const int16x8_t t2 = vqaddq_s16(d[2], d[5]), t5 = vqsubq_s16(d[2], d[5]);
  const int16x8_t t3 = vqaddq_s16(d[3], d[4]), t4 = vqsubq_s16(d[3], d[4]);
  const int16x8_t e10 = vqaddq_s16(t0, t3), e13 = vqsubq_s16(t0, t3);
  const int16x8_t e11 = vqaddq_s16(t1, t2), e12 = vqsubq_s16(t1, t2);
  o[0] = vqaddq_s16(e10, e11);
  o[4] = vqsubq_s16(e10, e11);
  const int16x8_t z1 = Mul(C0_707107, vshlq_n_s16(vqaddq_s16(e12, e13), 1));
  o[2] = vqaddq_s16(e13, z1);
  o[6] = vqsubq_s16(e13, z1);
  const int16x8_t p10 = vqaddq_s16(t4, t5), p11 = vqaddq_s16(t5, t6), p12 = vqaddq_s16(t6, t7);
  const int16x8_t z5 = Mul(C0_382683x2, vqsubq_s16(p10, p12));
  const int16x8_t z2 = vqaddq_s16(Mul(C0_541196, vshlq_n_s16(p10, 1)), z5);
  const int16x8_t z4 = vqaddq_s16(Mul(C1_306563h, vshlq_n_s16(p12, 2)), z5);
  const int16x8_t z3 = Mul(C0_707107, vshlq_n_s16(p11, 1));
  const int16x8_t z11 = vqaddq_s16(t7, z3), z13 = vqsubq_s16(t7, z3);
  o[5] = vqaddq_s16(z13, z2);
  o[3] = vqsubq_s16(z13, z2);
  o[1] = vqaddq_s16(z11, z4);
  o[7] = vqsubq_s16(z11, z4);
}

void DctQuantize(std::int16_t* block, const std::int16_t* quantizer) {
  int16x8_t d[8], o[8];
  for (int k = 0; k < 8; ++k) d[k] = vld1q_s16(block + 8 * k);
  Pass(d, o);  // o[v], lane c: (c, v)
  simd::Transpose8x8(o);
  Pass(o, d);  // d[u], lane v: X(u, v)
  for (int u = 0; u < 8; ++u) {
    const int16x8_t shifted = vshlq_s16(d[u], vld1q_s16(ShiftCounts.data() + 8 * u));
    const int16x8_t scaled = MulHigh(vld1q_s16(quantizer + 8 * u), shifted);
    vst1q_s16(block + 8 * u, vshrq_n_s16(vqaddq_s16(scaled, vdupq_n_s16(1)), 1));
  }
}

void TransformMcu(McuWorkspace& ws, const JpegTables& t) {
  DctQuantize(ws.blockY0, t.lumaScaledQuantizer);
  DctQuantize(ws.blockY1, t.lumaScaledQuantizer);
  DctQuantize(ws.blockCb, t.chromaScaledQuantizer);
  DctQuantize(ws.blockCr, t.chromaScaledQuantizer);
}

inline int16x8_t Centred(uint8x8_t samples) {
  return vreinterpretq_s16_u16(vsubl_u8(samples, vdup_n_u8(128)));
}

inline int16x8_t Centred(uint16x8_t samples) {
  return vsubq_s16(vreinterpretq_s16_u16(samples), vdupq_n_s16(128));
}

// Row r of the four blocks: sixteen luminance samples in picture order, eight of each chroma.
inline void StoreRow(McuWorkspace& ws, int r, uint8x16_t luma, int16x8_t cb, int16x8_t cr) {
  vst1q_s16(ws.blockY0 + 8 * r, Centred(vget_low_u8(luma)));
  vst1q_s16(ws.blockY1 + 8 * r, Centred(vget_high_u8(luma)));
  vst1q_s16(ws.blockCb + 8 * r, cb);
  vst1q_s16(ws.blockCr + 8 * r, cr);
}

void LoadMcu(McuWorkspace& ws, const std::uint8_t* src, int width) {
  const int h = ws.decimationX, v = ws.decimationY;
  const std::size_t stride = static_cast<std::size_t>(width) * h * 2;
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* a = src + static_cast<std::size_t>(r) * v * stride;
    const std::uint8_t* b = a + stride;
    if (h == 1) {
      // Eight pairs: val[0] U and V alternating, val[1] the sixteen luminance samples in order.
      uint8x16x2_t row = vld2q_u8(a);
      if (v == 2) {
        const uint8x16x2_t below = vld2q_u8(b);
        row.val[0] = vrhaddq_u8(row.val[0], below.val[0]);
        row.val[1] = vrhaddq_u8(row.val[1], below.val[1]);
      }
      const uint8x16_t chroma = row.val[0];
      const uint8x8_t u = vget_low_u8(vuzp1q_u8(chroma, chroma));
      const uint8x8_t cr = vget_low_u8(vuzp2q_u8(chroma, chroma));
      StoreRow(ws, r, row.val[1], Centred(u), Centred(cr));
      continue;
    }
    // Sixteen pairs: output pixel k is the mean of the pair k's two luminance samples, output
    // chroma m the mean of pairs 2m and 2m + 1.
    const uint8x16x4_t top = vld4q_u8(a);
    if (v == 1) {
      const uint8x16_t luma = vrhaddq_u8(top.val[1], top.val[3]);
      StoreRow(ws, r, luma, Centred(vrshrq_n_u16(vpaddlq_u8(top.val[0]), 1)),
               Centred(vrshrq_n_u16(vpaddlq_u8(top.val[2]), 1)));
      continue;
    }
    const uint8x16x4_t bottom = vld4q_u8(b);
    const uint16x8_t lumaLow = vaddq_u16(vaddl_u8(vget_low_u8(top.val[1]), vget_low_u8(top.val[3])),
                                         vaddl_u8(vget_low_u8(bottom.val[1]), vget_low_u8(bottom.val[3])));
    const uint16x8_t lumaHigh = vaddq_u16(vaddl_high_u8(top.val[1], top.val[3]),
                                          vaddl_high_u8(bottom.val[1], bottom.val[3]));
    const uint8x16_t luma = vcombine_u8(vrshrn_n_u16(lumaLow, 2), vrshrn_n_u16(lumaHigh, 2));
    const uint16x8_t cb = vpadalq_u8(vpaddlq_u8(top.val[0]), bottom.val[0]);
    const uint16x8_t cr = vpadalq_u8(vpaddlq_u8(top.val[2]), bottom.val[2]);
    StoreRow(ws, r, luma, Centred(vrshrq_n_u16(cb, 2)), Centred(vrshrq_n_u16(cr, 2)));
  }
}

}  // namespace

const JpegKernels NeonKernels = {LoadMcu, TransformMcu, EncodeMcuFast};

}  // namespace jpeg

#endif
