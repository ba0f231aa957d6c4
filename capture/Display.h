// The ScreenBuffer (State.ScreenBuffer) set up, the full screen taken, and the copy to the display.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/ImageBuffer.h"
#include "platform/Screen.h"
#include "platform/Types.h"

#include "capture/CaptureState.h"

inline std::uint16_t* ScreenPixels() { return reinterpret_cast<std::uint16_t*>(State.ScreenBuffer.pixels); }

bool SetUpScreenBuffer();       // 240 by 320, cleared to black; false (and one line) without the memory
void EnterFullScreen(HWND window);
void CopyScreenToDisplay();     // GXBeginDraw, one 153,600-byte copy, GXEndDraw
// While the camera gives no picture no frame draws the screen: the main thread draws it, black
// with a line that says why and the overlay, after each key and tap. Nothing while frames come.
void ShowScreenWithoutCamera();
