// The on-screen menus: records, the eight menus, key handling and drawing.
#pragma once

#include <cstdint>

#include "platform/Gapi.h"
#include "ui/Font.h"
#include "ui/Settings.h"

struct MenuItem {
  const char* label;
  Setting* setting;  // none for a command item
};

struct Menu {
  const char* title;
  MenuItem* items;
  std::int32_t count;
  std::int32_t selected;
  std::int32_t labelWidth;
  Menu* parent;
};

// Items of all eight menus, one after the other.
inline constexpr int MenuItemCount = 39;

// The eight menus, which is shown, and whether it is: a record the capture holds. The items'
// settings are those of the settings record the menus were set up with.
struct MenuRecord {
  Menu RootMenu, SettingsMenu, PhotoMenu, VideoMenu, AdjustMenu, HardwareMenu, MovieActionMenu,
      PhotoActionMenu;
  bool MenuVisible;
  Menu* CurrentMenu;
  MenuItem items[MenuItemCount];
};

// Positions of the command items, and of Max FPS, in their menus.
inline constexpr int SettingsDefaultItem = 1, HardwareResetItem = 5, VideoMaxFpsItem = 4;

// What a key did in the menus, for the capture to act on.
struct MenuAction {
  enum Kind { Nothing, Exit, About, Item } kind;
  Menu* menu;    // Item: the sub-menu whose selected item the key reached
  bool changed;  // Item: its setting stepped to another choice
};

namespace menus {

// The items on the settings of settings, and every menu as ResetMenus leaves it.
void setUp(MenuRecord& menus, SettingsRecord& settings);

}  // namespace menus

// Restores every menu to its initial state (selection 0, no parent), hides the menu and makes
// the root menu current.
void ResetMenus(MenuRecord& menus);
// Moves through the menus: a sub-menu opened from the root, Back, a setting stepped.
MenuAction NavigateMenu(MenuRecord& menus, int key, const GXKeyList& keys);
void DrawMenu(FontRenderer& font, const Menu& menu);
