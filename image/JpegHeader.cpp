// The encoder's tables and the stream header: quantization tables scaled from the standard
// ones, Huffman code tables, and the JFIF header up to the start of scan.
#include <algorithm>

#include "image/JpegConstants.h"
#include "image/JpegEncoder.h"

using namespace jpeg;

namespace {

// Each shift step halves the divisors, so a larger shift quantizes more finely. A result of 0
// becomes 1 because buildScaledQuantizer divides by these entries: 10 >> 4 gives 0 and is stored
// as 1.
void BuildQuantizationTable(const std::array<std::uint8_t, 64>& standard, int shift,
                            std::uint8_t* out) {
  for (int i = 0; i < 64; ++i) {
    const int q = (standard[i] >> shift) & 0xFF;
    out[i] = static_cast<std::uint8_t>(q == 0 ? 1 : q);
  }
}

// length is the segment length as the stream states it, high byte first: it counts its own two
// bytes but not the two marker bytes.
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
  // The table is held in natural order but the stream wants zigzag order, so Zigzag[k] picks the
  // source index.
  for (int k = 0; k < 64; ++k) *p++ = table[Zigzag[k]];
  return p;
}

template <std::size_t N>
std::uint8_t* PutHuffmanTable(std::uint8_t* p, int classAndId,
                              const std::array<std::uint8_t, 16>& bits,
                              const std::array<std::uint8_t, N>& values) {
  // 19 is 2 length bytes, 1 class and id byte and 16 counts. All N values are copied below, so N
  // must equal the sum of the counts or the stated length is wrong.
  p = PutMarker(p, 0xC4, CountCodes(bits) + 19);  // DHT
  *p++ = static_cast<std::uint8_t>(classAndId);   // class (0 DC, 1 AC) and id
  p = std::copy(bits.begin(), bits.end(), p);
  return std::copy(values.begin(), values.end(), p);
}

}  // namespace

namespace jpeg {

// Turns division by q into a multiplier, the factor over q rounded to nearest: a factor of 1000
// with q 16 gives (1000 + 8) / 16 = 63. No entry of quant may be 0. The output is transposed to
// match the order in which the transform leaves its coefficients.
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

// Assigns canonical codes: consecutive within a length, shifted left once for each extra bit.
// Lengths 2, 2, 3 give 00, 01, then 2 << 1 = 100. Symbols without a code keep entry 0, which has
// length 0.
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
    // A loop rather than a single step, since lengths with no codes must still shift the code.
    while (sizes[k] > size) {
      code <<= 1;
      ++size;
    }
    out[values[k]] = code | (static_cast<std::uint32_t>(size) << 16);
    ++code;
  }
  return 0;
}

// Must run before writeHeader, which copies the quantization tables into the stream, and before
// encoding, which uses the scaled and Huffman tables. Calling it between the two would leave the
// header describing other divisors than those applied.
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

// Takes the size after decimation. There is no bounds check, so out must have room for the whole
// header, and each dimension must fit in 16 bits.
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
  // Sampling 2x1 against 1x1 makes an MCU of 16 by 8 pixels, coded as Y0, Y1, Cb, Cr;
  // encodeFrame's size check and block order depend on it.
  p = PutBytes(p, {1, 0x21, 0});                          // Y: 2x1, table 0
  p = PutBytes(p, {2, 0x11, 1});                          // Cb: 1x1, table 1
  p = PutBytes(p, {3, 0x11, 1});                          // Cr: 1x1, table 1
  p = PutMarker(p, 0xDA, 12);                             // SOS
  *p++ = 3;                                               // components in scan
  // Each component id is followed by its DC table in the high four bits and AC table in the low
  // four, matching the ids written above.
  p = PutBytes(p, {1, 0x00, 2, 0x11, 3, 0x11});           // DC/AC table selectors
  p = PutBytes(p, {0, 63, 0});                            // Ss, Se, Ah/Al
  // encodeFrame places the entropy-coded data at this offset.
  info.headerLength = static_cast<std::int32_t>(p - out);
}

}  // namespace jpeg
