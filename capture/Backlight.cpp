#include "capture/Backlight.h"

#include "platform/Registry.h"
#include "platform/Threads.h"

namespace {

constexpr const WCHAR* BacklightKey = u"ControlPanel\\Backlight";  // HKEY_CURRENT_USER
// Our own key for the values to restore. A key of its own, removed whole after the restore,
// leaves the settings key with exactly the values the settings code keeps there.
constexpr const WCHAR* SavedKey = u"Software\\Norvane\\Lumeko\\Backlight";  // HKEY_LOCAL_MACHINE
constexpr const WCHAR* ChangeEventName = u"BackLightChangeEvent";
constexpr DWORD KeepOnTimeout = 0x7FFFFFFF;

// A user's time-out that a keep-on replaced and that is not yet written back.
struct SavedTimeout {
  const WCHAR* name;
  DWORD deviceDefault;  // seconds; written when the keep-on value is found and nothing was saved
  DWORD value;
  bool held;
};
SavedTimeout Saved[] = {{u"BatteryTimeout", 30, 0, false}, {u"ACTimeout", 60, 0, false}};

HKEY OpenKey(HKEY root, const WCHAR* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return nullptr;
  return key;
}

bool ReadDword(HKEY key, const WCHAR* name, DWORD& value) {
  DWORD type = 0, size = sizeof value;
  return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
             ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof value;
}

void Write(HKEY key, const WCHAR* name, DWORD value) {
  RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The keep-on value is never a user's time-out: it is what a run left behind.
void TakeUserTimeout(HKEY key, SavedTimeout& slot) {
  DWORD value = 0;
  if (slot.held || !ReadDword(key, slot.name, value) || value == KeepOnTimeout) return;
  slot.value = value;
  slot.held = true;
}

bool AnyHeld() {
  for (const SavedTimeout& slot : Saved)
    if (slot.held) return true;
  return false;
}

// Takes the values that an earlier run saved and never wrote back; true when our key exists.
bool TakeSavedTimeouts() {
  HKEY key = OpenKey(HKEY_LOCAL_MACHINE, SavedKey);
  if (!key) return false;
  for (SavedTimeout& slot : Saved) TakeUserTimeout(key, slot);
  RegCloseKey(key);
  return true;
}

void KeepSavedTimeouts() {
  if (!AnyHeld()) return;
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, SavedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) != ERROR_SUCCESS)
    return;
  for (const SavedTimeout& slot : Saved)
    if (slot.held) Write(key, slot.name, slot.value);
  RegCloseKey(key);
}

void SignalChange() {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, ChangeEventName);
  if (!event) return;
  SetEvent(event);
  CloseHandle(event);
}

}  // namespace

void KeepBacklightOn() {
  TakeSavedTimeouts();
  HKEY key = OpenKey(HKEY_CURRENT_USER, BacklightKey);
  if (!key) return;
  for (SavedTimeout& slot : Saved) TakeUserTimeout(key, slot);
  // Saved before they are replaced: a run that ends now still has them.
  KeepSavedTimeouts();
  for (const SavedTimeout& slot : Saved) Write(key, slot.name, KeepOnTimeout);
  RegCloseKey(key);
  SignalChange();
}

// Writes back only what a keep-on read: after a reset of the settings the program may be asked
// to restore a keep-on that never happened, and must not put invented time-outs in the registry.
// The one exception is the keep-on value itself with nothing saved for it (left by a run that
// never restored it): the device's own time-out replaces it.
void RestoreBacklight() {
  const bool savedKey = TakeSavedTimeouts();
  HKEY key = OpenKey(HKEY_CURRENT_USER, BacklightKey);
  if (!key) return;
  bool changed = false;
  for (SavedTimeout& slot : Saved) {
    DWORD current = 0;
    if (slot.held) {
      Write(key, slot.name, slot.value);
      slot.held = false;
      changed = true;
    } else if (ReadDword(key, slot.name, current) && current == KeepOnTimeout) {
      Write(key, slot.name, slot.deviceDefault);
      changed = true;
    }
  }
  RegCloseKey(key);
  // Removed only once they are back where they belong.
  if (savedKey) RegDeleteKeyW(HKEY_LOCAL_MACHINE, SavedKey);
  if (changed) SignalChange();
}

void MendBacklight() {
  const bool savedKey = TakeSavedTimeouts();
  if (AnyHeld()) RestoreBacklight();
  else if (savedKey) RegDeleteKeyW(HKEY_LOCAL_MACHINE, SavedKey);
}

void ResetBacklight() {
  for (SavedTimeout& slot : Saved) slot = {slot.name, slot.deviceDefault, 0, false};
}
