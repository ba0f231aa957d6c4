// lumeko-codec avi, run as a program.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/AviTestFixtures.h"

namespace fs = std::filesystem;
using namespace avitest;

namespace {

class AviCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("lumeko-avicodec-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    // Four 32x16 UYVY frames of different greys, and 0.5 s of a sawtooth.
    std::ofstream frames(dir / "in.uyvy", std::ios::binary);
    for (int f = 0; f < 4; ++f) {
      for (int i = 0; i < 32 * 16; ++i) frames << static_cast<char>(128) << static_cast<char>(40 + 50 * f);
    }
    std::ofstream pcm(dir / "in.pcm", std::ios::binary);
    for (int i = 0; i < 4000; ++i) {
      const auto sample = static_cast<std::int16_t>((i % 80) * 400 - 16000);
      pcm.write(reinterpret_cast<const char*>(&sample), 2);
    }
  }
  void TearDown() override { fs::remove_all(dir); }

  // Runs lumeko-codec avi with the arguments; returns the exit code, stderr in errors.
  int Run(const std::string& arguments) {
    const std::string command = "cd '" + dir.string() + "' && '" LUMEKO_BIN_DIR "/lumeko-codec' avi " +
                                arguments + " 2>errors.txt";
    const int status = std::system(command.c_str());
    std::ifstream in(dir / "errors.txt");
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  fs::path dir;
  std::string errors;
};

TEST_F(AviCodecTest, WritesTheMovieAsTheWriterPacesIt) {
  ASSERT_EQ(Run("--size 32x16 --period 40 --times 1000,1120,1150,1170 --audio in.pcm in.uyvy out.avi"), 0)
      << errors;
  EXPECT_EQ(errors, "");
  const std::vector<std::uint8_t> file = ReadFile(dir / "out.avi");
  std::string order;
  for (const IndexEntry& e : ReadIndex(file)) order += e.id == "00dc" ? 'v' : 'a';
  EXPECT_EQ(order, "vavavavava");  // 1, repeat of 1, 2, repeat of 2, 3; sound for each slot
  EXPECT_EQ(Le32(file, 44), 0x10030u);
  const Probe probe = RunFfprobe(dir / "out.avi");
  EXPECT_EQ(probe.messages, "");
  ASSERT_EQ(probe.streams.size(), 2u);
  EXPECT_EQ(probe.streams[0].at("codec_name"), "mjpeg");
  EXPECT_EQ(probe.streams[0].at("nb_frames"), "5");
  EXPECT_EQ(probe.streams[0].at("r_frame_rate"), "25/1");
  EXPECT_EQ(probe.streams[0].at("duration"), "0.200000");
  EXPECT_EQ(probe.streams[1].at("codec_name"), "pcm_s16le");
  EXPECT_EQ(probe.streams[1].at("sample_rate"), "8000");
  EXPECT_EQ(probe.streams[1].at("channels"), "1");
  EXPECT_EQ(probe.streams[1].at("nb_frames"), "1600");  // five 40 ms buffers
  // The sound is the input, from its start.
  const std::vector<std::uint8_t> pcm = ReadFile(dir / "in.pcm");
  const IndexEntry firstSound = ReadIndex(file)[1];
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + firstSound.offset + 352,
                                      file.begin() + firstSound.offset + 352 + 640),
            std::vector<std::uint8_t>(pcm.begin(), pcm.begin() + 640));
}

TEST_F(AviCodecTest, FpsSpacesFramesEvenlyAndDecimationHalvesThePicture) {
  ASSERT_EQ(Run("--size 32x16 --decimate 2x1 --quality 6 --period 100 --fps 10 in.uyvy out.avi"), 0) << errors;
  const std::vector<std::uint8_t> file = ReadFile(dir / "out.avi");
  EXPECT_EQ(Le32(file, 64), 16u);
  EXPECT_EQ(Le32(file, 68), 16u);
  const Probe probe = RunFfprobe(dir / "out.avi");
  EXPECT_EQ(probe.messages, "");
  ASSERT_EQ(probe.streams.size(), 1u);
  EXPECT_EQ(probe.streams[0].at("nb_frames"), "4");
  EXPECT_EQ(probe.streams[0].at("nb_read_packets"), "4");
  EXPECT_EQ(probe.streams[0].at("r_frame_rate"), "10/1");
}

TEST_F(AviCodecTest, APictureOfOneBlockRowIsEnough) {
  EXPECT_EQ(Run("--size 32x16 --decimate 1x2 --period 40 --fps 25 in.uyvy out.avi"), 0) << errors;  // 32x8
}

TEST_F(AviCodecTest, BadInputGivesOneLineAndNoFile) {
  std::ofstream(dir / "odd.pcm", std::ios::binary) << "abc";
  std::ofstream(dir / "empty.pcm", std::ios::binary);
  {
    std::ofstream y4m(dir / "short.y4m", std::ios::binary);
    y4m << "YUV4MPEG2 W32 H16 F25:1 C422\nFRAME\n" << std::string(32 * 16 * 2, 'a') << "FRAME\nxyz";
  }
  const char* cases[] = {
      "--size 32x16 --fps 25 in.uyvy out.avi",                          // no period
      "--size 32x16 --period 40 in.uyvy out.avi",                       // no times
      "--size 32x16 --period 40 --fps 25 --times 1,2,3,4 in.uyvy out.avi",
      "--size 32x16 --period 0 --fps 25 in.uyvy out.avi",
      "--size 32x16 --period 40 --times 1000,900,1100,1200 in.uyvy out.avi",
      "--size 32x16 --period 40 --times 1000,1040 in.uyvy out.avi",     // four frames
      "--size 32x16 --period 40 --times 1,2,3,4,5 in.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 short.y4m out.avi",            // a truncated frame
      "--size 32x16 --period 40 --fps 25 empty.pcm out.avi",            // no frame at all
      "--size 32x16 --period 40 --times 1000,x in.uyvy out.avi",
      "--size 24x16 --period 40 --fps 25 in.uyvy out.avi",              // not 16 x 8
      "--size 32x16 --decimate 3x1 --period 40 --fps 25 in.uyvy out.avi",
      "--size 32x16 --quality 7 --period 40 --fps 25 in.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 --audio odd.pcm in.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 --audio empty.pcm in.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 --audio nosuch.pcm in.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 nosuch.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 --bogus in.uyvy out.avi",
      "--size 32x16 --period 40 --fps 25 in.uyvy",
      "--size 32x16 --period 40 --fps 25 in.uyvy nofolder/out.avi",
      "--size 32x16 --period 40 --fps 25 in.uyvy 'a\\b.avi'",
  };
  for (const char* arguments : cases) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), 2);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    EXPECT_EQ(errors.rfind("lumeko-codec avi: ", 0), 0u) << errors;
    EXPECT_FALSE(fs::exists(dir / "out.avi"));
    EXPECT_FALSE(fs::exists(dir / "a\\b.avi"));
  }
}

}  // namespace
