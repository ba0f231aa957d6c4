// The program's spine run whole: WinMain with a test display, injected input and the recording
// camera, in a temporary device root.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>
#include <vector>

#include "app/App.h"
#include "capture/Backlight.h"
#include "capture/Display.h"
#include "camera/CameraControl.h"
#include "capture/CaptureState.h"
#include "capture/Input.h"
#include "movie/AviWriter.h"
#include "platform/Backends.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/Registry.h"
#include "platform/Threads.h"
#include "platform/WaveIn.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/test/RecordingCamera.h"
#include "platform/test/TestDisplay.h"
#include "platform/test/TestInput.h"
#include "tests/AviTestFixtures.h"
#include "tests/HostLines.h"
#include "ui/Menus.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

class App : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetWindowSystem();
    ResetTestDisplay();
    SetDisplayBackend(TestDisplayBackend());
    capture::resetState(State);
    ResetBacklight();
    {
      std::lock_guard lock(LinesMutex);
      Lines.clear();
    }
    SetHostLineSink(KeepLine);
  }

  void TearDown() override {
    SetHostLineSink(nullptr);
    if (input_.joinable()) input_.join();
    UninstallRecordingCamera();
    SetDisplayBackend(nullptr);
    ResetWindowSystem();
    capture::resetState(State);
  }

  // Runs WinMain on this thread while script runs on another once the About screen is shown.
  int RunProgram(std::function<void()> script) {
    input_ = std::thread([script = std::move(script)] {
      if (!WaitForTestDisplayCopies(1, 5000)) return;
      script();
    });
    int code = WinMain(nullptr, nullptr, u"", 5);
    input_.join();
    return code;
  }

  std::string Registry() const {
    std::ifstream in(root_ / "registry.reg");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // The lines for standard output, each marked with whether the camera was open just then.
  static std::vector<std::string> OutputLines() {
    std::lock_guard lock(LinesMutex);
    return Lines;
  }
  static void KeepLine(const std::string& line, bool error) {
    if (error) return;
    std::lock_guard lock(LinesMutex);
    Lines.push_back(line + (RecordingCameraIsOpen() ? " [camera open]" : " [camera closed]"));
  }
  static inline std::mutex LinesMutex;
  static inline std::vector<std::string> Lines;

  TempDeviceRoot deviceRoot_{"app"};
  const fs::path root_ = deviceRoot_.path();
  std::thread input_;
};

constexpr const char* DefaultSettingsLine = "\"Settings\"=\"4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,\"";

TEST_F(App, WithoutACameraTheAboutScreenIsShownOnceAndTheSettingsAreSaved) {
  EXPECT_EQ(WinMain(nullptr, nullptr, u"", 5), 0);
  const TestDisplayRecord display = TestDisplayState();
  EXPECT_EQ(display.copies, 1);
  EXPECT_EQ(display.closes, 1);
  EXPECT_EQ(State.AppState, AppStateValue::Live);  // StartCapture ran before the camera failed
  EXPECT_NE(Registry().find(DefaultSettingsLine), std::string::npos) << Registry();
  // The About screen's close mark: white ink in the top-right text cell.
  bool ink = false;
  for (int x = 310; x < 320; ++x)
    for (int y = 0; y < 16; ++y) ink |= TestDisplayPixel(x, y) == 0xFFFF;
  EXPECT_TRUE(ink);
}

// Short of memory for its pictures at start: one line naming what could not be had, exit 1, and
// the shutdown that a start which got so far needs.
std::atomic<std::size_t> LargestImage{0};

TEST_F(App, WithoutMemoryForItsPicturesTheStartSaysSoAndExits1) {
  struct Case {
    std::size_t largestImage;  // bytes the image storage may have
    const char* line;
  };
  const Case cases[] = {{0, "not enough memory: the screen's picture of 153600 bytes"},
                        {1 << 20, "not enough memory: the capture buffer of 2457600 bytes"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ResetWindowSystem();
    ResetTestDisplay();
    InstallRecordingCamera();
    ForgetMemoryRanOut();
    host_lines::Start();
    image::release(State.ScreenBuffer);
    image::release(State.CaptureBuffer);
    LargestImage = c.largestImage;
    image::setStorageAllocation([](std::size_t bytes) -> std::uint8_t* {
      return bytes <= LargestImage ? new (std::nothrow) std::uint8_t[bytes] : nullptr;
    });
    EXPECT_EQ(WinMain(nullptr, nullptr, u"", 5), 1);
    image::setStorageAllocation(nullptr);
    EXPECT_EQ(host_lines::Errors(), std::vector<std::string>{c.line});
    EXPECT_FALSE(RecordingCameraIsOpen());
    EXPECT_EQ(TestDisplayState().closes, 1);
    host_lines::Stop();
    ForgetMemoryRanOut();
    UninstallRecordingCamera();
  }
  ASSERT_TRUE(SetUpScreenBuffer());
  image::resize(State.CaptureBuffer, 1280, 960);
}

TEST_F(App, CtrlQClosesThroughCloseDestroyAndQuitWithTheFullShutdown) {
  InstallRecordingCamera();
  const int code = RunProgram([] { InjectKey('Q', true); });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(RecordingCameraIsOpen());
  const auto log = RecordingCameraLog();
  EXPECT_EQ(CountRequests(log, IOCTL_CAMERA_STOP), 1u);
  EXPECT_NE(Registry().find(DefaultSettingsLine), std::string::npos);
  EXPECT_FALSE(State.QuitPending);  // the close path is not the handlers' quit
}

// The settings text of a normal run is what it always was, byte for byte: the values a keep-on
// keeps under our own key while it runs are gone again. A run that was cut short (killed while the
// keep-on was in force) is mended by the next one, at once with "Normal", at exit otherwise.
TEST_F(App, ANormalRunLeavesTheSettingsTextAsItWasAndMendsARunCutShort) {
  const std::string header = "Windows Registry Editor Version 5.00\n";
  auto backlight = [](const char* battery, const char* external) {
    return std::string("\n[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n\"BatteryTimeout\"=dword:") + battery +
           "\n\"ACTimeout\"=dword:" + external + "\n";
  };
  const std::string alwaysOn = std::string("\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n") +
                               DefaultSettingsLine + "\n";
  std::string normal = alwaysOn;
  normal.replace(normal.find(",1,0,9,"), 7, ",0,0,9,");
  const std::string saved =
      "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko\\Backlight]\n"
      "\"BatteryTimeout\"=dword:0000002d\n\"ACTimeout\"=dword:00000078\n";
  const std::string user = backlight("0000002d", "00000078"), keepOn = backlight("7fffffff", "7fffffff");
  struct Case {
    const char* name;
    std::string before, during, after;
  };
  const Case cases[] = {
      {"first run", header + user, header + keepOn + saved, header + user + alwaysOn},
      {"later run", header + user + alwaysOn, header + keepOn + alwaysOn + saved, header + user + alwaysOn},
      {"after a run cut short", header + keepOn + alwaysOn + saved, header + keepOn + alwaysOn + saved,
       header + user + alwaysOn},
      {"Normal after a run cut short", header + keepOn + normal + saved, header + user + normal,
       header + user + normal},
      {"Normal", header + keepOn + normal, header + keepOn + normal, header + keepOn + normal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    std::ofstream(root_ / "registry.reg", std::ios::binary) << c.before;
    InstallRecordingCamera();
    std::string during;
    EXPECT_EQ(RunProgram([&] {
                // StartCapture has kept the backlight on (or mended it) before it starts the camera.
                RecordingCameraWaitFor([](const auto& log) { return CountRequests(log, IOCTL_CAMERA_START) > 0; });
                during = Registry();
                InjectKey('Q', true);
              }),
              0);
    EXPECT_EQ(during, c.during);
    EXPECT_EQ(Registry(), c.after);
    TearDown();
  }
}

// The start-up line is the sign that the program is ready for input: said once, with the camera
// streaming and the message loop about to run; never when the loop is skipped.
TEST_F(App, TheStartupLineComesOnceTheProgramIsReadyForInput) {
  for (const bool camera : {true, false}) {
    SCOPED_TRACE(camera ? "camera" : "no camera");
    SetUp();
    InstallRecordingCamera();
    RecordingCameraRefuseOpen(!camera);
    EXPECT_EQ(RunProgram([] { InjectKey('Q', true); }), 0);
    const std::string folders = (root_ / "My Documents").string();
    EXPECT_EQ(OutputLines(), camera ? std::vector<std::string>{"photos go to " + folders + "/My Pictures, movies to " +
                                                            folders + "/My Videos [camera open]"}
                                 : std::vector<std::string>{});
    TearDown();
  }
}

TEST_F(App, PlainQDoesNothingAndTheCloseButtonEndsTheProgram) {
  InstallRecordingCamera();
  const int code = RunProgram([] {
    InjectKey('Q', false);
    InjectClose();
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(RecordingCameraIsOpen());
}

// A stylus point in portrait coordinates reaches the tap handler as (319 - y, x): only the
// landscape point inside the close mark ends the program.
TEST_F(App, TapsAreTurnedIntoLandscapePoints) {
  struct Case {
    WORD portraitX, portraitY;
    bool ends;
  };
  for (Case c : {Case{5, 9, true}, Case{15, 14, true}, Case{5, 15, false}, Case{16, 9, false}}) {
    SCOPED_TRACE(testing::Message() << c.portraitX << "," << c.portraitY);
    SetUp();
    InstallRecordingCamera();
    const int code = RunProgram([c] {
      PostMessageW(InputWindow(), WM_LBUTTONDOWN, 0, MAKELPARAM(c.portraitX, c.portraitY));
      if (!c.ends) {
        // The tap opened the menu; leave through the close button.
        InjectClose();
      }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(State.QuitPending, c.ends);
    EXPECT_EQ(State.Menus.MenuVisible, !c.ends);
    TearDown();
  }
}

TEST_F(App, DeactivationWhileCapturingActsAsTheActionKeyThenStopsTheCamera) {
  InstallRecordingCamera();
  std::atomic<bool> stateAfter{false};
  const int code = RunProgram([&] {
    InjectKey(VK_RIGHT);   // Video
    InjectKey(VK_RIGHT);   // Interval
    InjectKey(VK_RETURN);  // the series starts
    InjectActivation(false);
    // The deactivation ended the series and closed the camera.
    RecordingCameraWaitFor([](const auto& log) { return CountRequests(log, IOCTL_CAMERA_STOP) == 1; });
    {
      std::lock_guard lock(State.StateLock);
      stateAfter = State.AppState == AppStateValue::Live && !State.CameraControl.open && State.RestartOnActivate;
    }
    InjectClose();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(stateAfter);
}

TEST_F(App, ReactivationRestartsTheCameraOnlyWhenItWasStreaming) {
  InstallRecordingCamera();
  std::atomic<int> opensAfterReturn{-1};
  const int code = RunProgram([&] {
    InjectActivation(false);
    InjectActivation(true);
    RecordingCameraWaitFor([](const auto& log) {
      return std::count_if(log.begin(), log.end(), [](const CameraLogEntry& e) { return e.kind == CameraLogEntry::Open; }) == 2;
    });
    InjectClose();
    const auto log = RecordingCameraLog();
    opensAfterReturn = static_cast<int>(std::count_if(log.begin(), log.end(), [](const CameraLogEntry& e) { return e.kind == CameraLogEntry::Open; }));
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(opensAfterReturn, 2);
  // Showing the window and both activation changes each took the full screen.
  EXPECT_EQ(TestDisplayState().fullScreens, 3);
}

TEST_F(App, ActivationAfterQuitPendingNeverRestartsTheCamera) {
  InstallRecordingCamera();
  RecordingCameraClearLog();
  // Direct calls: the handlers' quit path sets QuitPending; activation that still arrives
  // re-takes the full screen but leaves the camera alone.
  InstallCameraOps(State.CameraControl.ops);
  ASSERT_TRUE(CreateMainWindow(nullptr, 5));
  State.RestartOnActivate = true;
  State.QuitPending = true;
  const int before = TestDisplayState().fullScreens;
  MainWndProc(State.MainWindow, WM_ACTIVATE, WA_ACTIVE, 0);
  MainWndProc(State.MainWindow, WM_ACTIVATE, WA_INACTIVE, 0);
  EXPECT_EQ(TestDisplayState().fullScreens, before + 2);
  EXPECT_FALSE(RecordingCameraIsOpen());
  EXPECT_TRUE(State.DisplayOwned);
  State.QuitPending = false;
}

TEST_F(App, ASecondStartInTheSameProcessBringsTheFirstForward) {
  ASSERT_TRUE(CreateMainWindow(nullptr, 5));
  const int raises = TestDisplayState().raises;
  EXPECT_FALSE(CreateMainWindow(nullptr, 5));
  EXPECT_EQ(TestDisplayState().raises, raises + 1);
}

// A signal or a lost display asks for the end at any moment of the program's life, through the
// queue: the shutdown is the one Ctrl+Q runs (the movie finished and kept, the backlight given
// back, the settings saved), also when the ask came before the loop ran.
TEST_F(App, AQuitFromTheHostRunsTheFullShutdownBeforeTheLoopOrDuringAMovie) {
  for (bool duringMovie : {false, true}) {
    SCOPED_TRACE(duringMovie ? "during a movie" : "before the loop");
    SetUp();
    InstallRecordingCamera();
    SetWaveInSource(nullptr);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (auto [name, seconds] : {std::pair{u"BatteryTimeout", DWORD{30}}, std::pair{u"ACTimeout", DWORD{60}}})
      RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&seconds), sizeof seconds);
    RegCloseKey(key);
    if (!duringMovie) PostHostQuit();
    std::vector<std::uint8_t> frame(640 * 480 * 2, 128);
    std::atomic<bool> recorded{false};
    const int code = RunProgram([&] {
      if (!duringMovie) return;
      InjectKey(VK_RIGHT);   // Video
      InjectKey(VK_RETURN);  // recording
      for (int i = 0; i < 1000 && !recorded; ++i) {
        Sleep(2);
        std::lock_guard lock(State.StateLock);
        recorded = State.AppState == AppStateValue::Capturing;
      }
      RecordingCameraPushFrame(frame.data());
      RecordingCameraWaitFor([](const auto& log) {  // delivered, then handed back
        auto delivery = std::find_if(log.begin(), log.end(), [](const CameraLogEntry& e) { return e.frame != 0; });
        return std::any_of(delivery, log.end(), [](const CameraLogEntry& e) { return e.code == IOCTL_CAMERA_NEXT_FRAME; });
      });
      PostHostQuit();
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(RecordingCameraIsOpen());
    const std::string registry = Registry();
    EXPECT_NE(registry.find("\"Settings\"=\"4,4,3,4,0,0,0,0,0,0," + std::string(duringMovie ? "1" : "0")), std::string::npos)
        << registry;
    EXPECT_NE(registry.find("\"BatteryTimeout\"=dword:0000001e"), std::string::npos) << registry;
    EXPECT_NE(registry.find("\"ACTimeout\"=dword:0000003c"), std::string::npos) << registry;
    std::vector<fs::path> movies;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(root_ / "My Documents" / "My Videos", error)) movies.push_back(entry.path());
    ASSERT_EQ(movies.size(), duringMovie ? 1u : 0u);
    if (duringMovie) {
      EXPECT_TRUE(recorded);
      const auto probe = avitest::RunFfprobe(movies[0]);
      EXPECT_EQ(probe.messages, "");
      EXPECT_EQ(probe.streams.size(), 1u);
    }
    TearDown();
  }
}

}  // namespace
