// lumeko-codec jpeg on a clip, run as a real process: with a frame number in OUT every frame gets
// its own file, the same as the frame alone would give; a bad pattern is refused; a failure at a
// later frame takes the frames already written along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/CodecProcess.h"
#include "tests/JpegDecoding.h"

namespace {

namespace fs = std::filesystem;
using namespace codectest;

constexpr int Width = 64, Height = 16;
constexpr std::size_t FrameBytes = std::size_t{Width} * Height * 2;

// Three unlike 64x16 UYVY frames: flat grey (a small JPEG), noise (a large one), a ramp.
std::string Frame(int which) {
  std::string bytes(FrameBytes, '\x80');
  std::uint32_t seed = 12345;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (which == 1) {
      seed = seed * 1103515245 + 12345;
      bytes[i] = static_cast<char>(seed >> 24);
    } else if (which == 2) {
      bytes[i] = static_cast<char>(i % 2 ? (i / 2 % Width) * 4 : 64 + i / FrameBytes);
    }
  }
  return bytes;
}

class CodecClip : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumeko-codec-clip-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "tmp");
    fs::create_directories(dir_ / "out");
    clip_ = Frame(0) + Frame(1) + Frame(2);
    Write("clip.uyvy", clip_);
    for (int i = 0; i < 3; ++i) Write("frame" + std::to_string(i + 1) + ".uyvy", Frame(i));
    cut_ = Frame(0) + Frame(1).substr(0, FrameBytes / 2);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  std::vector<std::uint8_t> Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) names.insert(fs::relative(entry.path(), dir_).string());
    return names;
  }
  CodecCall Call(const std::string& args) const {
    CodecCall call;
    call.args = Words(args);
    call.cwd = dir_.string();
    call.env = {"TMPDIR=" + (dir_ / "tmp").string()};
    return call;
  }

  fs::path dir_;
  std::string clip_;
  std::string cut_;  // a stream cut inside its second frame (a file's length is checked at once)
};

// Every frame of the clip, from a file or a pipe, is the file the frame alone gives, and decodes.
TEST_F(CodecClip, EveryFrameGetsTheFileItGivesAlone) {
  struct Row {
    const char* options;
    bool piped;
    const char* out;
    const char* names[3];
    int decimationX;
  };
  const Row rows[] = {
      {"--size 64x16", false, "%d.jpg", {"1.jpg", "2.jpg", "3.jpg"}, 1},
      {"--size 64x16 --quality 5 --decimate 2x1", false, "out/f%04d.jpg", {"out/f0001.jpg", "out/f0002.jpg", "out/f0003.jpg"}, 2},
      {"--size 64x16 --quality 0", true, "100%%-%02d.jpg", {"100%-01.jpg", "100%-02.jpg", "100%-03.jpg"}, 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.out);
    const std::set<std::string> before = Names();
    CodecCall call = Call(std::string("jpeg ") + row.options + (row.piped ? " - " : " clip.uyvy ") + row.out);
    if (row.piped) call.stdinBytes = &clip_;
    const CodecResult result = RunCodec(call);
    ASSERT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    std::set<std::string> expected = before;
    expected.insert(std::begin(row.names), std::end(row.names));
    EXPECT_EQ(Names(), expected);  // no fourth frame, no draft left
    for (int i = 0; i < 3; ++i) {
      const std::string alone = "frame" + std::to_string(i + 1) + ".uyvy";
      ASSERT_EQ(RunCodec(Call(std::string("jpeg ") + row.options + " " + alone + " alone.jpg")).code, 0);
      const std::vector<std::uint8_t> stream = Read(row.names[i]);
      EXPECT_EQ(stream, Read("alone.jpg")) << row.names[i];
      int width = 0, height = 0;
      std::string error;
      EXPECT_FALSE(jpegtest::DecodeLuma(stream, width, height, error).empty()) << row.names[i] << ": " << error;
      EXPECT_EQ(width, Width / row.decimationX);
      EXPECT_EQ(height, Height);
      fs::remove(dir_ / "alone.jpg");
      fs::remove(dir_ / row.names[i]);
    }
  }
}

TEST_F(CodecClip, APatternThatIsNotOneFrameNumberIsRefused) {
  struct Row {
    const char* out;
    const char* words;
  };
  const Row rows[] = {
      {"%s.jpg", "%s.jpg: a '%' in OUT must start %d or %0Nd"},
      {"50%.jpg", "50%.jpg: a '%' in OUT must start"},
      {"f%4d.jpg", "f%4d.jpg: a '%' in OUT must start"},
      {"f%010d.jpg", "f%010d.jpg: a '%' in OUT must start"},
      {"f%", "f%: a '%' in OUT must start"},
      {"%d-%d.jpg", "%d-%d.jpg: OUT holds more than one frame number"},
      {"%%.jpg", "%%.jpg: OUT holds '%' but no frame number"},
  };
  const std::set<std::string> before = Names();
  for (const Row& row : rows) {
    const CodecResult result = RunCodec(Call(std::string("jpeg --size 64x16 clip.uyvy ") + row.out));
    EXPECT_EQ(result.code, 2) << row.out;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind(std::string("lumeko-codec jpeg: ") + row.words, 0), 0u) << result.err;
  }
  EXPECT_EQ(Names(), before);
}

// A failure at the second frame (the disk refusing its bytes, a folder in its place, the input cut
// inside it) names the frame and leaves no frame file behind.
TEST_F(CodecClip, AFailureAtTheSecondFrameLeavesNoFrame) {
  ASSERT_EQ(RunCodec(Call("jpeg --size 64x16 frame1.uyvy small.jpg")).code, 0);
  ASSERT_EQ(RunCodec(Call("jpeg --size 64x16 frame2.uyvy large.jpg")).code, 0);
  const rlim_t small = fs::file_size(dir_ / "small.jpg"), large = fs::file_size(dir_ / "large.jpg");
  ASSERT_LT(small + 200, large);
  struct Row {
    const char* in;
    const char* folder;  // made where the second frame goes
    rlim_t fileSize;
    int code;
    const char* words;
  };
  const Row rows[] = {
      {"clip.uyvy", nullptr, (small + large) / 2, 1, "frame 2: cannot write f2.jpg: File too large"},
      {"clip.uyvy", "f2.jpg", 0, 1, "frame 2: cannot write f2.jpg: it is a folder"},
      {"-", nullptr, 0, 2, "frame 2: standard input holds 3072 bytes, not a whole number of 64x16 frames"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.words);
    if (row.folder) fs::create_directory(dir_ / row.folder);
    const std::set<std::string> before = Names();
    CodecCall call = Call(std::string("jpeg --size 64x16 ") + row.in + " f%d.jpg");
    call.fileSize = row.fileSize;
    if (std::string(row.in) == "-") call.stdinBytes = &cut_;
    const CodecResult result = RunCodec(call);
    EXPECT_EQ(result.code, row.code) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.rfind(std::string("lumeko-codec jpeg: ") + row.words, 0), 0u) << result.err;
    EXPECT_EQ(Names(), before);
    if (row.folder) fs::remove(dir_ / row.folder);
  }
}

}  // namespace
