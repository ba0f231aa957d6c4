// The capture modes and application states, the counters shared by the key handlers and the
// frame handler, and the lock that keeps the main thread and the capture thread apart.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/Types.h"

enum class CaptureModeValue : int { Photo = 0, Video = 1, Interval = 2 };
enum class AppStateValue : int { Live = 0, Held = 1, Capturing = 2, About = 3 };

extern AppStateValue AppState;
CaptureModeValue CaptureMode();  // the Mode setting's current index

extern DWORD FrameTime;
extern DWORD CaptureStartTime;
extern int ShotCount;
extern DWORD NextShotTime;

// Milliseconds between two Interval shots.
inline constexpr DWORD IntervalPeriod = 3000;

// StateLock guards everything above, the settings, the menus, CameraControl, the encoder
// state and the movie writer. Taken by the window procedure around every handler and by the
// frame handler around each frame. The frame handler never blocks on it: while the main thread
// holds it and waits for the capture thread to park (pause, close, a format change), the frame
// handler sees CameraParkRequested() and skips its frame, so the wait always ends.
// OnKey, OnTap and ToggleMenu never take it themselves (OnKey also runs inside OnFrame).
extern std::mutex StateLock;
