// The reference coder: every step of the block pipeline as written, bytes written one at a time.
// The fast kernel sets must give exactly its bytes.
#include <algorithm>
#include <cstring>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"

using namespace jpeg;

namespace {

// 16-bit arithmetic of the transform: saturating sums, shifts that lose high bits, and the
// multiply that keeps the high half of the 32-bit product.
std::int16_t Sat(std::int32_t x) {
  // The sum arrives in 32 bits, so it can be clamped before narrowing: 30000 + 10000 gives 32767,
  // not a wrapped negative.
  return static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
}
std::int16_t Add(std::int16_t a, std::int16_t b) { return Sat(a + b); }
std::int16_t Sub(std::int16_t a, std::int16_t b) { return Sat(a - b); }
// Shifts as unsigned so that bits pushed past bit 15 simply drop: 0x5000 shifted by 2 gives
// 0x4000.
std::int16_t Shl(std::int16_t x, int k) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(x) << k));
}
// The shift rounds toward minus infinity, so a tiny negative product gives -1, not 0. Vector
// versions must round the same way.
std::int16_t Mul(int c, std::int16_t x) { return static_cast<std::int16_t>((c * x) >> 16); }

// One 8-point transform: sums of mirrored inputs feed the even outputs, differences the odd ones.
// A constant input of 100 gives o[0] = 800 and zeros elsewhere, a gain of 8 per pass. Saturating
// steps cannot be reordered without changing results at the limits.
void DctPass(const std::int16_t d[8], std::int16_t o[8]) {
  const std::int16_t t0 = Add(d[0], d[7]), t7 = Sub(d[0], d[7]);
  const std::int16_t t1 = Add(d[1], d[6]), t6 = Sub(d[1], d[6]);
  const std::int16_t t2 = Add(d[2], d[5]), t5 = Sub(d[2], d[5]);
  const std::int16_t t3 = Add(d[3], d[4]), t4 = Sub(d[3], d[4]);
  const std::int16_t e10 = Add(t0, t3), e13 = Sub(t0, t3);
  const std::int16_t e11 = Add(t1, t2), e12 = Sub(t1, t2);
  o[0] = Add(e10, e11);
  o[4] = Sub(e10, e11);
  // Keeping the high half divides by 65536, so shifting the operand left by one first makes this c
  // * x / 32768.
  const std::int16_t z1 = Mul(C0_707107, Shl(Add(e12, e13), 1));
  o[2] = Add(e13, z1);
  o[6] = Sub(e13, z1);
  const std::int16_t p10 = Add(t4, t5), p11 = Add(t5, t6), p12 = Add(t6, t7);
  const std::int16_t z5 = Mul(C0_382683x2, Sub(p10, p12));
  const std::int16_t z2 = Add(Mul(C0_541196, Shl(p10, 1)), z5);
  const std::int16_t z4 = Add(Mul(C1_306563h, Shl(p12, 2)), z5);
  const std::int16_t z3 = Mul(C0_707107, Shl(p11, 1));
  const std::int16_t z11 = Add(t7, z3), z13 = Sub(t7, z3);
  o[5] = Add(z13, z2);
  o[3] = Sub(z13, z2);
  o[1] = Add(z11, z4);
  o[7] = Sub(z11, z4);
}

// Bit output of encodeBlock: bytes go out one at a time with 0xFF stuffing.
struct BlockBits {
  std::uint8_t* out;
  std::size_t next;      // index of the next byte to write
  std::uint64_t bits;    // the low `count` bits are pending
  int count;
};

// Writes pending bits from the oldest down. Bits above `count` stay in `bits` as leftovers; the
// cast to a byte cuts them off.
void EmptyWholeBytes(BlockBits& b) {
  while (b.count >= 8) {
    b.count -= 8;
    const std::uint8_t byte = static_cast<std::uint8_t>(b.bits >> b.count);
    b.out[b.next++] = byte;
    if (byte == 0xFF) b.out[b.next++] = 0;
  }
}

// The mask lets callers pass negative numbers, of which only the low `length` bits go out. Fewer
// than 32 bits remain pending between calls, so the next code fits in the 64-bit store.
void Emit(BlockBits& b, std::uint32_t value, int length) {
  b.bits = (b.bits << length) | (value & ((1u << length) - 1));
  b.count += length;
  if (b.count >= 32) EmptyWholeBytes(b);
}

// A table entry holds the code length in its high half and the code in its low half: 0x0004000A
// emits the four bits 1010.
void EmitCode(BlockBits& b, std::uint32_t entry) { Emit(b, entry & 0xFFFF, static_cast<int>(entry >> 16)); }

// The number of bits in the magnitude: 5 gives 3. Zero is handled apart because __builtin_clz is
// undefined for it.
int Category(std::int32_t magnitude) {
  return magnitude == 0 ? 0 : 32 - __builtin_clz(static_cast<std::uint32_t>(magnitude));
}

}  // namespace

namespace jpeg {

void loadMcu(McuWorkspace& ws, const std::uint8_t* src, int width) {
  const int h = ws.decimationX, v = ws.decimationY;
  // Bytes in one source row, with `width` counted after decimation: 640 at h = 2 means 1280 source
  // pixels of 2 bytes, 2560 bytes.
  const std::size_t stride = static_cast<std::size_t>(width) * h * 2;
  for (int r = 0; r < 8; ++r) {
    const std::uint8_t* a = src + static_cast<std::size_t>(r) * v * stride;
    const std::uint8_t* b = a + stride;
    for (int p = 0; p < 8; ++p) {
      int cb, l, cr, rr;
      if (h == 1) {
        const std::uint8_t* g = a + 4 * p;
        if (v == 1) {
          cb = g[0]; l = g[1]; cr = g[2]; rr = g[3];
        } else {
          const std::uint8_t* gb = b + 4 * p;
          cb = (g[0] + gb[0] + 1) >> 1; l = (g[1] + gb[1] + 1) >> 1;
          cr = (g[2] + gb[2] + 1) >> 1; rr = (g[3] + gb[3] + 1) >> 1;
        }
      } else {
        const std::uint8_t* g = a + 8 * p;
        if (v == 1) {
          // Two pixel pairs shrink to one: chroma averages bytes 0 with 4 and 2 with 6, luminance
          // averages neighbours 1 with 3 and 5 with 7. The added 1 rounds halves up.
          cb = (g[0] + g[4] + 1) >> 1; l = (g[1] + g[3] + 1) >> 1;
          cr = (g[2] + g[6] + 1) >> 1; rr = (g[5] + g[7] + 1) >> 1;
        } else {
          const std::uint8_t* gb = b + 8 * p;
          cb = (g[0] + g[4] + gb[0] + gb[4] + 2) >> 2; l = (g[1] + g[3] + gb[1] + gb[3] + 2) >> 2;
          cr = (g[2] + g[6] + gb[2] + gb[6] + 2) >> 2; rr = (g[5] + g[7] + gb[5] + gb[7] + 2) >> 2;
        }
      }
      ws.blockCb[r * 8 + p] = static_cast<std::int16_t>(cb - 128);
      ws.blockCr[r * 8 + p] = static_cast<std::int16_t>(cr - 128);
      // Each pair yields two luminance samples but one of each chroma, so eight pairs fill a row
      // of both luminance blocks: p = 5 lands in blockY1, columns 2 and 3.
      std::int16_t* y = p < 4 ? ws.blockY0 : ws.blockY1;
      const int column = 2 * (p & 3);
      y[r * 8 + column] = static_cast<std::int16_t>(l - 128);
      y[r * 8 + column + 1] = static_cast<std::int16_t>(rr - 128);
    }
  }
}

// Works in place, columns first and then rows. The result is left transposed, with horizontal
// frequency u and vertical frequency v at u * 8 + v; the quantizer and PreShift are indexed in
// that same order.
int forwardDctQuantize(std::int16_t* block, const std::int16_t* quantizer) {
  std::int16_t intermediate[64];  // (c, v) at c*8+v
  std::int16_t d[8], o[8];
  for (int c = 0; c < 8; ++c) {
    for (int k = 0; k < 8; ++k) d[k] = block[k * 8 + c];
    DctPass(d, o);
    for (int v = 0; v < 8; ++v) intermediate[c * 8 + v] = o[v];
  }
  for (int v = 0; v < 8; ++v) {
    for (int c = 0; c < 8; ++c) d[c] = intermediate[c * 8 + v];
    DctPass(d, o);
    for (int u = 0; u < 8; ++u) {
      const int i = u * 8 + v;
      const std::int16_t scaled = Mul(quantizer[i], Shl(o[u], PreShift[i]));
      // `scaled` is twice the final value, so adding 1 and halving rounds to nearest, with halves
      // going up: 5 becomes 3, -5 becomes -2.
      block[i] = static_cast<std::int16_t>(Add(scaled, 1) >> 1);
    }
  }
  return 0;
}

int encodeBlock(const std::int16_t* block, std::uint8_t* out, std::int32_t& bitPosition,
                std::int16_t& predictor, const std::uint32_t* dcCodes,
                const std::uint32_t* acCodes) {
  // The position counts bits from `out`: 19 means byte 2 with 3 bits already used. Those bits sit
  // at the top of that byte and are picked up again here.
  BlockBits b{out, static_cast<std::size_t>(bitPosition >> 3), 0, bitPosition & 7};
  if (b.count) b.bits = out[b.next] >> (8 - b.count);

  const std::int32_t diff = block[0] - predictor;
  predictor = block[0];
  const int dcSize = Category(diff < 0 ? -diff : diff);
  EmitCode(b, dcCodes[dcSize]);
  // Subtracting 1 from a negative difference makes its low bits the complement of the magnitude:
  // -3 has size 2 and is sent as 00.
  if (dcSize) Emit(b, static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), dcSize);

  int run = 0;
  for (int k = 1; k < 64; ++k) {
    std::int32_t value = block[TransposedZigzag[k] / 2];
    if (value == 0) {
      ++run;
      continue;
    }
    // Code 0xF0 stands for sixteen zeros and is sent only once a nonzero value follows. A run of
    // 35 sends it twice and leaves 3 for the code below.
    for (; run >= 16; run -= 16) EmitCode(b, acCodes[0xF0]);
    value = std::clamp(value, -1023, 1023);  // category 11 has no AC code
    const int size = Category(value < 0 ? -value : value);
    EmitCode(b, acCodes[run * 16 + size]);
    Emit(b, static_cast<std::uint32_t>(value < 0 ? value - 1 : value), size);
    run = 0;
  }
  // Trailing zeros become one end-of-block code. When the last coefficient is nonzero the run is 0
  // and no such code is written.
  if (run > 0) EmitCode(b, acCodes[0x00]);

  EmptyWholeBytes(b);
  // The unfinished byte is stored left-aligned without advancing, for the next call to continue.
  // It holds at most seven bits and ends in zero, so it cannot need stuffing yet.
  if (b.count) out[b.next] = static_cast<std::uint8_t>(b.bits << (8 - b.count));
  bitPosition = static_cast<std::int32_t>(b.next * 8 + b.count);
  return 0;
}

}  // namespace jpeg

namespace {

// The scalar kernel set: the definitions on the frame loop's writer, whose pending bits the
// reference coder keeps in the byte at the output position instead.
void TransformMcu(McuWorkspace& ws, const JpegTables& t) {
  forwardDctQuantize(ws.blockY0, t.lumaScaledQuantizer);
  forwardDctQuantize(ws.blockY1, t.lumaScaledQuantizer);
  forwardDctQuantize(ws.blockCb, t.chromaScaledQuantizer);
  forwardDctQuantize(ws.blockCr, t.chromaScaledQuantizer);
}

void CodeMcu(const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& w, std::int16_t* predictors) {
  std::uint8_t* out = w.next;
  std::int32_t bitPosition = w.count;
  // Moves the writer's pending bits into the byte where encodeBlock looks for them; positions
  // below are relative to w.next.
  if (w.count) out[0] = static_cast<std::uint8_t>(w.bits << (8 - w.count));
  encodeBlock(ws.blockY0, out, bitPosition, predictors[0], t.dcLumaCodes, t.acLumaCodes);
  // Both luminance blocks share predictor 0, so their order matters: this difference is taken from
  // blockY0's DC value.
  encodeBlock(ws.blockY1, out, bitPosition, predictors[0], t.dcLumaCodes, t.acLumaCodes);
  encodeBlock(ws.blockCb, out, bitPosition, predictors[1], t.dcChromaCodes, t.acChromaCodes);
  encodeBlock(ws.blockCr, out, bitPosition, predictors[2], t.dcChromaCodes, t.acChromaCodes);
  w.next = out + (bitPosition >> 3);
  w.count = bitPosition & 7;
  // Takes the pending bits back out of the last byte, which is read only when it holds some.
  w.bits = w.count ? w.next[0] >> (8 - w.count) : 0;
}

}  // namespace

const JpegKernels jpeg::ScalarKernels = {loadMcu, TransformMcu, CodeMcu};
