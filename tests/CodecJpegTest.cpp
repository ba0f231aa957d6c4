/*
 * Checks files written by a real lumeko-codec process against results worked out inside the test.
 * Each test puts a textured UYVY frame into a fresh temporary folder, runs the tool on it and
 * reads the output file back. JPEG output has to equal the stream from jpegtest::Encode byte for
 * byte, while the BMP is checked by its size and one pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/CodecProcess.h"
#include "tests/JpegTestSupport.h"

namespace {

namespace fs = std::filesystem;

class CodecJpeg : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumeko-codec-jpeg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Path(const char* name) const { return (dir_ / name).string(); }

  void WriteFile(const char* name, const std::vector<std::uint8_t>& data) const {
    // The temporary stream closes at the end of this statement, so the bytes are written out
    // before a codec process opens the file.
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                      static_cast<std::streamsize>(data.size()));
  }

  std::vector<std::uint8_t> ReadFile(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    // A file that cannot be opened reads as an empty vector, so missing output shows up as a
    // failed comparison.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Runs lumeko-codec with the space-separated arguments, standard input from a file; returns
  // the exit code and keeps standard error.
  int Run(const std::string& args, const std::string& input = "/dev/null") {
    codectest::CodecCall call;
    // Words splits at each space, so a path passed through here must not contain one.
    call.args = codectest::Words(args);
    call.stdinFile = input;
    const codectest::CodecResult result = codectest::RunCodec(call);
    stderr_ = result.err;
    return result.code;
  }

  fs::path dir_;
  std::string stderr_;
};

TEST_F(CodecJpeg, JpegIsTheStreamAPhotoHolds) {
  const auto frame = jpegtest::TexturedFrame(320, 240, 4);
  WriteFile("in.uyvy", frame);
  for (auto [decimate, h, v, quality] :
       {std::tuple{"1x1", 1, 1, 2}, {"2x2", 2, 2, 0}, {"2x1", 2, 1, 6}, {"1x2", 1, 2, 4}}) {
    const std::string q = std::to_string(quality);
    ASSERT_EQ(Run("jpeg --size 320x240 --decimate " + std::string(decimate) + " --quality " + q +
                  " " + Path("in.uyvy") + " " + Path("out.jpg")),
              0)
        << stderr_;
    const auto expected = jpegtest::Encode(frame, 320, 240, h, v, quality, simd::ActivePath(JpegDispatch));
    EXPECT_EQ(ReadFile("out.jpg"), expected.stream) << decimate;
  }
  // Quality 2 is the default.
  ASSERT_EQ(Run("jpeg --size 320x240 " + Path("in.uyvy") + " " + Path("default.jpg")), 0);
  EXPECT_EQ(ReadFile("default.jpg"), jpegtest::Encode(frame, 320, 240, 1, 1, 2, simd::ActivePath(JpegDispatch)).stream);
}

TEST_F(CodecJpeg, ReadsStandardInputAndFourTwoTwoY4m) {
  const auto frame = jpegtest::TexturedFrame(64, 16, 2);
  WriteFile("in.uyvy", frame);
  ASSERT_EQ(Run("jpeg --size 64x16 - " + Path("stdin.jpg"), Path("in.uyvy")), 0) << stderr_;
  const auto expected = jpegtest::Encode(frame, 64, 16, 1, 1, 2, simd::ActivePath(JpegDispatch)).stream;
  EXPECT_EQ(ReadFile("stdin.jpg"), expected);

  // The same frame as planar 4:2:2 in a YUV4MPEG2 file.
  std::vector<std::uint8_t> y4m;
  const std::string header = "YUV4MPEG2 W64 H16 F25:1 Ip A1:1 C422\nFRAME\n";
  y4m.insert(y4m.end(), header.begin(), header.end());
  // UYVY stores U, Y, V, Y for two pixels, so luma sits at the odd offsets and U and V at 0 and 2
  // of every four bytes. The 2048 bytes become planes of 1024, 512 and 512, in the order Y, U, V.
  for (std::size_t i = 1; i < frame.size(); i += 2) y4m.push_back(frame[i]);
  for (std::size_t i = 0; i < frame.size(); i += 4) y4m.push_back(frame[i]);
  for (std::size_t i = 2; i < frame.size(); i += 4) y4m.push_back(frame[i]);
  WriteFile("in.y4m", y4m);
  ASSERT_EQ(Run("jpeg --size 64x16 " + Path("in.y4m") + " " + Path("y4m.jpg")), 0) << stderr_;
  EXPECT_EQ(ReadFile("y4m.jpg"), expected);
}

TEST_F(CodecJpeg, BmpIsThePhotoFile) {
  const auto frame = jpegtest::TexturedFrame(320, 240, 8);
  WriteFile("in.uyvy", frame);
  ASSERT_EQ(Run("bmp --size 320x240 " + Path("in.uyvy") + " " + Path("out.bmp")), 0) << stderr_;
  const auto bmp = ReadFile("out.bmp");
  // 54 header bytes plus 320 * 240 * 3 = 230400 pixel bytes; a row of 960 bytes is already a
  // multiple of four and needs no padding.
  ASSERT_EQ(bmp.size(), 230454u);
  // The file's first row is the picture's bottom row; a grey-free spot check of one pixel.
  const std::uint8_t* bottomLeft = &frame[239 * 640];
  const int y = bottomLeft[1], u = bottomLeft[0] - 128, v = bottomLeft[2] - 128;
  auto clamp = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
  // Pixels are stored blue, green, red, with factors scaled by 256. The shift rounds down, also
  // below zero: with u = v = 10 green adds -2710 >> 8 = -11, not -10.
  EXPECT_EQ(bmp[54], clamp(y + ((453 * u) >> 8)));
  EXPECT_EQ(bmp[55], clamp(y + ((-88 * u - 183 * v) >> 8)));
  EXPECT_EQ(bmp[56], clamp(y + ((359 * v) >> 8)));
}

}  // namespace
