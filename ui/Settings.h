// The 21 settings, their choices and defaults, and their registry form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "camera/CameraControl.h"
#include "platform/Gapi.h"

struct SettingChoice {
  const char* label;
  std::int32_t value;
};

struct Setting {
  std::uint32_t propertyId;  // camera property, 0 for none
  std::uint32_t current;
  std::uint32_t defaultIndex;
  std::uint32_t count;
  SettingChoice* choices;
};

// Positions in SettingsTable, which is also the order of the registry list.
enum SettingIndex : int {
  AdjustBrightness, AdjustContrast, AdjustSaturation, AdjustHue, AdjustSharpness,
  HardwareFlicker, HardwareAmbience, HardwareEffect, HardwareNightMode, HardwareBrightness,
  ModeSetting, PhotoFormat, PhotoSize, PhotoSaveTo, VideoFormat, VideoSize, VideoSaveTo,
  SoundSetting, BacklightSetting, ShutterSetting, MaxFpsSetting,
  SettingCount
};
// The camera settings come first, in the camera's order.
static_assert(int{AdjustBrightness} == CameraSettingBrightness && int{HardwareEffect} == CameraSettingEffect &&
              int{HardwareNightMode} == CameraSettingNightMode &&
              int{HardwareBrightness} == CameraSettingBrightnessMode);

// The Effect's choices; the value of the first, "Normal", follows Night Mode.
inline constexpr int EffectChoiceCount = 5;

// The settings as the program holds them: the table, and the Effect's choices of its own.
struct SettingsRecord {
  Setting SettingsTable[SettingCount];
  SettingChoice EffectChoices[EffectChoiceCount];
};

inline std::int32_t CurrentValue(const Setting& s) { return s.choices[s.current].value; }
inline const char* CurrentLabel(const Setting& s) { return s.choices[s.current].label; }

namespace settings {

// Every setting at its default choice, the Effect's "Normal" the value by day.
void setUp(SettingsRecord& settings);

}  // namespace settings

// The Mode setting's current index.
enum class CaptureModeValue : int { Photo = 0, Video = 1, Interval = 2 };
CaptureModeValue CaptureMode(const SettingsRecord& settings);

// The camera settings' current properties and values.
CameraSettings CurrentCameraSettings(const SettingsRecord& settings);
// Night Mode changed (stepped, loaded or reset): the Effect's "Normal" choice takes the value that
// means normal at night, or by day.
void MatchEffectToNightMode(SettingsRecord& settings);

bool LoadSettings(SettingsRecord& settings);
long SaveSettings(const SettingsRecord& settings);
// Left and right step a setting through its choices, the action key takes its default; true when
// the choice changed.
bool StepSetting(Setting* setting, int key, const GXKeyList& keys);
// Every setting to its default choice.
void ResetSettings(SettingsRecord& settings);
// Parses the registry text (UTF-16 data as read, byteCount bytes) into the table; false and
// defaults when it is bad. LoadSettings uses it; kept apart for tests and fuzzing.
bool ApplySettingsText(SettingsRecord& settings, const char16_t* text, std::size_t byteCount);
