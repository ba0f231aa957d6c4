// The window system's records and the helpers shared by the files that implement
// platform/Window.h: windows (Window.cpp), the message queue (MessageQueue.cpp), accelerators
// (Accelerators.cpp), strings (Strings.cpp), the shell and the cursor (Shell.cpp). Not for the
// program. Window procedures run only on the thread that calls the window functions (the main
// thread); any thread may post. Nothing holds the lock while a window procedure runs.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/Window.h"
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

namespace window_system {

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

WindowSystem& System();
bool Known(const WindowSystem& system, HWND window);
// The live local window behind a handle, or none. Call with the lock held.
Window* LiveWindow(const WindowSystem& system, HWND window);
WNDPROC ProcedureOf(HWND window);  // none for a window that is gone or another process's
LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void RaiseLocal(HWND window);

}  // namespace window_system
