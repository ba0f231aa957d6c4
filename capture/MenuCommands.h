// What the menus' items do to the capture: the settings applied to the camera, the encoder and
// the movie writer, Reset Cam, Default, About and Exit. On the main thread, StateLock held.
#pragma once

#include "ui/Settings.h"

// A key in the root menu or a sub-menu: moves through the menus and runs what the item does;
// 0 when the key asks the program to end.
int HandleMenuKey(int key);
// A camera setting of the Adjust or Hardware menu changed: sent to the camera.
void ChangeCameraSetting(SettingIndex index);
