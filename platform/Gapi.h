// Direct frame-buffer access and the landscape key list (the game API of the device).
#pragma once

#include "platform/Types.h"

inline constexpr DWORD GX_FULLSCREEN = 1;
inline constexpr DWORD GX_LANDSCAPEKEYS = 3;

struct GXKeyList {  // 96 bytes, as the platform lays it out
  short vkUp;
  std::int32_t ptUp[2];
  short vkDown;
  std::int32_t ptDown[2];
  short vkLeft;
  std::int32_t ptLeft[2];
  short vkRight;
  std::int32_t ptRight[2];
  short vkA;
  std::int32_t ptA[2];
  short vkB;
  std::int32_t ptB[2];
  short vkC;
  std::int32_t ptC[2];
  short vkStart;
  std::int32_t ptStart[2];
};
static_assert(sizeof(GXKeyList) == 96);

int GXOpenDisplay(HWND window, DWORD flags);
int GXCloseDisplay();
// The 240 by 320 RGB565 frame buffer, 480 bytes a row, or none (for example while suspended).
void* GXBeginDraw();
int GXEndDraw();
int GXSuspend();
int GXResume();
int GXOpenInput();
int GXCloseInput();
GXKeyList GXGetDefaultKeys(int orientation);
