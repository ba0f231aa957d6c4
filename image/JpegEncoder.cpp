#include "image/JpegEncoder.h"

JpegEncoder TheJpegEncoder{};

void setQuality(JpegEncoder&, int) {}
void writeHeader(JpegEncoder&, int, int, std::uint8_t*) {}
bool encodeFrame(JpegEncoder&, std::uint8_t*, std::size_t, const std::uint8_t*) { return false; }
