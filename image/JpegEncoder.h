// Baseline JPEG (JFIF, 4:2:2) encoder for packed 4:2:2 camera frames.
#pragma once

#include <cstddef>
#include <cstdint>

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

// The program's one encoder (the capture buffer holds its stream).
extern JpegEncoder TheJpegEncoder;

inline constexpr int JpegHeaderLength = 623;

void setQuality(JpegEncoder& encoder, int shift);
// Writes the 623-byte header to out and records width, height and the header length.
void writeHeader(JpegEncoder& encoder, int width, int height, std::uint8_t* out);
// Encodes frame (packed 4:2:2, info.width * decimationX by info.height * decimationY pixels)
// behind the header already at the start of out, which holds capacity bytes in all; stores the
// total length. False when the stream would not fit: out keeps nothing usable, total length 0.
bool encodeFrame(JpegEncoder& encoder, std::uint8_t* out, std::size_t capacity,
                 const std::uint8_t* frame);
