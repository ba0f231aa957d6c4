#pragma once

// Keeps the display backlight on while the program runs (the Backlight setting).
void KeepBacklightOn();
void RestoreBacklight();
