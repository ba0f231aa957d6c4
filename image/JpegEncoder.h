// Baseline JPEG (JFIF, 4:2:2) encoder for packed 4:2:2 camera frames.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/KernelDispatch.h"

struct alignas(32) JpegTables {     // 4,480 bytes
  std::int16_t lumaScaledQuantizer[64];    // transposed order u*8+v
  std::int16_t chromaScaledQuantizer[64];
  std::uint8_t lumaQuantization[64];       // natural order
  std::uint8_t chromaQuantization[64];
  std::uint32_t dcLumaCodes[256];          // code bits 0..15, length 16..31
  std::uint32_t acLumaCodes[256];
  std::uint32_t dcChromaCodes[256];
  std::uint32_t acChromaCodes[256];
};
static_assert(sizeof(JpegTables) == 4480);

struct JpegStreamInfo {
  std::int32_t headerLength;
  std::int32_t totalLength;
  std::int32_t width;
  std::int32_t height;
};

struct alignas(32) McuWorkspace {
  std::int16_t blockY0[64];
  std::int16_t blockY1[64];
  std::int16_t blockCb[64];
  std::int16_t blockCr[64];
  std::int32_t decimationX;
  std::int32_t decimationY;
};

// One encoder: its table block, the stream record and the block workspace.
struct JpegEncoder {
  JpegTables tables;
  JpegStreamInfo info;
  McuWorkspace workspace;
};

inline constexpr int JpegHeaderLength = 623;

namespace jpeg {

void setQuality(JpegEncoder& encoder, int shift);
// Writes the 623-byte header to out and records width, height and the header length.
void writeHeader(JpegEncoder& encoder, int width, int height, std::uint8_t* out);
// Encodes frame (packed 4:2:2, info.width * decimationX by info.height * decimationY pixels)
// behind the header already at the start of out, which holds capacity bytes in all; stores the
// total length. False when the stream would not fit (nothing is written at or past capacity;
// out keeps nothing usable, total length 0), or when the decimations are not 1 or 2.
// An AC coefficient beyond the standard tables' largest category (10) is coded as +-1023.
bool encodeFrame(JpegEncoder& encoder, std::uint8_t* out, std::size_t capacity,
                 const std::uint8_t* frame);

// The steps, each the definition the fast paths must match.
// One 64-byte quantization table (natural order) to its scaled quantizer (order u*8+v). Result 0.
int buildScaledQuantizer(const std::uint8_t* quant, std::int16_t* out);
// One BITS (16 counts) / HUFFVAL specification to a 256-entry code table. Result 0.
int buildHuffmanCodeTable(const std::uint8_t* bits, const std::uint8_t* values,
                          std::uint32_t* out);
// Fills the workspace's four blocks from the MCU whose top-left source pixel starts at src;
// width is the JPEG picture width.
void loadMcu(McuWorkspace& workspace, const std::uint8_t* src, int width);
// 16-bit fixed-point forward DCT with quantization; leaves coefficients at u*8+v. Result 0.
int forwardDctQuantize(std::int16_t* block, const std::int16_t* quantizer);
// Codes one block behind bitPosition bits of out (pending bits wait in out[bitPosition / 8]).
// Result 0.
int encodeBlock(const std::int16_t* block, std::uint8_t* out, std::int32_t& bitPosition,
                std::int16_t& predictor, const std::uint32_t* dcCodes,
                const std::uint32_t* acCodes);

}  // namespace jpeg

// Bytes of entropy-coded data one MCU can produce at most (stuffing included), with room for
// the fast coder's eight-byte stores.
inline constexpr std::size_t JpegWorstCaseMcuBytes = 4 * 2 * ((22 + 63 * 26 + 7) / 8) + 16;

// The encoder's kernel sets ("avx512", "avx2", "sse2", "neon", "scalar"), chosen through the hooks of
// platform/KernelDispatch.h.
struct JpegKernels;
extern simd::Dispatch<JpegKernels> JpegDispatch;
