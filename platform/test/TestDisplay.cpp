/*
 * Backs a display with an in-memory pixel array and notes the calls made to it. BeginDraw locks
 * frameMutex and hands out the array; EndDraw unlocks it, then counts the copy and wakes
 * WaitForTestDisplayCopies. Counts, events and the switches that make opening or drawing fail sit
 * under recordMutex instead, so a test can read them while a frame is being drawn. No function
 * here takes frameMutex while holding recordMutex, which keeps the two from deadlocking.
 */
#include "platform/test/TestDisplay.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/Screen.h"
#include "platform/WindowSystem.h"
#include "platform/test/TestInput.h"

namespace {

constexpr int FramePixels = ScreenPixelCount;

struct TestDisplay {
  std::mutex frameMutex;  // held from a beginDraw that gave the buffer to its endDraw
  std::array<std::uint16_t, FramePixels> frame{};
  std::mutex recordMutex;
  std::condition_variable copied;
  TestDisplayRecord record;
  std::vector<TestDisplayEvent> events;
  bool givesBuffer = true;
  bool opens = true;
};

TestDisplay& Display() {
  static TestDisplay display;
  return display;
}

// The change runs with recordMutex held, so it must only touch the record it is given; calling
// TestDisplayState from it would deadlock.
template <typename Change>
void Record(TestDisplayEvent event, Change change) {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  display.events.push_back(event);
  change(display.record);
}

bool Open(HWND window) {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  display.events.push_back(TestDisplayEvent::Open);
  // Counted before the answer is known, so a refused open is recorded too.
  ++display.record.opens;
  display.record.window = window;
  return display.opens;
}

void* BeginDraw() {
  TestDisplay& display = Display();
  {
    std::lock_guard lock(display.recordMutex);
    if (!display.givesBuffer) {
      ++display.record.refusedDraws;
      // Returns without frameMutex, so a refused draw must not be followed by EndDraw, which would
      // unlock a mutex its thread does not hold.
      return nullptr;
    }
  }
  // Stays locked after the return. EndDraw must follow on the same thread, as a std::mutex is
  // unlocked by the thread that locked it.
  display.frameMutex.lock();
  return display.frame.data();
}

void EndDraw() {
  TestDisplay& display = Display();
  // Released before the copy is counted, so a test woken by the new count does not find this draw
  // still holding the frame.
  display.frameMutex.unlock();
  {
    std::lock_guard lock(display.recordMutex);
    display.events.push_back(TestDisplayEvent::Copy);
    ++display.record.copies;
  }
  display.copied.notify_all();
}

void Suspend(bool suspended) {
  Record(suspended ? TestDisplayEvent::Suspend : TestDisplayEvent::Resume,
         [&](TestDisplayRecord& r) { ++(suspended ? r.suspends : r.resumes); });
}

void Pump(DWORD waitMs) {
  // At most one step per pump, run before the wait so that input it posts comes ahead of the wait.
  RunNextIdleStep();
  WaitForPostedMessage(waitMs);
}
void Wake() {}

void FullScreen(HWND window) {
  Record(TestDisplayEvent::FullScreen, [&](TestDisplayRecord& r) {
    ++r.fullScreens;
    r.fullScreenWindow = window;
  });
}

void Raise() { Record(TestDisplayEvent::Raise, [](TestDisplayRecord& r) { ++r.raises; }); }

void KeepScreenOn(bool on) {
  Record(on ? TestDisplayEvent::ScreenOn : TestDisplayEvent::ScreenOff, [&](TestDisplayRecord& r) {
    ++r.keepScreenOnCalls;
    r.screenKeptOn = on;
  });
}

void WaitCursor(bool on) {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  display.record.waitCursor = on;
}

void Close() { Record(TestDisplayEvent::Close, [](TestDisplayRecord& r) { ++r.closes; }); }

const DisplayBackend Backend = {
    "test", Open, Close, BeginDraw, EndDraw, Suspend, Pump, Wake, FullScreen, Raise, KeepScreenOn,
    WaitCursor,
};

}  // namespace

const DisplayBackend* TestDisplayBackend() { return &Backend; }

void ResetTestDisplay() {
  ScriptIdleSteps({});
  TestDisplay& display = Display();
  {
    // Waits for a draw in progress to end, so a reset between BeginDraw and EndDraw on the drawing
    // thread would deadlock.
    std::lock_guard lock(display.frameMutex);
    display.frame.fill(0);
  }
  std::lock_guard lock(display.recordMutex);
  display.record = {};
  display.events.clear();
  display.givesBuffer = true;
  display.opens = true;
}

void SetTestDisplayGivesBuffer(bool gives) {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  display.givesBuffer = gives;
}

void SetTestDisplayOpens(bool opens) {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  display.opens = opens;
}

TestDisplayRecord TestDisplayState() {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  return display.record;
}

std::vector<TestDisplayEvent> TestDisplayEvents() {
  TestDisplay& display = Display();
  std::lock_guard lock(display.recordMutex);
  return display.events;
}

std::vector<std::uint16_t> TestDisplayFrame() {
  TestDisplay& display = Display();
  std::lock_guard lock(display.frameMutex);
  return {display.frame.begin(), display.frame.end()};
}

std::uint16_t TestDisplayPixel(int landscapeX, int landscapeY) {
  TestDisplay& display = Display();
  std::lock_guard lock(display.frameMutex);
  return display.frame[LandscapeIndex(landscapeX, landscapeY)];
}

bool WaitForTestDisplayCopies(int count, unsigned timeoutMs) {
  TestDisplay& display = Display();
  std::unique_lock lock(display.recordMutex);
  // The count runs from the last reset, not from this call: with 3 copies done, asking for 3
  // returns at once, and waiting for a new frame means asking for 4.
  return display.copied.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                 [&] { return display.record.copies >= count; });
}
