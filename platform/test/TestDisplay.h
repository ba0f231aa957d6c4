// A display backend for tests: a frame buffer the test reads, and a record of every request.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/Backends.h"

struct TestDisplayRecord {
  int opens = 0;
  int closes = 0;
  int copies = 0;            // completed frame-buffer copies: an endDraw after a buffer was given
  int refusedDraws = 0;      // beginDraw calls answered with no buffer
  int suspends = 0;
  int resumes = 0;
  int fullScreens = 0;
  int raises = 0;
  int keepScreenOnCalls = 0;
  bool screenKeptOn = false;
  bool waitCursor = false;
  HWND window = nullptr;     // the window the display was opened on
  HWND fullScreenWindow = nullptr;
};

// Every request in the order it came.
enum class TestDisplayEvent { Open, Close, Copy, Suspend, Resume, FullScreen, Raise, ScreenOn, ScreenOff };

const DisplayBackend* TestDisplayBackend();
// Zero counts, no events, a black frame buffer, buffers given and opening allowed again, no
// idle script (TestInput.h).
void ResetTestDisplay();
void SetTestDisplayGivesBuffer(bool gives);  // false: beginDraw answers with no buffer
void SetTestDisplayOpens(bool opens);        // false: open fails
TestDisplayRecord TestDisplayState();
std::vector<TestDisplayEvent> TestDisplayEvents();

// The last completed frame: 240x320 RGB565 portrait words.
std::vector<std::uint16_t> TestDisplayFrame();
// Landscape pixel (X, Y) of the last completed frame.
std::uint16_t TestDisplayPixel(int landscapeX, int landscapeY);
// Waits until at least count copies have completed; false when the time runs out first.
bool WaitForTestDisplayCopies(int count, unsigned timeoutMs);
