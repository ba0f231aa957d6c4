#include "ui/Settings.h"

Setting SettingsTable[SettingCount] = {};

bool LoadSettings() { return false; }
long SaveSettings() { return 0; }
bool StepSetting(Setting*, int) { return false; }
void ResetSettings() {}
bool ApplySettingsText(const char16_t*, std::size_t) { return false; }
