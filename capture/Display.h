// The ScreenBuffer (the display's 240x320 portrait layout holding the 320x240 landscape
// picture turned a quarter turn) and ownership of the full screen.
#pragma once

#include <atomic>
#include <cstdint>

#include "image/ImageBuffer.h"
#include "platform/Types.h"

inline constexpr int ScreenWidth = 240;     // buffer pixels a row (portrait)
inline constexpr int ScreenHeight = 320;    // buffer rows
inline constexpr int ScreenBytes = ScreenWidth * ScreenHeight * 2;

extern ImageBuffer ScreenBuffer;
// Written by the main thread, read by the capture thread before each display copy.
extern std::atomic<bool> DisplayOwned;

// Buffer pixel index of landscape pixel (x, y).
constexpr int LandscapeIndex(int x, int y) { return (319 - x) * ScreenWidth + y; }
inline std::uint16_t* ScreenPixels() { return reinterpret_cast<std::uint16_t*>(ScreenBuffer.pixels); }

void SetUpScreenBuffer();       // 240 by 320, cleared to black
void EnterFullScreen(HWND window);
void CopyScreenToDisplay();     // GXBeginDraw, one 153,600-byte copy, GXEndDraw
