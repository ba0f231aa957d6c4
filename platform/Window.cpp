// Placeholder: windows and the message queue.
#include "platform/Window.h"

HBRUSH GetStockObject(int) { return nullptr; }
WORD RegisterClassW(const WNDCLASSW*) { return 0; }
HWND CreateWindowExW(DWORD, const WCHAR*, const WCHAR*, DWORD, int, int, int, int, HWND, HMENU, HINSTANCE, void*) { return nullptr; }
BOOL ShowWindow(HWND, int) { return FALSE; }
BOOL UpdateWindow(HWND) { return FALSE; }
BOOL DestroyWindow(HWND) { return FALSE; }
BOOL MoveWindow(HWND, int, int, int, int, BOOL) { return FALSE; }
LRESULT DefWindowProcW(HWND, UINT, WPARAM, LPARAM) { return 0; }
int GetSystemMetrics(int index) { return index == SM_CXSCREEN ? 240 : 320; }
void* BeginPaint(HWND, PAINTSTRUCT*) { return nullptr; }
BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }
BOOL GetMessageW(MSG*, HWND, UINT, UINT) { return FALSE; }
BOOL TranslateMessage(const MSG*) { return FALSE; }
LRESULT DispatchMessageW(const MSG*) { return 0; }
BOOL PostMessageW(HWND, UINT, WPARAM, LPARAM) { return FALSE; }
void PostQuitMessage(int) {}
BOOL WaitMessageFor(DWORD) { return FALSE; }
HWND FindWindowW(const WCHAR*, const WCHAR*) { return nullptr; }
BOOL SetForegroundWindow(HWND) { return FALSE; }
int LoadStringW(HINSTANCE, UINT, WCHAR*, int) { return 0; }
HACCEL LoadAcceleratorsW(HINSTANCE, int) { return nullptr; }
int TranslateAcceleratorW(HWND, HACCEL, MSG*) { return 0; }
BOOL SHInitExtraControls() { return TRUE; }
BOOL SHFullScreen(HWND, DWORD) { return TRUE; }
BOOL SHHandleWMActivate(HWND, WPARAM, LPARAM, SHACTIVATEINFO*, DWORD) { return TRUE; }
BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO*) { return TRUE; }
HCURSOR LoadCursorW(HINSTANCE, int) { return nullptr; }
HCURSOR SetCursor(HCURSOR) { return nullptr; }
