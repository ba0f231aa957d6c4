// What a decoder sees: the encoder's streams decode without a warning, and their quality rises
// with the quality setting.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "image/JpegEncoder.h"
#include "tests/JpegDecoding.h"
#include "tests/JpegTestSupport.h"

namespace {

using namespace jpegtest;

// Four decimations times seven qualities make 28 streams. The messages carry q, h and v because a
// failure inside the loops would not say which stream it was.
TEST(JpegPipeline, PhotosDecodeWithoutWarningAndImproveWithQuality) {
  for (auto [h, v] : {std::pair{1, 1}, {2, 1}, {1, 2}, {2, 2}}) {
    // The source grows with the decimation so that the decoded picture stays 320x240: for (2, 2) a
    // 640x480 frame gives 640 / 2 by 480 / 2.
    const int sw = 320 * h, sh = 240 * v;
    const auto frame = TexturedFrame(sw, sh, 11);
    const auto reference = SourceLuma(frame, sw, sh, h, v);
    // Starts again for each decimation, since PSNR is compared between qualities of one frame, not
    // between frames.
    double previous = 0;
    for (int q = 0; q <= 6; ++q) {
      const Encoded e = Encode(frame, sw, sh, h, v, q, simd::ActivePath(JpegDispatch));
      ASSERT_TRUE(e.ok);
      int width = 0, height = 0;
      std::string error;
      const auto luma = DecodeLuma(e.stream, width, height, error);
      ASSERT_FALSE(luma.empty()) << error << " q" << q << " " << h << "x" << v;
      ASSERT_EQ(width, 320);
      ASSERT_EQ(height, 240);
      const double psnr = Psnr(luma, reference);
      EXPECT_GT(psnr, previous) << "q" << q << " " << h << "x" << v;
      if (q == 0) {
        EXPECT_GT(psnr, 25.0);
      }
      if (q == 6) {
        EXPECT_GT(psnr, 40.0);
      }
      previous = psnr;
    }
  }
}

// Random bytes are the hard case for the entropy coder. At 64x32 the picture has (64 / 16) * (32 /
// 8) = 16 MCUs, and its PSNR is not checked.
TEST(JpegPipeline, NoiseAtEveryQualityDecodesWithoutWarning) {
  const auto frame = NoiseFrame(64, 32, 3);
  for (int q = 0; q <= 6; ++q) {
    const Encoded e = Encode(frame, 64, 32, 1, 1, q, simd::ActivePath(JpegDispatch));
    int width = 0, height = 0;
    std::string error;
    EXPECT_FALSE(DecodeLuma(e.stream, width, height, error).empty()) << error << " q" << q;
  }
}

}  // namespace
