/*
 * Prepares the screen picture, takes the full screen and copies the finished picture to the
 * display. Frames normally draw that picture; when none come, a black one with a line of text and
 * the overlay is drawn here instead. DisplayOwned, set once the full screen is taken, is tested
 * before the copy.
 */
#include "capture/Display.h"

#include <cstring>

#include "platform/Gapi.h"
#include "platform/HostNotice.h"
#include "platform/Window.h"
#include "ui/Font.h"

bool SetUpScreenBuffer() {
  image::resize(State.ScreenBuffer, ScreenWidth, ScreenHeight);
  if (!State.ScreenBuffer.pixels) {
    SayNotEnoughMemory("the screen's picture of %d bytes", static_cast<int>(ScreenBytes));
    return false;
  }
  std::memset(State.ScreenBuffer.pixels, 0, ScreenBytes);
  return true;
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

namespace {

const char* NoPictureText(CameraPictureValue picture) {
  switch (picture) {
    case CameraPictureValue::Waiting: return "Waiting for the camera";
    case CameraPictureValue::None: return "No camera picture";
    case CameraPictureValue::Gone: return "The camera is gone";
    case CameraPictureValue::Live: break;
  }
  return nullptr;
}

}  // namespace

void ShowScreenWithoutCamera() {
  constexpr int MessageRow = 11;  // below the longest menu
  const char* text = NoPictureText(State.CameraPicture);
  if (!text || !State.ScreenBuffer.pixels) return;
  std::memset(State.ScreenBuffer.pixels, 0, ScreenBytes);
  FontRenderer& font = State.TheFontRenderer;
  font.colour = ColourWhite;
  // Centres the line by character columns: 17 characters on 40 columns start at (40 - 17) / 2 =
  // 11. The casts keep the difference signed when the text is wider than the screen.
  DrawText(font, text, (static_cast<int>(font.columns) - static_cast<int>(std::strlen(text))) / 2, MessageRow);
  DrawCaptureOverlay(State.ScreenBuffer);
  if (State.DisplayOwned) CopyScreenToDisplay();
}
