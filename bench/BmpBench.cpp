// The BMP writer beside one fwrite of the same bytes, both to a file in the same folder of the
// system's temporary folder, at each photo size.
//
// What is timed, per iteration:
// - lumeko: what a BMP photo does: open through the file layer (platform/Files.h),
//   image::writeFrameAsBmp from the camera frame (header, row conversion, the writes), close.
// - fwrite: fopen, one fwrite of the finished BMP's bytes (made by our writer once, ahead), fclose.
// The ".../synced" pair adds what a photo does at its end on both sides: _commit through the file
// layer for ours, fflush and fsync for the peer.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/BmpRow.h"
#include "image/BmpWriter.h"
#include "image/ImageBuffer.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

// A folder of its own under the system's temporary folder, removed at the end.
struct BenchFolder {
  BenchFolder() : path(fs::temp_directory_path() / ("lumeko-bmp-bench-" + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  ~BenchFolder() {
    std::error_code error;
    fs::remove_all(path, error);
  }
  fs::path path;
};

// The folder, made the device root: other cases move the root.
BenchFolder& Folder() {
  static BenchFolder folder;
  SetDeviceRoot(folder.path);
  return folder;
}

struct Frame {
  Frame(int width, int height) : bytes(static_cast<std::size_t>(width) * height * 2) {
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    image::init(image);
    image.header.width = width;
    image.header.height = height;
    image.header.sizeImage = static_cast<std::uint32_t>(bytes.size());
    image.pixels = bytes.data();
    image.external = true;
  }
  std::vector<std::uint8_t> bytes;
  ImageBuffer image;
};

bool WriteOurs(const ImageBuffer& image, bool synced) {
  WFILE* file = _wfopen(u"\\lumeko.bmp", u"w+b");
  if (!file) return false;
  const bool written = image::writeFrameAsBmp(image, file) && (!synced || _commit(file) == 0);
  return fclose(file) == 0 && written;
}

bool WritePeer(const std::string& path, const std::vector<std::uint8_t>& bytes, bool synced) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  if (synced) written = written && std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  return std::fclose(file) == 0 && written;
}

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
  std::vector<std::uint8_t> bytes(fs::file_size(path));
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) {
    if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) bytes.clear();
    std::fclose(file);
  }
  return bytes;
}

void Lumeko(benchmark::State& state, int width, int height, bool synced) {
  if (const char* name = std::getenv("LUMEKO_BMP_PATH")) simd::UsePath(BmpRowDispatch, name);
  Folder();
  Frame frame(width, height);
  std::size_t bytes = 0;
  for (auto _ : state) {
    if (!WriteOurs(frame.image, synced)) {
      state.SkipWithError("the BMP was not written");
      return;
    }
  }
  bytes = fs::file_size(Folder().path / "lumeko.bmp");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.SetLabel(simd::ActivePath(BmpRowDispatch));
}

void Fwrite(benchmark::State& state, int width, int height, bool synced) {
  Folder();
  Frame frame(width, height);
  if (!WriteOurs(frame.image, false)) {
    state.SkipWithError("the BMP was not written");
    return;
  }
  const std::vector<std::uint8_t> bytes = ReadAll(Folder().path / "lumeko.bmp");
  const std::string path = (Folder().path / "fwrite.bmp").string();
  for (auto _ : state) {
    if (!WritePeer(path, bytes, synced)) {
      state.SkipWithError("fwrite failed");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

[[maybe_unused]] const bool Registered = [] {
  constexpr struct {
    int width, height;
  } Sizes[] = {{320, 240}, {640, 480}, {1280, 960}};
  for (bool synced : {false, true})
    for (auto size : Sizes) {
      const std::string family = "bmp/" + std::to_string(size.width) + "x" + std::to_string(size.height) +
                                 (synced ? "/synced/" : "/");
      benchmark::RegisterBenchmark((family + "lumeko").c_str(), Lumeko, size.width, size.height, synced);
      benchmark::RegisterBenchmark((family + "fwrite").c_str(), Fwrite, size.width, size.height, synced);
    }
  return true;
}();

}  // namespace
