// The shell's full-screen and activation calls, and the cursor.
#include <utility>

#include "platform/Backends.h"
#include "platform/Window.h"
#include "platform/WindowRecords.h"

using namespace window_system;

namespace {

// Known by its address: LoadCursorW hands it out and SetCursor compares with it.
HCURSOR__ WaitCursor{IDC_WAIT};

}  // namespace

BOOL SHInitExtraControls() { return TRUE; }

BOOL SHFullScreen(HWND window, DWORD state) {
  const DWORD hide = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON;
  if (!ProcedureOf(window)) return FALSE;
  const DisplayBackend* backend = CurrentDisplayBackend();
  // A state without any hide flag still succeeds, but the backend is not called.
  if ((state & hide) && backend && backend->fullScreen) backend->fullScreen(window);
  return TRUE;
}

BOOL SHHandleWMActivate(HWND, WPARAM, LPARAM, SHACTIVATEINFO*, DWORD) { return TRUE; }
BOOL SHHandleWMSettingChange(HWND, WPARAM, LPARAM, SHACTIVATEINFO*) { return TRUE; }

HCURSOR LoadCursorW(HINSTANCE, int id) { return id == IDC_WAIT ? &WaitCursor : nullptr; }

HCURSOR SetCursor(HCURSOR cursor) {
  HCURSOR previous;
  {
    // The lock covers only the exchange; the backend is called after its release, so it may take
    // the same mutex. It hears only of a changed cursor, and any cursor but the wait cursor, null
    // included, turns the wait display off.
    WindowSystem& system = System();
    std::lock_guard lock(system.mutex);
    previous = std::exchange(system.cursor, cursor);
  }
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (backend && backend->waitCursor && previous != cursor) backend->waitCursor(cursor == &WaitCursor);
  return previous;
}
