// The ScreenBuffer (the display's 240x320 portrait layout holding the 320x240 landscape
// picture turned a quarter turn) and ownership of the full screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/ImageBuffer.h"
#include "platform/Screen.h"
#include "platform/Types.h"

extern ImageBuffer ScreenBuffer;
// Written by the main thread, read by the capture thread before each display copy.
extern std::atomic<bool> DisplayOwned;

inline std::uint16_t* ScreenPixels() { return reinterpret_cast<std::uint16_t*>(ScreenBuffer.pixels); }

void SetUpScreenBuffer();       // 240 by 320, cleared to black
void EnterFullScreen(HWND window);
void CopyScreenToDisplay();     // GXBeginDraw, one 153,600-byte copy, GXEndDraw
