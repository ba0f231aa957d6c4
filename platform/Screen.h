// The device's screen: a portrait RGB565 buffer of 320 rows of 240 pixels (480 bytes a row, no
// gaps) that holds the 320 by 240 landscape picture the user sees, turned a quarter turn.
#pragma once

inline constexpr int ScreenWidth = 240;   // buffer pixels a row
inline constexpr int ScreenHeight = 320;  // buffer rows
inline constexpr int ScreenPixelCount = ScreenWidth * ScreenHeight;
inline constexpr int ScreenStride = ScreenWidth * 2;  // bytes a row
inline constexpr int ScreenBytes = ScreenPixelCount * 2;
static_assert(ScreenBytes == 153600, "the display's frame buffer, copied as one block");

inline constexpr int LandscapeWidth = ScreenHeight;   // X from 0 at the left
inline constexpr int LandscapeHeight = ScreenWidth;   // Y from 0 at the top

// Buffer pixel index of landscape pixel (x, y): its left column is the buffer's last row, its
// top row the buffer's first column.
constexpr int LandscapeIndex(int x, int y) { return (LandscapeWidth - 1 - x) * ScreenWidth + y; }
