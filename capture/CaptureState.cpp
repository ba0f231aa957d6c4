#include "capture/CaptureState.h"

#include "ui/Settings.h"

AppStateValue AppState = AppStateValue::Live;
DWORD FrameTime = 0;
DWORD CaptureStartTime = 0;
int ShotCount = 0;
DWORD NextShotTime = 0;
std::mutex StateLock;

CaptureModeValue CaptureMode() {
  return static_cast<CaptureModeValue>(SettingsTable[ModeSetting].current);
}
