#include "capture/Display.h"

#include <cstring>

#include "platform/Gapi.h"
#include "platform/Window.h"

ImageBuffer ScreenBuffer = {{40, 0, 0, 1, 16, 0, 0, 3780, 3780, 0, 0}, nullptr, nullptr, false};
std::atomic<bool> DisplayOwned{false};

void SetUpScreenBuffer() {
  image::resize(ScreenBuffer, ScreenWidth, ScreenHeight);
  std::memset(ScreenBuffer.pixels, 0, ScreenBytes);
}

void EnterFullScreen(HWND window) {
  SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
  MoveWindow(window, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
  DisplayOwned = true;
}

void CopyScreenToDisplay() {
  if (void* frameBuffer = GXBeginDraw()) std::memcpy(frameBuffer, ScreenBuffer.pixels, ScreenBytes);
  GXEndDraw();
}
