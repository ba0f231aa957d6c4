// Host input as the device's window system delivers it to the program's window.
#include <algorithm>
#include <cstdint>

#include "platform/Screen.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

namespace {

constexpr WPARAM MK_LBUTTON = 0x0001;

void PostToInputWindow(UINT message, WPARAM wParam, LPARAM lParam, DWORD keyState = 0) {
  if (HWND window = InputWindow()) PostMessageWithKeys(window, message, wParam, lParam, keyState);
}

// The picture's size in a window of width x height: the largest whole multiple that fits, else
// (a window smaller than the picture) as large as fits with its shape kept.
PictureRect PictureSizeIn(int width, int height) {
  if (const int factor = std::min(width / LandscapeWidth, height / LandscapeHeight); factor >= 1) {
    return {0, 0, LandscapeWidth * factor, LandscapeHeight * factor};
  }
  const std::int64_t across = width, down = height;
  if (across * LandscapeHeight <= down * LandscapeWidth) {
    return {0, 0, width, std::max(1, static_cast<int>(across * LandscapeHeight / LandscapeWidth))};
  }
  return {0, 0, std::max(1, static_cast<int>(down * LandscapeWidth / LandscapeHeight)), height};
}

}  // namespace

LPARAM StylusPointOfLandscape(int landscapeX, int landscapeY) {
  return MAKELPARAM(static_cast<WORD>(landscapeY), static_cast<WORD>(LandscapeWidth - 1 - landscapeX));
}

PictureRect PictureInWindow(int width, int height) {
  if (width <= 0 || height <= 0) return {};
  const PictureRect size = PictureSizeIn(width, height);
  return {(width - size.width) / 2, (height - size.height) / 2, size.width, size.height};
}

std::optional<LandscapePoint> LandscapeOfWindowPoint(int windowX, int windowY, int width, int height) {
  const PictureRect picture = PictureInWindow(width, height);
  const std::int64_t x = static_cast<std::int64_t>(windowX) - picture.x;
  const std::int64_t y = static_cast<std::int64_t>(windowY) - picture.y;
  if (x < 0 || y < 0 || x >= picture.width || y >= picture.height) return std::nullopt;
  return LandscapePoint{static_cast<int>(x * LandscapeWidth / picture.width),
                        static_cast<int>(y * LandscapeHeight / picture.height)};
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
