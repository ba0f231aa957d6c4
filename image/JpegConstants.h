// Constant tables of the JPEG encoder.
#pragma once

#include <array>
#include <cstdint>

namespace jpeg {

// Natural-order index of each zigzag position (ITU-T T.81 Figure A.6).
inline constexpr std::array<std::uint8_t, 64> Zigzag = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// Byte offset, in a block of 16-bit coefficients stored u*8+v, of each zigzag position.
inline constexpr std::array<std::uint8_t, 64> TransposedZigzag = [] {
  std::array<std::uint8_t, 64> table{};
  for (int k = 0; k < 64; ++k) {
    const int n = Zigzag[k];
    // Swaps row and column, then doubles because a coefficient takes two bytes. Position 1 has
    // natural index 1 (row 0, column 1) and gives 2 * (1 * 8 + 0) = 16; position 2 has index 8 and
    // gives 2. The largest offset is 126, which fits the byte. Code that indexes 16-bit words must
    // halve these entries, as the AVX-512 coder does.
    table[k] = static_cast<std::uint8_t>(2 * ((n % 8) * 8 + n / 8));
  }
  return table;
}();

// Luminance quantization table (ITU-T T.81 Annex K, Table K.1), natural order.
inline constexpr std::array<std::uint8_t, 64> StandardLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

// Chrominance quantization table (ITU-T T.81 Annex K, Table K.2), natural order.
inline constexpr std::array<std::uint8_t, 64> StandardChrominance = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Huffman table specifications: BITS (codes of length 1..16) and HUFFVAL.
// DC luminance, ITU-T T.81 Annex K, Table K.3.
inline constexpr std::array<std::uint8_t, 16> DcLuminanceBits = {0, 1, 5, 1, 1, 1, 1, 1,
                                                                 1, 0, 0, 0, 0, 0, 0, 0};
// Values are the size categories of a DC difference, listed by rising code length. Category 0 gets
// the single 2-bit code, 1 to 5 the 3-bit ones, and 6 to 11 one code each of 4 to 9 bits.
inline constexpr std::array<std::uint8_t, 12> DcLuminanceValues = {0, 1, 2, 3, 4,  5,
                                                                   6, 7, 8, 9, 10, 11};
// DC chrominance, Table K.4.
inline constexpr std::array<std::uint8_t, 16> DcChrominanceBits = {0, 3, 1, 1, 1, 1, 1, 1,
                                                                   1, 1, 1, 0, 0, 0, 0, 0};
// Here categories 0 to 2 share the 2-bit length, and each further category takes one bit more, up
// to 11 bits for category 11.
inline constexpr std::array<std::uint8_t, 12> DcChrominanceValues = {0, 1, 2, 3, 4,  5,
                                                                     6, 7, 8, 9, 10, 11};
// AC luminance, Table K.5.
inline constexpr std::array<std::uint8_t, 16> AcLuminanceBits = {0, 2, 1, 3, 3, 2, 4, 3,
                                                                 5, 5, 4, 4, 0, 0, 1, 0x7d};
// Each value is a run of zeros in the high four bits and a size in the low four: 0x21 is two
// zeros, then a coefficient of one extra bit. 16 runs times sizes 1 to 10, plus end of block
// (0x00) and ZRL (0xF0, sixteen zeros), make 162. The order assigns the lengths, so 0x00 falls
// among the 4-bit codes and 0xF0 among the 11-bit ones.
inline constexpr std::array<std::uint8_t, 162> AcLuminanceValues = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51,
    0x61, 0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1,
    0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18,
    0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
    0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57,
    0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75,
    0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92,
    0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8,
    0xd9, 0xda, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
// AC chrominance, Table K.6.
inline constexpr std::array<std::uint8_t, 16> AcChrominanceBits = {0, 2, 1, 2, 4, 4, 3, 4,
                                                                   7, 5, 4, 4, 0, 1, 2, 0x77};
// Same 162 symbols as for luminance in another order: end of block moves up to a 2-bit code, and
// ZRL has 10 bits.
inline constexpr std::array<std::uint8_t, 162> AcChrominanceValues = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07,
    0x61, 0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09,
    0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25,
    0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38,
    0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56,
    0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74,
    0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6,
    0xd7, 0xd8, 0xd9, 0xda, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2,
    0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Adds up the codes of all sixteen lengths, in int so that the sum cannot wrap at 255.
constexpr int CountCodes(const std::array<std::uint8_t, 16>& bits) {
  int n = 0;
  for (std::uint8_t b : bits) n += b;
  return n;
}
// A length table and its value table must describe the same number of codes, or the build stops;
// for DC luminance 1 + 5 + 6 = 12.
static_assert(CountCodes(DcLuminanceBits) == static_cast<int>(DcLuminanceValues.size()));
static_assert(CountCodes(DcChrominanceBits) == static_cast<int>(DcChrominanceValues.size()));
// 37 codes of up to 15 bits and 0x7d = 125 of 16 bits give 162.
static_assert(CountCodes(AcLuminanceBits) == static_cast<int>(AcLuminanceValues.size()));
static_assert(CountCodes(AcChrominanceBits) == static_cast<int>(AcChrominanceValues.size()));

// Quantizer factors F, natural order (v*8+u): about 2^14 / (2^s(u,v) * a(u) * a(v)) with
// a(0) = 1, a(k) = sqrt(2) cos(k pi / 16); used exactly as listed.
inline constexpr std::array<std::uint16_t, 64> QuantizerFactor = {
    16384, 11812, 12541, 13933, 16384, 20853, 30274, 29692,  //
    11812, 8516,  9041,  10045, 11812, 15034, 21826, 21407,  //
    12541, 9041,  9598,  10664, 12541, 15960, 23170, 22725,  //
    13933, 10045, 10664, 11850, 13933, 17734, 25746, 25251,  //
    8192,  5906,  6270,  6967,  8192,  5213,  7568,  7423,   //
    10426, 7517,  7980,  8867,  10426, 6635,  9633,  9448,   //
    15137, 10913, 11585, 12873, 15137, 9633,  13985, 13716,  //
    29692, 21407, 22725, 25251, 29692, 18895, 27432, 26905};

// Pre-shift s(u,v) of each coefficient before the quantizer multiply, transposed order u*8+v.
inline constexpr std::array<std::uint8_t, 64> PreShift = [] {
  std::array<std::uint8_t, 64> table{};
  for (int u = 0; u < 8; ++u) {
    for (int v = 0; v < 8; ++v) {
      // A shift of s goes with a factor divided by 2^s in QuantizerFactor, so the product keeps
      // its scale. The two tables must change together.
      int s = 0;
      // For u = 7, v = 0 the unshifted factor would be about 59384, beyond a signed 16-bit lane;
      // halved it is the 29692 listed.
      if (v < 4) s = u == 7 ? 1 : 0;
      else s = u <= 4 ? 1 : (u <= 6 ? 2 : 3);
      // The index is transposed against QuantizerFactor: the shift for u = 7, v = 0 is entry 56
      // here, but its factor is entry 7 there.
      table[u * 8 + v] = static_cast<std::uint8_t>(s);
    }
  }
  return table;
}();

// AAN rotation constants in units of 2^-15 (multiplied as (c * x) >> 16).
inline constexpr int C0_707107 = 23170;   // 0.707107
// Doubled to make up for the bit lost in the 16-bit shift, so the input goes in as it is: 25080 *
// 1000 >> 16 = 382.
inline constexpr int C0_382683x2 = 25080; // 0.382683 * 2
// 1.306563 * 2^15 is about 42813, too large for a signed 16-bit lane, so half is stored and the
// input is multiplied by 4: 21407 * 4000 >> 16 = 1306.
inline constexpr int C1_306563h = 21407;  // 1.306563 / 2
// Needs a doubled input, as 0.707107 does: 17734 * 2000 >> 16 = 541.
inline constexpr int C0_541196 = 17734;   // 0.541196

}  // namespace jpeg
