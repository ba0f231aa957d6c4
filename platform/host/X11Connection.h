// The X connection under the SDL window. Xlib's answer to a lost connection or a protocol error
// is to end the process from inside whatever call met it; here the program goes on, and ends by
// its own path (movie finished, backlight restored, settings saved) when the connection is lost
// or another client destroys its window. Xlib answers every call on a dead connection without
// doing anything.
#pragma once

struct SDL_Window;

// Once SDL's video has started. Until a window is watched, a lost connection ends the process
// at once with one line and exit code 1: nothing is open yet that a shutdown would keep. So does
// the loss of a connection other than the watched one (SDL makes none that it uses here).
// Protocol errors are said on standard error, each kind once (platform/host/X11Errors.h).
void CatchX11Errors(void (*lost)());
// The connection that window is drawn through: from now on its loss calls lost, and the window's
// destruction by another client calls destroyed (each on the thread whose X call found it, or
// whose event pump read it; neither makes an X call). The connection's descriptor, so that the
// main thread can wait for X events and for its other work at once; -1 when SDL does not use X.
int WatchX11Window(SDL_Window* window, void (*destroyed)());
// Before the program destroys the window itself.
void ForgetX11Window();
// Sets the window's WM_CLASS (instance and class names), for a window not mapped yet: a desktop
// ties a window to its entry and icon by it. Nothing when SDL does not use X.
void NameX11Window(SDL_Window* window, const char* instance, const char* className);
