// lumeko-codec preview, run as a program on frames written by the test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/Screen.h"
#include "preview/Preview.h"
#include "tests/CodecProcess.h"
#include "tests/PreviewFixture.h"

namespace {

namespace fs = std::filesystem;

// Each test writes a frame to a scratch directory, has the codec turn it into an output file and
// compares that file with known pixels. The screen fixture underneath supplies screen_, so a test
// can also render the same frame in its own process as the reference.
class PreviewCodecTest : public PreviewScreenTest {
 protected:
  void SetUp() override {
    PreviewScreenTest::SetUp();
    // The process id keeps test programs that run at the same time out of each other's files;
    // tests within one program take turns, and TearDown removes the directory after each.
    dir_ = fs::temp_directory_path() / ("lumeko-preview-codec-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    PreviewScreenTest::TearDown();
  }

  fs::path Path(const char* name) const { return dir_ / name; }

  // Runs the codec; returns its exit code and what it printed on standard error.
  int Run(const std::string& args, std::string& errors) const {
    codectest::CodecCall call;
    call.args = codectest::Words("preview " + args);
    const codectest::CodecResult result = codectest::RunCodec(call);
    errors = result.err;
    return result.code;
  }

  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The temporary stream is flushed and closed at the end of this statement, so a codec started
    // afterwards finds the whole frame on disk.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  fs::path dir_;
};

TEST_F(PreviewCodecTest, RawOutputIsTheScreenBuffer) {
  for (int factor : {1, 2, 4}) {
    const int width = LandscapeWidth * factor, height = LandscapeHeight * factor;
    std::vector<std::uint8_t> frame = RandomBytes(width * height * 2, 30 + factor);
    Write(Path("frame.raw"), frame);
    std::string errors;
    const std::string args = "--size " + std::to_string(width) + "x" + std::to_string(height) + " " +
                             Path("frame.raw").string() + " " + Path("screen.raw").string();
    ASSERT_EQ(Run(args, errors), 0) << errors;
    // Comes after the frame has gone to the file: at 320x240 RenderPreview converts the frame in
    // place, and a later Write would store pixels instead of YUV samples.
    RenderPreview(frame.data(), width, height, screen_);
    const std::string bytes = ReadText(Path("screen.raw"));
    ASSERT_EQ(bytes.size(), 153600u);
    int wrong = 0;
    for (int i = 0; i < ScreenPixelCount; ++i) {
      // Pixels are stored low byte first: bytes 0x00 0xF8 are 0xF800. The casts stop a char of
      // 0x80 or above from being sign-extended into the other byte's bits.
      const std::uint16_t pixel = static_cast<std::uint8_t>(bytes[2 * i]) |
                                  static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8;
      wrong += pixel != screen()[i];
    }
    EXPECT_EQ(wrong, 0) << width;
  }
}

// A 640x480 frame in four quadrants: red, green and blue primaries and mid grey; the landscape
// picture keeps them where they are, widened to 8 bits (31 -> 255, 16 -> 132, 32 -> 130).
TEST_F(PreviewCodecTest, PpmIsTheLandscapePicture) {
  struct Quadrant {
    std::uint8_t y, u, v;
    std::uint8_t rgb[3];
  };
  constexpr Quadrant Quadrants[2][2] = {{{81, 90, 240, {255, 0, 0}}, {145, 54, 34, {0, 255, 0}}},
                                        {{41, 240, 110, {0, 0, 255}}, {128, 128, 128, {132, 130, 132}}}};
  std::vector<std::uint8_t> frame(640 * 480 * 2);
  for (int y = 0; y < 480; ++y) {
    // Steps by a pair, as two neighbours share U and V; the border at column 320 is even, so no
    // pair straddles two colours.
    for (int x = 0; x < 640; x += 2) {
      const Quadrant& q = Quadrants[y / 240][x / 320];
      std::uint8_t* pair = &frame[(y * 640 + x) * 2];
      pair[0] = q.u, pair[1] = q.y, pair[2] = q.v, pair[3] = q.y;
    }
  }
  Write(Path("frame.raw"), frame);
  std::string errors;
  ASSERT_EQ(Run("--size 640x480 " + Path("frame.raw").string() + " " + Path("picture.ppm").string(), errors), 0)
      << errors;
  const std::string ppm = ReadText(Path("picture.ppm"));
  const std::string header = "P6\n320 240\n255\n";
  ASSERT_EQ(ppm.size(), header.size() + 320 * 240 * 3);
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  int wrong = 0;
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      // The picture is half the frame's size each way, so a quadrant is 160 by 120 here: picture
      // pixel (200, 50) shows frame pixel (400, 100), in the green one.
      const Quadrant& q = Quadrants[y / 120][x / 160];
      for (int c = 0; c < 3; ++c) {
        wrong += static_cast<std::uint8_t>(ppm[header.size() + (y * 320 + x) * 3 + c]) != q.rgb[c];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
