// Window classes and windows, finding the running instance, and the window system's reset.
#include "platform/Window.h"

#include <algorithm>
#include <iterator>

#include "platform/Backends.h"
#include "platform/WindowRecords.h"
#include "platform/WindowSystem.h"

namespace window_system {

// The record is built on first use and shared by all callers. Its destructor stops the listeners
// at exit.
WindowSystem& System() {
  static WindowSystem system;
  return system;
}

// Compares addresses without following the handle, so a stale handle can be tested before any
// field is read. The caller holds the lock.
bool Known(const WindowSystem& system, HWND window) {
  return std::any_of(system.windows.begin(), system.windows.end(),
                     [window](const auto& known) { return known.get() == window; });
}

Window* LiveWindow(const WindowSystem& system, HWND window) {
  // Known must come before the field reads. A window in the middle of WM_DESTROY still counts as
  // live; a proxy does not, as it has no procedure.
  if (!window || !Known(system, window) || !window->alive || !window->proc) return nullptr;
  return window;
}

// The lock ends with this function, so Send calls the procedure without it. Procedures call back
// into functions that take the same non-recursive mutex and would otherwise deadlock.
WNDPROC ProcedureOf(HWND window) {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  Window* live = LiveWindow(system, window);
  return live ? live->proc : nullptr;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = ProcedureOf(window);
  return proc ? proc(window, message, wParam, lParam) : 0;
}

void RaiseLocal(HWND window) {
  if (!ProcedureOf(window)) return;
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->raise) backend->raise();
}

}  // namespace window_system

using namespace window_system;

namespace {

constexpr int ScreenWidth = 240, ScreenHeight = 320;

HBRUSH__ StockBrushes[] = {{0}, {1}, {2}, {3}, {4}, {5}};
int PaintContext;  // BeginPaint's drawing context: nothing draws through it

// Window records are aligned to more than one byte, so a real handle has a zero low bit and
// clearing it restores the address: 0x1001 becomes 0x1000.
HWND Unmarked(HWND window) {
  return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) & ~std::uintptr_t{1});
}

std::u16string_view TextOf(const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// FindWindowW looks up another process by class and title together, so a window lacking either is
// not announced.
bool StartsListening(const Window& window) { return !window.className.empty() && !window.title.empty(); }

}  // namespace

// Returns 0 for an incomplete definition or a name already taken. Otherwise the result follows the
// order of registration: 0xC000 for the first class, 0xC001 for the second.
WORD RegisterClassW(const WNDCLASSW* windowClass) {
  if (!windowClass || !windowClass->lpfnWndProc || !windowClass->lpszClassName ||
      !*windowClass->lpszClassName) {
    return 0;
  }
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  std::u16string name(windowClass->lpszClassName);
  for (const WindowClass& known : system.classes) {
    if (known.name == name) return 0;
  }
  system.classes.push_back({name, *windowClass});
  system.classes.back().definition.lpszClassName = nullptr;  // the caller's text may not last
  return static_cast<WORD>(0xC000 + system.classes.size() - 1);
}

// The record joins the list before WM_CREATE is sent, since Send delivers only to listed windows,
// and the lock is released first so that the procedure can call window functions.
HWND CreateWindowExW(DWORD, const WCHAR* className, const WCHAR* title, DWORD style, int x, int y,
                     int width, int height, HWND, HMENU, HINSTANCE, void* param) {
  if (!className) return nullptr;
  WindowSystem& system = System();
  HWND window = nullptr;
  {
    std::lock_guard lock(system.mutex);
    auto found = std::find_if(system.classes.begin(), system.classes.end(),
                              [&](const WindowClass& known) { return known.name == className; });
    if (found == system.classes.end()) return nullptr;
    auto created = std::make_unique<Window>();
    created->proc = found->definition.lpfnWndProc;
    created->className = className;
    created->title = TextOf(title);
    // A default in either x or width replaces the whole rectangle: x default with width 100 still
    // gives 0, 0, 240, 320.
    bool defaultPlace = x == CW_USEDEFAULT || width == CW_USEDEFAULT;
    created->x = defaultPlace ? 0 : x;
    created->y = defaultPlace ? 0 : y;
    created->width = defaultPlace ? ScreenWidth : width;
    created->height = defaultPlace ? ScreenHeight : height;
    created->visible = (style & WS_VISIBLE) != 0;
    // The record lives on the heap, so this address stays valid when the list grows.
    window = created.get();
    system.windows.push_back(std::move(created));
  }
  // The procedure can refuse creation with -1. The window then goes through the normal
  // destruction, WM_DESTROY included, and its dead record stays listed.
  if (Send(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(param)) == -1) {
    DestroyWindow(window);
    return nullptr;
  }
  if (StartsListening(*window)) {
    InstanceListener* listener = StartInstanceListener(window, window->className, window->title);
    std::lock_guard lock(system.mutex);
    window->listener = listener;
  }
  return window;
}

// The result tells whether the window was visible before, not whether the call worked; a dead
// handle also gives FALSE.
BOOL ShowWindow(HWND window, int showCommand) {
  WindowSystem& system = System();
  bool wasVisible = false;
  bool firstActivation = false;
  {
    std::lock_guard lock(system.mutex);
    Window* live = LiveWindow(system, window);
    if (!live) return FALSE;
    wasVisible = live->visible;
    live->visible = showCommand != 0;
    // Activation happens once per window, so hiding and showing it again sends neither message.
    // The input window is set before the messages go out.
    if (live->visible && !live->activated) {
      live->activated = true;
      firstActivation = true;
      system.inputWindow = window;
    }
  }
  // The device activates a newly shown window at once: WM_ACTIVATE, then the focus.
  if (firstActivation) {
    Send(window, WM_ACTIVATE, WA_ACTIVE, 0);
    Send(window, WM_SETFOCUS, 0, 0);
  }
  return wasVisible ? TRUE : FALSE;
}

// WM_PAINT goes straight to the procedure, not through the queue. A hidden window counts as
// success without painting.
BOOL UpdateWindow(HWND window) {
  WindowSystem& system = System();
  {
    std::lock_guard lock(system.mutex);
    Window* live = LiveWindow(system, window);
    if (!live) return FALSE;
    if (!live->visible) return TRUE;
  }
  Send(window, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL DestroyWindow(HWND window) {
  WindowSystem& system = System();
  {
    std::lock_guard lock(system.mutex);
    Window* live = LiveWindow(system, window);
    // The flag stops a second destruction when the procedure calls DestroyWindow again while
    // handling WM_DESTROY.
    if (!live || live->destroying) return FALSE;
    live->destroying = true;
  }
  Send(window, WM_DESTROY, 0, 0);
  InstanceListener* listener = nullptr;
  {
    std::lock_guard lock(system.mutex);
    // Cleared only after WM_DESTROY, because Send refuses a dead window. The record itself is not
    // freed, so the handle can still be looked up.
    window->alive = false;
    window->visible = false;
    // Taking the pointer under the lock means that this call and StopListeners cannot both stop
    // the same listener.
    listener = std::exchange(window->listener, nullptr);
    if (system.inputWindow == window) system.inputWindow = nullptr;
  }
  StopInstanceListener(listener);
  return TRUE;
}

// Only stores the rectangle; no message is sent. The next BeginPaint reports the new size.
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL) {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  Window* live = LiveWindow(system, window);
  if (!live) return FALSE;
  live->x = x;
  live->y = y;
  live->width = width;
  live->height = height;
  return TRUE;
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM, LPARAM) {
  // A program that passes WM_CLOSE on gets its window destroyed; one that handles it can keep the
  // window open.
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return ScreenWidth;
  if (index == SM_CYSCREEN) return ScreenHeight;
  return 0;
}

HBRUSH GetStockObject(int object) {
  // Valid numbers are 0 to 5. The brushes are static, so the caller has nothing to release.
  if (object < 0 || object >= static_cast<int>(std::size(StockBrushes))) return nullptr;
  return &StockBrushes[object];
}

void* BeginPaint(HWND window, PAINTSTRUCT* paint) {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  Window* live = LiveWindow(system, window);
  if (!live || !paint) return nullptr;
  *paint = {&PaintContext, FALSE, 0, 0, live->width, live->height};
  return paint->hdc;
}

BOOL EndPaint(HWND, const PAINTSTRUCT*) { return TRUE; }

// Finding the running instance.

HWND FindWindowW(const WCHAR* className, const WCHAR* title) {
  // Windows of this process come first, where a null title matches any title. Only then is another
  // process asked, with the lock released during the question.
  if (!className) return nullptr;
  WindowSystem& system = System();
  std::u16string_view wantedClass(className);
  {
    std::lock_guard lock(system.mutex);
    for (const auto& window : system.windows) {
      if (window->alive && window->proc && window->className == wantedClass &&
          (!title || window->title == title)) {
        return window.get();
      }
    }
  }
  // Another instance is named by class and title together, so without a title there is nothing to
  // ask for.
  if (!title) return nullptr;
  std::string name = InstanceName(wantedClass, title);
  if (!InstanceAnswers(name)) return nullptr;
  std::lock_guard lock(system.mutex);
  for (const auto& window : system.windows) {
    // Reuses the proxy from an earlier search, so repeated calls return the same handle.
    if (window->alive && window->remoteName == name) return window.get();
  }
  // The proxy has no procedure, so messages and the calls that need a live window pass it by;
  // SetForegroundWindow uses its remoteName.
  auto proxy = std::make_unique<Window>();
  proxy->className = wantedClass;
  proxy->title = title;
  proxy->remoteName = name;
  system.windows.push_back(std::move(proxy));
  return system.windows.back().get();
}

// The lowest bit of the handle asks for the owned windows too; a window here owns none.
BOOL SetForegroundWindow(HWND window) {
  // The mark must go before any lookup, as handles are compared by exact address.
  window = Unmarked(window);
  if (ProcedureOf(window)) {
    RaiseLocal(window);
    return TRUE;
  }
  std::string remoteName;
  {
    WindowSystem& system = System();
    std::lock_guard lock(system.mutex);
    if (!window || !Known(system, window) || !window->alive) return FALSE;
    // Copied so that the other process can be asked after the lock is released.
    remoteName = window->remoteName;
  }
  return AskInstanceToRaise(remoteName) ? TRUE : FALSE;
}

// Tests.

void ResetWindowSystem() {
  WindowSystem& system = System();
  // Comes first and without the lock: StopListeners takes the mutex itself, and the listeners must
  // end before the windows they post to are freed.
  system.StopListeners();
  {
    std::lock_guard lock(system.mutex);
    system.queue.clear();
    system.classes.clear();
    // Frees the records, so handles from before the reset must not be used afterwards.
    system.windows.clear();
    system.inputWindow = nullptr;
    system.accelerators.clear();
    system.cursor = nullptr;
  }
  ResetGapiState();
}
