// The row converter on NEON (64-bit ARM): sixteen pixels at a time, the same results as the
// definition. The structure load splits the pairs into U, Y0, V and Y1 and the structure store
// interleaves blue, green and red.
#include "image/BmpRow.h"

#if defined(__aarch64__)
#include <arm_neon.h>

namespace {

// Products that stay in 16 bits: 453u = 256u + 197u, 359v = 256v + 103v and
// -88u - 183v = -256v + (73v - 88u), so each shift floors exactly as the 32-bit formula.
inline int16x8_t FloorShift8(int16x8_t x) { return vshrq_n_s16(x, 8); }

inline int16x8_t Centred(uint8x8_t samples) {
  return vreinterpretq_s16_u16(vsubl_u8(samples, vdup_n_u8(128)));
}

// One channel of the sixteen pixels in order: the pair's difference added to each of its two Y.
inline uint8x16_t Channel(int16x8_t y0, int16x8_t y1, int16x8_t d) {
  const uint8x8x2_t pixels = vzip_u8(vqmovun_s16(vaddq_s16(y0, d)), vqmovun_s16(vaddq_s16(y1, d)));
  return vcombine_u8(pixels.val[0], pixels.val[1]);
}

void ConvertRow(const std::uint8_t* src, int width, std::uint8_t* dst) {
  int x = 0;
  for (; x + 16 <= width; x += 16, src += 32, dst += 48) {
    const uint8x8x4_t pairs = vld4_u8(src);
    const int16x8_t u = Centred(pairs.val[0]), v = Centred(pairs.val[2]);
    const int16x8_t y0 = vreinterpretq_s16_u16(vmovl_u8(pairs.val[1]));
    const int16x8_t y1 = vreinterpretq_s16_u16(vmovl_u8(pairs.val[3]));
    const int16x8_t db = vaddq_s16(u, FloorShift8(vmulq_n_s16(u, 197)));
    const int16x8_t dr = vaddq_s16(v, FloorShift8(vmulq_n_s16(v, 103)));
    const int16x8_t dg = vsubq_s16(FloorShift8(vmlsq_n_s16(vmulq_n_s16(v, 73), u, 88)), v);
    uint8x16x3_t bgr;
    bgr.val[0] = Channel(y0, y1, db);
    bgr.val[1] = Channel(y0, y1, dg);
    bgr.val[2] = Channel(y0, y1, dr);
    vst3q_u8(dst, bgr);
  }
  ConvertRowToBgr(src, width - x, dst);
}

}  // namespace

const BmpRowKernels bmp::NeonKernels = {ConvertRow};

#endif
