// Thousands of random keys, taps, activation changes and size changes through the window
// procedure on this thread, against frames streaming on another thread at every capture size.
// Run it under ThreadSanitizer: it must show no race and no deadlock, and every file left
// behind must be whole.
#include "tests/CaptureTestFixture.h"

#include <chrono>
#include <random>
#include <set>
#include <thread>

#include "camera/CameraDevice.h"
#include "movie/AviWriter.h"

using namespace capture_test;

namespace {

class CaptureStress : public CaptureWorld {
 protected:
  void TearDown() override {
    if (isRecording(TheAviWriter)) finish(TheAviWriter);
    QuitPending = false;
    RestartOnActivate = false;
    DrainMessages();
    CaptureWorld::TearDown();
  }
  // Exit and the close mark post WM_QUIT; leave the queue empty for the next test.
  static void DrainMessages() {
    MSG message;
    while (WaitMessageFor(0)) GetMessageW(&message, nullptr, 0, 0);
  }
};

std::uint32_t ReadU32(const std::vector<std::uint8_t>& data, std::size_t offset) {
  return data[offset] | data[offset + 1] << 8 | data[offset + 2] << 16 |
         static_cast<std::uint32_t>(data[offset + 3]) << 24;
}

// A photo or movie left on the device root is complete.
void ExpectWhole(const std::filesystem::path& file) {
  SCOPED_TRACE(file.string());
  const auto data = ReadFile(file);
  const auto extension = file.extension();
  if (extension == ".jpg") {
    EXPECT_GT(DecodeJpeg(file).width, 0);
  } else if (extension == ".bmp") {
    ASSERT_GE(data.size(), 54u);
    const auto width = ReadU32(data, 18), height = ReadU32(data, 22);
    EXPECT_TRUE((width == 320 && height == 240) || (width == 640 && height == 480) ||
                (width == 1280 && height == 960));
    EXPECT_EQ(ReadU32(data, 2), data.size());
    EXPECT_EQ(data.size(), 54u + width * height * 3u);
  } else if (extension == ".avi") {
    ASSERT_GE(data.size(), 348u);
    EXPECT_EQ(std::memcmp(data.data(), "RIFF", 4), 0);
    EXPECT_EQ(ReadU32(data, 4) + 8u, data.size());
  } else if (file.filename() != "registry.reg") {
    ADD_FAILURE() << "unexpected file";
  }
}

TEST_F(CaptureStress, RandomInputAgainstStreamingFramesLeavesOnlyWholeFiles) {
  InstallCameraOps();
  std::filesystem::create_directories(root / "Storage Card");
  SetUpFolders();
  std::vector<std::uint8_t> frame(1280 * 960 * 2);
  std::atomic<bool> stop{false};
  std::atomic<long> frames{0};
  std::set<int> cropWidths;  // seen by frames, under the state lock
  std::thread capture([&] {
    std::mt19937 pixels(7);
    std::uint32_t context = 0;
    while (!stop) {
      // New content each time (the 320x240 preview overwrites the frame in place).
      for (std::size_t i = 0; i < frame.size(); i += 4096) frame[i] = static_cast<std::uint8_t>(pixels());
      tick += 40;
      // A new second every ten frames: shots get names of their own.
      const long second = frames / 10;
      SetTime(Time(2006, 3, static_cast<int>(1 + second / 86400), static_cast<int>(second / 3600 % 24),
                   static_cast<int>(second / 60 % 60), static_cast<int>(second % 60)));
      OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), &context);
      ++frames;
      {
        std::lock_guard lock(StateLock);
        cropWidths.insert(CropWidth());
      }
      std::this_thread::yield();
    }
  });

  const std::int16_t keys[] = {Up, Down, Left, Right, KeyA, KeyB, Action, Action, Action, 0x41};
  std::mt19937 rng(20260316);
  std::set<std::pair<int, std::uint32_t>> sizesChosen;  // (mode, size choice)
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int events = 0;
  for (; events < 20000 && std::chrono::steady_clock::now() < deadline; ++events) {
    const unsigned kind = rng() % 100;
    if (kind < 70) {
      MainWndProc(MainWindow, WM_KEYDOWN, static_cast<WORD>(keys[rng() % std::size(keys)]), 0);
    } else if (kind < 85) {
      const WORD x = static_cast<WORD>(rng() % 320), y = static_cast<WORD>(rng() % 240);
      MainWndProc(MainWindow, WM_LBUTTONDOWN, 0, MAKELPARAM(y, static_cast<WORD>(319 - x)));
    } else if (kind < 93) {
      MainWndProc(MainWindow, WM_ACTIVATE, rng() % 2 ? WA_INACTIVE : WA_ACTIVE, 0);
    } else {
      // A size change as the Photo or Video menu makes it.
      std::lock_guard lock(StateLock);
      if (AppState != AppStateValue::Live) continue;
      const bool video = CaptureMode() == CaptureModeValue::Video;
      Setting& size = SettingsTable[video ? VideoSize : PhotoSize];
      size.current = rng() % size.count;
      sizesChosen.insert({video, size.current});
      SelectCaptureFormat();
    }
    // Let a frame through now and then, as a user is slower than the camera.
    if (rng() % 4 == 0) {
      const long seen = frames;
      while (frames == seen && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    }
  }
  stop = true;
  capture.join();
  {
    std::lock_guard lock(StateLock);
    if (isRecording(TheAviWriter)) finish(TheAviWriter);
  }

  RecordProperty("events", events);
  RecordProperty("frames", static_cast<int>(frames));
  RecordProperty("shots", static_cast<int>(PlayedSounds().size()));
  RecordProperty("writes", static_cast<int>(FileWriteCount()));
  RecordProperty("files", static_cast<int>(FilesWritten().size()));
  EXPECT_GT(events, 2000);
  EXPECT_GT(frames, 100);
  EXPECT_GT(FileWriteCount(), 10);
  EXPECT_FALSE(FilesWritten().empty());
  EXPECT_EQ(sizesChosen.size(), 17u);  // seven photo sizes, ten video sizes
  EXPECT_EQ(cropWidths, (std::set<int>{320, 640, 1280}));
  for (const auto& file : FilesWritten()) ExpectWhole(file);
}

}  // namespace
