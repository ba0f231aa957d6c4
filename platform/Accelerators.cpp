// Accelerator tables among the program's resources, and the keys that they turn into commands.
#include <cstring>
#include <memory>

#include "platform/Resources.h"
#include "platform/Window.h"
#include "platform/WindowRecords.h"

using namespace window_system;

namespace {

constexpr BYTE FSHIFT = 4, FALT = 0x10;

// Control has to agree both ways: an entry without FCONTROL fails while the key is held, just as
// one with it fails while it is up.
bool MatchesKey(const ACCEL& entry, const MSG& message) {
  if (entry.fVirt & (FSHIFT | FALT)) return false;  // no shift or alt state reaches the program
  bool control = (message.keyState & MK_CONTROL) != 0;
  if (((entry.fVirt & FCONTROL) != 0) != control) return false;
  // A virtual-key entry is compared with key-down messages, a character entry with WM_CHAR.
  if (entry.fVirt & FVIRTKEY) return message.message == WM_KEYDOWN && entry.key == LOWORD(message.wParam);
  return message.message == WM_CHAR && entry.key == LOWORD(message.wParam);
}

}  // namespace

HACCEL LoadAcceleratorsW(HINSTANCE, int id) {
  ResourceData found = FindResourceData(RT_ACCELERATOR, id);
  if (!found.data || found.size == 0 || found.size % sizeof(ACCEL) != 0) return nullptr;
  WindowSystem& system = System();
  std::lock_guard lock(system.mutex);
  // Loading an id again returns the table already made, so its handle stays the same. The list
  // owns the tables through pointers, which keeps handles valid when it grows.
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
    // Command 40 (0x28) arrives as wParam 0x10028. The first matching entry wins, and the message
    // counts as handled whatever the window does with it.
    Send(window, WM_COMMAND, (WPARAM{1} << 16) | entry.cmd, 0);  // high word 1: an accelerator
    return 1;
  }
  return 0;
}
