#include "app/App.h"

HWND MainWindow = nullptr;
bool QuitPending = false;
bool RestartOnActivate = false;
GXKeyList SavedKeys{};
ImageBuffer CaptureBuffer{};

int WinMain(HINSTANCE, HINSTANCE, const WCHAR*, int) { return 0; }
bool CreateMainWindow(HINSTANCE, int) { return false; }
LRESULT MainWndProc(HWND, UINT, WPARAM, LPARAM) { return 0; }
bool StartCapture() { return false; }
bool StopCapture() { return true; }
