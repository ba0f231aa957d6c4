#include "ui/Menus.h"

Menu RootMenu{}, SettingsMenu{}, PhotoMenu{}, VideoMenu{}, AdjustMenu{}, HardwareMenu{},
    MovieActionMenu{}, PhotoActionMenu{};
bool MenuVisible = false;
Menu* CurrentMenu = nullptr;

void ResetMenus() {}
int HandleMenuKey(int) { return 1; }
void DrawMenu(const Menu&) {}
