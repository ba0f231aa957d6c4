#pragma once

// Keeps the display backlight on while the program runs (the Backlight setting).
//
// The user's time-outs that a keep-on replaced are kept in the registry under
// HKEY_LOCAL_MACHINE\Software\Norvane\Lumeko\Backlight until they are written back, so a run that
// ends without its restore (killed, power lost) loses nothing: the next keep-on, restore or mend
// takes them from there.
void KeepBacklightOn();
void RestoreBacklight();
// With the Backlight setting on "Normal": writes back time-outs that a run which ended without
// its restore left saved. Touches the backlight key only when there are such values.
void MendBacklight();
// Forgets what this process holds in memory, as a new process starts (tests).
void ResetBacklight();
