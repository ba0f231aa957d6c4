/*
 * Keeps the display on while both registry timeouts hold the keep-on value. Starting applies the
 * setting once on the caller's thread, then a watcher thread waits on a named event and applies it
 * again after each signal. Stopping wakes that thread through the same event, with a flag that
 * tells it to leave.
 */
#include "platform/Backlight.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "platform/Backends.h"
#include "platform/Registry.h"
#include "platform/Threads.h"

namespace {

constexpr const WCHAR* ChangeEventName = u"BackLightChangeEvent";

std::mutex WatcherMutex;  // start and stop
std::thread Watcher;
HANDLE ChangeEvent = nullptr;
std::atomic<bool> StopRequested{false};
std::atomic<unsigned> Passes{0};

bool ReadTimeout(HKEY key, const WCHAR* name, DWORD& value) {
  DWORD type = 0, size = sizeof value;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value;
}

void ApplyTimeouts() {
  const bool on = BacklightTimeoutsKeepOn();
  if (const DisplayBackend* display = CurrentDisplayBackend(); display && display->keepScreenOn)
    display->keepScreenOn(on);
  // Counted last, and even without a display, so a higher count means a finished pass.
  Passes.fetch_add(1);
}

void Watch(HANDLE event) {
  while (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0 && !StopRequested) ApplyTimeouts();
}

}  // namespace

bool BacklightTimeoutsKeepOn() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, KEY_ALL_ACCESS, &key) !=
      ERROR_SUCCESS)
    return false;
  DWORD battery = 0, external = 0;
  const bool on = ReadTimeout(key, u"BatteryTimeout", battery) &&
                  ReadTimeout(key, u"ACTimeout", external) && battery == BacklightKeepOnValue &&
                  external == BacklightKeepOnValue;
  RegCloseKey(key);
  return on;
}

void StartBacklightWatcher() {
  std::lock_guard lock(WatcherMutex);
  if (Watcher.joinable()) return;
  // Auto-reset: signals that arrive during a pass merge into one more pass, which is enough
  // because a pass reads the current values. Creating the event before the first pass keeps a
  // change made meanwhile.
  ChangeEvent = CreateEventW(nullptr, FALSE, FALSE, ChangeEventName);
  if (!ChangeEvent) return;
  StopRequested = false;
  ApplyTimeouts();
  Watcher = std::thread(Watch, ChangeEvent);
}

void StopBacklightWatcher() {
  std::lock_guard lock(WatcherMutex);
  if (!Watcher.joinable()) return;
  // Set before the signal; otherwise the thread could wake, miss the flag and wait again, and join
  // would hang.
  StopRequested = true;
  SetEvent(ChangeEvent);
  Watcher.join();
  CloseHandle(ChangeEvent);
  ChangeEvent = nullptr;
}

unsigned BacklightWatcherPasses() { return Passes.load(); }
