// Thousands of random keys, taps, activation changes and size changes through the window
// procedure on this thread, against frames streaming on another thread at every capture size.
// Run it under ThreadSanitizer: it must show no race and no deadlock, and every file left
// behind must be whole.
#include "tests/CaptureTestFixture.h"

#include <chrono>
#include <random>
#include <set>
#include <span>
#include <utility>
#include <thread>

#include "camera/CameraDevice.h"
#include "movie/AviWriter.h"
#include "platform/Gapi.h"
#include "platform/SimulatedCamera.h"
#include "platform/test/TestDisplay.h"

using namespace capture_test;

namespace {

// Sanitizers slow every frame tenfold or more; the runs stay at a few seconds.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr int WorkScale = 6;
#else
constexpr int WorkScale = 1;
#endif

class CaptureStress : public CaptureWorld {
 protected:
  void TearDown() override {
    capture::resetState(State);
    DrainMessages();
    CaptureWorld::TearDown();
  }
  // A user's input: one of the keys, or a tap at a random landscape point.
  static void PressKey(std::mt19937& rng, std::span<const std::int16_t> keys) {
    MainWndProc(State.MainWindow, WM_KEYDOWN, static_cast<WORD>(keys[rng() % keys.size()]), 0);
  }
  static void Tap(std::mt19937& rng) {
    const WORD x = static_cast<WORD>(rng() % 320), y = static_cast<WORD>(rng() % 240);
    MainWndProc(State.MainWindow, WM_LBUTTONDOWN, 0, MAKELPARAM(y, static_cast<WORD>(319 - x)));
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
  } else if (!IsSettingsFile(file)) {
    ADD_FAILURE() << "unexpected file";
  }
}

TEST_F(CaptureStress, RandomInputAgainstStreamingFramesLeavesOnlyWholeFiles) {
  InstallCameraOps(State.CameraControl.ops);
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
        std::lock_guard lock(State.StateLock);
        cropWidths.insert(CropWidth(State.CameraControl));
      }
      std::this_thread::yield();
    }
  });

  const std::int16_t keys[] = {Up, Down, Left, Right, KeyA, KeyB, Action, Action, Action, Action, Action, 0x41};
  // Every size of every mode, in turn: (mode, size choice).
  std::vector<std::pair<CaptureModeValue, std::uint32_t>> sizes;
  for (CaptureModeValue mode : {CaptureModeValue::Photo, CaptureModeValue::Video}) {
    const Setting& size = State.Settings.SettingsTable[mode == CaptureModeValue::Video ? VideoSize : PhotoSize];
    for (std::uint32_t choice = 0; choice < size.count; ++choice) sizes.push_back({mode, choice});
  }
  std::size_t sizeChanges = 0;
  std::mt19937 rng(20260316);
  // A hang fails here rather than at the harness's time-out.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  int events = 0;
  bool hung = false;
  const int eventCount = 3000 / WorkScale;
  for (; events < eventCount; ++events) {
    const unsigned kind = rng() % 100;
    if (kind < 78) {
      PressKey(rng, keys);
    } else if (kind < 86) {
      Tap(rng);
    } else if (kind < 93) {
      MainWndProc(State.MainWindow, WM_ACTIVATE, rng() % 2 ? WA_INACTIVE : WA_ACTIVE, 0);
    } else {
      // A mode and size change as the Left and Right keys and the menus make it.
      std::lock_guard lock(State.StateLock);
      if (State.AppState != AppStateValue::Live) continue;
      auto [mode, choice] = sizes[sizeChanges++ % sizes.size()];
      if (mode == CaptureModeValue::Photo && rng() % 2) mode = CaptureModeValue::Interval;
      State.Settings.SettingsTable[ModeSetting].current = static_cast<std::uint32_t>(mode);
      State.Settings.SettingsTable[mode == CaptureModeValue::Video ? VideoSize : PhotoSize].current = choice;
      SelectCaptureFormat();
    }
    // Let a frame through now and then, as a user is slower than the camera.
    if (rng() % 4 == 0) {
      const long seen = frames;
      while (frames == seen && !hung) {
        hung = std::chrono::steady_clock::now() > deadline;
        std::this_thread::yield();
      }
    }
    if (hung) break;
  }
  stop = true;
  capture.join();
  {
    std::lock_guard lock(State.StateLock);
    if (avi::isRecording(State.TheAviWriter)) avi::finish(State.TheAviWriter);
  }

  RecordProperty("events", events);
  RecordProperty("frames", static_cast<int>(frames));
  RecordProperty("shots", static_cast<int>(PlayedSounds().size()));
  RecordProperty("writes", static_cast<int>(FileWriteCount()));
  RecordProperty("files", static_cast<int>(FilesWritten().size()));
  EXPECT_GT(frames, 100 / WorkScale);
  EXPECT_GT(FileWriteCount(), 10);
  EXPECT_FALSE(FilesWritten().empty());
  EXPECT_EQ(cropWidths, (std::set<int>{320, 640, 1280}));
  for (const auto& file : FilesWritten()) ExpectWhole(file);
}

// The same against the real capture thread over the simulated driver: deactivation and size
// changes make the main thread wait for the capture thread to park while it holds the state
// lock, which the frame handler must notice instead of waiting for the lock.
TEST_F(CaptureStress, TheCaptureThreadParksWhileTheWindowProcedureHoldsTheStateLock) {
  SetTickCountSource([this] { return tick.fetch_add(41); });  // every reading is a frame later
  SetLocalTimeSource([this] {
    const DWORD second = tick.load() / 1000;
    return Time(2006, 3, 1 + static_cast<int>(second / 86400 % 28), static_cast<int>(second / 3600 % 24),
                static_cast<int>(second / 60 % 60), static_cast<int>(second % 60));
  });
  SetStreamDriver(SimulatedCameraDriver(MakeSyntheticSource(25)));
  InstallCameraOps(State.CameraControl.ops);
  SetDisplayBackend(TestDisplayBackend());
  ResetTestDisplay();
  ASSERT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 1);
  std::filesystem::create_directories(root / "Storage Card");
  SetUpFolders();
  bool started;
  {
    std::lock_guard lock(State.StateLock);
    State.CameraControl.request.frameCallback = FrameCallbackToken(OnFrame);
    started = StartCapture();
  }
  ASSERT_TRUE(started);
  MainWndProc(State.MainWindow, WM_ACTIVATE, WA_ACTIVE, 0);

  const std::int16_t keys[] = {Up, Down, Left, Right, KeyA, KeyB, Action, Action, Action, Action};
  std::mt19937 rng(4242);
  int events = 0, stalls = 0, activations = 0;
  const int eventCount = 800 / WorkScale;
  for (; events < eventCount; ++events) {
    const unsigned kind = rng() % 100;
    if (kind < 78) {
      PressKey(rng, keys);
    } else if (kind < 86) {
      Tap(rng);
    } else if (kind < 94) {
      // Away and back again, as a user switching programs.
      MainWndProc(State.MainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
      MainWndProc(State.MainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
      ++activations;
    } else {
      std::lock_guard lock(State.StateLock);
      if (State.AppState != AppStateValue::Live) continue;
      State.Settings.SettingsTable[ModeSetting].current = rng() % 3;
      const bool video = CaptureMode(State.Settings) == CaptureModeValue::Video;
      Setting& size = State.Settings.SettingsTable[video ? VideoSize : PhotoSize];
      size.current = rng() % size.count;
      SelectCaptureFormat();
    }
    State.QuitPending = false;  // Exit and the close mark end nothing here
    // A frame between events: the stream may have restarted (a size, a menu command), and a
    // pause straight after a start waits out the camera's whole acknowledgement time. A camera
    // that stopped (Reset Cam, Default) is started again.
    {
      bool streaming;
      {
        std::lock_guard lock(State.StateLock);
        if (!State.CameraControl.streaming) {
          StartCamera(State.CameraControl, OnFrame, CurrentCameraSettings(State.Settings));
          StartStreaming(State.CameraControl);
        }
        streaming = State.CameraControl.streaming;
      }
      if (streaming && !WaitForTestDisplayCopies(TestDisplayState().copies + 1, 2000)) ++stalls;
    }
  }
  {
    std::lock_guard lock(State.StateLock);
    if (avi::isRecording(State.TheAviWriter)) avi::finish(State.TheAviWriter);
    StopCamera(State.CameraControl);
  }
  const int copies = TestDisplayState().copies;
  GXCloseDisplay();
  SetDisplayBackend(nullptr);
  SetStreamDriver(nullptr);

  RecordProperty("events", events);
  RecordProperty("frames shown", copies);
  RecordProperty("activations", activations);
  RecordProperty("stalls", stalls);
  EXPECT_EQ(stalls, 0);
  EXPECT_GT(copies, 300 / WorkScale);
  EXPECT_GT(activations, 0);
  for (const auto& file : FilesWritten()) ExpectWhole(file);
}

}  // namespace
