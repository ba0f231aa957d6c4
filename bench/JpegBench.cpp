// JPEG encoding of a camera frame against libjpeg-turbo with the same tables.
// LUMEKO_JPEG_PATH=scalar|sse2|avx2|avx512 forces a kernel path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "bench/peer/TurboJpegPeer.h"
#include "platform/KernelDispatch.h"

// After the platform types: libjpeg defines TRUE and FALSE as macros.
// clang-format off
#include <jpeglib.h>
#include <turbojpeg.h>
// clang-format on

namespace {

// A photograph shipped by a Debian package (mate-backgrounds, installed by scripts/setup-debian).
constexpr const char* PhotoPath = "/usr/share/backgrounds/mate/nature/Dune.jpg";

// Rows are packed from the top with no padding, so channel c of pixel (x, y) is at (y * width + x)
// * 3 + c. Empty pixels mean that there is no picture, even if width and height are set.
struct Rgb {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // 3 bytes a pixel
};

// A file that won't open, a header that can't be parsed and a failed decode all return empty
// pixels, which is what Frame tests before it falls back.
Rgb DecodePhoto() {
  Rgb rgb;
  std::FILE* file = std::fopen(PhotoPath, "rb");
  if (!file) return rgb;
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[65536];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) data.insert(data.end(), chunk, chunk + n);
  std::fclose(file);
  tjhandle handle = tjInitDecompress();
  int subsampling = 0, colourspace = 0;
  // The header is read first because the pixel buffer is sized from the width and height it gives.
  if (tjDecompressHeader3(handle, data.data(), data.size(), &rgb.width, &rgb.height, &subsampling,
                          &colourspace) == 0) {
    rgb.pixels.resize(static_cast<std::size_t>(rgb.width) * rgb.height * 3);
    if (tjDecompress2(handle, data.data(), data.size(), rgb.pixels.data(), rgb.width, 0,
                      rgb.height, TJPF_RGB, 0) != 0) {
      // The buffer already has its full size here, so a failed decode must empty it or the caller
      // would take it for a picture.
      rgb.pixels.clear();
    }
  }
  tjDestroy(handle);
  return rgb;
}

// Stand-in when the photograph is missing: shapes, gradients and grain.
Rgb SyntheticScene(int width, int height) {
  Rgb rgb{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  // The fixed seed makes the scene, and so the JPEG size, the same in every run.
  std::uint32_t seed = 1;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits give 0 to 15, so the grain runs from -8 to 7.
      const int grain = static_cast<int>(seed >> 28) - 8;
      // s stays within -100 to 100, which puts red between 12 and 227.
      const double s = std::sin(x / 17.0) * std::cos(y / 11.0) * 60 + std::sin((x + 2 * y) / 53.0) * 40;
      std::uint8_t* p = &rgb.pixels[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(std::clamp(120 + s + grain, 0.0, 255.0));
      // The last term is a checkerboard of 64x48 cells that gives hard edges: (64, 0) gets 30
      // more, (64, 48) gets nothing.
      p[1] = static_cast<std::uint8_t>(std::clamp(140 - s / 2 + grain + (((x / 64) + (y / 48)) % 2) * 30, 0.0, 255.0));
      p[2] = static_cast<std::uint8_t>(std::clamp(100 + y * 100.0 / height + grain, 0.0, 255.0));
    }
  }
  return rgb;
}

// Scales the picture to cover width x height (bilinear), crops the middle and converts to
// packed U Y0 V Y1 (full-range BT.601).
std::vector<std::uint8_t> ToCameraFrame(const Rgb& rgb, int width, int height) {
  // The larger ratio leaves no side uncovered. For 1680x1050 to 320x240 the ratios are 0.190 and
  // 0.229; at 0.229 the picture becomes 384x240, so offsetX is 32 and offsetY is 0.
  const double scale = std::max(static_cast<double>(width) / rgb.width, static_cast<double>(height) / rgb.height);
  const double offsetX = (rgb.width * scale - width) / 2, offsetY = (rgb.height * scale - height) / 2;
  auto sample = [&](double fx, double fy, int c) {
    // The limit keeps the right and lower neighbours inside the picture: at width 1680, fx stops
    // at 1678.999, so x0 + 1 is at most 1679. The picture must be at least two pixels wide and
    // high.
    fx = std::clamp(fx, 0.0, rgb.width - 1.001);
    fy = std::clamp(fy, 0.0, rgb.height - 1.001);
    const int x0 = static_cast<int>(fx), y0 = static_cast<int>(fy);
    const double ax = fx - x0, ay = fy - y0;
    auto at = [&](int x, int y) { return rgb.pixels[(static_cast<std::size_t>(y) * rgb.width + x) * 3 + c]; };
    return (at(x0, y0) * (1 - ax) + at(x0 + 1, y0) * ax) * (1 - ay) +
           (at(x0, y0 + 1) * (1 - ax) + at(x0 + 1, y0 + 1) * ax) * ay;
  };
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  // Rounding comes before the clamp because chroma can pass the top: pure blue gives 127.5 + 128 =
  // 255.5, which rounds to 256 and would wrap to 0 in a byte.
  auto clamp = [](double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; x += 2) {
      double yy[2], cb = 0, cr = 0;
      for (int i = 0; i < 2; ++i) {
        // The halves map pixel centres to pixel centres. In the 320x240 example, x = 0 samples at
        // 32.5 / 0.22857 - 0.5 = 141.69.
        const double fx = (x + i + 0.5 + offsetX) / scale - 0.5, fy = (y + 0.5 + offsetY) / scale - 0.5;
        const double r = sample(fx, fy, 0), g = sample(fx, fy, 1), b = sample(fx, fy, 2);
        yy[i] = 0.299 * r + 0.587 * g + 0.114 * b;
        // Each pixel adds half of its chroma, so the pair shares the mean of the two.
        cb += (-0.168736 * r - 0.331264 * g + 0.5 * b) / 2;
        cr += (0.5 * r - 0.418688 * g - 0.081312 * b) / 2;
      }
      std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
      p[0] = clamp(cb + 128);
      p[1] = clamp(yy[0]);
      p[2] = clamp(cr + 128);
      p[3] = clamp(yy[1]);
    }
  }
  return frame;
}

// The first call decodes the photograph and builds all three frames; later calls return the same
// ones. A size other than the first two gets the 1280x960 frame.
const std::vector<std::uint8_t>& Frame(int width, int height) {
  static const Rgb photo = [] {
    Rgb decoded = DecodePhoto();
    if (decoded.pixels.empty()) {
      std::fprintf(stderr, "warning: %s is missing (package mate-backgrounds); using a synthetic scene\n", PhotoPath);
      decoded = SyntheticScene(1680, 1050);
    }
    return decoded;
  }();
  static std::vector<std::uint8_t> small = ToCameraFrame(photo, 320, 240);
  static std::vector<std::uint8_t> medium = ToCameraFrame(photo, 640, 480);
  static std::vector<std::uint8_t> large = ToCameraFrame(photo, 1280, 960);
  return width == 320 && height == 240 ? small : width == 640 && height == 480 ? medium : large;
}

// Counts 16x8 pixel blocks at their worst-case length: 640x480 has 40 * 60 = 2400. The divisions
// drop remainders, so width must be a multiple of 16 and height of 8.
std::size_t StreamCapacity(int width, int height) {
  return JpegHeaderLength + static_cast<std::size_t>(width / 16) * (height / 8) * JpegWorstCaseMcuBytes + 16;
}

void LumekoJpeg(benchmark::State& state, int width, int height, int quality) {
  if (const char* name = std::getenv("LUMEKO_JPEG_PATH")) simd::UsePath(JpegDispatch, name);
  const auto& frame = Frame(width, height);
  // One encoder serves every size and quality, so each run sets its quality again before encoding.
  static JpegEncoder encoder{};
  encoder.workspace.decimationX = encoder.workspace.decimationY = 1;
  jpeg::setQuality(encoder, quality);
  std::vector<std::uint8_t> out(StreamCapacity(width, height));
  for (auto _ : state) {
    // The header is written inside the timing because libjpeg-turbo also writes its headers for
    // each image.
    jpeg::writeHeader(encoder, width, height, out.data());
    if (!jpeg::encodeFrame(encoder, out.data(), out.size(), frame.data())) state.SkipWithError("encode failed");
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = encoder.info.totalLength;
  // Throughput counts the packed input, two bytes a pixel, not the JPEG produced.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
  state.SetLabel(simd::ActivePath(JpegDispatch));
}

// libjpeg-turbo from 4:2:2 planes, fast integer DCT, our quantization tables.
void TurboJpeg(benchmark::State& state, int width, int height, int quality) {
  const auto& frame = Frame(width, height);
  std::vector<std::uint8_t> yPlane(static_cast<std::size_t>(width) * height);
  std::vector<std::uint8_t> uPlane(yPlane.size() / 2), vPlane(yPlane.size() / 2);
  // The split into planes is done once, before the timing, so the peer's time leaves it out.
  for (std::size_t pair = 0; pair < uPlane.size(); ++pair) {
    uPlane[pair] = frame[4 * pair];
    yPlane[2 * pair] = frame[4 * pair + 1];
    vPlane[pair] = frame[4 * pair + 2];
    yPlane[2 * pair + 1] = frame[4 * pair + 3];
  }
  // This encoder only supplies the quantization tables for the quality; it encodes nothing.
  JpegEncoder tables{};
  jpeg::setQuality(tables, quality);
  unsigned int luma[64], chroma[64];
  for (int i = 0; i < 64; ++i) {
    luma[i] = tables.tables.lumaQuantization[i];
    chroma[i] = tables.tables.chromaQuantization[i];
  }

  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  // The error manager must be in place before the compressor is created, since creation can
  // already report errors through it.
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);
  peer::SetUpCompressor(cinfo, width, height, luma, chroma);

  std::vector<std::uint8_t> out(StreamCapacity(width, height));
  unsigned long size = 0;
  for (auto _ : state) {
    // Both are reset each time because jpeg_mem_dest reads size as the room available and the
    // finished stream's length is written back to it.
    unsigned char* buffer = out.data();
    size = out.size();
    jpeg_mem_dest(&cinfo, &buffer, &size);
    jpeg_start_compress(&cinfo, TRUE);
    peer::WritePlanes(cinfo, yPlane.data(), uPlane.data(), vPlane.data(), width, height);
    jpeg_finish_compress(&cinfo);
    // A stream that outgrows the buffer moves to newly allocated memory, and that cost would spoil
    // the comparison.
    if (buffer != out.data()) state.SkipWithError("libjpeg-turbo reallocated its output");
    benchmark::DoNotOptimize(buffer);
  }
  jpeg_destroy_compress(&cinfo);
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

// The initializer registers the cases before main runs them. Both names of a case share everything
// up to the last slash, which is how the ratio table pairs them.
const bool Registered = [] {
  for (auto [w, h] : {std::pair{320, 240}, {640, 480}, {1280, 960}}) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    for (int q = 0; q <= 6; ++q) {
      const std::string family = "jpeg/" + size + "/q" + std::to_string(q);
      benchmark::RegisterBenchmark((family + "/lumeko").c_str(), LumekoJpeg, w, h, q)->Unit(benchmark::kMillisecond);
      benchmark::RegisterBenchmark((family + "/libjpeg-turbo").c_str(), TurboJpeg, w, h, q)->Unit(benchmark::kMillisecond);
    }
  }
  return true;
}();

}  // namespace
