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

// Restores every menu to its initial state (selection 0, no parent), hides the menu and makes
// the root menu current.
void ResetMenus();
int HandleMenuKey(int key);
void DrawMenu(const Menu& menu);
