// Conversion of one row of packed U Y0 V Y1 pairs to 24-bit blue-green-red (full-range YCbCr):
// with u = U - 128 and v = V - 128, blue = Y + (453u >> 8), green = Y + ((-88u - 183v) >> 8),
// red = Y + (359v >> 8), each limited to 0..255. An odd last pixel is left alone.
#pragma once

#include <cstdint>

using BmpRowConverter = void (*)(const std::uint8_t* src, int width, std::uint8_t* dst);

void ConvertRowToBgr(const std::uint8_t* src, int width, std::uint8_t* dst);
#if defined(__x86_64__) || defined(__i386__)
// The same results, 16 pixels at a time; needs SSSE3.
void ConvertRowToBgrSsse3(const std::uint8_t* src, int width, std::uint8_t* dst);
#endif
// The fastest converter this processor runs.
BmpRowConverter FastestBmpRowConverter();
