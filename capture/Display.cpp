#include "capture/Display.h"

#include <cstring>

#include "platform/Gapi.h"
#include "platform/Window.h"

void SetUpScreenBuffer() {
  image::resize(State.ScreenBuffer, ScreenWidth, ScreenHeight);
  std::memset(State.ScreenBuffer.pixels, 0, ScreenBytes);
}

void EnterFullScreen(HWND window) {
  SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
  MoveWindow(window, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), TRUE);
  State.DisplayOwned = true;
}

void CopyScreenToDisplay() {
  if (void* frameBuffer = GXBeginDraw()) std::memcpy(frameBuffer, State.ScreenBuffer.pixels, ScreenBytes);
  GXEndDraw();
}
