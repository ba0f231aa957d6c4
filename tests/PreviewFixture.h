// Shared by the preview tests: a screen buffer on the test's own aligned memory, random frames and
// the converter paths this processor runs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "image/ImageBuffer.h"
#include "platform/KernelDispatch.h"
#include "platform/Screen.h"
#include "preview/Preview.h"

// Fastest first; the last is "scalar", the definition.
inline std::vector<const char*> SupportedPreviewPaths() { return simd::SupportedPaths(PreviewDispatch); }

inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; i += 4) {
    const std::uint32_t word = random();
    for (std::size_t k = 0; k < 4 && i + k < count; ++k) bytes[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
  }
  return bytes;
}

// A 240 by 320 screen record on a 32-byte aligned block of the test's own; the fastest converter
// path again afterwards.
class PreviewScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    memory_ = static_cast<std::uint16_t*>(std::aligned_alloc(32, ScreenBytes));
    image::init(screen_);
    screen_.header.width = ScreenWidth;
    screen_.header.height = ScreenHeight;
    screen_.header.sizeImage = ScreenBytes;
    screen_.pixels = reinterpret_cast<std::uint8_t*>(memory_);
    screen_.external = true;
    FillScreen(0);
  }
  void TearDown() override {
    std::free(memory_);
    simd::UseFastestPath(PreviewDispatch);
  }

  void FillScreen(std::uint16_t value) {
    for (int i = 0; i < ScreenPixelCount; ++i) memory_[i] = value;
  }
  std::vector<std::uint16_t> Screen() const {
    return std::vector<std::uint16_t>(memory_, memory_ + ScreenPixelCount);
  }
  std::uint16_t* screen() { return memory_; }

  ImageBuffer screen_{};

 private:
  std::uint16_t* memory_ = nullptr;
};
