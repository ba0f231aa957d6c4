// Host input as the device's window system delivers it to the program's window.
#include <algorithm>

#include "platform/Screen.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

namespace {

constexpr WPARAM MK_LBUTTON = 0x0001;

void PostToInputWindow(UINT message, WPARAM wParam, LPARAM lParam, DWORD keyState = 0) {
  if (HWND window = InputWindow()) PostMessageWithKeys(window, message, wParam, lParam, keyState);
}

}  // namespace

LPARAM StylusPointOfLandscape(int landscapeX, int landscapeY) {
  return MAKELPARAM(static_cast<WORD>(landscapeY), static_cast<WORD>(LandscapeWidth - 1 - landscapeX));
}

void LandscapeOfWindowPoint(int windowX, int windowY, int width, int height, int* landscapeX,
                            int* landscapeY) {
  long long x = width > 0 ? static_cast<long long>(windowX) * LandscapeWidth / width : 0;
  long long y = height > 0 ? static_cast<long long>(windowY) * LandscapeHeight / height : 0;
  *landscapeX = static_cast<int>(std::clamp<long long>(x, 0, LandscapeWidth - 1));
  *landscapeY = static_cast<int>(std::clamp<long long>(y, 0, LandscapeHeight - 1));
}

void PostHostKey(WORD virtualKey, bool control) {
  PostToInputWindow(WM_KEYDOWN, virtualKey, 1, control ? MK_CONTROL : 0);
}

void PostHostTap(int landscapeX, int landscapeY) {
  PostToInputWindow(WM_LBUTTONDOWN, MK_LBUTTON, StylusPointOfLandscape(landscapeX, landscapeY));
}

void PostHostActivation(bool active) {
  PostToInputWindow(WM_ACTIVATE, active ? WA_ACTIVE : WA_INACTIVE, 0);
  PostToInputWindow(active ? WM_SETFOCUS : WM_KILLFOCUS, 0, 0);
}

void PostHostClose() { PostToInputWindow(WM_CLOSE, 0, 0); }

void PostHostQuit() {
  // A window that is already gone refuses the post; the quit message still ends the loop.
  HWND window = InputWindow();
  if (!window || !PostMessageW(window, WM_CLOSE, 0, 0)) PostQuitMessage(0);
}

void PostHostDeviceLost(HostDevice device) {
  PostToInputWindow(WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, static_cast<LPARAM>(device));
}
