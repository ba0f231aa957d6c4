// What the display backends and the tests need of the window system beyond the program's calls:
// host input turned into the messages the device would deliver, the queue wait for backends that
// have nothing of their own to wait on, and a reset between test runs.
#pragma once

#include <optional>

#include "platform/Types.h"
#include "platform/Window.h"

// The window that receives host input: the last one shown, else none (input is dropped).
HWND InputWindow();

// PostMessageW with the modifier state the message carries in MSG.keyState.
BOOL PostMessageWithKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD keyState);

// Host input as the device delivers it, posted to InputWindow(). Every display backend and the
// test input go through these, so a test sees exactly what a real window produces.
void PostHostKey(WORD virtualKey, bool control);          // WM_KEYDOWN, MK_CONTROL when held
void PostHostTap(int landscapeX, int landscapeY);         // WM_LBUTTONDOWN, portrait stylus point
void PostHostActivation(bool active);                     // WM_ACTIVATE, then WM_SETFOCUS/KILLFOCUS
void PostHostClose();                                     // WM_CLOSE
// The host asks the program to end (a signal, the display gone): WM_CLOSE to the input window,
// as its close button does; before there is one, WM_QUIT, so that the message loop ends at its
// first message. Any thread; takes no lock a window procedure holds.
void PostHostQuit();
// A device the program records from has gone away: WM_DEVICECHANGE with
// DBT_DEVICEREMOVECOMPLETE to the input window, the device in lParam. Any thread.
void PostHostDeviceLost(HostDevice device);

// The portrait stylus point (low word x, high word y) of landscape point (X, Y): x = Y,
// y = 319 - X. The program maps it back with X = 319 - y, Y = x.
LPARAM StylusPointOfLandscape(int landscapeX, int landscapeY);
// Where a host window of width x height pixels shows the 320x240 picture: scaled by the largest
// whole factor that fits, centred, black bars around it; in a window smaller than the picture,
// shrunk to fit with its shape kept.
struct PictureRect {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const PictureRect&, const PictureRect&) = default;
};
PictureRect PictureInWindow(int width, int height);

struct LandscapePoint {
  int x = 0, y = 0;
  friend bool operator==(const LandscapePoint&, const LandscapePoint&) = default;
};
// The landscape pixel under a point of that window; none on the bars around the picture.
std::optional<LandscapePoint> LandscapeOfWindowPoint(int windowX, int windowY, int width, int height);

// Waits until a message is queued or the time is up; true when one is there. Pumps nothing.
bool WaitForPostedMessage(DWORD milliseconds);

// Forgets every window, class, queued message, accelerator table and the GAPI state, and stops
// the single-instance listeners. For tests that run several program starts in one process.
void ResetWindowSystem();
void ResetGapiState();  // part of ResetWindowSystem
