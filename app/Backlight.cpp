#include "app/Backlight.h"

void KeepBacklightOn() {}
void RestoreBacklight() {}
