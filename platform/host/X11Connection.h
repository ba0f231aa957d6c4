// The X connection under the SDL window. Xlib's answer to a lost connection is to end the
// process from inside whatever call found it; here the program is told instead and ends by its
// own path (movie finished, backlight restored, settings saved), and Xlib answers every later
// call on the dead connection without doing anything.
#pragma once

struct SDL_Window;

// Once SDL's video has started. Until a window is watched, a lost connection ends the process
// at once with one line and exit code 1: nothing is open yet that a shutdown would keep. So does
// the loss of a connection other than the watched one (SDL makes none that it uses here).
void CatchX11ConnectionLoss(void (*lost)());
// The connection that window is drawn through: from now on its loss calls lost (on the thread
// whose X call found it; lost makes no X call). The connection's descriptor, so that the main
// thread can wait for X events and for its other work at once; -1 when SDL does not use X.
int WatchX11Window(SDL_Window* window);
// Sets the window's WM_CLASS (instance and class names), for a window not mapped yet: a desktop
// ties a window to its entry and icon by it. Nothing when SDL does not use X.
void NameX11Window(SDL_Window* window, const char* instance, const char* className);
