/*
 * Checks the settings table and its stored form: 21 choice indices written as comma-terminated
 * decimal numbers in one registry string. Each test works on a single global record, which the
 * fixture sets up before the test and resets after it, with the registry held in a file under a
 * temporary root. Text goes in through the fixture's store helpers, is loaded, and the outcome is
 * compared as a list of indices. A readable but malformed value resets every setting, while a
 * value that cannot be read leaves them untouched.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/App.h"
#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/Window.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

// One index per setting in SettingIndex order, each followed by a comma, the last one included. It
// is written out by hand, so it checks the table's defaults independently of defaultIndex.
constexpr char DefaultsText[] = "4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,";
constexpr WCHAR SettingsKey[] = u"Software\\Norvane\\Lumeko";

// The settings these tests read and write, and the keys that step them.
SettingsRecord Settings;
GXKeyList Keys{};

// Members are constructed before SetUp runs, so the temporary root is already in place when
// settings::setUp is called.
class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings::setUp(Settings);
    // Cleared first, so that only the five codes assigned below are set.
    Keys = {};
    Keys.vkUp = VK_UP;
    Keys.vkDown = VK_DOWN;
    Keys.vkLeft = VK_LEFT;
    Keys.vkRight = VK_RIGHT;
    Keys.vkStart = VK_RETURN;
  }
  void TearDown() override {
    // The record is global and outlives the fixture, so changed indices would otherwise still be
    // there after the test.
    ResetSettings(Settings);
  }

  // Stores raw bytes as the Settings value, of the given type.
  void StoreValue(const void* data, DWORD size, DWORD type = REG_SZ) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExW(key, u"Settings", 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  }
  void StoreText(const std::string& text) {
    // Widens char by char, which is right for ASCII text only.
    std::u16string wide(text.begin(), text.end());
    // The size is in bytes and counts the terminating zero: 42 characters give (42 + 1) * 2 = 86.
    StoreValue(wide.c_str(), static_cast<DWORD>((wide.size() + 1) * 2));
  }

  // Must stay declared before root_, which is initialized from it.
  TempDeviceRoot deviceRoot_{"settings"};
  const fs::path root_ = deviceRoot_.path();
};

// Gives the same format as the stored text, trailing comma included, so the result can be compared
// directly with stored strings.
std::string CurrentIndices() {
  std::string text;
  for (const Setting& s : Settings.SettingsTable) text += std::to_string(s.current) + ",";
  return text;
}

bool AllDefaults() {
  for (const Setting& s : Settings.SettingsTable)
    if (s.current != s.defaultIndex) return false;
  return true;
}

// Every setting off its default (index 0 or 1), so a reset is visible everywhere.
void MoveAllOffDefault() {
  // Backlight, with default 1, goes to 0; Mode, with default 0, goes to 1. Index 1 is valid
  // everywhere because the shortest lists have two choices.
  for (Setting& s : Settings.SettingsTable) s.current = s.defaultIndex == 0 ? 1 : 0;
}

TEST_F(SettingsTest, TableHoldsEveryChoiceListWithItsDefault) {
  struct Row {
    SettingIndex index;
    std::uint32_t propertyId, count, defaultIndex;
    const char* first;
    const char* last;
    std::int32_t lastValue;
    const char* defaultLabel;
  };
  const Row rows[] = {
      {AdjustBrightness, 5, 9, 4, "1", "9", 9, "5"},
      {AdjustContrast, 4, 9, 4, "1", "9", 9, "5"},
      {AdjustSaturation, 6, 9, 3, "1", "9", 9, "4"},
      {AdjustHue, 7, 8, 4, "1", "8", 8, "5"},
      {AdjustSharpness, 9, 15, 0, "1", "15", 15, "1"},
      {HardwareFlicker, 1, 3, 0, "Auto", "60hz", 4, "Auto"},
      {HardwareAmbience, 2, 4, 0, "Auto", "Fluorescent", 8, "Auto"},
      {HardwareEffect, 10, 5, 0, "Normal", "Negative", 16, "Normal"},
      {HardwareNightMode, 10, 2, 0, "Off", "On", 128, "Off"},
      {HardwareBrightness, 11, 2, 0, "Dynamic", "Once After Reset", 4, "Dynamic"},
      {ModeSetting, 0, 3, 0, "> Photo", "< Interval >", 2, "> Photo"},
      {PhotoFormat, 0, 8, 5, "BMP", "JPG Very Low", 0, "JPG Medium"},
      {PhotoSize, 0, 7, 4, "160*120", "1280x960", 5, "640x480"},
      {PhotoSaveTo, 0, 2, 0, "Storage Card", "Main Memory", 1, "Storage Card"},
      {VideoFormat, 0, 7, 5, "Lossless", "Fastest", 0, "Fast"},
      {VideoSize, 0, 10, 2, "160*120", "1280x960", 5, "320*240h"},
      {VideoSaveTo, 0, 2, 0, "Storage Card", "Main Memory", 3, "Storage Card"},
      {SoundSetting, 0, 2, 0, "On", "Off", 0, "On"},
      {BacklightSetting, 0, 2, 1, "Normal", "Always On", 1, "Always On"},
      {ShutterSetting, 0, 2, 0, "Sound On", "Sound Off", 0, "Sound On"},
      {MaxFpsSetting, 0, 10, 9, "1", "25", 40, "25"},
  };
  // A setting added to the enum without a row here fails at once instead of going unchecked.
  ASSERT_EQ(std::size(rows), static_cast<std::size_t>(SettingCount));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    const Setting& s = Settings.SettingsTable[row.index];
    EXPECT_EQ(s.propertyId, row.propertyId);
    EXPECT_EQ(s.count, row.count);
    EXPECT_EQ(s.defaultIndex, row.defaultIndex);
    // Nothing has been loaded yet, so setUp itself must have selected the default.
    EXPECT_EQ(s.current, row.defaultIndex);
    EXPECT_STREQ(s.choices[0].label, row.first);
    // The last choice is found through count, not the length of the list: Brightness stops at "9"
    // although the list it shares goes on to "15".
    EXPECT_STREQ(s.choices[s.count - 1].label, row.last);
    EXPECT_EQ(s.choices[s.count - 1].value, row.lastValue);
    EXPECT_STREQ(CurrentLabel(s), row.defaultLabel);
  }
  EXPECT_EQ(Settings.SettingsTable[PhotoFormat].choices[0].value, -1);
  EXPECT_EQ(Settings.SettingsTable[MaxFpsSetting].choices[2].value, 332);
  EXPECT_STREQ(Settings.SettingsTable[HardwareAmbience].choices[2].label, "Incandescen");
  // The five numeric settings share one list.
  EXPECT_EQ(Settings.SettingsTable[AdjustBrightness].choices, Settings.SettingsTable[AdjustSharpness].choices);
}

TEST_F(SettingsTest, SavingTheDefaultsWritesTheIndexListOf86Bytes) {
  EXPECT_EQ(SaveSettings(Settings), ERROR_SUCCESS);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key), ERROR_SUCCESS);
  char16_t text[200] = {};
  // On input size is the buffer's capacity in bytes, here 400; the query replaces it with the
  // number of bytes stored.
  DWORD type = 0, size = sizeof text;
  ASSERT_EQ(RegQueryValueExW(key, u"Settings", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, 86u);
  // The - 1 drops the array's terminating zero, which would otherwise become a 43rd character.
  EXPECT_EQ(std::u16string(text), std::u16string(std::begin(DefaultsText), std::end(DefaultsText) - 1));

  std::ifstream file(root_ / "registry.reg");
  std::stringstream stored;
  stored << file.rdbuf();
  EXPECT_EQ(stored.str(), std::string("Windows Registry Editor Version 5.00\n\n"
                                      "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"
                                      "\"Settings\"=\"") + DefaultsText + "\"\n");
}

TEST_F(SettingsTest, LoadingTheExampleSelectsEveryListedChoice) {
  StoreText("4,4,3,4,0,0,0,0,0,0,1,0,6,1,0,9,1,1,0,1,0,");
  ASSERT_TRUE(LoadSettings(Settings));
  EXPECT_EQ(Settings.SettingsTable[ModeSetting].current, 1u);
  const std::pair<SettingIndex, const char*> expected[] = {
      {ModeSetting, "< Video >"},     {PhotoFormat, "BMP"},       {PhotoSize, "1280x960"},
      {PhotoSaveTo, "Main Memory"},   {VideoFormat, "Lossless"},  {VideoSize, "1280x960"},
      {VideoSaveTo, "Main Memory"},   {SoundSetting, "Off"},      {BacklightSetting, "Normal"},
      {ShutterSetting, "Sound Off"},  {MaxFpsSetting, "1"},
  };
  // Entries are matched by position: the 13th number, 6, selects the last of the seven photo
  // sizes, "1280x960".
  for (const auto& [index, label] : expected) EXPECT_STREQ(CurrentLabel(Settings.SettingsTable[index]), label) << index;
  EXPECT_EQ(CurrentValue(Settings.SettingsTable[MaxFpsSetting]), 1000);
}

// One bad entry rejects the whole text. Even settings whose own entries were valid end at their
// defaults, not at the values read or the ones they had before.
TEST_F(SettingsTest, BadTextPutsEverySettingBackToItsDefault) {
  const char* cases[] = {
      "4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,",      // 20 entries
      "4,4,3,4,0,0,0,0,0,0,3,5,4,0,5,2,0,0,1,0,9,",    // Mode has three choices
      "-1,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,",   // negative first
      "4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,-1,",   // negative last
      "4,4,3,4,0,0,0,0,0,9,0,5,4,0,5,2,0,0,1,0,9,",    // index out of range
      "4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9",     // no comma after the last
      "4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,99999999999999999999,",  // huge
      "garbage",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    MoveAllOffDefault();
    StoreText(text);
    EXPECT_FALSE(LoadSettings(Settings));
    EXPECT_TRUE(AllDefaults()) << CurrentIndices();
  }
}

// Blanks before a number and a plus sign are accepted, characters after the digits are dropped,
// and an entry without digits counts as 0: "\t2x" gives 2 and "x" gives 0. Whatever follows the
// 21st comma is ignored.
TEST_F(SettingsTest, EntriesConvertLikeTheLibraryConversion) {
  struct Case {
    const char* text;
    const char* indices;
  };
  const Case cases[] = {
      {",,,,,,,,,,,,,,,,,,,,,", "0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,"},  // 21 empty entries
      {"4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,and then anything, 77,",
       "4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,"},
      {" 8,+3,\t2x,-0,1 ,0,0,0,0,0,2,x,6,1,0,9,1,1,0,1,0,",
       "8,3,2,0,1,0,0,0,0,0,2,0,6,1,0,9,1,1,0,1,0,"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    MoveAllOffDefault();
    StoreText(c.text);
    EXPECT_TRUE(LoadSettings(Settings));
    EXPECT_EQ(CurrentIndices(), c.indices);
  }
}

TEST_F(SettingsTest, TextEndsAtItsTerminatingZero) {
  const std::u16string text = u"4,4,3,4,0,0,0,0,0,0,1\0,0,6,1,0,9,1,1,0,1,0,";
  EXPECT_FALSE(ApplySettingsText(Settings, text.data(), text.size() * 2));
  EXPECT_TRUE(AllDefaults());
  // A null pointer is refused even with a nonzero size, and so is a size of zero with a valid
  // pointer.
  EXPECT_FALSE(ApplySettingsText(Settings, nullptr, 10));
  EXPECT_FALSE(ApplySettingsText(Settings, text.data(), 0));
}

// Unlike malformed text, a value that cannot be read must not reset anything, so each failure is
// compared with the indices taken beforehand.
TEST_F(SettingsTest, UnreadableValueLeavesTheSettingsAsTheyAre) {
  MoveAllOffDefault();
  const std::string before = CurrentIndices();
  EXPECT_FALSE(LoadSettings(Settings)) << "no registry file";
  EXPECT_EQ(CurrentIndices(), before);

  std::string longText(127, ' ');  // 128 characters with the zero: 256 bytes
  // Overwrites the first 42 blanks with a valid list and keeps the length at 127, so only the size
  // can make the load fail.
  longText.replace(0, 42, DefaultsText);
  StoreText(longText);
  EXPECT_FALSE(LoadSettings(Settings)) << "256 bytes";
  EXPECT_EQ(CurrentIndices(), before);

  longText.pop_back();  // 254 bytes
  StoreText(longText);
  EXPECT_TRUE(LoadSettings(Settings));
  EXPECT_TRUE(AllDefaults());

  // The result depends only on the defaults, so this produces the same indices as in before.
  MoveAllOffDefault();
  StoreValue("", 0);
  EXPECT_FALSE(LoadSettings(Settings)) << "empty value";
  EXPECT_EQ(CurrentIndices(), before);
}

TEST_F(SettingsTest, SavedSettingsLoadBackAfterAReset) {
  Settings.SettingsTable[ModeSetting].current = 2;
  Settings.SettingsTable[VideoSize].current = 9;
  // A two-digit index, so the round trip also covers entries longer than one character. All four
  // values chosen here differ from their defaults.
  Settings.SettingsTable[AdjustSharpness].current = 14;
  Settings.SettingsTable[BacklightSetting].current = 0;
  const std::string saved = CurrentIndices();
  EXPECT_EQ(SaveSettings(Settings), ERROR_SUCCESS);
  ResetSettings(Settings);
  // Shows that the reset took effect, so the indices compared below can only come from the stored
  // value.
  EXPECT_TRUE(AllDefaults());
  EXPECT_TRUE(LoadSettings(Settings));
  EXPECT_EQ(CurrentIndices(), saved);
}

// The return value tells whether the index moved, not whether the key was recognized: Start on a
// setting already at its default returns false.
TEST_F(SettingsTest, StepStopsAtTheEndsAndStartRestoresTheDefault) {
  struct Case {
    SettingIndex index;
    std::uint32_t from;
    int key;
    std::uint32_t to;
    bool changed;
  };
  const Case cases[] = {
      {PhotoSize, 0, VK_LEFT, 0, false},        // first choice
      {PhotoSize, 6, VK_RIGHT, 6, false},       // last choice
      {PhotoSize, 4, VK_RETURN, 4, false},      // already the default
      {PhotoSize, 3, VK_LEFT, 2, true},
      {PhotoSize, 3, VK_RIGHT, 4, true},
      {PhotoSize, 6, VK_RETURN, 4, true},
      {PhotoSize, 3, VK_UP, 3, false},          // other keys change nothing
      {PhotoSize, 3, VK_APP_A, 3, false},
      {AdjustHue, 7, VK_RIGHT, 7, false},       // Hue uses 8 of the 15 shared choices
      {MaxFpsSetting, 9, VK_RIGHT, 9, false},
      {MaxFpsSetting, 9, VK_LEFT, 8, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.index << " from " << c.from << " key " << c.key);
    Setting& s = Settings.SettingsTable[c.index];
    s.current = c.from;
    EXPECT_EQ(StepSetting(&s, c.key, Keys), c.changed);
    EXPECT_EQ(s.current, c.to);
  }
  EXPECT_FALSE(StepSetting(nullptr, VK_RIGHT, Keys));
}

TEST_F(SettingsTest, ResetRestoresEveryDefault) {
  MoveAllOffDefault();
  ResetSettings(Settings);
  // Compared with the literal list instead of AllDefaults, so a wrong defaultIndex in the table
  // would show as well.
  EXPECT_EQ(CurrentIndices(), DefaultsText);
}

}  // namespace
