// Windows, the message queue and dispatch, strings and accelerators, the shell's full-screen calls,
// cursors.
// One process owns one message queue, read on the thread that runs the message loop.
#pragma once

#include "platform/Types.h"

inline constexpr UINT WM_CREATE = 1, WM_DESTROY = 2, WM_ACTIVATE = 6, WM_SETFOCUS = 7,
                      WM_KILLFOCUS = 8, WM_PAINT = 15, WM_CLOSE = 16, WM_QUIT = 18,
                      WM_ERASEBKGND = 20, WM_SETTINGCHANGE = 26, WM_KEYDOWN = 256, WM_KEYUP = 257,
                      WM_CHAR = 258, WM_COMMAND = 273, WM_LBUTTONDOWN = 513, WM_LBUTTONUP = 514,
                      WM_DEVICECHANGE = 0x0219;
inline constexpr WORD WA_INACTIVE = 0, WA_ACTIVE = 1, WA_CLICKACTIVE = 2;
// WM_DEVICECHANGE's wParam when a device has gone away.
inline constexpr WPARAM DBT_DEVICEREMOVECOMPLETE = 0x8004;
// Which device a DBT_DEVICEREMOVECOMPLETE notice is about, in its lParam.
enum class HostDevice : LPARAM { Microphone = 0, Camera = 1 };

struct MSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  DWORD keyState;  // modifier keys held when the message was queued (MK_CONTROL)
};
inline constexpr DWORD MK_CONTROL = 0x0008;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
struct HBRUSH__;
using HBRUSH = HBRUSH__*;
struct HICON__;
using HICON = HICON__*;
struct HCURSOR__;
using HCURSOR = HCURSOR__*;
struct HMENU__;
using HMENU = HMENU__*;

struct WNDCLASSW {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  const WCHAR* lpszMenuName;
  const WCHAR* lpszClassName;
};
inline constexpr UINT CS_VREDRAW = 1, CS_HREDRAW = 2;
inline constexpr DWORD WS_VISIBLE = 0x10000000;
inline constexpr int CW_USEDEFAULT = static_cast<int>(0x80000000);
inline constexpr int WHITE_BRUSH = 0;
HBRUSH GetStockObject(int object);

WORD RegisterClassW(const WNDCLASSW* windowClass);
HWND CreateWindowExW(DWORD exStyle, const WCHAR* className, const WCHAR* title, DWORD style,
                     int x, int y, int width, int height, HWND parent, HMENU menu,
                     HINSTANCE instance, void* param);
BOOL ShowWindow(HWND window, int showCommand);
BOOL UpdateWindow(HWND window);
BOOL DestroyWindow(HWND window);
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
inline constexpr int SM_CXSCREEN = 0, SM_CYSCREEN = 1;
int GetSystemMetrics(int index);

struct PAINTSTRUCT {
  void* hdc;
  BOOL fErase;
  LONG left, top, right, bottom;
};
void* BeginPaint(HWND window, PAINTSTRUCT* paint);
BOOL EndPaint(HWND window, const PAINTSTRUCT* paint);

BOOL GetMessageW(MSG* message, HWND window, UINT filterMin, UINT filterMax);
BOOL TranslateMessage(const MSG* message);
LRESULT DispatchMessageW(const MSG* message);
BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// Waits, pumping the host's input, until a message is there or the time is up; false on time-out.
// Tests and the headless host use it to run the loop step by step.
BOOL WaitMessageFor(DWORD milliseconds);

// Finds the main window of a running instance, in this process or another one on the same
// device root. SetForegroundWindow with the lowest bit of the handle set brings it forward.
HWND FindWindowW(const WCHAR* className, const WCHAR* title);
BOOL SetForegroundWindow(HWND window);

// Strings and accelerators among the program's resources (platform/Resources.h).
struct HACCEL__;
using HACCEL = HACCEL__*;
int LoadStringW(HINSTANCE instance, UINT id, WCHAR* buffer, int capacity);
HACCEL LoadAcceleratorsW(HINSTANCE instance, int id);
int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message);
struct ACCEL {
  BYTE fVirt;
  WORD key;
  WORD cmd;
};
inline constexpr BYTE FVIRTKEY = 1, FNOINVERT = 2, FCONTROL = 8;

// Shell.
BOOL SHInitExtraControls();
inline constexpr DWORD SHFS_HIDETASKBAR = 0x2, SHFS_HIDESIPBUTTON = 0x8, SHFS_HIDESTARTICON = 0x20;
BOOL SHFullScreen(HWND window, DWORD state);
struct SHACTIVATEINFO {  // 12 bytes
  DWORD cbSize;
  HWND hwndLastFocus;
  UINT flags;
};
BOOL SHHandleWMActivate(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info, DWORD flags);
BOOL SHHandleWMSettingChange(HWND window, WPARAM wParam, LPARAM lParam, SHACTIVATEINFO* info);

// Cursors: the wait cursor shown while the camera opens.
inline constexpr int IDC_WAIT = 32514;
HCURSOR LoadCursorW(HINSTANCE instance, int id);
HCURSOR SetCursor(HCURSOR cursor);

// Keys delivered as WM_KEYDOWN: the virtual-key codes the host maps its keyboard to.
inline constexpr WORD VK_RETURN = 0x0D, VK_CONTROL = 0x11, VK_LEFT = 0x25, VK_UP = 0x26,
                      VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_APP_A = 0xC1, VK_APP_B = 0xC2;
