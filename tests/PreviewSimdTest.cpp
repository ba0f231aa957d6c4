// Every vector path gives the bits of the scalar path, on random frames of every size and factor,
// with padded and negative strides.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "preview/Preview.h"
#include "tests/PreviewFixture.h"

namespace {

// Relies on the supported paths ending with the scalar one. Where the processor has no vector path
// the list is empty and the loops over it compare nothing.
std::vector<const char*> VectorPaths() {
  std::vector<const char*> paths = SupportedPreviewPaths();
  paths.pop_back();  // "scalar", the reference
  return paths;
}

struct Geometry {
  int width, height;
  int srcPad;       // bytes after each source row
  bool bottomUp;    // negative source stride: the first row is the last in memory
};

// Besides the three preview sizes there are widths such as 30, 34 and 66, which are not multiples
// of 16 and leave edges to a path that works in blocks. 2x1 has no output pixels at factors 2 to
// 4. 63x31 with one byte of padding has rows 127 bytes apart, so every second row starts at an odd
// offset.
constexpr Geometry Geometries[] = {
    {320, 240, 0, false},  {640, 480, 0, false}, {1280, 960, 0, false}, {2, 1, 0, false},
    {6, 3, 2, false},      {30, 17, 0, true},    {34, 9, 6, false},     {62, 40, 0, false},
    {66, 41, 10, true},    {130, 33, 0, false},  {250, 25, 4, true},    {322, 242, 0, false},
    {98, 50, 0, true},     {136, 72, 8, false},   {164, 36, 0, false},   {63, 31, 1, false},
};

// The frame's memory and the address and stride that describe it.
struct Frame {
  // The first pointer leads into these bytes, so a plain copy of a Frame still points into the
  // original's memory; code that writes to a copy has to work the address out again.
  std::vector<std::uint8_t> bytes;
  const std::uint8_t* first;
  int stride;
};

Frame MakeFrame(const Geometry& g, std::uint32_t seed) {
  Frame frame;
  const int rowBytes = g.width * 2 + g.srcPad;
  frame.bytes = RandomBytes(static_cast<std::size_t>(rowBytes) * g.height, seed);
  // Bottom-up, 30x17 has rows of 60 bytes: the first row is at offset 60 * 16 = 960 and the stride
  // is -60, which puts row 16 at offset 0.
  frame.stride = g.bottomUp ? -rowBytes : rowBytes;
  frame.first = g.bottomUp ? frame.bytes.data() + static_cast<std::size_t>(rowBytes) * (g.height - 1)
                           : frame.bytes.data();
  return frame;
}

std::vector<std::uint16_t> Scaled(const Frame& frame, const Geometry& g, int factor, int dstPad) {
  const int outWidth = g.width / factor, outHeight = g.height / factor;
  // The output is turned: each output column becomes a destination row of outHeight pixels,
  // followed by dstPad spare ones. 640x480 at factor 2 with a pad of 5 gives 320 rows of 245
  // pixels.
  const int dstPixels = outHeight + dstPad;
  // Filled so that a pixel written by one path and not the other shows.
  std::vector<std::uint16_t> out(static_cast<std::size_t>(dstPixels) * (outWidth > 0 ? outWidth : 1), 0xBEEF);
  ConvertYuvToRgb565Scaled(frame.first, frame.stride, out.data(), dstPixels * 2, g.width, g.height, factor);
  return out;
}

TEST(PreviewSimd, ScaledMatchesScalarAtEveryFactor) {
  std::uint32_t seed = 100;
  for (const Geometry& g : Geometries) {
    const Frame frame = MakeFrame(g, ++seed);
    for (int factor : {1, 2, 3, 4}) {
      for (int dstPad : {0, 5}) {
        // The chosen path is state shared by the whole program, so the scalar result has to be
        // taken before the inner loop switches to another path.
        ASSERT_TRUE(simd::UsePath(PreviewDispatch, "scalar"));
        const std::vector<std::uint16_t> expected = Scaled(frame, g, factor, dstPad);
        for (const char* path : VectorPaths()) {
          ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
          // Whole buffers are compared, padding included, so a vector store that runs past the end
          // of a row shows up as well.
          EXPECT_TRUE(Scaled(frame, g, factor, dstPad) == expected)
              << path << " " << g.width << "x" << g.height << " factor " << factor
              << " pad " << dstPad;
        }
      }
    }
  }
  simd::UseFastestPath(PreviewDispatch);
}

TEST(PreviewSimd, ConvertMatchesScalarSeparateAndInPlace) {
  std::uint32_t seed = 200;
  for (const Geometry& g : Geometries) {
    for (int width : {g.width, g.width - 1}) {  // odd widths leave the last pixel alone
      if (width < 1) continue;
      const Frame frame = MakeFrame(g, ++seed);
      // Two spare pixels after each row keep the 0xA5 fill unless a path writes past the width.
      const int dstStride = width * 2 + 4;
      auto convert = [&] {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(dstStride) * g.height, 0xA5);
        ConvertYuvToRgb565(frame.first, frame.stride, reinterpret_cast<std::uint16_t*>(out.data()),
                           dstStride, width, g.height);
        return out;
      };
      auto inPlace = [&] {
        Frame copy = frame;
        copy.first = copy.bytes.data() + (frame.first - frame.bytes.data());
        std::uint8_t* first = copy.bytes.data() + (frame.first - frame.bytes.data());
        ConvertYuvToRgb565(first, frame.stride, reinterpret_cast<std::uint16_t*>(first), frame.stride,
                           width, g.height);
        // All of the memory is returned, so the comparison also covers the row padding and the
        // unpaired pixel of odd widths.
        return copy.bytes;
      };
      ASSERT_TRUE(simd::UsePath(PreviewDispatch, "scalar"));
      const std::vector<std::uint8_t> expected = convert();
      const std::vector<std::uint8_t> expectedInPlace = inPlace();
      for (const char* path : VectorPaths()) {
        ASSERT_TRUE(simd::UsePath(PreviewDispatch, path));
        EXPECT_TRUE(convert() == expected) << path << " " << width << "x" << g.height;
        EXPECT_TRUE(inPlace() == expectedInPlace) << path << " " << width << "x" << g.height;
      }
    }
  }
  simd::UseFastestPath(PreviewDispatch);
}

using PreviewSimdScreen = PreviewScreenTest;

TEST_F(PreviewSimdScreen, RenderPreviewAndRotateMatchScalar) {
  struct Size {
    int width, height;
  };
  for (Size size : {Size{320, 240}, Size{640, 480}, Size{1280, 960}}) {
    for (std::uint32_t seed : {1u, 2u}) {
      const std::vector<std::uint8_t> original = RandomBytes(size.width * size.height * 2, seed);
      auto render = [&](const char* path) {
        // A fatal assertion cannot be used in a lambda that returns a value, hence EXPECT here.
        EXPECT_TRUE(simd::UsePath(PreviewDispatch, path)) << path;
        FillScreen(0x5555);
        std::vector<std::uint8_t> frame = original;
        RenderPreview(frame.data(), size.width, size.height, screen_);
        // The frame is compared as well as the screen, because at 320x240 the converted picture is
        // left in it.
        return std::make_pair(frame, Screen());
      };
      const auto expected = render("scalar");
      for (const char* path : VectorPaths()) {
        const auto got = render(path);
        EXPECT_TRUE(got.first == expected.first) << path << " frame " << size.width;
        EXPECT_TRUE(got.second == expected.second) << path << " screen " << size.width;
      }
    }
  }
  const std::vector<std::uint8_t> picture = RandomBytes(320 * 240 * 2, 3);
  auto rotate = [&](const char* path) {
    EXPECT_TRUE(simd::UsePath(PreviewDispatch, path)) << path;
    FillScreen(0x5555);
    // Rotation only moves 16-bit values about, so random bytes serve as a picture.
    RotateIntoScreen(reinterpret_cast<const std::uint16_t*>(picture.data()), screen_);
    return Screen();
  };
  const std::vector<std::uint16_t> expected = rotate("scalar");
  for (const char* path : VectorPaths()) EXPECT_TRUE(rotate(path) == expected) << path;
}

}  // namespace
