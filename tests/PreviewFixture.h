// Shared by the preview tests: a ScreenBuffer on the test's own aligned memory, random frames and
// the list of converter paths this processor runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/Display.h"
#include "preview/Preview.h"

inline std::vector<PreviewPath> SupportedPreviewPaths() {
  std::vector<PreviewPath> paths;
  for (PreviewPath path : {PreviewPath::Scalar, PreviewPath::Sse2, PreviewPath::Avx2, PreviewPath::Avx512, PreviewPath::Neon}) {
    if (PreviewPathSupported(path)) paths.push_back(path);
  }
  return paths;
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; i += 4) {
    const std::uint32_t word = random();
    for (std::size_t k = 0; k < 4 && i + k < count; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return bytes;
}

// Points the ScreenBuffer at a 32-byte aligned block of its own for the test and restores the
// record and the converter path afterwards.
class PreviewScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = ScreenBuffer;
    memory_ = static_cast<std::uint16_t*>(std::aligned_alloc(32, ScreenBytes));
    ScreenBuffer.header.width = ScreenWidth;
    ScreenBuffer.header.height = ScreenHeight;
    ScreenBuffer.header.sizeImage = ScreenBytes;
    ScreenBuffer.storage = nullptr;
    ScreenBuffer.pixels = reinterpret_cast<std::uint8_t*>(memory_);
    ScreenBuffer.external = true;
    FillScreen(0);
  }
  void TearDown() override {
    ScreenBuffer = saved_;
    std::free(memory_);
    UsePreviewPath(BestPreviewPath());
  }

  void FillScreen(std::uint16_t value) {
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) memory_[i] = value;
  }
  std::vector<std::uint16_t> Screen() const {
    return std::vector<std::uint16_t>(memory_, memory_ + ScreenWidth * ScreenHeight);
  }
  std::uint16_t* screen() { return memory_; }

 private:
  ImageBuffer saved_{};
  std::uint16_t* memory_ = nullptr;
};
