/*
 * Tests how sound buffers are sized, filled, queued and taken, and how the recording device is
 * opened and closed. The tests share a fixture with one AudioCapture, whose buffers must be made
 * before a device can open. Filled buffers arrive in one of two ways: Deliver calls the wave-in
 * callback directly with no device open, or the test source feeds samples through an open device.
 * Either way takeBuffer hands them out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "movie/AudioCapture.h"
#include "platform/test/TestWaveIn.h"

namespace {

// The period is in milliseconds. 8000 two-byte samples a second are 16 bytes a millisecond, so 332
// ms need 5312 bytes, and 4000 / 332 rounds down to 12 buffers.
struct Geometry {
  std::int32_t period;
  std::uint32_t buffers;
  std::int32_t bytes;
};

// Every Max FPS period: 4000 / P buffers of 16 x P bytes.
constexpr Geometry Geometries[] = {
    {1000, 4, 16000}, {500, 8, 8000}, {332, 12, 5312}, {250, 16, 4000}, {200, 20, 3200},
    {100, 40, 1600},  {80, 50, 1280}, {66, 60, 1056},  {50, 80, 800},   {40, 100, 640},
};

class AudioCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestWave();
    SetWaveInSource(nullptr);
  }
  // The device is closed before the buffers go, since it may still hold their headers. This also
  // runs after tests that opened nothing.
  void TearDown() override {
    audio::closeDevice(audio);
    audio::releaseBuffers(audio);
    SetWaveInSource(nullptr);
  }

  // What the device does with a filled buffer.
  void Deliver(WAVEHDR& header, std::uint32_t bytes, std::uint8_t fill) {
    // The caller keeps bytes within the buffer's length; nothing here checks it.
    std::memset(header.lpData, fill, bytes);
    header.dwBytesRecorded = bytes;
    // The callback finds its AudioCapture through the instance value and the filled buffer through
    // the first parameter.
    audio::onWaveInput(audio.device, WIM_DATA, reinterpret_cast<std::uintptr_t>(&audio),
                reinterpret_cast<std::uintptr_t>(&header), 0);
  }

  AudioCapture audio{};
};

TEST_F(AudioCaptureTest, BufferGeometryFollowsTheFramePeriod) {
  for (const Geometry& g : Geometries) {
    SCOPED_TRACE(g.period);
    // Nothing is released between rounds, so each call must also replace the buffers of the
    // previous period.
    audio::makeBuffers(audio, static_cast<std::uint32_t>(4000 / g.period), g.period);
    EXPECT_EQ(audio.bufferCount, g.buffers);
    EXPECT_EQ(audio.bytesPerBuffer, g.bytes);
    EXPECT_EQ(audio.bufferDuration, g.period);
    EXPECT_EQ(audio.bytesPerBuffer / 2, g.bytes / 2);  // samples per buffer
    ASSERT_NE(audio.headers, nullptr);
    ASSERT_NE(audio.copyBuffer, nullptr);
    for (std::uint32_t i = 0; i < audio.bufferCount; ++i) {
      EXPECT_EQ(audio.headers[i].dwBufferLength, static_cast<DWORD>(g.bytes));
      EXPECT_NE(audio.headers[i].lpData, nullptr);
      EXPECT_EQ(audio.headers[i].dwFlags, 0u);
    }
  }
  // About four seconds in all, a little less where P does not divide 4000.
  EXPECT_EQ(12 * 332, 3984);
  EXPECT_EQ(60 * 66, 3960);
  const WAVEFORMATEX& f = audio.format;
  EXPECT_EQ(f.wFormatTag, 1);
  EXPECT_EQ(f.nChannels, 1);
  EXPECT_EQ(f.nSamplesPerSec, 8000u);
  EXPECT_EQ(f.nAvgBytesPerSec, 16000u);
  EXPECT_EQ(f.nBlockAlign, 2);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.cbSize, 0);
}

// Equal pointers show that the same buffers were kept, not merely equal ones made again.
TEST_F(AudioCaptureTest, SamePeriodKeepsTheBuffersAndAnotherRemakesThem) {
  audio::makeBuffers(audio, 100, 40);
  WAVEHDR* headers = audio.headers;
  char* data = audio.headers[0].lpData;
  audio::makeBuffers(audio, 100, 40);
  EXPECT_EQ(audio.headers, headers);
  EXPECT_EQ(audio.headers[0].lpData, data);
  // The period differs from the current 40, so only the count of 0 can be what prevents a remake.
  audio::makeBuffers(audio, 0, 1000);  // a count of 0 changes nothing
  EXPECT_EQ(audio.bufferCount, 100u);
  EXPECT_EQ(audio.bufferDuration, 40);
  audio::makeBuffers(audio, 4, 1000);
  EXPECT_EQ(audio.bufferCount, 4u);
  EXPECT_EQ(audio.bytesPerBuffer, 16000);
  audio::releaseBuffers(audio);
  EXPECT_EQ(audio.bufferCount, 0u);
  EXPECT_EQ(audio.headers, nullptr);
  EXPECT_EQ(audio.bufferDuration, 0);
}

TEST_F(AudioCaptureTest, BuffersAreTakenInTheOrderTheyWereFilled) {
  audio::makeBuffers(audio, 100, 40);
  EXPECT_EQ(audio::takeBuffer(audio), nullptr);
  // The buffers are filled as 5, 2, 9, so taking them by index would fail. The second is only
  // partly filled, which shows that the byte count travels with each buffer.
  Deliver(audio.headers[5], 640, 0x55);
  EXPECT_EQ(audio.queueHead, &audio.headers[5]);  // an empty queue: head and tail
  EXPECT_EQ(audio.queueTail, &audio.headers[5]);
  Deliver(audio.headers[2], 100, 0x22);
  Deliver(audio.headers[9], 640, 0x99);
  audio::onWaveInput(nullptr, WIM_OPEN, reinterpret_cast<std::uintptr_t>(&audio), 0, 0);  // ignored
  const std::pair<std::uint8_t, std::uint32_t> expected[] = {{0x55, 640}, {0x22, 100}, {0x99, 640}};
  for (const auto& [fill, bytes] : expected) {
    const std::uint8_t* data = audio::takeBuffer(audio);
    // Each call returns the same copy buffer, so its contents must be read before the next one is
    // taken.
    ASSERT_EQ(data, audio.copyBuffer);
    EXPECT_EQ(audio.copyBytes, bytes);
    for (std::uint32_t i = 0; i < bytes; ++i) ASSERT_EQ(data[i], fill);
  }
  EXPECT_EQ(audio.queueHead, nullptr);  // taking from a one-element queue empties it
  EXPECT_EQ(audio.queueTail, nullptr);
  EXPECT_EQ(audio::takeBuffer(audio), nullptr);
}

TEST_F(AudioCaptureTest, DeviceRecordsIntoTheRingAndGivesEverythingBackAtClose) {
  audio::makeBuffers(audio, 4, 1000);
  SetWaveInSource(TestWaveInSource());
  ASSERT_TRUE(audio::openDevice(audio));
  EXPECT_NE(audio.device, nullptr);
  // Two full buffers and 500 bytes over: the incomplete third is not handed out, so the third take
  // below gives null.
  std::vector<std::uint8_t> samples(16000 * 2 + 500);
  // 251 does not divide 16000, so the second buffer starts at 16000 % 251 = 187 instead of 0, and
  // swapped buffers would not compare equal.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i % 251);
  // Read before feeding, so that the wait counts on from here and cannot miss a quick delivery.
  const std::uint64_t before = WaveInBuffersDelivered();
  FeedTestWave(samples.data(), samples.size());
  ASSERT_TRUE(WaitWaveInBuffersDelivered(before + 2, 5000));
  for (int b = 0; b < 2; ++b) {
    const std::uint8_t* data = audio::takeBuffer(audio);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(audio.copyBytes, 16000u);
    EXPECT_EQ(std::memcmp(data, samples.data() + 16000 * b, 16000), 0);
  }
  EXPECT_EQ(audio::takeBuffer(audio), nullptr);
  audio::closeDevice(audio);
  EXPECT_EQ(audio.device, nullptr);
  EXPECT_EQ(audio.queueHead, nullptr);
  for (std::uint32_t i = 0; i < audio.bufferCount; ++i) {
    EXPECT_EQ(audio.headers[i].dwFlags & WHDR_INQUEUE, 0u) << i;  // none left at the device
  }
  // The buffers stay for the next movie.
  ASSERT_TRUE(audio::openDevice(audio));
  audio::closeDevice(audio);
  EXPECT_EQ(audio.bufferCount, 4u);
}

TEST_F(AudioCaptureTest, DeviceThatCannotOpenLeavesNothingOpen) {
  audio::makeBuffers(audio, 4, 1000);
  EXPECT_FALSE(audio::openDevice(audio));  // no source at all
  EXPECT_EQ(audio.device, nullptr);
  SetWaveInSource(TestWaveInSource());
  SetTestWaveStartFails(true);
  // Here a source exists but starting fails, and the device must be null again afterwards.
  EXPECT_FALSE(audio::openDevice(audio));
  EXPECT_EQ(audio.device, nullptr);
  SetTestWaveStartFails(false);
  AudioCapture empty{};
  // The source works by now, so the missing buffers alone make this fail.
  EXPECT_FALSE(audio::openDevice(empty));  // no buffers
  // The earlier failures must not spoil the buffers for a later open. TearDown closes this device.
  ASSERT_TRUE(audio::openDevice(audio));
}

}  // namespace
