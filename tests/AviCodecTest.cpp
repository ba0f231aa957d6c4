// lumeko-codec avi, run as a program.
// gtest first: platform/Files.h adds fflush overloads that gtest's fflush(nullptr) would meet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/test/TestWaveIn.h"
#include "tests/AviTestFixtures.h"
#include "tests/CodecProcess.h"
#include "tests/TempDeviceRoot.h"

namespace fs = std::filesystem;
using namespace avitest;

namespace {

class AviCodecTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  // Runs lumeko-codec avi with the arguments in the test's folder; returns the exit code, standard
  // error in errors.
  int Run(const std::string& arguments) {
    codectest::CodecCall call;
    call.args = codectest::Words("avi " + arguments);
    call.cwd = dir.string();
    const codectest::CodecResult result = codectest::RunCodec(call);
    errors = result.err;
    return result.code;
  }

  TempDeviceRoot deviceRoot{"avicodec"};
  const fs::path dir = deviceRoot.path();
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

// The movie as the tool made it when it read all of the sound first: the sound recorded before the
// first frame arrives, then each frame added at its time. Reading the sound only as far as the
// movie needs it must give the same bytes.
std::vector<std::uint8_t> RecordedAhead(const fs::path& dir, const std::string& frames, int width, int height,
                                        std::uint32_t period, const std::vector<std::uint32_t>& times,
                                        const std::vector<std::uint8_t>& pcm) {
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 2;
  auto encoder = std::make_unique<JpegEncoder>();
  std::vector<std::uint8_t> output(frameBytes * 2 + 65536);
  jpeg::setQuality(*encoder, 2);
  encoder->workspace.decimationX = encoder->workspace.decimationY = 1;
  jpeg::writeHeader(*encoder, width, height, output.data());
  auto writer = std::make_unique<AviWriter>();
  avi::setUp(*writer, *encoder, output.data(), output.size());
  writer->period = period;
  const std::size_t bytesPerBuffer = 16 * period;
  const auto buffers = static_cast<std::uint32_t>((pcm.size() + bytesPerBuffer - 1) / bytesPerBuffer);
  SetWaveInSource(TestWaveInSource());
  ResetTestWave();
  FeedTestWave(pcm.data(), pcm.size());
  EndTestWave();
  AudioCapture microphone{};
  audio::makeBuffers(microphone, buffers, static_cast<std::int32_t>(period));
  writer->sound = audio::microphoneInput(microphone);
  const std::uint64_t delivered = WaveInBuffersDelivered();
  SetDeviceRoot(dir);
  fs::remove(dir / "ahead.avi");  // a movie never replaces a file
  EXPECT_TRUE(avi::start(*writer, u"\\ahead.avi", true));
  EXPECT_TRUE(WaitWaveInBuffersDelivered(delivered + buffers, 5000));
  for (std::size_t i = 0; i < times.size(); ++i) {
    EXPECT_TRUE(avi::addFrame(*writer, reinterpret_cast<const std::uint8_t*>(frames.data()) + i * frameBytes, times[i]));
  }
  avi::finish(*writer);
  avi::tearDown(*writer);
  audio::releaseBuffers(microphone);
  SetWaveInSource(nullptr);
  return ReadFile(dir / "ahead.avi");
}

TEST_F(AviCodecTest, SoundReadAsTheMovieGoesGivesTheMovieOfSoundRecordedAhead) {
  struct Case {
    std::uint32_t period;
    std::vector<std::uint32_t> times;  // empty: --fps
    int fps;
    std::size_t pcmBytes;
  };
  const Case cases[] = {
      {40, {1000, 1120, 1150, 1170}, 0, 8000},    // sound longer than the movie
      {40, {1000, 3000, 3010}, 0, 8000},          // fifty slots in one step; the sound ends in a buffer
      {40, {1000, 1000, 1000, 1040}, 0, 1000},    // frames at one time; one buffer and a part
      {33, {0, 10, 100, 2000}, 0, 100000},        // a first time below the period
      {100, {1000, 1100, 1200, 1300}, 0, 3200},   // the sound ends on a buffer's end
      {40, {}, 7, 20000},
  };
  for (const Case& c : cases) {
    std::vector<std::uint32_t> times = c.times;
    for (std::uint32_t i = 0; c.fps && i < 4; ++i) times.push_back(1000 + i * 1000 / c.fps);
    std::string timesText, frames;
    for (std::size_t i = 0; i < times.size(); ++i) {
      if (i) timesText += ',';
      timesText += std::to_string(times[i]);
      for (int p = 0; p < 32 * 16; ++p) frames += {static_cast<char>(128), static_cast<char>(40 + 50 * i + p % 7)};
    }
    std::vector<std::uint8_t> pcm(c.pcmBytes);
    for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<std::uint8_t>(i * 13 + i / 256);
    std::ofstream(dir / "case.uyvy", std::ios::binary) << frames;
    std::ofstream(dir / "case.pcm", std::ios::binary).write(reinterpret_cast<const char*>(pcm.data()), pcm.size());
    const std::string pacing = c.fps ? "--fps " + std::to_string(c.fps) : "--times " + timesText;
    SCOPED_TRACE(pacing);
    ASSERT_EQ(Run("--size 32x16 --period " + std::to_string(c.period) + " " + pacing + " --audio case.pcm case.uyvy out.avi"), 0)
        << errors;
    EXPECT_TRUE(ReadFile(dir / "out.avi") == RecordedAhead(dir, frames, 32, 16, c.period, times, pcm));
  }
}

}  // namespace
