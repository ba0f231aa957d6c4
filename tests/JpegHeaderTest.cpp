/*
 * Checks the bytes that precede the coded data of a JPEG stream, and the tables they come from. A
 * quality shift goes through setQuality, which fills the quantization, scaled quantizer and
 * Huffman tables; writeHeader then stores the tables and the picture size at fixed offsets. The
 * table tests read the encoder directly, the layout tests read the bytes returned by a helper that
 * does both steps in order. No picture is encoded here.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "capture/CaptureState.h"
#include "image/JpegConstants.h"
#include "image/JpegEncoder.h"

namespace {

std::vector<std::uint8_t> Header(JpegEncoder& encoder, int shift, int width, int height) {
  // The shift comes first because the header carries the quantization tables it determines. The
  // non-zero fill makes a zero byte that was never written show up as 0xAA.
  jpeg::setQuality(encoder, shift);
  std::vector<std::uint8_t> out(1024, 0xAA);
  jpeg::writeHeader(encoder, width, height, out.data());
  out.resize(static_cast<std::size_t>(encoder.info.headerLength));
  return out;
}

// The low 16 bits hold the code, the bits above its length. Code 00 of length 2 is thus
// 0x00020000, distinct from the 0 of a symbol without a code.
int CodeOf(std::uint32_t entry) { return static_cast<int>(entry & 0xFFFF); }
int LengthOf(std::uint32_t entry) { return static_cast<int>(entry >> 16); }

TEST(JpegHeader, TableBlockIsAlignedAndSized) {
  EXPECT_EQ(sizeof(JpegTables), 4480u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&State.TheJpegEncoder.tables) % 32, 0u);
  JpegEncoder local;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&local.tables) % 32, 0u);
}

TEST(JpegHeader, ShiftZeroWritesTheStandardTablesInZigzagOrder) {
  JpegEncoder encoder{};
  const auto header = Header(encoder, 0, 640, 480);
  for (int k = 0; k < 64; ++k) {
    // The quantization segments start at 20 and 89; marker, length and table number take 5 bytes,
    // so the values start at 25 and 94.
    EXPECT_EQ(header[25 + k], jpeg::StandardLuminance[jpeg::Zigzag[k]]) << k;
    EXPECT_EQ(header[94 + k], jpeg::StandardChrominance[jpeg::Zigzag[k]]) << k;
  }
  // Spot checks against T.81 Table K.1 read in zigzag order: 16 11 12 14 12 10 16 14 ...
  const std::uint8_t lumaStart[] = {16, 11, 12, 14, 12, 10, 16, 14};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(header[25 + k], lumaStart[k]);
  EXPECT_EQ(header[25 + 63], 99);
}

TEST(JpegHeader, ShiftSixGivesOnesAndTheFactorTable) {
  JpegEncoder encoder{};
  const auto header = Header(encoder, 6, 640, 480);
  for (int k = 0; k < 64; ++k) {
    EXPECT_EQ(header[25 + k], 1);
    EXPECT_EQ(header[94 + k], 1);
  }
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      // With a step of 1 the rounded quotient is the factor itself, so this compares the
      // transposition alone.
      EXPECT_EQ(encoder.tables.lumaScaledQuantizer[u * 8 + v], jpeg::QuantizerFactor[v * 8 + u]);
      EXPECT_EQ(encoder.tables.chromaScaledQuantizer[u * 8 + v], jpeg::QuantizerFactor[v * 8 + u]);
    }
  }
}

TEST(JpegHeader, ShiftFourRaisesZerosToOne) {
  JpegEncoder encoder{};
  jpeg::setQuality(encoder, 4);
  struct Case { int index; int standard; int expected; };
  const Case luma[] = {{2, 10, 1}, {1, 11, 1}, {8, 12, 1}, {17, 13, 1}, {10, 14, 1}, {0, 16, 1},
                       {5, 40, 2}, {54, 120, 7}};
  // 10 >> 4 is 0, which could not serve as a divisor, so it becomes 1; 40 >> 4 = 2 and 120 >> 4 =
  // 7 stay as shifted.
  for (const Case& c : luma) {
    ASSERT_EQ(jpeg::StandardLuminance[c.index], c.standard);
    EXPECT_EQ(encoder.tables.lumaQuantization[c.index], c.expected) << c.index;
  }
  EXPECT_EQ(encoder.tables.chromaQuantization[63], 6);  // 99 >> 4
  EXPECT_EQ(encoder.tables.chromaQuantization[0], 1);   // 17 >> 4
}

TEST(JpegHeader, ScaledQuantizerRoundsTheQuotient) {
  std::uint8_t quant[64];
  // One odd step in a flat table shows the transposition: the factors at 1 and 8 are both 11812,
  // so only the step of 11 tells the two positions apart.
  std::fill(quant, quant + 64, 16);
  quant[1] = 11;  // v = 0, u = 1: (11812 + 5) / 11 = 1074
  std::int16_t out[64];
  EXPECT_EQ(jpeg::buildScaledQuantizer(quant, out), 0);
  EXPECT_EQ(out[0], 1024);            // (16384 + 8) / 16
  EXPECT_EQ(out[1 * 8 + 0], 1074);    // transposed: u * 8 + v
  EXPECT_EQ(out[0 * 8 + 1], 738);     // v = 1, u = 0: (11812 + 8) / 16

  JpegEncoder encoder{};
  jpeg::setQuality(encoder, 0);
  EXPECT_EQ(encoder.tables.lumaScaledQuantizer[0], 1024);
}

TEST(JpegHeader, HuffmanCodesOfTheStandardTables) {
  JpegEncoder encoder{};
  jpeg::setQuality(encoder, 2);
  const JpegTables& t = encoder.tables;
  struct Case { const std::uint32_t* table; int symbol; int code; int length; };
  const Case cases[] = {
      {t.dcLumaCodes, 0, 0x0, 2},      {t.dcLumaCodes, 1, 0x2, 3},     {t.dcLumaCodes, 7, 0x1E, 5},
      {t.dcLumaCodes, 11, 0x1FE, 9},   {t.acLumaCodes, 0x00, 0xA, 4},  {t.acLumaCodes, 0x01, 0x0, 2},
      {t.acLumaCodes, 0x03, 0x4, 3},   {t.acLumaCodes, 0x41, 0x3B, 6}, {t.acLumaCodes, 0xF0, 0x7F9, 11},
      {t.acLumaCodes, 0xFA, 0xFFFE, 16}, {t.dcChromaCodes, 0, 0x0, 2}, {t.dcChromaCodes, 11, 0x7FE, 11},
      {t.acChromaCodes, 0x00, 0x0, 2}, {t.acChromaCodes, 0xF0, 0x3FA, 10},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeOf(c.table[c.symbol]), c.code) << std::hex << c.symbol;
    EXPECT_EQ(LengthOf(c.table[c.symbol]), c.length) << std::hex << c.symbol;
  }
  // Symbols the tables do not list have no code.
  for (int symbol : {12, 13, 255}) EXPECT_EQ(t.dcLumaCodes[symbol], 0u);
  // Baseline AC symbols have sizes 1 to 10 in the low four bits; size 0 occurs only in 0x00 (end
  // of block) and 0xF0 (sixteen zeros).
  for (int symbol : {0x0B, 0x10, 0x20, 0xFB}) EXPECT_EQ(t.acLumaCodes[symbol], 0u);
}

TEST(JpegHeader, HuffmanCodesArePrefixFree) {
  JpegEncoder encoder{};
  jpeg::setQuality(encoder, 0);
  for (const std::uint32_t* table : {encoder.tables.dcLumaCodes, encoder.tables.acLumaCodes,
                                     encoder.tables.dcChromaCodes, encoder.tables.acChromaCodes}) {
    for (int a = 0; a < 256; ++a) {
      for (int b = 0; b < 256; ++b) {
        const int la = LengthOf(table[a]), lb = LengthOf(table[b]);
        // A pair with the longer code first is skipped because it comes round again with the roles
        // swapped. For 00 and 010 the longer is cut to 010 >> 1 = 01, which differs from 00.
        if (a == b || la == 0 || lb == 0 || la > lb) continue;
        EXPECT_NE(CodeOf(table[b]) >> (lb - la), CodeOf(table[a])) << a << " " << b;
      }
    }
  }
}

TEST(JpegHeader, SizeGoesIntoTheFrameHeader) {
  struct Case { int width, height; std::uint8_t bytes[4]; };
  const Case cases[] = {{1280, 960, {0x03, 0xC0, 0x05, 0x00}}, {160, 120, {0x00, 0x78, 0x00, 0xA0}}};
  for (const Case& c : cases) {
    JpegEncoder encoder{};
    const auto header = Header(encoder, 2, c.width, c.height);
    // Height precedes width, each with its high byte first: 960 is 0x03C0, 1280 is 0x0500.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(header[595 + i], c.bytes[i]) << c.width;
    EXPECT_EQ(encoder.info.width, c.width);
    EXPECT_EQ(encoder.info.height, c.height);
  }
}

TEST(JpegHeader, MarkersSitAtTheirOffsets) {
  JpegEncoder encoder{};
  const auto h = Header(encoder, 3, 320, 240);
  struct Case { int offset; std::vector<std::uint8_t> bytes; };
  const Case cases[] = {
      {0, {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 72, 0, 72, 0, 0}},
      {20, {0xFF, 0xDB, 0x00, 0x43, 0x00}},
      {89, {0xFF, 0xDB, 0x00, 0x43, 0x01}},
      {158, {0xFF, 0xC4, 0x00, 0x1F, 0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {191, {0xFF, 0xC4, 0x00, 0xB5, 0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D, 1, 2}},
      {374, {0xFF, 0xC4, 0x00, 0x1F, 0x01}},
      {407, {0xFF, 0xC4, 0x00, 0xB5, 0x11}},
      {590, {0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0xF0, 0x01, 0x40, 3, 1, 0x21, 0, 2, 0x11, 1, 3, 0x11, 1}},
      {609, {0xFF, 0xDA, 0x00, 0x0C, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 0x3F, 0}},
  };
  // Each offset follows from the segment before it, two marker bytes plus the stored length: 158 +
  // 2 + 0x1F = 191, and 191 + 2 + 0xB5 = 374.
  for (const Case& c : cases) {
    for (std::size_t i = 0; i < c.bytes.size(); ++i) {
      EXPECT_EQ(h[c.offset + i], c.bytes[i]) << "offset " << c.offset + i;
    }
  }
}

TEST(JpegHeader, AlwaysSixHundredTwentyThreeBytesAndRepeatable) {
  for (int shift = 0; shift <= 6; ++shift) {
    // 65535 is the largest size a two-byte field holds. It is no multiple of 16 or 8, yet the
    // header is still written: partial blocks are refused by encodeFrame, not here.
    for (auto [w, h] : {std::pair{16, 8}, {320, 240}, {1280, 960}, {65535, 65535}}) {
      JpegEncoder a{}, b{};
      const auto first = Header(a, shift, w, h);
      const auto second = Header(b, shift, w, h);
      EXPECT_EQ(a.info.headerLength, JpegHeaderLength);
      EXPECT_EQ(first, second);
    }
  }
}

}  // namespace
