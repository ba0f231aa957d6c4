// The application state, the counters shared by the key handlers and the frame handler, the
// capture buffer, and the lock that keeps the main thread and the capture thread apart.
#pragma once

#include <cstdint>
#include <mutex>

#include "image/ImageBuffer.h"
#include "platform/Types.h"
#include "ui/AppState.h"
#include "ui/Overlay.h"
#include "ui/Settings.h"

extern AppStateValue AppState;

extern DWORD FrameTime;
extern DWORD CaptureStartTime;
extern int ShotCount;
extern DWORD NextShotTime;

// Milliseconds between two Interval shots.
inline constexpr DWORD IntervalPeriod = 3000;

extern ImageBuffer CaptureBuffer;  // 1280x960: the JPEG stream, the held photo, movie frames
inline constexpr int CaptureBufferBytes = 1280 * 960 * 2;

// What the overlay shows of the state above.
OverlayView CaptureOverlay();

// StateLock guards everything above, the settings, the menus, CameraControl, the encoder
// state and the movie writer. Taken by the window procedure around every handler and by the
// frame handler around each frame. The frame handler never blocks on it: while the main thread
// holds it and waits for the capture thread to park (pause, close, a format change), the frame
// handler sees CameraParkRequested() and skips its frame, so the wait always ends.
// OnKey, OnTap and ToggleMenu never take it themselves (OnKey also runs inside OnFrame).
extern std::mutex StateLock;
