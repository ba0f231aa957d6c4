// The backlight keep-on through the registry time-outs and the change event, and the host's
// watcher that keeps the screen on while they hold the keep-on value.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include "app/Backlight.h"
#include "platform/Backends.h"
#include "platform/Backlight.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Threads.h"
#include "platform/test/TestDisplay.h"
#include "tests/CaptureTestFixture.h"

namespace {

constexpr DWORD KeepOn = 0x7FFFFFFF;

class Backlight : public ::testing::Test {
 protected:
  void SetUp() override {
    root = capture_test::MakeTempRoot("backlight");
    SetDeviceRoot(root);
    event = CreateEventW(nullptr, FALSE, FALSE, u"BackLightChangeEvent");
    // Leave nothing from an earlier test: a keep-on still in force is written back first.
    RestoreBacklight();
    ResetEvent(event);
  }
  void TearDown() override {
    RestoreBacklight();
    CloseHandle(event);
    std::error_code error;
    std::filesystem::remove_all(root, error);
  }

  static void SetTimeout(const WCHAR* name, DWORD value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4),
              ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static std::optional<DWORD> Timeout(const WCHAR* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, KEY_ALL_ACCESS, &key) !=
        ERROR_SUCCESS)
      return std::nullopt;
    DWORD value = 0, type = 0, size = 4;
    const LSTATUS status =
        RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
  }
  bool Signalled() { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

  std::filesystem::path root;
  HANDLE event = nullptr;
};

TEST_F(Backlight, KeepOnHoldsTheLargestTimeoutsAndRestoreBringsTheEarlierOnesBack) {
  SetTimeout(u"BatteryTimeout", 60);
  SetTimeout(u"ACTimeout", 300);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    KeepBacklightOn();
    EXPECT_EQ(Timeout(u"BatteryTimeout"), KeepOn);
    EXPECT_EQ(Timeout(u"ACTimeout"), KeepOn);
    EXPECT_TRUE(Signalled());
    RestoreBacklight();
    EXPECT_EQ(Timeout(u"BatteryTimeout"), 60u);
    EXPECT_EQ(Timeout(u"ACTimeout"), 300u);
    EXPECT_TRUE(Signalled());
  }
}

TEST_F(Backlight, RestoreWithoutAKeepOnWritesNothing) {
  // What the Default command does: the reset setting says "Always On", the restore runs, but
  // no keep-on read anything in this run.
  SetTimeout(u"BatteryTimeout", 45);
  SetTimeout(u"ACTimeout", 120);
  RestoreBacklight();
  EXPECT_EQ(Timeout(u"BatteryTimeout"), 45u);
  EXPECT_EQ(Timeout(u"ACTimeout"), 120u);
  EXPECT_FALSE(Signalled());

  // And after a keep-on was restored once, a second restore writes nothing either.
  KeepBacklightOn();
  RestoreBacklight();
  ASSERT_TRUE(Signalled());
  SetTimeout(u"ACTimeout", 600);  // the user changes it meanwhile
  RestoreBacklight();
  EXPECT_EQ(Timeout(u"ACTimeout"), 600u);
  EXPECT_FALSE(Signalled());
}

TEST_F(Backlight, OnlyTimeoutsThatWereReadAreWrittenBack) {
  SetTimeout(u"ACTimeout", 120);  // no battery time-out in the registry
  KeepBacklightOn();
  EXPECT_EQ(Timeout(u"BatteryTimeout"), KeepOn);
  EXPECT_EQ(Timeout(u"ACTimeout"), KeepOn);
  SetTimeout(u"BatteryTimeout", 77);
  RestoreBacklight();
  EXPECT_EQ(Timeout(u"ACTimeout"), 120u);
  EXPECT_EQ(Timeout(u"BatteryTimeout"), 77u);
}

TEST_F(Backlight, WithoutTheKeyNothingIsWrittenOrSignalled) {
  KeepBacklightOn();
  EXPECT_EQ(Timeout(u"BatteryTimeout"), std::nullopt);
  EXPECT_FALSE(Signalled());
}

// A display that records what the watcher asks of it.
std::mutex ScreenMutex;
std::condition_variable ScreenChanged;
std::vector<bool> ScreenOnCalls;
void RecordScreenOn(bool on) {
  std::lock_guard lock(ScreenMutex);
  ScreenOnCalls.push_back(on);
  ScreenChanged.notify_all();
}
const DisplayBackend RecordingDisplay = [] {
  DisplayBackend display = *TestDisplayBackend();
  display.name = "backlight-test";
  display.keepScreenOn = RecordScreenOn;
  return display;
}();

std::vector<bool> WaitForScreenCalls(std::size_t count) {
  std::unique_lock lock(ScreenMutex);
  ScreenChanged.wait_for(lock, std::chrono::seconds(5), [&] { return ScreenOnCalls.size() >= count; });
  return ScreenOnCalls;
}

TEST_F(Backlight, TheHostKeepsTheScreenOnWhileBothTimeoutsHoldTheKeepOnValue) {
  SetTimeout(u"BatteryTimeout", 60);
  SetTimeout(u"ACTimeout", 300);
  {
    std::lock_guard lock(ScreenMutex);
    ScreenOnCalls.clear();
  }
  SetDisplayBackend(&RecordingDisplay);
  StartBacklightWatcher();
  EXPECT_EQ(WaitForScreenCalls(1), std::vector<bool>{false});
  KeepBacklightOn();
  EXPECT_EQ(WaitForScreenCalls(2), (std::vector<bool>{false, true}));
  RestoreBacklight();
  EXPECT_EQ(WaitForScreenCalls(3), (std::vector<bool>{false, true, false}));
  StopBacklightWatcher();
  StopBacklightWatcher();  // a second stop is harmless
  KeepBacklightOn();       // no watcher: nothing more reaches the display
  EXPECT_EQ(WaitForScreenCalls(3).size(), 3u);
  SetDisplayBackend(nullptr);
}

}  // namespace
