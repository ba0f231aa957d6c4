// The frame buffer and the key list, on the installed display backend. GXBeginDraw and
// GXEndDraw come from the capture thread, the rest from the main thread.
#include "platform/Gapi.h"

#include <atomic>

#include "platform/Backends.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

namespace {

std::atomic<const DisplayBackend*> OpenBackend{nullptr};
std::atomic<bool> Suspended{false};
// The backend that gave the buffer GXEndDraw hands back; also when the display closes meanwhile.
std::atomic<const DisplayBackend*> Drawing{nullptr};

constexpr GXKeyList LandscapeKeyList() {
  GXKeyList keys{};
  keys.vkUp = VK_UP;
  keys.vkDown = VK_DOWN;
  keys.vkLeft = VK_LEFT;
  keys.vkRight = VK_RIGHT;
  keys.vkA = VK_APP_A;
  keys.vkB = VK_APP_B;
  keys.vkStart = VK_RETURN;
  return keys;
}

}  // namespace

int GXOpenDisplay(HWND window, DWORD) {
  const DisplayBackend* backend = CurrentDisplayBackend();
  if (!backend || !backend->open || OpenBackend.load()) return 0;
  if (!backend->open(window)) return 0;
  OpenBackend = backend;
  return 1;
}

int GXCloseDisplay() {
  const DisplayBackend* backend = OpenBackend.exchange(nullptr);
  if (!backend) return 0;
  if (backend->close) backend->close();
  return 1;
}

void* GXBeginDraw() {
  const DisplayBackend* backend = OpenBackend;
  if (!backend || Suspended || !backend->beginDraw) return nullptr;
  void* buffer = backend->beginDraw();
  Drawing = buffer ? backend : nullptr;
  return buffer;
}

int GXEndDraw() {
  const DisplayBackend* backend = Drawing.exchange(nullptr);
  if (backend && backend->endDraw) backend->endDraw();
  return 1;
}

int GXSuspend() {
  Suspended = true;
  const DisplayBackend* backend = OpenBackend;
  if (backend && backend->suspend) backend->suspend(true);
  return 1;
}

int GXResume() {
  Suspended = false;
  const DisplayBackend* backend = OpenBackend;
  if (backend && backend->suspend) backend->suspend(false);
  return 1;
}

int GXOpenInput() { return 1; }
int GXCloseInput() { return 1; }

// The host has one key assignment; the portrait one would be the same keys.
GXKeyList GXGetDefaultKeys(int) { return LandscapeKeyList(); }

void ResetGapiState() {
  OpenBackend = nullptr;
  Suspended = false;
  Drawing = nullptr;
}
