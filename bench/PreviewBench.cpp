// The live preview: RenderPreview at each frame size beside libyuv's fastest chain to the same
// ScreenBuffer picture and a memcpy of the bytes the preview moves.
//
// What is timed:
// - lumeko: RenderPreview on one frame. A 320x240 frame is converted in place, so from the second
//   iteration on it holds RGB565 that is converted again as if it were YUV; the vector paths have
//   no data-dependent branches, so every iteration does the same work on the same addresses.
//   LUMEKO_PREVIEW_PATH=scalar|sse2|avx2|avx512|neon forces a converter path.
// - libyuv: every kept row (source stride times the factor) through UYVYToARGB, ARGBScale
//   point sampling (its pointer moved so that it keeps pixels 0, f, 2f, ... as the preview does),
//   ARGBToRGB565 and RotatePlane_16 by 270 degrees into the ScreenBuffer. Intermediate buffers
//   are made ahead. (Turning the ARGB picture with ARGBRotate before ARGBToRGB565 was slower.) Its colour coefficients round differently and each output pixel takes its
//   own pair's chroma, so the picture matches the preview's within a step or two per channel.
// - memcpy: every byte the preview moves: the source rows it reads, counted whole, the 320x240
//   frame written again in place with its RGB565 picture, and the 153,600-byte ScreenBuffer.
// - lumeko-fresh and memcpy-fresh: the same with a new frame each time, as the camera gives them:
//   frames in turn from a ring of 64 MB or more, so that each is out of the processor's caches.
//   The copies move the same bytes the same way: the kept rows out of the fresh frame, as many
//   back into it (a 320x240 frame), and the ScreenBuffer.
#include <benchmark/benchmark.h>
#include <libyuv.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "image/ImageBuffer.h"
#include "platform/KernelDispatch.h"
#include "platform/Screen.h"
#include "preview/Preview.h"

namespace {

constexpr int PictureWidth = LandscapeWidth;
constexpr int PictureHeight = LandscapeHeight;

struct AlignedBytes {
  explicit AlignedBytes(std::size_t size)
      : data(static_cast<std::uint8_t*>(std::aligned_alloc(64, (size + 63) / 64 * 64))), size(size) {}
  ~AlignedBytes() { std::free(data); }
  AlignedBytes(const AlignedBytes&) = delete;
  AlignedBytes& operator=(const AlignedBytes&) = delete;
  std::uint8_t* data;
  std::size_t size;
};

AlignedBytes& Screen() {
  static AlignedBytes screen(ScreenBytes);
  return screen;
}

ImageBuffer& BenchScreen() {
  static ImageBuffer screen = [] {
    ImageBuffer image;
    image::init(image);
    image.header.width = ScreenWidth;
    image.header.height = ScreenHeight;
    image.header.sizeImage = ScreenBytes;
    image.pixels = Screen().data;
    image.external = true;
    return image;
  }();
  return screen;
}

void FillFrame(std::uint8_t* frame, std::size_t size, std::uint32_t seed) {
  std::mt19937 random(seed);
  for (std::size_t i = 0; i < size; ++i) frame[i] = static_cast<std::uint8_t>(random());
}

void ForcePathFromEnvironment() {
  if (const char* name = std::getenv("LUMEKO_PREVIEW_PATH")) simd::UsePath(PreviewDispatch, name);
}

void SetBytes(benchmark::State& state, std::size_t bytes) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

// Bytes the preview moves: the source rows it reads, whole, the frame it overwrites in place (a
// 320x240 frame only) and the ScreenBuffer it writes.
std::size_t MovedBytes(int factor) {
  const std::size_t rowsRead = static_cast<std::size_t>(PictureHeight) * PictureWidth * factor * 2;
  const std::size_t writtenInPlace = factor == 1 ? rowsRead : 0;
  return rowsRead + writtenInPlace + ScreenBytes;
}

void Lumeko(benchmark::State& state, int factor) {
  ForcePathFromEnvironment();
  const int width = PictureWidth * factor, height = PictureHeight * factor;
  AlignedBytes frame(static_cast<std::size_t>(width) * height * 2);
  FillFrame(frame.data, frame.size, 1);
  for (auto _ : state) {
    RenderPreview(frame.data, width, height, BenchScreen());
    benchmark::DoNotOptimize(Screen().data);
    benchmark::ClobberMemory();
  }
  SetBytes(state, MovedBytes(factor));
  state.SetLabel(simd::ActivePath(PreviewDispatch));
}

// Frames in turn, 64 MB or more of them (at least four).
struct FrameRing {
  explicit FrameRing(std::size_t frameBytes)
      : frameBytes(frameBytes), count(std::max<std::size_t>(4, (std::size_t{64} << 20) / frameBytes + 1)),
        bytes(frameBytes * count) {
    FillFrame(bytes.data, bytes.size, 4);
  }
  std::uint8_t* Next() { return bytes.data + frameBytes * (next++ % count); }

  std::size_t frameBytes, count, next = 0;
  AlignedBytes bytes;
};

void LumekoFresh(benchmark::State& state, int factor) {
  ForcePathFromEnvironment();
  const int width = PictureWidth * factor, height = PictureHeight * factor;
  FrameRing frames(static_cast<std::size_t>(width) * height * 2);
  for (auto _ : state) {
    RenderPreview(frames.Next(), width, height, BenchScreen());
    benchmark::DoNotOptimize(Screen().data);
    benchmark::ClobberMemory();
  }
  SetBytes(state, MovedBytes(factor));
  state.SetLabel(simd::ActivePath(PreviewDispatch));
}

void MemcpyFresh(benchmark::State& state, int factor) {
  const std::size_t rowBytes = static_cast<std::size_t>(PictureWidth) * factor * 2;
  const std::size_t rowsRead = rowBytes * PictureHeight;
  FrameRing frames(rowBytes * factor * PictureHeight);
  AlignedBytes rows(rowsRead), screen(ScreenBytes);
  FillFrame(screen.data, screen.size, 5);
  for (auto _ : state) {
    std::uint8_t* frame = frames.Next();
    for (int y = 0; y < PictureHeight; ++y) {
      std::memcpy(rows.data + rowBytes * y, frame + rowBytes * factor * y, rowBytes);
    }
    if (factor == 1) std::memcpy(frame, rows.data, rowsRead);
    std::memcpy(Screen().data, screen.data, ScreenBytes);
    benchmark::DoNotOptimize(frame);
    benchmark::ClobberMemory();
  }
  SetBytes(state, MovedBytes(factor));
}

struct LibyuvChain {
  explicit LibyuvChain(int factor)
      : factor(factor),
        rows(static_cast<std::size_t>(PictureWidth) * factor * PictureHeight * 4 + 64),
        picture(static_cast<std::size_t>(PictureWidth) * PictureHeight * 4),
        picture565(static_cast<std::size_t>(PictureWidth) * PictureHeight * 2) {}

  void Run(const std::uint8_t* frame, std::uint8_t* screen) {
    const int width = PictureWidth * factor;
    // Kept rows only, at full width; 16 bytes of room before them for the sampling offset.
    std::uint8_t* rowsAt = rows.data + 16;
    libyuv::UYVYToARGB(frame, width * 2 * factor, rowsAt, width * 4, width, PictureHeight);
    const std::uint8_t* argb = rowsAt;
    if (factor > 1) {
      // Point sampling keeps pixel f/2 of every f; start f/2 pixels early to keep pixel 0.
      libyuv::ARGBScale(rowsAt - 4 * (factor / 2), width * 4, width, PictureHeight, picture.data,
                        PictureWidth * 4, PictureWidth, PictureHeight, libyuv::kFilterNone);
      argb = picture.data;
    }
    libyuv::ARGBToRGB565(argb, PictureWidth * 4, picture565.data, PictureWidth * 2, PictureWidth,
                         PictureHeight);
    libyuv::RotatePlane_16(reinterpret_cast<const std::uint16_t*>(picture565.data), PictureWidth,
                           reinterpret_cast<std::uint16_t*>(screen), ScreenWidth, PictureWidth,
                           PictureHeight, libyuv::kRotate270);
  }

  int factor;
  AlignedBytes rows, picture, picture565;
};

// Largest difference of one 5 or 6 bit channel between the libyuv chain's screen and ours, on a
// frame of neutral chroma (where the two differ only by rounding) with random luma.
int ChainDifference(int factor) {
  const int width = PictureWidth * factor, height = PictureHeight * factor;
  AlignedBytes frame(static_cast<std::size_t>(width) * height * 2);
  FillFrame(frame.data, frame.size, 2);
  for (std::size_t i = 0; i < frame.size; i += 2) frame.data[i] = 128;
  AlignedBytes theirs(ScreenBytes);
  LibyuvChain(factor).Run(frame.data, theirs.data);
  RenderPreview(frame.data, width, height, BenchScreen());
  const auto* a = reinterpret_cast<const std::uint16_t*>(theirs.data);
  const auto* b = reinterpret_cast<const std::uint16_t*>(Screen().data);
  int worst = 0;
  for (int i = 0; i < ScreenPixelCount; ++i) {
    const int shifts[3][2] = {{11, 31}, {5, 63}, {0, 31}};
    for (const auto& s : shifts) {
      const int d = std::abs(((a[i] >> s[0]) & s[1]) - ((b[i] >> s[0]) & s[1]));
      if (d > worst) worst = d;
    }
  }
  return worst;
}

void Libyuv(benchmark::State& state, int factor) {
  static int differences[5] = {-1, -1, -1, -1, -1};
  if (differences[factor] < 0) differences[factor] = ChainDifference(factor);
  if (const int difference = differences[factor]; difference > 2) {
    state.SkipWithError(("libyuv chain differs by " + std::to_string(difference)).c_str());
    return;
  }
  const int width = PictureWidth * factor, height = PictureHeight * factor;
  AlignedBytes frame(static_cast<std::size_t>(width) * height * 2);
  FillFrame(frame.data, frame.size, 1);
  LibyuvChain chain(factor);
  for (auto _ : state) {
    chain.Run(frame.data, Screen().data);
    benchmark::DoNotOptimize(Screen().data);
    benchmark::ClobberMemory();
  }
  SetBytes(state, MovedBytes(factor));
  state.counters["channel_diff"] = differences[factor];
}

void Memcpy(benchmark::State& state, int factor) {
  const std::size_t bytes = MovedBytes(factor);
  AlignedBytes from(bytes), to(bytes);
  FillFrame(from.data, bytes, 3);
  std::memset(to.data, 0, bytes);
  for (auto _ : state) {
    std::memcpy(to.data, from.data, bytes);
    benchmark::DoNotOptimize(to.data);
    benchmark::ClobberMemory();
  }
  SetBytes(state, bytes);
}

[[maybe_unused]] const bool Registered = [] {
  for (int factor : {1, 2, 4}) {
    const std::string family = "preview/" + std::to_string(PictureWidth * factor) + "x" +
                               std::to_string(PictureHeight * factor) + "/";
    benchmark::RegisterBenchmark((family + "lumeko").c_str(), Lumeko, factor);
    benchmark::RegisterBenchmark((family + "libyuv").c_str(), Libyuv, factor);
    benchmark::RegisterBenchmark((family + "memcpy").c_str(), Memcpy, factor);
    benchmark::RegisterBenchmark((family + "lumeko-fresh").c_str(), LumekoFresh, factor);
    benchmark::RegisterBenchmark((family + "memcpy-fresh").c_str(), MemcpyFresh, factor);
  }
  return true;
}();

}  // namespace
