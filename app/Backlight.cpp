#include "app/Backlight.h"

#include "platform/Registry.h"
#include "platform/Threads.h"

namespace {

constexpr const WCHAR* BacklightKey = u"ControlPanel\\Backlight";
constexpr const WCHAR* ChangeEventName = u"BackLightChangeEvent";
constexpr DWORD KeepOnTimeout = 0x7FFFFFFF;

// A time-out read from the registry by the last keep-on and not yet written back.
struct SavedTimeout {
  const WCHAR* name;
  DWORD value;
  bool held;
};
SavedTimeout Saved[] = {{u"BatteryTimeout", 0, false}, {u"ACTimeout", 0, false}};

HKEY OpenBacklightKey() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
    return nullptr;
  return key;
}

void Read(HKEY key, SavedTimeout& slot) {
  DWORD value = 0, type = 0, size = sizeof value;
  if (RegQueryValueExW(key, slot.name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof value)
    return;
  slot.value = value;
  slot.held = true;
}

void Write(HKEY key, const WCHAR* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

void SignalChange() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, ChangeEventName);
  if (!event) return;
  SetEvent(event);
  CloseHandle(event);
}

}  // namespace

void KeepBacklightOn() {
  HKEY key = OpenBacklightKey();
  if (!key) return;
  for (SavedTimeout& slot : Saved) Read(key, slot);
  for (const SavedTimeout& slot : Saved) Write(key, slot.name, KeepOnTimeout);
  RegCloseKey(key);
  SignalChange();
}

// Writes back only what a keep-on read: after a reset of the settings the program may be asked
// to restore a keep-on that never happened, and must not put invented time-outs in the registry.
void RestoreBacklight() {
  bool any = false;
  for (const SavedTimeout& slot : Saved) any = any || slot.held;
  if (!any) return;
  HKEY key = OpenBacklightKey();
  if (!key) return;
  for (SavedTimeout& slot : Saved) {
    if (!slot.held) continue;
    Write(key, slot.name, slot.value);
    slot.held = false;
  }
  RegCloseKey(key);
  SignalChange();
}
