// The host's side of the backlight time-outs: while both registry time-outs in
// HKEY_CURRENT_USER\ControlPanel\Backlight hold the keep-on value, the display backend keeps
// the desktop's screen on. A watcher thread re-reads them whenever "BackLightChangeEvent" is
// signalled, as the device's power manager does.
#pragma once

#include "platform/Types.h"

inline constexpr DWORD BacklightKeepOnValue = 0x7FFFFFFF;

// Reads the two time-outs: true when both hold the keep-on value.
bool BacklightTimeoutsKeepOn();
// Starts the watcher (after the display backend is set) and applies the current values once.
// A second start while running does nothing.
void StartBacklightWatcher();
// Ends the watcher and waits for it; safe to call when it is not running.
void StopBacklightWatcher();
// Times the watcher has applied the time-outs to the display backend (tests wait on it).
unsigned BacklightWatcherPasses();
