#include "ui/Menus.h"

#include <algorithm>
#include <iterator>

#include "ui/Font.h"
#include "ui/Keys.h"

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

MenuAction HandleRootKey(int key) {
  if (!IsKey(key, SavedKeys.vkStart) && !IsKey(key, SavedKeys.vkRight)) return {MenuAction::Nothing, nullptr, false};
  const int item = RootMenu.selected;
  if (item == RootExit) return {MenuAction::Exit, nullptr, false};
  if (item == RootAbout) return {MenuAction::About, nullptr, false};
  if (item < RootSettings || item > RootHardware) return {MenuAction::Nothing, nullptr, false};
  Menu* sub = SubMenus[item];
  sub->parent = &RootMenu;
  if (sub->selected == sub->count - 1) sub->selected = 0;
  CurrentMenu = sub;
  return {MenuAction::Nothing, nullptr, false};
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

MenuAction NavigateMenu(int key) {
  constexpr MenuAction Nothing{MenuAction::Nothing, nullptr, false};
  if (CurrentMenu == &RootMenu) return HandleRootKey(key);
  // The action menus are run by the key handler itself; nothing else has a menu here.
  if (!IsSubMenu(CurrentMenu)) return Nothing;
  Menu& menu = *CurrentMenu;
  if (menu.selected < 0 || menu.selected >= menu.count) return Nothing;
  if (menu.selected == menu.count - 1 && (IsKey(key, SavedKeys.vkStart) || IsKey(key, SavedKeys.vkLeft))) {
    if (!menu.parent) return {MenuAction::Exit, nullptr, false};
    CurrentMenu = menu.parent;
    return Nothing;
  }
  const bool changed = StepSetting(menu.items[menu.selected].setting, key);
  return {MenuAction::Item, &menu, changed};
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
