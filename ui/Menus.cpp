#include "ui/Menus.h"

#include <algorithm>
#include <iterator>

#include "app/App.h"
#include "app/Backlight.h"
#include "camera/CameraControl.h"
#include "capture/CaptureState.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "ui/Font.h"

namespace {

constexpr Setting* At(SettingIndex index) { return &SettingsTable[index]; }

MenuItem RootItems[] = {{"Settings", nullptr}, {"Photo", nullptr},    {"Video", nullptr},
                        {"Adjust", nullptr},   {"Hardware", nullptr}, {"About", nullptr},
                        {"Exit", nullptr}};
MenuItem SettingsItems[] = {{"Backlight", At(BacklightSetting)}, {"Default", nullptr}, {"Back", nullptr}};
MenuItem PhotoItems[] = {{"Size", At(PhotoSize)},
                         {"Format", At(PhotoFormat)},
                         {"Save To", At(PhotoSaveTo)},
                         {"Shutter", At(ShutterSetting)},
                         {"Back", nullptr}};
MenuItem VideoItems[] = {{"Size", At(VideoSize)},       {"Format", At(VideoFormat)},
                         {"Save To", At(VideoSaveTo)},  {"Sound", At(SoundSetting)},
                         {"Max FPS", At(MaxFpsSetting)}, {"Back", nullptr}};
MenuItem AdjustItems[] = {{"Brightness", At(AdjustBrightness)}, {"Contrast", At(AdjustContrast)},
                          {"Saturation", At(AdjustSaturation)}, {"Hue", At(AdjustHue)},
                          {"Sharpness", At(AdjustSharpness)},   {"Back", nullptr}};
MenuItem HardwareItems[] = {{"Flicker", At(HardwareFlicker)},
                            {"Ambience", At(HardwareAmbience)},
                            {"Effect", At(HardwareEffect)},
                            {"Night Mode", At(HardwareNightMode)},
                            {"Brightness", At(HardwareBrightness)},
                            {"Reset Cam", nullptr},
                            {"Back", nullptr}};
MenuItem MovieActionItems[] = {{"Continue record", nullptr}, {"Save movie", nullptr}, {"Don't save movie", nullptr}};
MenuItem PhotoActionItems[] = {{"Save Photo", nullptr}, {"Don't save photo", nullptr}};

// Positions of the root menu's items and of the command items.
enum RootItem { RootSettings, RootPhoto, RootVideo, RootAdjust, RootHardware, RootAbout, RootExit };
constexpr int SettingsDefaultItem = 1;
constexpr int HardwareResetItem = 5;
constexpr int VideoMaxFpsItem = 4;

constexpr std::int32_t Length(const char* text) {
  std::int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A menu in its initial state: first item selected, no parent, labelWidth the longest label.
template <std::size_t N>
constexpr Menu MakeMenu(const char* title, MenuItem (&items)[N]) {
  std::int32_t width = 0;
  for (const MenuItem& item : items) width = std::max(width, Length(item.label));
  return {title, items, static_cast<std::int32_t>(N), 0, width, nullptr};
}

Menu* const SubMenus[] = {&SettingsMenu, &PhotoMenu, &VideoMenu, &AdjustMenu, &HardwareMenu};

bool IsKey(int key, short code) { return (key & 0xFFFF) == (code & 0xFFFF); }

int HandleRootKey(int key) {
  if (!IsKey(key, SavedKeys.vkStart) && !IsKey(key, SavedKeys.vkRight)) return 1;
  const int item = RootMenu.selected;
  if (item == RootExit) return 0;
  if (item == RootAbout) {
    AppState = AppStateValue::About;
    return 1;
  }
  if (item < RootSettings || item > RootHardware) return 1;
  Menu* sub = SubMenus[item];
  sub->parent = &RootMenu;
  if (sub->selected == sub->count - 1) sub->selected = 0;
  CurrentMenu = sub;
  return 1;
}

void ChangeFramePeriod(const Setting& maxFps) {
  const std::int32_t period = maxFps.choices[maxFps.current].value;
  TheAviWriter.period = static_cast<std::uint32_t>(period);
  if (TheAudioCapture.bufferDuration != period)
    makeBuffers(TheAudioCapture, static_cast<std::uint32_t>(4000 / period), period);
}

void RestoreDefaults() {
  ResetSettings();
  StopCapture();
  StartCapture();
  AppState = AppStateValue::Live;
  CurrentMenu = &RootMenu;
  MenuVisible = true;
}

// The effect of a key on the selected item of a sub-menu, after any step of its setting.
void ApplySubMenuKey(Menu& menu, int key, bool changed) {
  const int item = menu.selected;
  Setting* setting = menu.items[item].setting;
  const CaptureModeValue mode = CaptureMode();
  if (&menu == &PhotoMenu) {
    if (changed && mode != CaptureModeValue::Video) SelectCaptureFormat();
  } else if (&menu == &VideoMenu) {
    if (!changed) return;
    if (mode == CaptureModeValue::Video) SelectCaptureFormat();
    if (item == VideoMaxFpsItem) ChangeFramePeriod(*setting);
  } else if (&menu == &HardwareMenu && item == HardwareResetItem) {
    if (IsKey(key, SavedKeys.vkStart)) {
      StopCamera();
      StartCamera(nullptr);
      StartStreaming();
    }
  } else if (&menu == &AdjustMenu || &menu == &HardwareMenu) {
    if (changed) ApplyCameraSetting(*setting);
  } else if (&menu == &SettingsMenu) {
    if (changed) {
      if (setting->current == 1) KeepBacklightOn();
      else RestoreBacklight();
    } else if (item == SettingsDefaultItem && IsKey(key, SavedKeys.vkStart)) {
      RestoreDefaults();
    }
  }
}

bool IsSubMenu(const Menu* menu) {
  for (const Menu* sub : SubMenus)
    if (menu == sub) return true;
  return false;
}

}  // namespace

Menu RootMenu = MakeMenu("Lumeko", RootItems);
Menu SettingsMenu = MakeMenu("Settings", SettingsItems);
Menu PhotoMenu = MakeMenu("Photo", PhotoItems);
Menu VideoMenu = MakeMenu("Video", VideoItems);
Menu AdjustMenu = MakeMenu("Adjust", AdjustItems);
Menu HardwareMenu = MakeMenu("Hardware", HardwareItems);
Menu MovieActionMenu = MakeMenu("Choose action", MovieActionItems);
Menu PhotoActionMenu = MakeMenu("Choose action", PhotoActionItems);
bool MenuVisible = false;
Menu* CurrentMenu = nullptr;

void ResetMenus() {
  RootMenu = MakeMenu("Lumeko", RootItems);
  SettingsMenu = MakeMenu("Settings", SettingsItems);
  PhotoMenu = MakeMenu("Photo", PhotoItems);
  VideoMenu = MakeMenu("Video", VideoItems);
  AdjustMenu = MakeMenu("Adjust", AdjustItems);
  HardwareMenu = MakeMenu("Hardware", HardwareItems);
  MovieActionMenu = MakeMenu("Choose action", MovieActionItems);
  PhotoActionMenu = MakeMenu("Choose action", PhotoActionItems);
  MenuVisible = false;
  CurrentMenu = &RootMenu;
}

int HandleMenuKey(int key) {
  if (CurrentMenu == &RootMenu) return HandleRootKey(key);
  // The action menus are run by the key handler itself; nothing else has a menu here.
  if (!IsSubMenu(CurrentMenu)) return 1;
  Menu& menu = *CurrentMenu;
  if (menu.selected < 0 || menu.selected >= menu.count) return 1;
  if (menu.selected == menu.count - 1 && (IsKey(key, SavedKeys.vkStart) || IsKey(key, SavedKeys.vkLeft))) {
    if (!menu.parent) return 0;
    CurrentMenu = menu.parent;
    return 1;
  }
  const bool changed = StepSetting(menu.items[menu.selected].setting, key);
  ApplySubMenuKey(menu, key, changed);
  return 1;
}

void DrawMenu(const Menu& menu) {
  FontRenderer& font = TheFontRenderer;
  font.colour = ColourBlue;
  DrawText(font, menu.title, 1, 0);
  int row = font.row + 2;
  for (int i = 0; i < menu.count; ++i, ++row) {
    const MenuItem& item = menu.items[i];
    const bool selected = i == menu.selected;
    font.colour = selected ? ColourCyan : ColourGreen;
    DrawText(font, selected ? ">" : " ", 0, row);
    DrawText(font, item.label, -1, -1);
    if (item.setting) {
      DrawText(font, ":", menu.labelWidth + 1, -1);
      DrawText(font, CurrentLabel(*item.setting), -1, -1);
    }
  }
  font.column = 0;
  font.row = row;
}
