// The on-screen menus: records, the eight menus, key handling and drawing.
#pragma once

#include <cstdint>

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

extern Menu RootMenu, SettingsMenu, PhotoMenu, VideoMenu, AdjustMenu, HardwareMenu,
    MovieActionMenu, PhotoActionMenu;
extern bool MenuVisible;
extern Menu* CurrentMenu;

// Positions of the command items, and of Max FPS, in their menus.
inline constexpr int SettingsDefaultItem = 1, HardwareResetItem = 5, VideoMaxFpsItem = 4;

// What a key did in the menus, for the capture to act on.
struct MenuAction {
  enum Kind { Nothing, Exit, About, Item } kind;
  Menu* menu;    // Item: the sub-menu whose selected item the key reached
  bool changed;  // Item: its setting stepped to another choice
};

// Restores every menu to its initial state (selection 0, no parent), hides the menu and makes
// the root menu current.
void ResetMenus();
// Moves through the menus: a sub-menu opened from the root, Back, a setting stepped.
MenuAction NavigateMenu(int key);
void DrawMenu(const Menu& menu);
