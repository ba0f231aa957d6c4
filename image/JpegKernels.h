// The encoder's kernel sets, one per instruction set, listed in JpegEncoder.cpp's table, and the
// pieces the fast ones share. Each set writes the same bytes as the scalar set, the definition.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/JpegEncoder.h"

namespace jpeg {

// Bits waiting in a 64-bit accumulator. Each put stores the whole bytes at once (eight bytes
// are written, the output advances by the whole ones); a 0xFF among them takes the byte-wise
// path that stuffs a zero after it. The output needs 8 bytes of slack past its end.
struct HuffmanWriter {
  std::uint8_t* next;   // next output byte
  std::uint64_t bits;   // the low `count` bits are pending, oldest first
  int count;            // below 8 between calls
};

inline void EmitStuffedByte(HuffmanWriter& w, std::uint32_t byte) {
  *w.next++ = static_cast<std::uint8_t>(byte);
  if (byte == 0xFF) *w.next++ = 0;
}

// Adds value, exactly `length` bits, without writing: at most 64 bits may be pending.
inline void AddBits(HuffmanWriter& w, std::uint32_t value, int length) {
  w.bits = (w.bits << length) | value;
  w.count += length;
}

// Writes the whole pending bytes; needs at least one pending bit.
inline void FlushBytes(HuffmanWriter& w) {
  const std::uint64_t aligned = w.bits << (64 - w.count);  // oldest bit at bit 63
  const int bytes = w.count >> 3;
  // Bytes past the whole ones are zero, so any 0xFF byte is one of the whole ones.
  const std::uint64_t inverted = ~aligned;
  if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) [[likely]] {
    const std::uint64_t bigEndian = __builtin_bswap64(aligned);
    std::memcpy(w.next, &bigEndian, 8);
    w.next += bytes;
  } else {
    for (int i = 0; i < bytes; ++i) EmitStuffedByte(w, static_cast<std::uint32_t>(aligned >> (56 - 8 * i)) & 0xFF);
  }
  w.count &= 7;
}

// value holds exactly `length` bits, 1..32; fewer than 8 bits may be pending before.
inline void PutBits(HuffmanWriter& w, std::uint32_t value, int length) {
  AddBits(w, value, length);
  FlushBytes(w);
}

// Codes one block (coefficients at u*8+v) into the writer.
void EncodeBlockFast(const std::int16_t* block, HuffmanWriter& writer, std::int16_t& predictor,
                     const std::uint32_t* dcCodes, const std::uint32_t* acCodes);

// The four blocks of an MCU: Y0 and Y1 with predictor 0, Cb with 1, Cr with 2.
void EncodeMcuFast(const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& writer,
                   std::int16_t* predictors);

#if defined(__x86_64__)
// EncodeMcuFast built for processors with AVX2, BMI2 and LZCNT.
void EncodeMcuFastBmi2(const McuWorkspace& ws, const JpegTables& t, HuffmanWriter& writer,
                       std::int16_t* predictors);
void LoadMcuSse2(McuWorkspace& workspace, const std::uint8_t* src, int width);
void DctQuantizeSse2(std::int16_t* block, const std::int16_t* quantizer);
// Two blocks with the same quantizer at once.
void DctQuantizePairAvx2(std::int16_t* first, std::int16_t* second,
                         const std::int16_t* quantizer);
#endif

}  // namespace jpeg

// The three steps of one MCU, as the frame loop calls them.
struct JpegKernels {
  // Fills the workspace's four blocks from the MCU at src (as jpeg::loadMcu).
  void (*loadMcu)(McuWorkspace& workspace, const std::uint8_t* src, int width);
  // Transforms and quantizes the four blocks (as jpeg::forwardDctQuantize on each).
  void (*transformMcu)(McuWorkspace& workspace, const JpegTables& tables);
  // Codes the four blocks behind the writer's pending bits (as jpeg::encodeBlock on each).
  void (*codeMcu)(const McuWorkspace& workspace, const JpegTables& tables,
                  jpeg::HuffmanWriter& writer, std::int16_t* predictors);
};

namespace jpeg {

extern const JpegKernels ScalarKernels;
extern const JpegKernels Sse2Kernels;  // x86-64
extern const JpegKernels Avx2Kernels;  // x86-64
extern const JpegKernels Avx512Kernels;  // x86-64
extern const JpegKernels NeonKernels;    // 64-bit ARM

}  // namespace jpeg
