// Placeholder: the frame buffer and key list.
#include "platform/Gapi.h"

int GXOpenDisplay(HWND, DWORD) { return 0; }
int GXCloseDisplay() { return 1; }
void* GXBeginDraw() { return nullptr; }
int GXEndDraw() { return 1; }
int GXSuspend() { return 1; }
int GXResume() { return 1; }
int GXOpenInput() { return 1; }
int GXCloseInput() { return 1; }
GXKeyList GXGetDefaultKeys(int) { return {}; }
