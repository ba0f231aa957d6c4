// lumeko-codec preview, run as a program on frames written by the test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/Display.h"
#include "preview/Preview.h"
#include "tests/PreviewFixture.h"

namespace {

namespace fs = std::filesystem;

class PreviewCodecTest : public PreviewScreenTest {
 protected:
  void SetUp() override {
    PreviewScreenTest::SetUp();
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
    const std::string codec = std::string(LUMEKO_BIN_DIR) + "/lumeko-codec";
    const fs::path errorFile = dir_ / "stderr.txt";
    const std::string command = codec + " preview " + args + " 2>" + errorFile.string();
    const int status = std::system(command.c_str());
    errors = ReadText(errorFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  static std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

 private:
  fs::path dir_;
};

TEST_F(PreviewCodecTest, UnhandledSizeIsOneLineExitTwoAndNoFile) {
  ASSERT_TRUE(fs::exists(std::string(LUMEKO_BIN_DIR) + "/lumeko-codec")) << "build lumeko-codec first";
  Write(Path("frame.raw"), RandomBytes(640 * 240 * 2, 1));
  for (const char* size : {"640x240", "320x480", "100x100"}) {
    for (const char* out : {"out.ppm", "out.raw"}) {
      std::string errors;
      const std::string args = std::string("--size ") + size + " " + Path("frame.raw").string() + " " +
                               Path(out).string();
      EXPECT_EQ(Run(args, errors), 2) << size;
      EXPECT_FALSE(errors.empty()) << size;
      EXPECT_EQ(errors.find('\n'), errors.size() - 1) << errors;
      EXPECT_FALSE(fs::exists(Path(out))) << size;
    }
  }
}

TEST_F(PreviewCodecTest, RawOutputIsTheScreenBuffer) {
  for (int factor : {1, 2, 4}) {
    const int width = 320 * factor, height = 240 * factor;
    std::vector<std::uint8_t> frame = RandomBytes(width * height * 2, 30 + factor);
    Write(Path("frame.raw"), frame);
    std::string errors;
    const std::string args = "--size " + std::to_string(width) + "x" + std::to_string(height) + " " +
                             Path("frame.raw").string() + " " + Path("screen.raw").string();
    ASSERT_EQ(Run(args, errors), 0) << errors;
    RenderPreview(frame.data(), width, height);
    const std::string bytes = ReadText(Path("screen.raw"));
    ASSERT_EQ(bytes.size(), 153600u);
    int wrong = 0;
    for (int i = 0; i < ScreenWidth * ScreenHeight; ++i) {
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
      const Quadrant& q = Quadrants[y / 120][x / 160];
      for (int c = 0; c < 3; ++c) {
        wrong += static_cast<std::uint8_t>(ppm[header.size() + (y * 320 + x) * 3 + c]) != q.rgb[c];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
