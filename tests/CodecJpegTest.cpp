#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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
    std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                                      static_cast<std::streamsize>(data.size()));
  }

  std::vector<std::uint8_t> ReadFile(const char* name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // Runs lumeko-codec with the space-separated arguments, standard input from a file; returns
  // the exit code and keeps standard error.
  int Run(const std::string& args, const std::string& input = "/dev/null") {
    const std::string program = std::string(LUMEKO_BIN_DIR) + "/lumeko-codec";
    std::vector<std::string> words = {program};
    for (std::size_t start = 0; start <= args.size();) {
      const std::size_t end = std::min(args.find(' ', start), args.size());
      if (end > start) words.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errors = Path("stderr.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    int status = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    std::ifstream in(errors);
    stderr_.assign(std::istreambuf_iterator<char>(in), {});
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    const auto expected = jpegtest::Encode(frame, 320, 240, h, v, quality, ActiveJpegImplementation());
    EXPECT_EQ(ReadFile("out.jpg"), expected.stream) << decimate;
  }
  // Quality 2 is the default.
  ASSERT_EQ(Run("jpeg --size 320x240 " + Path("in.uyvy") + " " + Path("default.jpg")), 0);
  EXPECT_EQ(ReadFile("default.jpg"), jpegtest::Encode(frame, 320, 240, 1, 1, 2, ActiveJpegImplementation()).stream);
}

TEST_F(CodecJpeg, ReadsStandardInputAndFourTwoTwoY4m) {
  const auto frame = jpegtest::TexturedFrame(64, 16, 2);
  WriteFile("in.uyvy", frame);
  ASSERT_EQ(Run("jpeg --size 64x16 - " + Path("stdin.jpg"), Path("in.uyvy")), 0) << stderr_;
  const auto expected = jpegtest::Encode(frame, 64, 16, 1, 1, 2, ActiveJpegImplementation()).stream;
  EXPECT_EQ(ReadFile("stdin.jpg"), expected);

  // The same frame as planar 4:2:2 in a YUV4MPEG2 file.
  std::vector<std::uint8_t> y4m;
  const std::string header = "YUV4MPEG2 W64 H16 F25:1 Ip A1:1 C422\nFRAME\n";
  y4m.insert(y4m.end(), header.begin(), header.end());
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
  ASSERT_EQ(bmp.size(), 230454u);
  // The file's first row is the picture's bottom row; a grey-free spot check of one pixel.
  const std::uint8_t* bottomLeft = &frame[239 * 640];
  const int y = bottomLeft[1], u = bottomLeft[0] - 128, v = bottomLeft[2] - 128;
  auto clamp = [](int x) { return x < 0 ? 0 : x > 255 ? 255 : x; };
  EXPECT_EQ(bmp[54], clamp(y + ((453 * u) >> 8)));
  EXPECT_EQ(bmp[55], clamp(y + ((-88 * u - 183 * v) >> 8)));
  EXPECT_EQ(bmp[56], clamp(y + ((359 * v) >> 8)));
}

TEST_F(CodecJpeg, BadInputFailsWithOneLineAndNoFile) {
  WriteFile("frame.uyvy", std::vector<std::uint8_t>(64 * 16 * 2, 128));
  WriteFile("short.uyvy", std::vector<std::uint8_t>(64 * 16 * 2 - 1, 128));
  const std::string in = Path("frame.uyvy");
  struct Case { const char* name; std::string args; };
  const Case cases[] = {
      {"width not whole MCUs", "jpeg --size 40x16 " + in},
      {"height not whole MCUs", "jpeg --size 64x12 " + in},
      {"decimated height not whole MCUs", "jpeg --size 64x8 --decimate 1x2 " + in},
      {"decimated width not whole MCUs", "jpeg --size 48x8 --decimate 2x1 " + in},
      {"short input", "jpeg --size 64x16 " + Path("short.uyvy")},
      {"missing input", "jpeg --size 64x16 " + Path("none.uyvy")},
      {"quality 7", "jpeg --size 64x16 --quality 7 " + in},
      {"quality -1", "jpeg --size 64x16 --quality -1 " + in},
      {"quality text", "jpeg --size 64x16 --quality high " + in},
      {"decimation 3x1", "jpeg --size 64x16 --decimate 3x1 " + in},
      {"decimation 2", "jpeg --size 64x16 --decimate 2 " + in},
      {"no size", "jpeg " + in},
      {"bad size", "jpeg --size 64 " + in},
      {"bmp short input", "bmp --size 64x16 " + Path("short.uyvy")},
      {"bmp missing input", "bmp --size 64x16 " + Path("none.uyvy")},
      {"bmp has no quality", "bmp --size 64x16 --quality 2 " + in},
  };
  for (const Case& c : cases) {
    fs::remove(dir_ / "out.file");
    EXPECT_EQ(Run(c.args + " " + Path("out.file")), 2) << c.name;
    EXPECT_FALSE(fs::exists(dir_ / "out.file")) << c.name;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << c.name << ": " << stderr_;
  }
  for (const char* command : {"jpeg", "bmp"}) {
    EXPECT_EQ(Run(std::string(command) + " --size 64x16 " + in + " " + Path("no/such/dir/out")), 2) << command;
    EXPECT_EQ(std::count(stderr_.begin(), stderr_.end(), '\n'), 1) << stderr_;
    EXPECT_FALSE(fs::exists(dir_ / "no"));
  }
}

}  // namespace
