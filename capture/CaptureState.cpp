#include "capture/CaptureState.h"

AppStateValue AppState = AppStateValue::Live;
DWORD FrameTime = 0;
DWORD CaptureStartTime = 0;
int ShotCount = 0;
DWORD NextShotTime = 0;
ImageBuffer CaptureBuffer = {{40, 0, 0, 1, 16, 0, 0, 3780, 3780, 0, 0}, nullptr, nullptr, false};
std::mutex StateLock;

OverlayView CaptureOverlay() { return {AppState, FrameTime, CaptureStartTime, ShotCount}; }
