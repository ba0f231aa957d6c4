// The host's display backends: an SDL2 window, or nothing at all (--headless).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Backends.h"

// The backend for the command line; none, with a one-line reason in error, when it cannot be had.
const DisplayBackend* MakeDisplay(bool headless, int scale, std::string& error);

// One window showing the 320x240 landscape picture scaled by scale; SDL's video is started here.
const DisplayBackend* SdlDisplayBackend(int scale, std::string& error);
// No window: frames are dropped, input never comes.
const DisplayBackend* HeadlessDisplayBackend();

// True once the window system's connection went away (the X server ended): the program then
// ends by its own path, making no more display calls, and exits with 1.
bool DisplayConnectionLost();
// What the SDL backend does when its connection is found lost: from then on it makes no SDL
// video call (its pump only waits for posted messages), and it asks the program to end.
void SdlDisplayConnectionLost();

// The virtual key of a host key (SDL_Keycode), or 0 for a key the program never sees.
WORD SdlKeyToVirtualKey(std::int32_t keycode);

// What the SDL window shows now, read back from its renderer as 0xAARRGGBB rows. Main thread.
bool ReadSdlWindowPixels(std::vector<std::uint32_t>& pixels, int* width, int* height);
