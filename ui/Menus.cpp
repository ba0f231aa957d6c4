/*
 * Builds the eight menus from two constant tables, moves through them by key and draws them. setUp
 * ties each item to its setting and must run before the other functions, since ResetMenus measures
 * the labels it stores. NavigateMenu changes the current menu or steps a setting, and reports the
 * rest to its caller as a MenuAction. A MenuRecord holds pointers into itself and into the
 * settings record, so a plain copy would still point at the old one.
 */
#include "ui/Menus.h"

#include <algorithm>
#include <iterator>

namespace {

// A menu's item: its label and the setting it steps, if any.
struct ItemSpec {
  const char* label;
  int setting;  // a SettingIndex, or NoSetting for a command item
};
constexpr int NoSetting = -1;

// The items of the eight menus, in MenuRecord order.
constexpr ItemSpec ItemSpecs[MenuItemCount] = {
    // Root
    {"Settings", NoSetting}, {"Photo", NoSetting}, {"Video", NoSetting}, {"Adjust", NoSetting},
    {"Hardware", NoSetting}, {"About", NoSetting}, {"Exit", NoSetting},
    // Settings
    {"Backlight", BacklightSetting}, {"Default", NoSetting}, {"Back", NoSetting},
    // Photo
    {"Size", PhotoSize}, {"Format", PhotoFormat}, {"Save To", PhotoSaveTo}, {"Shutter", ShutterSetting},
    {"Back", NoSetting},
    // Video
    {"Size", VideoSize}, {"Format", VideoFormat}, {"Save To", VideoSaveTo}, {"Sound", SoundSetting},
    {"Max FPS", MaxFpsSetting}, {"Back", NoSetting},
    // Adjust
    {"Brightness", AdjustBrightness}, {"Contrast", AdjustContrast}, {"Saturation", AdjustSaturation},
    {"Hue", AdjustHue}, {"Sharpness", AdjustSharpness}, {"Back", NoSetting},
    // Hardware
    {"Flicker", HardwareFlicker}, {"Ambience", HardwareAmbience}, {"Effect", HardwareEffect},
    {"Night Mode", HardwareNightMode}, {"Brightness", HardwareBrightness}, {"Reset Cam", NoSetting},
    {"Back", NoSetting},
    // Movie action
    {"Continue record", NoSetting}, {"Save movie", NoSetting}, {"Don't save movie", NoSetting},
    // Photo action
    {"Save Photo", NoSetting}, {"Don't save photo", NoSetting},
};

// Each menu's title and item count, in MenuRecord order.
struct MenuSpec {
  Menu MenuRecord::*menu;
  const char* title;
  std::int32_t count;
};
// Each menu takes the next count items of ItemSpecs, so the order here fixes which items it gets:
// Photo starts at item 7 + 3 = 10.
constexpr MenuSpec MenuSpecs[] = {
    {&MenuRecord::RootMenu, "Lumeko", 7},           {&MenuRecord::SettingsMenu, "Settings", 3},
    {&MenuRecord::PhotoMenu, "Photo", 5},           {&MenuRecord::VideoMenu, "Video", 6},
    {&MenuRecord::AdjustMenu, "Adjust", 6},         {&MenuRecord::HardwareMenu, "Hardware", 7},
    {&MenuRecord::MovieActionMenu, "Choose action", 3}, {&MenuRecord::PhotoActionMenu, "Choose action", 2},
};
// Checks the sum only: moving an item from one menu to another means changing both counts by hand.
static_assert([] {
  int total = 0;
  for (const MenuSpec& spec : MenuSpecs) total += spec.count;
  return total == MenuItemCount;
}());

// Positions of the root menu's items and of the command items.
enum RootItem { RootSettings, RootPhoto, RootVideo, RootAdjust, RootHardware, RootAbout, RootExit };

constexpr std::int32_t Length(const char* text) {
  std::int32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// A menu in its initial state: first item selected, no parent, labelWidth the longest label.
Menu MakeMenu(const char* title, MenuItem* items, std::int32_t count) {
  std::int32_t width = 0;
  for (std::int32_t i = 0; i < count; ++i) width = std::max(width, Length(items[i].label));
  return {title, items, count, 0, width, nullptr};
}

// rootItem must lie between RootSettings and RootHardware, and the array must keep the order of
// RootItem, as it is indexed without a check.
Menu* SubMenu(MenuRecord& menus, int rootItem) {
  Menu* const subMenus[] = {&menus.SettingsMenu, &menus.PhotoMenu, &menus.VideoMenu, &menus.AdjustMenu,
                            &menus.HardwareMenu};
  return subMenus[rootItem - RootSettings];
}

// Compares the low 16 bits, because a short above 0x7FFF turns negative when widened: the code
// -32760 still matches the key 0x8008.
bool IsKey(int key, short code) { return (key & 0xFFFF) == (code & 0xFFFF); }

MenuAction HandleRootKey(MenuRecord& menus, int key, const GXKeyList& keys) {
  if (!IsKey(key, keys.vkStart) && !IsKey(key, keys.vkRight)) return {MenuAction::Nothing, nullptr, false};
  const int item = menus.RootMenu.selected;
  if (item == RootExit) return {MenuAction::Exit, nullptr, false};
  if (item == RootAbout) return {MenuAction::About, nullptr, false};
  if (item < RootSettings || item > RootHardware) return {MenuAction::Nothing, nullptr, false};
  Menu* sub = SubMenu(menus, item);
  sub->parent = &menus.RootMenu;
  // A sub-menu keeps its selection between visits, except on its last item, Back. Left there, the
  // next Start would close the menu just opened.
  if (sub->selected == sub->count - 1) sub->selected = 0;
  menus.CurrentMenu = sub;
  return {MenuAction::Nothing, nullptr, false};
}

// Tells menus apart by address, so the two action menus give false.
bool IsSubMenu(MenuRecord& menus, const Menu* menu) {
  for (int item = RootSettings; item <= RootHardware; ++item)
    if (menu == SubMenu(menus, item)) return true;
  return false;
}

}  // namespace

namespace menus {

void setUp(MenuRecord& menus, SettingsRecord& settings) {
  for (int i = 0; i < MenuItemCount; ++i) {
    const ItemSpec& spec = ItemSpecs[i];
    // A null setting marks a command item, for which DrawMenu shows no value.
    Setting* setting = spec.setting == NoSetting ? nullptr : &settings.SettingsTable[spec.setting];
    menus.items[i] = {spec.label, setting};
  }
  ResetMenus(menus);
}

}  // namespace menus

void ResetMenus(MenuRecord& menus) {
  MenuItem* items = menus.items;
  for (const MenuSpec& spec : MenuSpecs) {
    // Rebuilds the menus only; the items keep their settings, and the choices made in those
    // settings stay.
    menus.*spec.menu = MakeMenu(spec.title, items, spec.count);
    items += spec.count;
  }
  menus.MenuVisible = false;
  menus.CurrentMenu = &menus.RootMenu;
}

MenuAction NavigateMenu(MenuRecord& menus, int key, const GXKeyList& keys) {
  constexpr MenuAction Nothing{MenuAction::Nothing, nullptr, false};
  if (menus.CurrentMenu == &menus.RootMenu) return HandleRootKey(menus, key, keys);
  // The action menus are run by the key handler itself; nothing else has a menu here.
  if (!IsSubMenu(menus, menus.CurrentMenu)) return Nothing;
  Menu& menu = *menus.CurrentMenu;
  if (menu.selected < 0 || menu.selected >= menu.count) return Nothing;
  // The last item of every sub-menu is Back. Left leaves only from there; on other items it goes
  // to StepSetting.
  if (menu.selected == menu.count - 1 && (IsKey(key, keys.vkStart) || IsKey(key, keys.vkLeft))) {
    // The parent is set when the root opens a sub-menu, so one made current in another way has
    // none, and leaving it asks for Exit.
    if (!menu.parent) return {MenuAction::Exit, nullptr, false};
    menus.CurrentMenu = menu.parent;
    return Nothing;
  }
  const bool changed = StepSetting(menu.items[menu.selected].setting, key, keys);
  // Item is returned even when nothing changed, so that the caller can act on command items by
  // looking at menu and its selection.
  return {MenuAction::Item, &menu, changed};
}

void DrawMenu(FontRenderer& font, const Menu& menu) {
  font.colour = ColourBlue;
  DrawText(font, menu.title, 1, 0);
  // The title leaves the cursor on row 0, so the items start at row 2, below a blank row.
  int row = font.row + 2;
  for (int i = 0; i < menu.count; ++i, ++row) {
    const MenuItem& item = menu.items[i];
    const bool selected = i == menu.selected;
    font.colour = selected ? ColourCyan : ColourGreen;
    DrawText(font, selected ? ">" : " ", 0, row);
    DrawText(font, item.label, -1, -1);
    if (item.setting) {
      // Labels start at column 1, after the marker, so this column clears the longest one and
      // lines up the colons. In Photo the longest label has 7 letters: the colon is at column 8
      // and the value follows from 9.
      DrawText(font, ":", menu.labelWidth + 1, -1);
      DrawText(font, CurrentLabel(*item.setting), -1, -1);
    }
  }
  // Leaves the cursor at the start of the row below the last item, for text that follows the menu.
  font.column = 0;
  font.row = row;
}
