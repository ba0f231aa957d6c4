// Frames and the encoding helper shared by the JPEG tests (decoding: tests/JpegDecoding.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "image/JpegEncoder.h"

namespace jpegtest {

inline std::vector<std::uint8_t> NoiseFrame(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  for (auto& b : frame) b = static_cast<std::uint8_t>(random());
  return frame;
}

// Smooth shapes, edges and a little grain: compresses like a photograph.
inline std::vector<std::uint8_t> TexturedFrame(int width, int height, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  auto clamp = [](double x) { return static_cast<std::uint8_t>(std::lround(std::fmin(255, std::fmax(0, x)))); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
      auto luma = [&](int xx) {
        double v = 128 + 50 * std::sin(xx / 9.0) * std::cos(y / 13.0) + 30 * std::sin((xx + y) / 31.0);
        if ((xx / 40 + y / 30) % 2) v += 25;
        return clamp(v + static_cast<int>(random() % 9) - 4);
      };
      p[0] = clamp(128 + 40 * std::sin(x / 50.0 + y / 70.0));
      p[1] = luma(x);
      p[2] = clamp(128 + 40 * std::cos(x / 60.0 - y / 40.0));
      p[3] = luma(x + 1);
    }
  }
  return frame;
}

// Forces the encoder's kernel path (see SupportedJpegPaths) for the scope.
struct PathScope {
  explicit PathScope(const char* wanted) : saved(simd::ActivePath(JpegDispatch)) {
    ok = simd::UsePath(JpegDispatch, wanted);
  }
  ~PathScope() { simd::UsePath(JpegDispatch, saved); }
  const char* saved;
  bool ok = false;
};

// Fastest first; the last is "scalar", the definition.
inline std::vector<const char*> SupportedJpegPaths() { return simd::SupportedPaths(JpegDispatch); }

struct Encoded {
  bool ok = false;
  std::vector<std::uint8_t> stream;  // the whole stream when ok
};

// Encodes a frame of sourceWidth x sourceHeight with decimation (h, v) into a buffer of
// capacity bytes (0: large enough for anything).
inline Encoded Encode(const std::vector<std::uint8_t>& frame, int sourceWidth, int sourceHeight,
                      int h, int v, int quality, const char* path,
                      std::size_t capacity = 0) {
  PathScope scope(path);
  JpegEncoder encoder{};
  encoder.workspace.decimationX = h;
  encoder.workspace.decimationY = v;
  jpeg::setQuality(encoder, quality);
  const int width = sourceWidth / h, height = sourceHeight / v;
  const std::size_t mcus = static_cast<std::size_t>(width / 16) * (height / 8);
  if (capacity == 0) capacity = JpegHeaderLength + mcus * JpegWorstCaseMcuBytes + 16;
  std::vector<std::uint8_t> out(capacity);
  jpeg::writeHeader(encoder, width, height, out.data());
  Encoded result;
  result.ok = jpeg::encodeFrame(encoder, out.data(), out.size(), frame.data());
  if (result.ok) {
    out.resize(static_cast<std::size_t>(encoder.info.totalLength));
    result.stream = std::move(out);
  }
  return result;
}

}  // namespace jpegtest
