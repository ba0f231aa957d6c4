/*
 * Runs a key through the root menu and the sub-menus and carries out what the selected item asks
 * of the camera, the encoder, the movie pacing or the backlight. NavigateMenu moves and steps the
 * setting first; the effect then depends on the menu, the item and whether the value changed.
 */
#include "capture/MenuCommands.h"

#include "camera/CameraControl.h"
#include "capture/Backlight.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "ui/Menus.h"

namespace {

// Compares the low 16 bits only, so a code of -63 equals a key passed as 65473.
bool IsKey(int key, short code) { return (key & 0xFFFF) == (code & 0xFFFF); }

void RestoreDefaults() {
  // The order matters: stopping saves the settings and starting loads them, so the defaults have
  // to be in place before the stop, or the old values would come back.
  ResetSettings(State.Settings);
  StopCapture();
  StartCapture();
  State.AppState = AppStateValue::Live;
  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  State.Menus.MenuVisible = true;
}

void ResetCamera() {
  StopCamera(State.CameraControl);
  StartCameraStreaming();
}

SettingIndex IndexOf(const Setting* setting) {
  return static_cast<SettingIndex>(setting - State.Settings.SettingsTable);
}

// The effect of a key on the selected item of a sub-menu, after any step of its setting.
void ApplySubMenuKey(Menu& menu, int key, bool changed) {
  const int item = menu.selected;
  Setting* setting = menu.items[item].setting;
  const CaptureModeValue mode = CaptureMode(State.Settings);
  if (&menu == &State.Menus.PhotoMenu) {
    // In Video mode the new value is only stored; it is used once StepMode leaves that mode and
    // selects the format again.
    if (changed && mode != CaptureModeValue::Video) SelectCaptureFormat();
  } else if (&menu == &State.Menus.VideoMenu) {
    if (!changed) return;
    if (mode == CaptureModeValue::Video) SelectCaptureFormat();
    if (item == VideoMaxFpsItem) FollowFramePeriod();
  } else if (&menu == &State.Menus.HardwareMenu && item == HardwareResetItem) {
    if (IsKey(key, State.SavedKeys.vkStart)) ResetCamera();
  } else if (&menu == &State.Menus.AdjustMenu || &menu == &State.Menus.HardwareMenu) {
    if (changed) ChangeCameraSetting(IndexOf(setting));
  } else if (&menu == &State.Menus.SettingsMenu) {
    if (changed) {
      if (setting->current == 1) KeepBacklightOn();
      else RestoreBacklight();
    } else if (item == SettingsDefaultItem && IsKey(key, State.SavedKeys.vkStart)) {
      RestoreDefaults();
    }
  }
}

}  // namespace

int HandleMenuKey(int key) {
  const MenuAction action = NavigateMenu(State.Menus, key, State.SavedKeys);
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
  // Done before the settings are read below, so that they include the matched effect.
  if (index == HardwareNightMode) MatchEffectToNightMode(State.Settings);
  const CameraSettings settings = CurrentCameraSettings(State.Settings);
  ApplyCameraSetting(State.CameraControl, static_cast<CameraSettingIndex>(index), settings);
}
