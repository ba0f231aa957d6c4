// Decoding with the system's JPEG library and comparing with the source: the tests of what a
// decoder sees (the encoder's own tests need only tests/JpegTestSupport.h).
#pragma once

#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace jpegtest {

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
