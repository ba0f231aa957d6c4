// The 8 by 8 transpose of 16-bit lanes, one per instruction set: afterwards r[k] holds lane k of
// the eight inputs. The wider registers transpose each 128-bit lane on its own (their unpacks
// work per lane), so they hold two or four 8 by 8 blocks side by side.
#pragma once

#include "platform/CpuFeatures.h"

#if defined(__x86_64__)
#include <immintrin.h>

namespace simd {

// Words, then double words, then quad words of neighbouring rows interleaved; the same
// instructions at each width, named _mm_..., _mm256_... and _mm512_....
#define LUMEKO_TRANSPOSE_8X8(r, mm)                                                             \
  const auto a0 = mm##_unpacklo_epi16(r[0], r[1]), a1 = mm##_unpackhi_epi16(r[0], r[1]);      \
  const auto a2 = mm##_unpacklo_epi16(r[2], r[3]), a3 = mm##_unpackhi_epi16(r[2], r[3]);      \
  const auto a4 = mm##_unpacklo_epi16(r[4], r[5]), a5 = mm##_unpackhi_epi16(r[4], r[5]);      \
  const auto a6 = mm##_unpacklo_epi16(r[6], r[7]), a7 = mm##_unpackhi_epi16(r[6], r[7]);      \
  const auto b0 = mm##_unpacklo_epi32(a0, a2), b1 = mm##_unpackhi_epi32(a0, a2);              \
  const auto b2 = mm##_unpacklo_epi32(a1, a3), b3 = mm##_unpackhi_epi32(a1, a3);              \
  const auto b4 = mm##_unpacklo_epi32(a4, a6), b5 = mm##_unpackhi_epi32(a4, a6);              \
  const auto b6 = mm##_unpacklo_epi32(a5, a7), b7 = mm##_unpackhi_epi32(a5, a7);              \
  r[0] = mm##_unpacklo_epi64(b0, b4);                                                         \
  r[1] = mm##_unpackhi_epi64(b0, b4);                                                         \
  r[2] = mm##_unpacklo_epi64(b1, b5);                                                         \
  r[3] = mm##_unpackhi_epi64(b1, b5);                                                         \
  r[4] = mm##_unpacklo_epi64(b2, b6);                                                         \
  r[5] = mm##_unpackhi_epi64(b2, b6);                                                         \
  r[6] = mm##_unpacklo_epi64(b3, b7);                                                         \
  r[7] = mm##_unpackhi_epi64(b3, b7)

// Works in place, because r is written only after all inputs have been read. With rc for row r,
// column c: a0 is 00 10 01 11 02 12 03 13, b0 is 00 10 20 30 01 11 21 31, and b4 is the same for
// rows 4 to 7. The low halves of b0 and b4 then make column 0, the high halves column 1.
[[gnu::always_inline]] inline void Transpose8x8(__m128i r[8]) { LUMEKO_TRANSPOSE_8X8(r, _mm); }

// Lanes 0 to 7 and 8 to 15 are separate blocks: r[1] ends up with lane 1 of each input in its low
// half and lane 9 in its high half.
[[gnu::always_inline]] LUMEKO_AVX2 inline void Transpose8x8(__m256i r[8]) {
  LUMEKO_TRANSPOSE_8X8(r, _mm256);
}

// Four blocks here: r[1] collects lanes 1, 9, 17 and 25, one in each 128-bit part.
[[gnu::always_inline]] LUMEKO_AVX512 inline void Transpose8x8(__m512i r[8]) {
  LUMEKO_TRANSPOSE_8X8(r, _mm512);
}

#undef LUMEKO_TRANSPOSE_8X8

}  // namespace simd

#elif defined(__aarch64__)
#include <arm_neon.h>

namespace simd {

namespace transpose_detail {
// Lanes 0 to 3 of a, then lanes 0 to 3 of b.
inline uint16x8_t Lo64(uint16x8_t a, uint16x8_t b) {
  return vreinterpretq_u16_u64(vtrn1q_u64(vreinterpretq_u64_u16(a), vreinterpretq_u64_u16(b)));
}
// Lanes 4 to 7 of a, then lanes 4 to 7 of b.
inline uint16x8_t Hi64(uint16x8_t a, uint16x8_t b) {
  return vreinterpretq_u16_u64(vtrn2q_u64(vreinterpretq_u64_u16(a), vreinterpretq_u64_u16(b)));
}
// Picks the even double words: a0 a1 b0 b1 a4 a5 b4 b5.
inline uint16x8_t Lo32(uint16x8_t a, uint16x8_t b) {
  return vreinterpretq_u16_u32(vtrn1q_u32(vreinterpretq_u32_u16(a), vreinterpretq_u32_u16(b)));
}
// Picks the odd double words: a2 a3 b2 b3 a6 a7 b6 b7.
inline uint16x8_t Hi32(uint16x8_t a, uint16x8_t b) {
  return vreinterpretq_u16_u32(vtrn2q_u32(vreinterpretq_u32_u16(a), vreinterpretq_u32_u16(b)));
}
}  // namespace transpose_detail

inline void Transpose8x8(uint16x8_t r[8]) {
  using namespace transpose_detail;
  // These pair even and odd lanes instead of low and high halves: t0 is 00 10 02 12 04 14 06 16,
  // and t1 is 01 11 03 13 05 15 07 17.
  const uint16x8_t t0 = vtrn1q_u16(r[0], r[1]), t1 = vtrn2q_u16(r[0], r[1]);
  const uint16x8_t t2 = vtrn1q_u16(r[2], r[3]), t3 = vtrn2q_u16(r[2], r[3]);
  const uint16x8_t t4 = vtrn1q_u16(r[4], r[5]), t5 = vtrn2q_u16(r[4], r[5]);
  const uint16x8_t t6 = vtrn1q_u16(r[6], r[7]), t7 = vtrn2q_u16(r[6], r[7]);
  // Each u holds two half columns four apart: u0 is 00 10 20 30 04 14 24 34. Its number is the
  // column in the low half, and u4 to u7 carry the same columns for rows 4 to 7.
  const uint16x8_t u0 = Lo32(t0, t2), u2 = Hi32(t0, t2), u1 = Lo32(t1, t3), u3 = Hi32(t1, t3);
  const uint16x8_t u4 = Lo32(t4, t6), u6 = Hi32(t4, t6), u5 = Lo32(t5, t7), u7 = Hi32(t5, t7);
  // Low halves give columns 0 to 3 and high halves columns 4 to 7, hence the pairs r[0] and r[4],
  // r[1] and r[5].
  r[0] = Lo64(u0, u4);
  r[4] = Hi64(u0, u4);
  r[1] = Lo64(u1, u5);
  r[5] = Hi64(u1, u5);
  r[2] = Lo64(u2, u6);
  r[6] = Hi64(u2, u6);
  r[3] = Lo64(u3, u7);
  r[7] = Hi64(u3, u7);
}

inline void Transpose8x8(int16x8_t r[8]) {
  uint16x8_t lanes[8];
  // Only the type changes; the bits, and so the signs, come through untouched.
  for (int k = 0; k < 8; ++k) lanes[k] = vreinterpretq_u16_s16(r[k]);
  Transpose8x8(lanes);
  for (int k = 0; k < 8; ++k) r[k] = vreinterpretq_s16_u16(lanes[k]);
}

}  // namespace simd

#endif
