// Frames, encoding and decoding helpers shared by the JPEG tests.
#pragma once

#include <turbojpeg.h>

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

// Decodes luminance only; empty with a reason in error on any error or warning.
inline std::vector<std::uint8_t> DecodeLuma(const std::vector<std::uint8_t>& stream, int& width,
                                            int& height, std::string& error) {
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  std::vector<std::uint8_t> gray;
  if (tjDecompressHeader3(handle, stream.data(), stream.size(), &width, &height, &subsampling,
                          &colourspace) != 0) {
    error = tjGetErrorStr2(handle);
  } else {
    gray.resize(static_cast<std::size_t>(width) * height);
    if (tjDecompress2(handle, stream.data(), stream.size(), gray.data(), width, 0, height,
                      TJPF_GRAY, 0) != 0) {
      error = std::string(tjGetErrorCode(handle) == TJERR_WARNING ? "warning: " : "error: ") +
              tjGetErrorStr2(handle);
      gray.clear();
    } else if (subsampling != TJSAMP_422) {
      error = "not 4:2:2";
      gray.clear();
    }
  }
  tjDestroy(handle);
  return gray;
}

// Luminance of the picture the encoder sees: the decimated source.
inline std::vector<std::uint8_t> SourceLuma(const std::vector<std::uint8_t>& frame, int sourceWidth,
                                            int sourceHeight, int h, int v) {
  const int width = sourceWidth / h, height = sourceHeight / v;
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int sum = 0;
      for (int dy = 0; dy < v; ++dy)
        for (int dx = 0; dx < h; ++dx)
          sum += frame[(static_cast<std::size_t>(y * v + dy) * sourceWidth + x * h + dx) * 2 + 1];
      luma[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>((sum + h * v / 2) / (h * v));
    }
  }
  return luma;
}

inline double Psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
  const double mse = sum / static_cast<double>(a.size());
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace jpegtest
