// The backlight keep-on through the registry time-outs and the change event, and the host's
// watcher that keeps the screen on while they hold the keep-on value.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "capture/Backlight.h"
#include "platform/Backends.h"
#include "platform/Backlight.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Threads.h"
#include "platform/test/TestDisplay.h"
#include "tests/CaptureTestFixture.h"
#include "tests/TempDeviceRoot.h"

namespace {

constexpr DWORD KeepOn = 0x7FFFFFFF;

class Backlight : public ::testing::Test {
 protected:
  void SetUp() override {
    event = CreateEventW(nullptr, FALSE, FALSE, u"BackLightChangeEvent");
    ResetBacklight();  // nothing held from an earlier test
    ResetEvent(event);
  }
  void TearDown() override {
    ResetBacklight();
    CloseHandle(event);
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
  std::string StoreText() const {
    std::ifstream in(root / "registry.reg", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  void WriteStoreText(const std::string& text) const {
    std::ofstream(root / "registry.reg", std::ios::binary) << text;
  }

  TempDeviceRoot deviceRoot{"backlight"};
  const std::filesystem::path root = deviceRoot.path();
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
  RestoreBacklight();
  MendBacklight();
  EXPECT_EQ(Timeout(u"BatteryTimeout"), std::nullopt);
  EXPECT_FALSE(Signalled());
  EXPECT_FALSE(std::filesystem::exists(root / "registry.reg"));
}

constexpr const char* SavedSection = "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko\\Backlight]";

// A run that ends without its restore (killed, power lost) leaves the keep-on value in the
// time-outs. The user's values wait in our key, and the next start gives them back: at its exit
// with "Always On", at once with "Normal". Before, the next keep-on saved the keep-on value as
// the user's, and the user's time-outs never came back.
TEST_F(Backlight, TheUsersTimeoutsSurviveRunsThatEndWithoutTheirRestore) {
  struct Case {
    int runsCutShort;
    bool alwaysOnAtNextStart;
  };
  for (const Case c : {Case{1, true}, Case{1, false}, Case{3, true}, Case{3, false}}) {
    SCOPED_TRACE(testing::Message() << c.runsCutShort << " runs cut short, next start "
                                    << (c.alwaysOnAtNextStart ? "Always On" : "Normal"));
    SetTimeout(u"BatteryTimeout", 45);
    SetTimeout(u"ACTimeout", 120);
    for (int run = 0; run < c.runsCutShort; ++run) {
      KeepBacklightOn();
      ASSERT_EQ(Timeout(u"ACTimeout"), KeepOn);
      // What a killed process leaves: the file holds the user's values, memory is gone.
      EXPECT_NE(StoreText().find(std::string(SavedSection) +
                                 "\n\"BatteryTimeout\"=dword:0000002d\n\"ACTimeout\"=dword:00000078\n"),
                std::string::npos)
          << StoreText();
      ResetBacklight();
    }
    ResetEvent(event);
    if (c.alwaysOnAtNextStart) {
      KeepBacklightOn();
      EXPECT_EQ(Timeout(u"BatteryTimeout"), KeepOn);
      RestoreBacklight();
    } else {
      MendBacklight();
    }
    EXPECT_EQ(Timeout(u"BatteryTimeout"), 45u);
    EXPECT_EQ(Timeout(u"ACTimeout"), 120u);
    EXPECT_TRUE(Signalled());
    EXPECT_EQ(StoreText().find(SavedSection), std::string::npos) << StoreText();
  }
}

// The keep-on value with nothing saved for it was left by a run of a program that kept nothing:
// the device's own time-outs (30 s on battery, 60 s on external power) replace it.
TEST_F(Backlight, TheKeepOnValueWithNothingSavedIsReplacedByTheDevicesTimeouts) {
  struct Case {
    DWORD battery, external;
    DWORD batteryAfter, externalAfter;
  };
  for (const Case c : {Case{KeepOn, KeepOn, 30, 60}, Case{KeepOn, 120, 30, 120}, Case{45, KeepOn, 45, 60}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.battery << " " << c.external);
    SetTimeout(u"BatteryTimeout", c.battery);
    SetTimeout(u"ACTimeout", c.external);
    KeepBacklightOn();
    RestoreBacklight();
    EXPECT_EQ(Timeout(u"BatteryTimeout"), c.batteryAfter);
    EXPECT_EQ(Timeout(u"ACTimeout"), c.externalAfter);
    ResetBacklight();
  }
}

// With "Normal" the program leaves the backlight key alone unless a saved pair waits; an empty
// key of ours (a run cut off between making it and filling it) is removed all the same.
TEST_F(Backlight, MendWithNothingSavedLeavesTheTimeoutsAlone) {
  const std::string clean =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n"
      "\"BatteryTimeout\"=dword:7fffffff\n\"ACTimeout\"=dword:7fffffff\n";
  for (const std::string& before : {clean, clean + "\n" + SavedSection + "\n"}) {
    WriteStoreText(before);
    MendBacklight();
    EXPECT_EQ(StoreText(), clean);
    EXPECT_FALSE(Signalled());
  }
}

// A keep-on and its restore leave the settings text as they found it, byte for byte.
TEST_F(Backlight, KeepOnAndRestoreLeaveTheSettingsTextAsItWas) {
  const std::string first = "Windows Registry Editor Version 5.00\n";
  const std::string backlight =
      "\n[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n"
      "\"BatteryTimeout\"=dword:0000001e\n\"ACTimeout\"=dword:0000003c\n";
  const std::string settings =
      "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n\"Settings\"=\"4,4,3,\"\n";
  for (const std::string& before :
       {first + backlight, first + backlight + settings, first + settings + backlight}) {
    WriteStoreText(before);
    KeepBacklightOn();
    ASSERT_EQ(Timeout(u"ACTimeout"), KeepOn);
    RestoreBacklight();
    EXPECT_EQ(StoreText(), before);
  }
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
