// The host's display backends: an SDL2 window, or nothing at all (--headless).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Backends.h"

struct SDL_Window;

// How the window opens: the picture's whole scale, and full screen or not.
struct WindowOptions {
  int scale = 2;
  bool fullscreen = false;
};

// The backend for the command line; none, with a one-line reason in error, when it cannot be had.
const DisplayBackend* MakeDisplay(bool headless, WindowOptions window, std::string& error);

// One window showing the 320x240 landscape picture, opening at the scale asked for or, with one
// line, the largest whose window fits the screen; any size after that (see PictureInWindow).
// SDL's video and game controllers are started here.
const DisplayBackend* SdlDisplayBackend(WindowOptions window, std::string& error);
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
// The SDL window while it is open, else null. Main thread.
SDL_Window* SdlDisplayWindow();
