// The process's message queue: posting from any thread, reading and dispatching on the thread
// that runs the message loop.
#include <algorithm>
#include <chrono>

#include "platform/Backends.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowRecords.h"
#include "platform/WindowSystem.h"

using namespace window_system;

namespace {

// The longest a pump waits before the queue is looked at again; wake() normally ends it sooner.
constexpr DWORD PumpSliceMs = 250;

bool PopMessage(MSG* message) {
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  if (system.queue.empty()) return false;
  *message = system.queue.front();
  system.queue.pop_front();
  return true;
}

// Leaves the message in place, so WaitMessageFor can report it and GetMessageW still gets it.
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

}  // namespace

// The time is taken before the lock, so with several posting threads the queue order can differ
// slightly from the order of the times.
BOOL PostMessageWithKeys(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD keyState) {
  DWORD time = GetTickCount();
  WindowSystem& system = System();
  {
    std::lock_guard lock(system.mutex);
    // A null window skips the check: WM_QUIT is posted that way.
    if (window && !LiveWindow(system, window)) return FALSE;
    system.queue.push_back({window, message, wParam, lParam, time, keyState});
  }
  // Both wake-ups come after the lock is released, so a woken thread can take the mutex at once.
  // The condition variable ends WaitForPostedMessage; wake() is for a backend waiting in its own
  // pump.
  system.posted.notify_all();
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->wake) backend->wake();
  return TRUE;
}

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return PostMessageWithKeys(window, message, wParam, lParam, 0);
}

void PostQuitMessage(int exitCode) {
  // WM_QUIT queues behind what was posted earlier, so those messages are still handled. Through
  // unsigned, -1 travels as 0xFFFFFFFF.
  PostMessageW(nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<unsigned>(exitCode)), 0);
}

// The window and the message range are ignored: whatever is at the front is returned. On WM_QUIT
// the message is filled in too, so the caller can read the exit code.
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
      // Rounded up, so 0.4 ms left still waits 1 ms instead of ending early. A wait of 600 ms
      // takes slices of about 250, 250 and 100; once the deadline has passed, the clamp gives 0.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = static_cast<DWORD>(std::clamp<long long>(left, 0, PumpSliceMs));
    }
    PumpFor(slice);
    // Even a wait of 0 ms pumps once before this last look, so host input already pending can
    // become a message.
    if (slice == 0) return QueueHasMessage() ? TRUE : FALSE;
  }
}

bool WaitForPostedMessage(DWORD milliseconds) {
  WindowSystem& system = System();
  std::unique_lock lock(system.mutex);
  // Tested before sleeping and after each wake-up, so an earlier post is not missed and a spurious
  // wake-up does not count.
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
  // Handled here on the dispatching thread; it does not go through Send.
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
