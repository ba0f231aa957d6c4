// The movie writer set up as the program sets it up, on a temporary device root, with an
// encoder that writes small real JPEG streams naming each frame, the test microphone, and the
// lines the writer says on the host.
#pragma once

// gtest first: platform/Files.h adds fflush overloads that gtest's fflush(nullptr) would meet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/WideString.h"
#include "platform/test/FaultyFileSystem.h"
#include "platform/test/TestWaveIn.h"
#include "tests/AviTestFixtures.h"
#include "tests/TempDeviceRoot.h"

namespace avitest {

namespace fs = std::filesystem;

struct FakeFrame {
  int id;
  int extra;  // comment padding: changes the stream length
};

// Stands in for the JPEG encoder: a real JPEG stream that names the frame.
inline bool FakeEncode(AviWriter& writer, const std::uint8_t* frame) {
  const auto& fake = *reinterpret_cast<const FakeFrame*>(frame);
  const std::vector<std::uint8_t> jpeg = TaggedJpeg(fake.id, fake.extra);
  if (jpeg.size() > writer.outputCapacity) return false;
  std::memcpy(writer.output, jpeg.data(), jpeg.size());
  writer.encoder->info.totalLength = static_cast<std::int32_t>(jpeg.size());
  return true;
}

inline constexpr std::uint32_t BufferBytes = 640;  // one 40 ms slot of 8 kHz 16-bit mono

inline std::mutex LinesMutex;
inline std::vector<std::string> Lines;  // what the writer said on the host
inline void KeepLine(const std::string& line, bool error) {
  std::lock_guard lock(LinesMutex);
  Lines.push_back((error ? "E " : "I ") + line);
}
inline std::vector<std::string> TakeLines() {
  std::lock_guard lock(LinesMutex);
  return std::exchange(Lines, {});
}

class AviWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    encoder = std::make_unique<JpegEncoder>();
    encoder->info.width = 32;
    encoder->info.height = 16;
    output.resize(8192);
    avi::setUp(writer, *encoder, output.data(), output.size());
    writer.encode = FakeEncode;
    writer.period = 40;
    ResetTestWave();
    SetWaveInSource(nullptr);
    SetFileFaultPlan({});
    TakeLines();
    SetHostLineSink(KeepLine);
  }

  void TearDown() override {
    avi::finish(writer);
    avi::tearDown(writer);
    audio::releaseBuffers(microphone);
    SetHostLineSink(nullptr);
    SetFileFaultPlan({});
    SetWaveInSource(nullptr);
  }

  bool Add(int id, std::uint32_t time, int extra = 0) {
    FakeFrame frame{id, extra};
    return avi::addFrame(writer, reinterpret_cast<const std::uint8_t*>(&frame), time);
  }

  // Sound through the test wave source, one 640-byte buffer per 40 ms slot.
  void PrepareSound() {
    SetWaveInSource(TestWaveInSource());
    audio::makeBuffers(microphone, 4000 / 40, 40);
    writer.sound = audio::microphoneInput(microphone);
  }

  // Feeds count buffers of samples and waits until the device has queued them.
  void FeedBuffers(int count) {
    if (count == 0) return;
    const std::uint64_t before = WaveInBuffersDelivered();
    std::vector<std::uint8_t> samples(BufferBytes * count);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(fed++ * 7);
    FeedTestWave(samples.data(), samples.size());
    ASSERT_TRUE(WaitWaveInBuffersDelivered(before + count, 5000));
  }

  fs::path MoviePath() const { return root / "movie.avi"; }
  std::vector<std::uint8_t> Movie() const { return ReadFile(MoviePath()); }

  TempDeviceRoot deviceRoot{"avi"};
  const fs::path root = deviceRoot.path();
  std::unique_ptr<JpegEncoder> encoder;
  std::vector<std::uint8_t> output;
  AviWriter writer{};
  AudioCapture microphone{};
  std::uint64_t fed = 0;
};

inline constexpr const WCHAR* Path = u"\\movie.avi";

}  // namespace avitest
