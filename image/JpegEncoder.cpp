#include "image/JpegEncoder.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstring>

#include "image/JpegConstants.h"
#include "image/JpegKernels.h"

JpegEncoder TheJpegEncoder{};

using namespace jpeg;

// ---- Tables and header ----

namespace {

void BuildQuantizationTable(const std::array<std::uint8_t, 64>& standard, int shift,
                            std::uint8_t* out) {
  for (int i = 0; i < 64; ++i) {
    const int q = (standard[i] >> shift) & 0xFF;
    out[i] = static_cast<std::uint8_t>(q == 0 ? 1 : q);
  }
}

std::uint8_t* PutMarker(std::uint8_t* p, std::uint8_t marker, int length) {
  *p++ = 0xFF;
  *p++ = marker;
  *p++ = static_cast<std::uint8_t>(length >> 8);
  *p++ = static_cast<std::uint8_t>(length);
  return p;
}

std::uint8_t* PutBytes(std::uint8_t* p, std::initializer_list<std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) *p++ = b;
  return p;
}

std::uint8_t* PutQuantizationTable(std::uint8_t* p, int id, const std::uint8_t* table) {
  p = PutMarker(p, 0xDB, 67);  // DQT
  *p++ = static_cast<std::uint8_t>(id);  // precision 0 (8-bit), table id
  for (int k = 0; k < 64; ++k) *p++ = table[Zigzag[k]];
  return p;
}

template <std::size_t N>
std::uint8_t* PutHuffmanTable(std::uint8_t* p, int classAndId,
                              const std::array<std::uint8_t, 16>& bits,
                              const std::array<std::uint8_t, N>& values) {
  p = PutMarker(p, 0xC4, CountCodes(bits) + 19);  // DHT
  *p++ = static_cast<std::uint8_t>(classAndId);   // class (0 DC, 1 AC) and id
  p = std::copy(bits.begin(), bits.end(), p);
  return std::copy(values.begin(), values.end(), p);
}

}  // namespace

int buildScaledQuantizer(const std::uint8_t* quant, std::int16_t* out) {
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      const int q = quant[v * 8 + u];
      const int f = QuantizerFactor[v * 8 + u];
      out[u * 8 + v] = static_cast<std::int16_t>((f + q / 2) / q);
    }
  }
  return 0;
}

int buildHuffmanCodeTable(const std::uint8_t* bits, const std::uint8_t* values,
                          std::uint32_t* out) {
  std::fill(out, out + 256, 0u);
  std::uint8_t sizes[256];
  int n = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < bits[length - 1] && n < 256; ++i) sizes[n++] = static_cast<std::uint8_t>(length);
  }
  std::uint32_t code = 0;
  int size = n > 0 ? sizes[0] : 0;
  for (int k = 0; k < n; ++k) {
    while (sizes[k] > size) {
      code <<= 1;
      ++size;
    }
    out[values[k]] = code | (static_cast<std::uint32_t>(size) << 16);
    ++code;
  }
  return 0;
}

void setQuality(JpegEncoder& encoder, int shift) {
  JpegTables& t = encoder.tables;
  BuildQuantizationTable(StandardLuminance, shift, t.lumaQuantization);
  BuildQuantizationTable(StandardChrominance, shift, t.chromaQuantization);
  buildScaledQuantizer(t.lumaQuantization, t.lumaScaledQuantizer);
  buildScaledQuantizer(t.chromaQuantization, t.chromaScaledQuantizer);
  buildHuffmanCodeTable(DcLuminanceBits.data(), DcLuminanceValues.data(), t.dcLumaCodes);
  buildHuffmanCodeTable(AcLuminanceBits.data(), AcLuminanceValues.data(), t.acLumaCodes);
  buildHuffmanCodeTable(DcChrominanceBits.data(), DcChrominanceValues.data(), t.dcChromaCodes);
  buildHuffmanCodeTable(AcChrominanceBits.data(), AcChrominanceValues.data(), t.acChromaCodes);
}

void writeHeader(JpegEncoder& encoder, int width, int height, std::uint8_t* out) {
  JpegStreamInfo& info = encoder.info;
  info.width = width;
  info.height = height;
  std::uint8_t* p = out;
  p = PutBytes(p, {0xFF, 0xD8});                          // SOI
  p = PutMarker(p, 0xE0, 16);                             // APP0
  p = PutBytes(p, {'J', 'F', 'I', 'F', 0});               // identifier
  p = PutBytes(p, {1, 2});                                // version 1.02
  p = PutBytes(p, {0});                                   // density units: aspect ratio only
  p = PutBytes(p, {0, 72, 0, 72});                        // X and Y density
  p = PutBytes(p, {0, 0});                                // no thumbnail
  p = PutQuantizationTable(p, 0, encoder.tables.lumaQuantization);
  p = PutQuantizationTable(p, 1, encoder.tables.chromaQuantization);
  p = PutHuffmanTable(p, 0x00, DcLuminanceBits, DcLuminanceValues);
  p = PutHuffmanTable(p, 0x10, AcLuminanceBits, AcLuminanceValues);
  p = PutHuffmanTable(p, 0x01, DcChrominanceBits, DcChrominanceValues);
  p = PutHuffmanTable(p, 0x11, AcChrominanceBits, AcChrominanceValues);
  p = PutMarker(p, 0xC0, 17);                             // SOF0, baseline
  *p++ = 8;                                               // sample precision
  p = PutBytes(p, {static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height),
                   static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width)});
  *p++ = 3;                                               // components
  p = PutBytes(p, {1, 0x21, 0});                          // Y: 2x1, table 0
  p = PutBytes(p, {2, 0x11, 1});                          // Cb: 1x1, table 1
  p = PutBytes(p, {3, 0x11, 1});                          // Cr: 1x1, table 1
  p = PutMarker(p, 0xDA, 12);                             // SOS
  *p++ = 3;                                               // components in scan
  p = PutBytes(p, {1, 0x00, 2, 0x11, 3, 0x11});           // DC/AC table selectors
  p = PutBytes(p, {0, 63, 0});                            // Ss, Se, Ah/Al
  info.headerLength = static_cast<std::int32_t>(p - out);
}

// ---- Block pipeline: the definitions ----

void loadMcu(McuWorkspace& ws, const std::uint8_t* src, int width) {
  const int h = ws.decimationX, v = ws.decimationY;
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
      std::int16_t* y = p < 4 ? ws.blockY0 : ws.blockY1;
      const int column = 2 * (p & 3);
      y[r * 8 + column] = static_cast<std::int16_t>(l - 128);
      y[r * 8 + column + 1] = static_cast<std::int16_t>(rr - 128);
    }
  }
}

namespace {

// 16-bit arithmetic of the transform: saturating sums, shifts that lose high bits, and the
// multiply that keeps the high half of the 32-bit product.
std::int16_t Sat(std::int32_t x) {
  return static_cast<std::int16_t>(std::clamp(x, -32768, 32767));
}
std::int16_t Add(std::int16_t a, std::int16_t b) { return Sat(a + b); }
std::int16_t Sub(std::int16_t a, std::int16_t b) { return Sat(a - b); }
std::int16_t Shl(std::int16_t x, int k) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint16_t>(x) << k));
}
std::int16_t Mul(int c, std::int16_t x) { return static_cast<std::int16_t>((c * x) >> 16); }

void DctPass(const std::int16_t d[8], std::int16_t o[8]) {
  const std::int16_t t0 = Add(d[0], d[7]), t7 = Sub(d[0], d[7]);
  const std::int16_t t1 = Add(d[1], d[6]), t6 = Sub(d[1], d[6]);
  const std::int16_t t2 = Add(d[2], d[5]), t5 = Sub(d[2], d[5]);
  const std::int16_t t3 = Add(d[3], d[4]), t4 = Sub(d[3], d[4]);
  const std::int16_t e10 = Add(t0, t3), e13 = Sub(t0, t3);
  const std::int16_t e11 = Add(t1, t2), e12 = Sub(t1, t2);
  o[0] = Add(e10, e11);
  o[4] = Sub(e10, e11);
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

}  // namespace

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
      block[i] = static_cast<std::int16_t>(Add(scaled, 1) >> 1);
    }
  }
  return 0;
}

namespace {

// Bit output of encodeBlock: bytes go out one at a time with 0xFF stuffing.
struct BlockBits {
  std::uint8_t* out;
  std::size_t next;      // index of the next byte to write
  std::uint64_t bits;    // the low `count` bits are pending
  int count;
};

void EmptyWholeBytes(BlockBits& b) {
  while (b.count >= 8) {
    b.count -= 8;
    const std::uint8_t byte = static_cast<std::uint8_t>(b.bits >> b.count);
    b.out[b.next++] = byte;
    if (byte == 0xFF) b.out[b.next++] = 0;
  }
}

void Emit(BlockBits& b, std::uint32_t value, int length) {
  b.bits = (b.bits << length) | (value & ((1u << length) - 1));
  b.count += length;
  if (b.count >= 32) EmptyWholeBytes(b);
}

void EmitCode(BlockBits& b, std::uint32_t entry) { Emit(b, entry & 0xFFFF, static_cast<int>(entry >> 16)); }

int Category(std::int32_t magnitude) {
  return magnitude == 0 ? 0 : 32 - __builtin_clz(static_cast<std::uint32_t>(magnitude));
}

}  // namespace

int encodeBlock(const std::int16_t* block, std::uint8_t* out, std::int32_t& bitPosition,
                std::int16_t& predictor, const std::uint32_t* dcCodes,
                const std::uint32_t* acCodes) {
  BlockBits b{out, static_cast<std::size_t>(bitPosition >> 3), 0, bitPosition & 7};
  if (b.count) b.bits = out[b.next] >> (8 - b.count);

  const std::int32_t diff = block[0] - predictor;
  predictor = block[0];
  const int dcSize = Category(diff < 0 ? -diff : diff);
  EmitCode(b, dcCodes[dcSize]);
  if (dcSize) Emit(b, static_cast<std::uint32_t>(diff < 0 ? diff - 1 : diff), dcSize);

  int run = 0;
  for (int k = 1; k < 64; ++k) {
    std::int32_t value = block[TransposedZigzag[k] / 2];
    if (value == 0) {
      ++run;
      continue;
    }
    for (; run >= 16; run -= 16) EmitCode(b, acCodes[0xF0]);
    value = std::clamp(value, -1023, 1023);  // category 11 has no AC code
    const int size = Category(value < 0 ? -value : value);
    EmitCode(b, acCodes[run * 16 + size]);
    Emit(b, static_cast<std::uint32_t>(value < 0 ? value - 1 : value), size);
    run = 0;
  }
  if (run > 0) EmitCode(b, acCodes[0x00]);

  EmptyWholeBytes(b);
  if (b.count) out[b.next] = static_cast<std::uint8_t>(b.bits << (8 - b.count));
  bitPosition = static_cast<std::int32_t>(b.next * 8 + b.count);
  return 0;
}

// ---- Frame loop ----

namespace {

std::atomic<JpegImplementation> Active{JpegImplementation::Scalar};

// The bit position is a signed 32-bit count, so a stream never grows past 2^28 bytes.
constexpr std::size_t MaxEntropyBytes = std::size_t{1} << 28;
constexpr std::size_t ScratchBytes = JpegWorstCaseMcuBytes + 16;

struct FrameGeometry {
  int mcusPerRow;
  int mcuRows;
  std::size_t mcuStep;  // source bytes from one MCU to the next
  std::size_t rowStep;  // source bytes from one MCU row to the next
};

FrameGeometry GeometryOf(const JpegEncoder& encoder) {
  const int width = encoder.info.width, height = encoder.info.height;
  const int h = encoder.workspace.decimationX, v = encoder.workspace.decimationY;
  return {width / 16, height / 8, static_cast<std::size_t>(2 * h * 16),
          static_cast<std::size_t>(2) * h * width * v * 8};
}

// The end of the stream behind `used` whole bytes and `pending` bits held in `last`: the free
// low bits set to 1 (with stuffing) and the end-of-image marker. False when it would not fit.
bool CloseStream(std::uint8_t* data, std::size_t used, std::size_t room, int pending,
                 std::uint8_t last, std::size_t& length) {
  std::uint8_t tail[4];
  int n = 0;
  if (pending) {
    const std::uint8_t byte = static_cast<std::uint8_t>(last | (0xFF >> pending));
    tail[n++] = byte;
    if (byte == 0xFF) tail[n++] = 0;
  }
  tail[n++] = 0xFF;
  tail[n++] = 0xD9;  // EOI
  if (used + n > room) return false;
  std::memcpy(data + used, tail, n);
  length = used + n;
  return true;
}

void EncodeMcuScalar(JpegEncoder& e, std::uint8_t* out, std::int32_t& bitPosition,
                     std::int16_t* predictors) {
  McuWorkspace& ws = e.workspace;
  const JpegTables& t = e.tables;
  forwardDctQuantize(ws.blockY0, t.lumaScaledQuantizer);
  encodeBlock(ws.blockY0, out, bitPosition, predictors[0], t.dcLumaCodes, t.acLumaCodes);
  forwardDctQuantize(ws.blockY1, t.lumaScaledQuantizer);
  encodeBlock(ws.blockY1, out, bitPosition, predictors[0], t.dcLumaCodes, t.acLumaCodes);
  forwardDctQuantize(ws.blockCb, t.chromaScaledQuantizer);
  encodeBlock(ws.blockCb, out, bitPosition, predictors[1], t.dcChromaCodes, t.acChromaCodes);
  forwardDctQuantize(ws.blockCr, t.chromaScaledQuantizer);
  encodeBlock(ws.blockCr, out, bitPosition, predictors[2], t.dcChromaCodes, t.acChromaCodes);
}

// The definition: every step as written, bytes written one at a time.
bool EncodeEntropyScalar(JpegEncoder& e, std::uint8_t* data, std::size_t room,
                         const std::uint8_t* frame, std::size_t& length) {
  const FrameGeometry g = GeometryOf(e);
  std::int16_t predictors[3] = {0, 0, 0};
  std::int32_t bitPosition = 0;
  std::uint8_t scratch[ScratchBytes];
  for (int row = 0; row < g.mcuRows; ++row) {
    const std::size_t used = static_cast<std::size_t>(bitPosition >> 3);
    // Near the end of the buffer every MCU goes through the scratch and is checked.
    const bool roomy = used + g.mcusPerRow * JpegWorstCaseMcuBytes + 1 <= room;
    const std::uint8_t* src = frame + row * g.rowStep;
    for (int column = 0; column < g.mcusPerRow; ++column, src += g.mcuStep) {
      loadMcu(e.workspace, src, e.info.width);
      if (roomy) {
        EncodeMcuScalar(e, data, bitPosition, predictors);
        continue;
      }
      const std::size_t base = static_cast<std::size_t>(bitPosition >> 3);
      std::int32_t local = bitPosition & 7;
      scratch[0] = local ? data[base] : 0;
      EncodeMcuScalar(e, scratch, local, predictors);
      const std::size_t bytes = static_cast<std::size_t>((local + 7) >> 3);
      if (base + bytes > room) return false;
      std::memcpy(data + base, scratch, bytes);
      bitPosition = static_cast<std::int32_t>(base * 8) + local;
    }
  }
  const std::size_t used = static_cast<std::size_t>(bitPosition >> 3);
  const int pending = bitPosition & 7;
  return CloseStream(data, used, room, pending, pending ? data[used] : 0, length);
}

using DctFunction = void (*)(McuWorkspace&, const JpegTables&);

#if defined(__x86_64__) || defined(__i386__)
void DctSse2(McuWorkspace& ws, const JpegTables& t) {
  DctQuantizeSse2(ws.blockY0, t.lumaScaledQuantizer);
  DctQuantizeSse2(ws.blockY1, t.lumaScaledQuantizer);
  DctQuantizeSse2(ws.blockCb, t.chromaScaledQuantizer);
  DctQuantizeSse2(ws.blockCr, t.chromaScaledQuantizer);
}

void DctAvx2(McuWorkspace& ws, const JpegTables& t) {
  DctQuantizePairAvx2(ws.blockY0, ws.blockY1, t.lumaScaledQuantizer);
  DctQuantizePairAvx2(ws.blockCb, ws.blockCr, t.chromaScaledQuantizer);
}
#endif

using McuCoder = void (*)(const McuWorkspace&, const JpegTables&, HuffmanWriter&, std::int16_t*);

template <void (*Load)(McuWorkspace&, const std::uint8_t*, int), DctFunction Dct, McuCoder Code>
bool EncodeEntropyFast(JpegEncoder& e, std::uint8_t* data, std::size_t room,
                       const std::uint8_t* frame, std::size_t& length) {
  const FrameGeometry g = GeometryOf(e);
  std::int16_t predictors[3] = {0, 0, 0};
  HuffmanWriter w{data, 0, 0};
  std::uint8_t scratch[ScratchBytes];
  for (int row = 0; row < g.mcuRows; ++row) {
    const bool roomy =
        static_cast<std::size_t>(w.next - data) + g.mcusPerRow * JpegWorstCaseMcuBytes <= room;
    const std::uint8_t* src = frame + row * g.rowStep;
    for (int column = 0; column < g.mcusPerRow; ++column, src += g.mcuStep) {
      Load(e.workspace, src, e.info.width);
      Dct(e.workspace, e.tables);
      if (roomy) {
        Code(e.workspace, e.tables, w, predictors);
        continue;
      }
      std::uint8_t* target = w.next;
      w.next = scratch;
      Code(e.workspace, e.tables, w, predictors);
      const std::size_t bytes = static_cast<std::size_t>(w.next - scratch);
      if (static_cast<std::size_t>(target - data) + bytes > room) return false;
      std::memcpy(target, scratch, bytes);
      w.next = target + bytes;
    }
  }
  // Whole bytes still pending, through the scratch so the buffer's end is respected.
  std::uint8_t* target = w.next;
  w.next = scratch;
  for (; w.count >= 8; w.count -= 8) EmitStuffedByte(w, static_cast<std::uint32_t>(w.bits >> (w.count - 8)) & 0xFF);
  const std::size_t bytes = static_cast<std::size_t>(w.next - scratch);
  const std::size_t used = static_cast<std::size_t>(target - data);
  if (used + bytes > room) return false;
  std::memcpy(target, scratch, bytes);
  const std::uint8_t last = static_cast<std::uint8_t>(w.bits << (8 - w.count));
  return CloseStream(data, used + bytes, room, w.count, w.count ? last : 0, length);
}

bool EncodeEntropy(JpegEncoder& e, std::uint8_t* data, std::size_t room,
                   const std::uint8_t* frame, std::size_t& length) {
  switch (ActiveJpegImplementation()) {
#if defined(__x86_64__) || defined(__i386__)
    case JpegImplementation::Avx2:
      return EncodeEntropyFast<LoadMcuSse2, DctAvx2, EncodeMcuFastBmi2>(e, data, room, frame, length);
    case JpegImplementation::Sse2:
      return EncodeEntropyFast<LoadMcuSse2, DctSse2, EncodeMcuFast>(e, data, room, frame, length);
#endif
    default:
      return EncodeEntropyScalar(e, data, room, frame, length);
  }
}

JpegImplementation FastestSupported() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_cpu_init();  // may run before the library's own constructor
#endif
  if (JpegImplementationSupported(JpegImplementation::Avx2)) return JpegImplementation::Avx2;
  if (JpegImplementationSupported(JpegImplementation::Sse2)) return JpegImplementation::Sse2;
  return JpegImplementation::Scalar;
}

const bool ActiveChosen = (Active.store(FastestSupported()), true);

}  // namespace

bool encodeFrame(JpegEncoder& encoder, std::uint8_t* out, std::size_t capacity,
                 const std::uint8_t* frame) {
  JpegStreamInfo& info = encoder.info;
  info.totalLength = 0;
  const std::size_t header = static_cast<std::size_t>(info.headerLength);
  const McuWorkspace& ws = encoder.workspace;
  const bool decimationKnown = (ws.decimationX == 1 || ws.decimationX == 2) &&
                               (ws.decimationY == 1 || ws.decimationY == 2);
  if (!decimationKnown || capacity <= header || info.width % 16 != 0 || info.height % 8 != 0) {
    return false;
  }
  const std::size_t room = std::min(capacity - header, MaxEntropyBytes);
  std::size_t length = 0;
  if (!EncodeEntropy(encoder, out + header, room, frame, length)) return false;
  info.totalLength = static_cast<std::int32_t>(header + length);
  return true;
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// LZCNT is CPUID 0x80000001 ECX bit 5; not every compiler's __builtin_cpu_supports names it.
bool HasLzcnt() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5));
}
}  // namespace
#endif

bool JpegImplementationSupported(JpegImplementation implementation) {
  switch (implementation) {
    case JpegImplementation::Scalar:
      return true;
#if defined(__x86_64__) || defined(__i386__)
    case JpegImplementation::Sse2:
      return __builtin_cpu_supports("sse2");
    case JpegImplementation::Avx2:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") && HasLzcnt();
#endif
    default:
      return false;
  }
}

bool SetJpegImplementation(JpegImplementation implementation) {
  if (!JpegImplementationSupported(implementation)) return false;
  Active.store(implementation);
  return true;
}

JpegImplementation ActiveJpegImplementation() {
  (void)ActiveChosen;
  return Active.load(std::memory_order_relaxed);
}
