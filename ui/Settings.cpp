/*
 * Builds the settings table from fixed choice lists and moves it to and from a comma-separated
 * list in the registry. A setting holds an index into its choices, not a value, and it is the
 * indexes that are saved. setUp has to run first, since loading, resetting and stepping rely on
 * the counts, defaults and choice pointers it fills in. A good parse and a reset both finish with
 * MatchEffectToNightMode; StepSetting does not, so its caller must do that after stepping Night
 * Mode.
 */
#include "ui/Settings.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "platform/CameraProtocol.h"
#include "platform/Registry.h"

namespace {

// The five numeric camera settings share this list and use its first count entries.
SettingChoice NumberChoices[] = {
    {"1", 1}, {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},   {"6", 6},   {"7", 7},   {"8", 8},
    {"9", 9}, {"10", 10}, {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}, {"15", 15},
};
// Saved text refers to choices by position, so reordering or inserting entries in these lists
// changes what an already saved index selects.
SettingChoice FlickerChoices[] = {{"Auto", 1}, {"50hz", 2}, {"60hz", 4}};
SettingChoice AmbienceChoices[] = {{"Auto", 1}, {"Daylight", 2}, {"Incandescen", 4}, {"Fluorescent", 8}};
// Copied into each settings record, whose "Normal" MatchEffectToNightMode rewrites.
constexpr SettingChoice EffectChoices[EffectChoiceCount] = {
    {"Normal", EffectNone}, {"Grayscale", EffectGrayscale}, {"Sepia", EffectSepia}, {"Cool", EffectCool},
    {"Negative", EffectNegative}};
SettingChoice NightModeChoices[] = {{"Off", EffectNone}, {"On", EffectNight}};
SettingChoice HardwareBrightnessChoices[] = {{"Dynamic", 2}, {"Once After Reset", 4}};
SettingChoice ModeChoices[] = {{"> Photo", 0}, {"< Video >", 1}, {"< Interval >", 2}};
SettingChoice PhotoFormatChoices[] = {
    {"BMP", -1},          {"JPG Lossless", 6}, {"JPG Super Fine", 5}, {"JPG Very High", 4},
    {"JPG High", 3},      {"JPG Medium", 2},   {"JPG Low", 1},        {"JPG Very Low", 0}};
SettingChoice PhotoSizeChoices[] = {
    {"160*120", 9},   {"320*240", 8},   {"320x240x2", 1}, {"320x240x4", 2},
    {"640x480", 3},   {"640x480x2", 4}, {"1280x960", 5}};
SettingChoice PhotoSaveToChoices[] = {{"Storage Card", 0}, {"Main Memory", 1}};
SettingChoice VideoFormatChoices[] = {
    {"Lossless", 6}, {"Super Fine", 5}, {"Very High", 4}, {"High", 3},
    {"Medium", 2},   {"Fast", 1},       {"Fastest", 0}};
SettingChoice VideoSizeChoices[] = {
    {"160*120", 9},   {"320x240", 0},   {"320*240h", 8}, {"320x240x2", 1}, {"320x240x4", 2},
    {"320*480", 6},   {"640*240", 7},   {"640x480", 3},  {"640x480x2", 4}, {"1280x960", 5}};
SettingChoice VideoSaveToChoices[] = {{"Storage Card", 2}, {"Main Memory", 3}};
SettingChoice SoundChoices[] = {{"On", 1}, {"Off", 0}};
SettingChoice BacklightChoices[] = {{"Normal", 0}, {"Always On", 1}};
SettingChoice ShutterChoices[] = {{"Sound On", 1}, {"Sound Off", 0}};
// Each value is about 1000 divided by its label, a frame period in milliseconds: "10" is 100 and
// "25" is 40.
SettingChoice MaxFpsChoices[] = {
    {"1", 1000}, {"2", 500}, {"3", 332}, {"4", 250}, {"5", 200},
    {"10", 100}, {"12", 80}, {"15", 66}, {"20", 50}, {"25", 40}};

template <std::size_t N>
Setting Choices(std::uint32_t propertyId, std::uint32_t defaultIndex, SettingChoice (&list)[N]) {
  // The count comes from the array's own length, so it cannot drift from the list; current starts
  // at the default.
  return {propertyId, defaultIndex, defaultIndex, static_cast<std::uint32_t>(N), list};
}
// The count must not exceed the 15 entries of NumberChoices. The index is one below the number
// shown: default 4 means "5".
Setting Numbers(std::uint32_t propertyId, std::uint32_t defaultIndex, std::uint32_t count) {
  return {propertyId, defaultIndex, defaultIndex, count, NumberChoices};
}

constexpr WCHAR SettingsKey[] = u"Software\\Norvane\\Lumeko";
constexpr WCHAR SettingsValue[] = u"Settings";
constexpr DWORD SettingsCapacity = 255;  // bytes read at most

bool IsSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The leading integer of [begin, end) as the C library's string-to-integer conversion reads
// it: optional white space and sign, then digits; 0 when there are none. Out-of-range values
// saturate, which keeps them out of every setting's range.
std::int64_t LeadingInteger(const char16_t* begin, const char16_t* end) {
  while (begin < end && IsSpace(*begin)) ++begin;
  bool negative = false;
  // The increment steps past either sign, while the comparison remembers a minus.
  if (begin < end && (*begin == u'-' || *begin == u'+')) negative = *begin++ == u'-';
  std::int64_t value = 0;
  for (; begin < end && *begin >= u'0' && *begin <= u'9'; ++begin) {
    value = value * 10 + (*begin - u'0');
    // Capping at 2^32 on every digit keeps the multiplication within 64 bits however long the
    // number is.
    if (value > 0xFFFFFFFFLL) value = 0xFFFFFFFFLL + 1;
  }
  return negative ? -value : value;
}

}  // namespace

namespace settings {

void setUp(SettingsRecord& settings) {
  // The table's Effect entry points into this record's own array, so a plain copy of the record
  // would still use the source's choices.
  std::copy(std::begin(EffectChoices), std::end(EffectChoices), settings.EffectChoices);
  // Entries are placed by position and must follow the order of SettingIndex.
  const Setting table[SettingCount] = {
    Numbers(CameraBrightness, 4, 9),
    Numbers(CameraContrast, 4, 9),
    Numbers(CameraSaturation, 3, 9),
    Numbers(CameraHue, 4, 8),
    Numbers(CameraSharpness, 0, 15),
    Choices(CameraFlicker, 0, FlickerChoices),
    Choices(CameraAmbience, 0, AmbienceChoices),
    Choices(CameraEffect, 0, settings.EffectChoices),
    Choices(CameraEffect, 0, NightModeChoices),
    Choices(CameraBrightnessMode, 0, HardwareBrightnessChoices),
    Choices(0, 0, ModeChoices),
    Choices(0, 5, PhotoFormatChoices),
    Choices(0, 4, PhotoSizeChoices),
    Choices(0, 0, PhotoSaveToChoices),
    Choices(0, 5, VideoFormatChoices),
    Choices(0, 2, VideoSizeChoices),
    Choices(0, 0, VideoSaveToChoices),
    Choices(0, 0, SoundChoices),
    Choices(0, 1, BacklightChoices),
    Choices(0, 0, ShutterChoices),
    Choices(0, 9, MaxFpsChoices),
  };
  std::copy(std::begin(table), std::end(table), settings.SettingsTable);
}

}  // namespace settings

CaptureModeValue CaptureMode(const SettingsRecord& settings) {
  // The index itself is the mode, not the choice's value, so ModeChoices must keep the order of
  // CaptureModeValue.
  return static_cast<CaptureModeValue>(settings.SettingsTable[ModeSetting].current);
}

CameraSettings CurrentCameraSettings(const SettingsRecord& settings) {
  CameraSettings camera{};
  for (int i = 0; i < CameraSettingCount; ++i) {
    const Setting& s = settings.SettingsTable[i];
    // Effect and Night Mode carry the same camera property, so it appears twice in the result.
    // With Effect on "Normal" the two values agree, thanks to MatchEffectToNightMode.
    camera.properties[i] = {s.propertyId, static_cast<std::uint32_t>(CurrentValue(s))};
  }
  return camera;
}

void MatchEffectToNightMode(SettingsRecord& settings) {
  const bool night = settings.SettingsTable[HardwareNightMode].current != 0;
  Setting& effect = settings.SettingsTable[HardwareEffect];
  // The pointer is null in a zeroed record that setUp has not filled. The other effects keep their
  // values; just "Normal" changes.
  if (effect.choices) effect.choices[0].value = static_cast<std::int32_t>(night ? EffectNight : EffectNone);
}

void ResetSettings(SettingsRecord& settings) {
  for (Setting& s : settings.SettingsTable) s.current = s.defaultIndex;
  MatchEffectToNightMode(settings);
}

// Every setting needs a number followed by a comma, the last one included; text after the final
// comma needed is ignored. An odd trailing byte is dropped, and null text returns false with the
// settings unchanged.
bool ApplySettingsText(SettingsRecord& settings, const char16_t* text, std::size_t byteCount) {
  if (!text) return false;
  const char16_t* end = text + byteCount / sizeof(char16_t);
  // The text ends at its terminating zero if there is one inside the data.
  for (const char16_t* c = text; c < end; ++c) {
    if (*c == 0) {
      end = c;
      break;
    }
  }
  const char16_t* at = text;
  for (Setting& s : settings.SettingsTable) {
    const char16_t* comma = at;
    while (comma < end && *comma != u',') ++comma;
    // An empty field reads as 0, and "3x," reads as 3; a missing comma gives -1.
    const std::int64_t value = comma < end ? LeadingInteger(at, comma) : -1;
    if (comma == end || value < 0 || value >= s.count) {
      // Earlier fields may already be stored, so the whole table goes back to defaults rather than
      // staying half loaded.
      ResetSettings(settings);
      return false;
    }
    s.current = static_cast<std::uint32_t>(value);
    at = comma + 1;
  }
  MatchEffectToNightMode(settings);
  return true;
}

bool LoadSettings(SettingsRecord& settings) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, 0, &key) != ERROR_SUCCESS) return false;
  // The buffer is zeroed and one byte larger than the most that is read, 256 against 255.
  char16_t text[SettingsCapacity / sizeof(char16_t) + 1] = {};
  DWORD type = 0;
  DWORD size = SettingsCapacity;
  // size goes in as the capacity and comes back as the bytes read; a longer value fails the call.
  // A missing key or value leaves the settings as they were, unlike bad text, which resets them.
  LSTATUS status = RegQueryValueExW(key, SettingsValue, nullptr, &type,
                                    reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || size == 0 || size > SettingsCapacity) return false;
  return ApplySettingsText(settings, text, size);
}

long SaveSettings(const SettingsRecord& settings) {
  HKEY key = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, SettingsKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
  if (status != ERROR_SUCCESS) return status;
  // Ten digits of the largest 32-bit number plus a comma make 11 characters a setting, with one
  // more for the terminator.
  char narrow[SettingCount * 11 + 1] = {};
  int length = 0;
  for (const Setting& s : settings.SettingsTable)
    length += std::snprintf(narrow + length, sizeof narrow - length, "%u,", s.current);
  char16_t text[std::size(narrow)] = {};
  // Digits and commas are ASCII, so widening each character gives valid UTF-16; the zeroed array
  // supplies the terminator counted below.
  for (int i = 0; i < length; ++i) text[i] = static_cast<unsigned char>(narrow[i]);
  status = RegSetValueExW(key, SettingsValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>((length + 1) * sizeof(char16_t)));
  LSTATUS closed = RegCloseKey(key);
  // A failed write is reported ahead of a failed close.
  return status != ERROR_SUCCESS ? status : closed;
}

bool StepSetting(Setting* setting, int key, const GXKeyList& keys) {
  if (!setting) return false;
  const std::uint32_t before = setting->current;
  // Codes are compared in their low 16 bits because a negative short would otherwise widen to an
  // int with its high bits set.
  const auto matches = [key](short code) { return (key & 0xFFFF) == (code & 0xFFFF); };
  if (matches(keys.vkLeft)) {
    if (setting->current > 0) --setting->current;
  } else if (matches(keys.vkRight)) {
    // Adding before comparing stops at the last choice and is harmless when count is 0, where
    // count - 1 would wrap. Neither direction wraps round.
    if (setting->current + 1 < setting->count) ++setting->current;
  } else if (matches(keys.vkStart)) {
    setting->current = setting->defaultIndex;
  }
  return setting->current != before;
}
