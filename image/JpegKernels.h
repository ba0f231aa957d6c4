// Fast kernels of the JPEG encoder, each equal in result to its scalar definition.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/JpegEncoder.h"

namespace jpeg {

// Bits waiting in a 64-bit accumulator; whole 32-bit words go out with 0xFF stuffing.
struct HuffmanWriter {
  std::uint8_t* next;   // next output byte
  std::uint64_t bits;   // the low `count` bits are pending, oldest first
  int count;            // below 32 between calls
};

inline void EmitStuffedByte(HuffmanWriter& w, std::uint32_t byte) {
  *w.next++ = static_cast<std::uint8_t>(byte);
  if (byte == 0xFF) *w.next++ = 0;
}

inline void EmitWord(HuffmanWriter& w, std::uint32_t word) {
  // A byte of the word is 0xFF exactly when the same byte of ~word is zero.
  const std::uint32_t inverted = ~word;
  if (((inverted - 0x01010101u) & ~inverted & 0x80808080u) == 0) {
    const std::uint32_t bigEndian = __builtin_bswap32(word);
    std::memcpy(w.next, &bigEndian, 4);
    w.next += 4;
    return;
  }
  EmitStuffedByte(w, word >> 24);
  EmitStuffedByte(w, (word >> 16) & 0xFF);
  EmitStuffedByte(w, (word >> 8) & 0xFF);
  EmitStuffedByte(w, word & 0xFF);
}

// value holds exactly `length` bits (at most 32 - 1 + length <= 64 pending).
inline void PutBits(HuffmanWriter& w, std::uint32_t value, int length) {
  w.bits = (w.bits << length) | value;
  w.count += length;
  if (w.count >= 32) {
    w.count -= 32;
    EmitWord(w, static_cast<std::uint32_t>(w.bits >> w.count));
  }
}

// Codes one block (coefficients at u*8+v) into the writer.
void EncodeBlockFast(const std::int16_t* block, HuffmanWriter& writer, std::int16_t& predictor,
                     const std::uint32_t* dcCodes, const std::uint32_t* acCodes);

#if defined(__x86_64__) || defined(__i386__)
void LoadMcuSse2(McuWorkspace& workspace, const std::uint8_t* src, int width);
void DctQuantizeSse2(std::int16_t* block, const std::int16_t* quantizer);
// Two blocks with the same quantizer at once.
void DctQuantizePairAvx2(std::int16_t* first, std::int16_t* second,
                         const std::int16_t* quantizer);
#endif

}  // namespace jpeg
