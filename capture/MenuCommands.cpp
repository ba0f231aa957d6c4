#include "capture/MenuCommands.h"

#include "camera/CameraControl.h"
#include "capture/Backlight.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "ui/Keys.h"
#include "ui/Menus.h"

namespace {

bool IsKey(int key, short code) { return (key & 0xFFFF) == (code & 0xFFFF); }

void RestoreDefaults() {
  ResetSettings();
  StopCapture();
  StartCapture();
  State.AppState = AppStateValue::Live;
  CurrentMenu = &RootMenu;
  MenuVisible = true;
}

void ResetCamera() {
  StopCamera();
  StartCamera(nullptr, CurrentCameraSettings());
  StartStreaming();
}

SettingIndex IndexOf(const Setting* setting) { return static_cast<SettingIndex>(setting - SettingsTable); }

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
    if (item == VideoMaxFpsItem) FollowFramePeriod();
  } else if (&menu == &HardwareMenu && item == HardwareResetItem) {
    if (IsKey(key, SavedKeys.vkStart)) ResetCamera();
  } else if (&menu == &AdjustMenu || &menu == &HardwareMenu) {
    if (changed) ChangeCameraSetting(IndexOf(setting));
  } else if (&menu == &SettingsMenu) {
    if (changed) {
      if (setting->current == 1) KeepBacklightOn();
      else RestoreBacklight();
    } else if (item == SettingsDefaultItem && IsKey(key, SavedKeys.vkStart)) {
      RestoreDefaults();
    }
  }
}

}  // namespace

int HandleMenuKey(int key) {
  const MenuAction action = NavigateMenu(key);
  switch (action.kind) {
    case MenuAction::Exit:
      return 0;
    case MenuAction::About:
      State.AppState = AppStateValue::About;
      return 1;
    case MenuAction::Item:
      ApplySubMenuKey(*action.menu, key, action.changed);
      return 1;
    case MenuAction::Nothing:
      return 1;
  }
  return 1;
}

void ChangeCameraSetting(SettingIndex index) {
  if (index == HardwareNightMode) MatchEffectToNightMode();
  ApplyCameraSetting(static_cast<CameraSettingIndex>(index), CurrentCameraSettings());
}
