// Camera faults met by the whole program: a driver that refuses requests at start or on
// re-activation, a source that stops delivering or delivers late, during a movie. The program
// keeps running, ends cleanly on Ctrl+Q, and keeps the movie it was recording.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "app/App.h"
#include "camera/CameraControl.h"
#include "capture/CaptureState.h"
#include "movie/AviWriter.h"
#include "platform/Backends.h"
#include "platform/Files.h"
#include "platform/Threads.h"
#include "platform/WaveIn.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/test/TestWaveIn.h"
#include "platform/test/RecordingCamera.h"
#include "platform/test/TestDisplay.h"
#include "platform/test/TestInput.h"
#include "tests/AviTestFixtures.h"
#include "ui/Menus.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

class CameraFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    ResetTestDisplay();
    SetDisplayBackend(TestDisplayBackend());
    SetWaveInSource(nullptr);
    capture::resetState(State);
    tick_ = 5000;
    SetTickCountSource([this] { return tick_.load(); });
    InstallRecordingCamera();
    frame_.assign(640 * 480 * 2, 128);
  }

  void TearDown() override {
    UninstallRecordingCamera();
    SetTickCountSource(nullptr);
    SetDisplayBackend(nullptr);
    ResetWindowSystem();
    capture::resetState(State);
  }

  int Run(const std::function<void()>& script) {
    std::thread input([&] {
      if (WaitForTestDisplayCopies(1, 5000)) script();
      InjectKey('Q', true);
    });
    const int code = WinMain(nullptr, nullptr, u"", 5);
    input.join();
    return code;
  }

  static bool IsDelivery(const CameraLogEntry& e) { return e.code == IOCTL_CAMERA_GET_FRAME && e.frame != 0; }
  static std::size_t Delivered(const std::vector<CameraLogEntry>& log) {
    return std::count_if(log.begin(), log.end(), IsDelivery);
  }

  // One 640x480 frame at time t, handed to the program and handed back by it.
  bool Deliver(DWORD t) {
    tick_ = t;
    const std::size_t before = Delivered(RecordingCameraLog());
    RecordingCameraPushFrame(frame_.data());
    return RecordingCameraWaitFor([&](const std::vector<CameraLogEntry>& log) {
      if (Delivered(log) <= before) return false;
      auto last = std::find_if(log.rbegin(), log.rend(), IsDelivery);
      return std::any_of(log.rbegin(), last, [](const CameraLogEntry& e) { return e.code == IOCTL_CAMERA_NEXT_FRAME; });
    });
  }

  // Keys go through the queue; this waits until the main thread has handled them.
  void Settle() {
    for (int i = 0; i < 200 && WaitForPostedMessage(0); ++i) Sleep(1);
    Sleep(20);
  }

  std::vector<fs::path> Movies() const {
    std::vector<fs::path> movies;
    std::error_code error;
    for (auto& entry : fs::directory_iterator(root_ / "My Documents" / "My Videos", error))
      movies.push_back(entry.path());
    return movies;
  }

  // The one movie the run left, read without a message, with its single (video) stream.
  avitest::Probe OnlyMovieVideo() const {
    const auto movies = Movies();
    EXPECT_EQ(movies.size(), 1u);
    if (movies.size() != 1) return {};
    auto probe = avitest::RunFfprobe(movies[0]);
    EXPECT_EQ(probe.messages, "");
    EXPECT_EQ(probe.streams.size(), 1u);
    return probe;
  }

  TempDeviceRoot deviceRoot_{"camera-faults"};
  const fs::path root_ = deviceRoot_.path();
  std::atomic<DWORD> tick_{0};
  std::vector<std::uint8_t> frame_;
};

TEST_F(CameraFaults, ADriverRefusingAtStartEndsTheProgramCleanly) {
  for (DWORD refused : {DWORD{0}, IOCTL_CAMERA_START, IOCTL_CAMERA_SET_FORMAT}) {
    SCOPED_TRACE(refused);
    SetUp();
    if (refused) RecordingCameraRefuse(refused, true);
    else RecordingCameraRefuseOpen(true);
    EXPECT_EQ(WinMain(nullptr, nullptr, u"", 5), 0);
    EXPECT_FALSE(RecordingCameraIsOpen());
    EXPECT_TRUE(fs::exists(root_ / "registry.reg"));
    TearDown();
  }
}

TEST_F(CameraFaults, ASourceThatStopsMidMovieLeavesAPlayableMovieAtQuit) {
  const int code = Run([&] {
    InjectKey(VK_RIGHT);   // Video
    InjectKey(VK_RETURN);  // recording
    Settle();
    for (DWORD t = 6000; t <= 6400; t += 40) ASSERT_TRUE(Deliver(t));
    tick_ = 9000;  // no frame comes any more
  });
  EXPECT_EQ(code, 0);
  const auto probe = OnlyMovieVideo();
  ASSERT_EQ(probe.streams.size(), 1u);
  EXPECT_EQ(probe.streams[0].at("nb_read_packets"), "11");
}

TEST_F(CameraFaults, LateFramesBecomeRepeatedSlots) {
  const int code = Run([&] {
    InjectKey(VK_RIGHT);
    InjectKey(VK_RETURN);
    Settle();
    ASSERT_TRUE(Deliver(6000));
    ASSERT_TRUE(Deliver(6040));
    ASSERT_TRUE(Deliver(7040));  // a second late: 25 slots, the first 12 repeat the last frame
  });
  EXPECT_EQ(code, 0);
  const auto probe = OnlyMovieVideo();
  ASSERT_EQ(probe.streams.size(), 1u);
  // Every slot is in the index (repeats included) although only three frames were written.
  EXPECT_EQ(probe.streams[0].at("nb_frames"), "27");
  EXPECT_EQ(probe.streams[0].at("duration"), "1.080000");
  EXPECT_EQ(probe.streams[0].at("nb_read_packets"), "3");
}

TEST_F(CameraFaults, ReactivationWithARefusingDriverKeepsTheProgramRunning) {
  std::atomic<bool> alive{false};
  const int code = Run([&] {
    InjectKey(VK_RIGHT);
    InjectKey(VK_RETURN);
    Settle();
    ASSERT_TRUE(Deliver(6000));
    InjectActivation(false);  // the movie pauses, the camera closes
    Settle();
    RecordingCameraRefuseOpen(true);
    InjectActivation(true);
    InjectKey(VK_DOWN);  // still handled: the movie menu moves to "Save movie"
    Settle();
    std::lock_guard lock(State.StateLock);
    alive = !State.CameraControl.open && State.AppState == AppStateValue::Held && State.Menus.CurrentMenu == &State.Menus.MovieActionMenu &&
            State.Menus.MovieActionMenu.selected == 1;
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(alive);
  OnlyMovieVideo();
}

// The platform says a device went away (tests of the camera and wave-input drivers show when):
// a movie pauses with its menu as after a failed write, an Interval series ends; the camera's loss
// also leaves the program without a camera picture.
TEST_F(CameraFaults, ALostDeviceEndsTheCaptureUnderWay) {
  struct Case {
    const char* name;
    HostDevice device;
    int rightSteps;  // from Photo: 1 Video, 2 Interval
    bool capture;
    AppStateValue after;
    bool movieMenu;
    CameraPictureValue picture;
  };
  constexpr HostDevice Mic = HostDevice::Microphone, Camera = HostDevice::Camera;
  constexpr CameraPictureValue Live = CameraPictureValue::Live, Gone = CameraPictureValue::Gone;
  const Case cases[] = {
      {"the microphone, recording a movie", Mic, 1, true, AppStateValue::Held, true, Live},
      {"the microphone, an Interval series", Mic, 2, true, AppStateValue::Live, false, Live},
      {"the microphone, live", Mic, 1, false, AppStateValue::Live, false, Live},
      {"the camera, recording a movie", Camera, 1, true, AppStateValue::Held, true, Gone},
      {"the camera, an Interval series", Camera, 2, true, AppStateValue::Live, false, Gone},
      {"the camera, live", Camera, 1, false, AppStateValue::Live, false, Gone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    fs::remove(root_ / "registry.reg");  // each case starts in Photo mode, with no movie
    fs::remove_all(root_ / "My Documents");
    SetUp();
    AppStateValue state = AppStateValue::About;
    CameraPictureValue picture = CameraPictureValue::Waiting;
    bool movieMenu = false;
    const int code = Run([&] {
      for (int i = 0; i < c.rightSteps; ++i) InjectKey(VK_RIGHT);
      if (c.capture) InjectKey(VK_RETURN);
      Settle();
      ASSERT_TRUE(Deliver(6000));
      ASSERT_TRUE(Deliver(6040));
      PostHostDeviceLost(c.device);
      Settle();
      std::lock_guard lock(State.StateLock);
      state = State.AppState;
      picture = State.CameraPicture;
      movieMenu = State.Menus.MenuVisible && State.Menus.CurrentMenu == &State.Menus.MovieActionMenu;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(state, c.after);
    EXPECT_EQ(picture, c.picture);
    EXPECT_EQ(movieMenu, c.movieMenu);
    if (c.movieMenu) OnlyMovieVideo();  // kept, and whole
  }
}

// The whole road from a microphone that stops: the wave-input device tells the window, the movie
// pauses and is kept with the sound it had.
TEST_F(CameraFaults, AMicrophoneThatStopsPausesTheMovieAndKeepsItsSound) {
  ResetTestWave();
  SetWaveInSource(TestWaveInSource());
  const std::vector<std::uint8_t> sound(640 * 3, 0x10);  // three 40 ms buffers
  bool paused = false;
  const int code = Run([&] {
    InjectKey(VK_RIGHT);
    InjectKey(VK_RETURN);
    Settle();
    FeedTestWave(sound.data(), sound.size());
    for (DWORD t = 6000; t <= 6120; t += 40) ASSERT_TRUE(Deliver(t));
    ASSERT_TRUE(WaitTestWaveDrained(5000));
    LoseTestWave();
    for (int i = 0; i < 500 && !paused; ++i) {
      Sleep(2);
      std::lock_guard lock(State.StateLock);
      paused = State.AppState == AppStateValue::Held && State.Menus.MenuVisible && State.Menus.CurrentMenu == &State.Menus.MovieActionMenu;
    }
  });
  SetWaveInSource(nullptr);
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(paused);
  const auto movies = Movies();
  ASSERT_EQ(movies.size(), 1u);
  const auto probe = avitest::RunFfprobe(movies[0]);
  EXPECT_EQ(probe.messages, "");
  ASSERT_EQ(probe.streams.size(), 2u);
  EXPECT_EQ(probe.streams[1].at("codec_type"), "audio");
}

}  // namespace
