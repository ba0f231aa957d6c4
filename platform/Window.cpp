// Windows, the process's message queue and dispatch, resources, the shell and the cursor.
// Window procedures run only on the thread that calls the window functions (the main thread);
// any thread may post. Nothing here holds the lock while a window procedure runs.
#include "platform/Window.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Backends.h"
#include "platform/Resources.h"
#include "platform/Threads.h"
#include "platform/WindowSystem.h"
#include "platform/WindowSystemInstance.h"

struct Window {
  WNDPROC proc = nullptr;             // none for a proxy of another process's window
  std::u16string className;
  std::u16string title;
  int x = 0, y = 0, width = 0, height = 0;
  bool alive = true;
  bool destroying = false;
  bool visible = false;
  bool activated = false;             // its first activation has been delivered
  std::string remoteName;             // a proxy: the instance socket that answers for it
  InstanceListener* listener = nullptr;
};

struct HBRUSH__ {
  int stockObject;
};
struct HCURSOR__ {
  int id;
};
struct HACCEL__ {
  int id;
  std::vector<ACCEL> entries;
};

namespace {

constexpr int ScreenWidth = 240, ScreenHeight = 320;
// The longest a pump waits before the queue is looked at again; wake() normally ends it sooner.
constexpr DWORD PumpSliceMs = 250;
constexpr BYTE FSHIFT = 4, FALT = 0x10;

struct WindowClass {
  std::u16string name;
  WNDCLASSW definition;
};

struct WindowSystem {
  std::mutex mutex;
  std::condition_variable posted;
  std::deque<MSG> queue;
  std::vector<WindowClass> classes;
  // Windows are kept until a reset so that a handle never names a newer window.
  std::vector<std::unique_ptr<Window>> windows;
  HWND inputWindow = nullptr;
  std::vector<std::unique_ptr<HACCEL__>> accelerators;
  HCURSOR cursor = nullptr;

  ~WindowSystem() { StopListeners(); }

  // The listener threads post through this record, so they stop before it goes.
  void StopListeners() {
    std::vector<InstanceListener*> listeners;
    {
      std::lock_guard lock(mutex);
      for (auto& window : windows) listeners.push_back(std::exchange(window->listener, nullptr));
    }
    for (InstanceListener* listener : listeners) StopInstanceListener(listener);
  }
};

WindowSystem& System() {
  static WindowSystem system;
  return system;
}

HBRUSH__ StockBrushes[] = {{0}, {1}, {2}, {3}, {4}, {5}};
HCURSOR__ WaitCursor{IDC_WAIT};
int PaintContext;  // BeginPaint's drawing context: nothing draws through it

bool Known(const WindowSystem& system, HWND window) {
  return std::any_of(system.windows.begin(), system.windows.end(),
                     [window](const auto& known) { return known.get() == window; });
}

// The live local window behind a handle, or none. Call with the lock held.
Window* LiveWindow(const WindowSystem& system, HWND window) {
  if (!window || !Known(system, window) || !window->alive || !window->proc) return nullptr;
  return window;
}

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

HWND Unmarked(HWND window) {
  return reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) & ~std::uintptr_t{1});
}

bool PopMessage(MSG* message) {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  if (system.queue.empty()) return false;
  *message = system.queue.front();
  system.queue.pop_front();
  return true;
}

bool QueueHasMessage() {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  return !system.queue.empty();
}

// Lets the display backend turn host input into messages and present, or simply waits.
void PumpFor(DWORD milliseconds) {
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->pump) {
    backend->pump(milliseconds);
  } else {
    WaitForPostedMessage(milliseconds);
  }
}

void RaiseLocal(HWND window) {
  if (!ProcedureOf(window)) return;
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->raise) backend->raise();
}

std::u16string_view TextOf(const WCHAR* text) { return text ? std::u16string_view(text) : std::u16string_view(); }

bool StartsListening(const Window& window) { return !window.className.empty() && !window.title.empty(); }

bool MatchesKey(const ACCEL& entry, const MSG& message) {
  if (entry.fVirt & (FSHIFT | FALT)) return false;  // no shift or alt state reaches the program
  bool control = (message.keyState & MK_CONTROL) != 0;
  if (((entry.fVirt & FCONTROL) != 0) != control) return false;
  if (entry.fVirt & FVIRTKEY) return message.message == WM_KEYDOWN && entry.key == LOWORD(message.wParam);
  return message.message == WM_CHAR && entry.key == LOWORD(message.wParam);
}

}  // namespace

// Window classes and windows.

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
    bool defaultPlace = x == CW_USEDEFAULT || width == CW_USEDEFAULT;
    created->x = defaultPlace ? 0 : x;
    created->y = defaultPlace ? 0 : y;
    created->width = defaultPlace ? ScreenWidth : width;
    created->height = defaultPlace ? ScreenHeight : height;
    created->visible = (style & WS_VISIBLE) != 0;
    window = created.get();
    system.windows.push_back(std::move(created));
  }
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
    if (!live || live->destroying) return FALSE;
    live->destroying = true;
  }
  Send(window, WM_DESTROY, 0, 0);
  InstanceListener* listener = nullptr;
  {
    std::lock_guard lock(system.mutex);
    window->alive = false;
    window->visible = false;
    listener = std::exchange(window->listener, nullptr);
    if (system.inputWindow == window) system.inputWindow = nullptr;
  }
  StopInstanceListener(listener);
  return TRUE;
}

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
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

int GetSystemMetrics(int index) {
  if (index == SM_CXSCREEN) return ScreenWidth;
  if (index == SM_CYSCREEN) return ScreenHeight;
  return 0;
}

HBRUSH GetStockObject(int object) {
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

// The message queue.

BOOL PostMessageWithKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD keyState) {
  DWORD time = GetTickCount();
  WindowSystem& system = System();
  {
    std::lock_guard lock(system.mutex);
    if (window && !LiveWindow(system, window)) return FALSE;
    system.queue.push_back({window, message, wParam, lParam, time, keyState});
  }
  system.posted.notify_all();
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->wake) backend->wake();
  return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageWithKeys(window, message, wParam, lParam, 0);
}

void PostQuitMessage(int exitCode) {
  PostMessageW(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<unsigned>(exitCode)), 0);
}

BOOL GetMessageW(MSG* message, HWND, UINT, UINT) {
  while (!PopMessage(message)) PumpFor(PumpSliceMs);
  return message->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WaitMessageFor(DWORD milliseconds) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (QueueHasMessage()) return TRUE;
    DWORD slice = PumpSliceMs;
    if (milliseconds != INFINITE) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = static_cast<DWORD>(std::clamp<long long>(left, 0, PumpSliceMs));
    }
    PumpFor(slice);
    if (slice == 0) return QueueHasMessage() ? TRUE : FALSE;
  }
}

bool WaitForPostedMessage(DWORD milliseconds) {
  WindowSystem& system = System();
  std::unique_lock lock(system.mutex);
  auto ready = [&] { return !system.queue.empty(); };
  if (milliseconds == INFINITE) {
    system.posted.wait(lock, ready);
    return true;
  }
  return system.posted.wait_for(lock, std::chrono::milliseconds(milliseconds), ready);
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* message) {
  if (!message) return 0;
  if (message->message == WM_HOST_RAISE) {
    RaiseLocal(message->hwnd);
    return 0;
  }
  return Send(message->hwnd, message->message, message->wParam, message->lParam);
}

HWND InputWindow() {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  return system.inputWindow;
}

// Finding the running instance.

HWND FindWindowW(const WCHAR* className, const WCHAR* title) {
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
  if (!title) return nullptr;
  std::string name = InstanceName(wantedClass, title);
  if (!InstanceAnswers(name)) return nullptr;
  std::lock_guard lock(system.mutex);
  for (const auto& window : system.windows) {
    if (window->alive && window->remoteName == name) return window.get();
  }
  auto proxy = std::make_unique<Window>();
  proxy->className = wantedClass;
  proxy->title = title;
  proxy->remoteName = name;
  system.windows.push_back(std::move(proxy));
  return system.windows.back().get();
}

// The lowest bit of the handle asks for the owned windows too; a window here owns none.
BOOL SetForegroundWindow(HWND window) {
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
    remoteName = window->remoteName;
  }
  return AskInstanceToRaise(remoteName) ? TRUE : FALSE;
}

// Resources.

int LoadStringW(HINSTANCE, UINT id, WCHAR* buffer, int capacity) {
  if (!buffer || capacity <= 0) return 0;
  buffer[0] = 0;
  ResourceData found = FindResourceData(RT_STRING, static_cast<int>(id));
  if (!found.data) return 0;
  const auto* text = static_cast<const WCHAR*>(found.data);
  std::size_t stored = found.size / sizeof(WCHAR);
  std::size_t length = std::find(text, text + stored, u'\0') - text;
  length = std::min(length, static_cast<std::size_t>(capacity - 1));
  std::copy_n(text, length, buffer);
  buffer[length] = 0;
  return static_cast<int>(length);
}

HACCEL LoadAcceleratorsW(HINSTANCE, int id) {
  ResourceData found = FindResourceData(RT_ACCELERATOR, id);
  if (!found.data || found.size == 0 || found.size % sizeof(ACCEL) != 0) return nullptr;
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  for (const auto& table : system.accelerators) {
    if (table->id == id) return table.get();
  }
  auto table = std::make_unique<HACCEL__>();
  table->id = id;
  table->entries.resize(found.size / sizeof(ACCEL));
  std::memcpy(table->entries.data(), found.data, found.size);
  system.accelerators.push_back(std::move(table));
  return system.accelerators.back().get();
}

int TranslateAcceleratorW(HWND window, HACCEL table, MSG* message) {
  if (!table || !message || !ProcedureOf(window)) return 0;
  for (const ACCEL& entry : table->entries) {
    if (!MatchesKey(entry, *message)) continue;
    Send(window, WM_COMMAND, (WPARAM{1} << 16) | entry.cmd, 0);  // high word 1: an accelerator
    return 1;
  }
  return 0;
}

// The shell and the cursor.

BOOL SHInitExtraControls() { return TRUE; }

BOOL SHFullScreen(HWND window, DWORD state) {
  const DWORD hide = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON;
  if (!ProcedureOf(window)) return FALSE;
  const DisplayBackend* backend = CurrentDisplayBackend();
  if ((state & hide) && backend && backend->fullScreen) backend->fullScreen(window);
  return TRUE;
}

BOOL SHHandleWMActivate(HWND, WPARAM, LPARAM, SHACTIVATEINFO*, DWORD) { return TRUE; }
BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO*) { return TRUE; }

HCURSOR LoadCursorW(HINSTANCE, int id) { return id == IDC_WAIT ? &WaitCursor : nullptr; }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous;
  {
    WindowSystem& system = System();
    std::lock_guard lock(system.mutex);
    previous = std::exchange(system.cursor, cursor);
  }
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->waitCursor && previous != cursor) backend->waitCursor(cursor == &WaitCursor);
  return previous;
}

// Tests.

void ResetWindowSystem() {
  WindowSystem& system = System();
  system.StopListeners();
  {
    std::lock_guard lock(system.mutex);
    system.queue.clear();
    system.classes.clear();
    system.windows.clear();
    system.inputWindow = nullptr;
    system.accelerators.clear();
    system.cursor = nullptr;
  }
  ResetGapiState();
}
