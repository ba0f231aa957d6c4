// The program's spine: start-up, the main window and its message loop, capture start and stop.
#pragma once

#include "platform/Types.h"

int WinMain(HINSTANCE instance, HINSTANCE previous, const WCHAR* commandLine, int showCommand);
bool CreateMainWindow(HINSTANCE instance, int showCommand);
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

inline constexpr int IDS_TITLE = 1, IDS_CLASS = 2, IDR_ACCELERATORS = 2, IDM_QUIT = 40000;
