// No window: a frame buffer that nothing shows, and a pump that only waits for posted messages.
#include <array>
#include <cstdint>

#include "platform/Screen.h"
#include "platform/WindowSystem.h"
#include "platform/host/Displays.h"

namespace {

// Only the capture thread writes it and nothing reads it.
std::array<std::uint16_t, ScreenPixelCount> DroppedFrame;

bool Open(HWND) { return true; }
void Close() {}
void* BeginDraw() { return DroppedFrame.data(); }
void EndDraw() {}
void Suspend(bool) {}
void Pump(DWORD waitMs) { WaitForPostedMessage(waitMs); }
void Wake() {}
void FullScreen(HWND) {}
void Raise() {}
void KeepScreenOn(bool) {}
void WaitCursor(bool) {}

const DisplayBackend Backend = {
    "headless", Open, Close, BeginDraw, EndDraw, Suspend, Pump, Wake, FullScreen, Raise,
    KeepScreenOn, WaitCursor,
};

}  // namespace

const DisplayBackend* HeadlessDisplayBackend() { return &Backend; }
