// What differs per host: each is a small table of functions, chosen at start-up.
// The program installs the host backends (platform/host), tests install the test backends
// (platform/test); nothing installed means "none": no display, no camera, no sound.
#pragma once

#include "platform/Types.h"

// Display and input. Frame-buffer calls come from the capture thread; pump, present and the
// window calls come from the thread that runs the message loop.
struct DisplayBackend {
  const char* name;
  bool (*open)(HWND window);     // GXOpenDisplay
  void (*close)();               // GXCloseDisplay
  void* (*beginDraw)();          // 240x320 RGB565 buffer or null
  void (*endDraw)();             // the buffer is complete; present it soon (only after a
                                 // beginDraw that gave a buffer)
  void (*suspend)(bool suspended);
  // Waits up to waitMs for host input and turns it into posted messages (WM_KEYDOWN,
  // WM_LBUTTONDOWN in portrait coordinates, WM_ACTIVATE, WM_CLOSE); presents a finished frame.
  void (*pump)(DWORD waitMs);
  void (*wake)();                // another thread posted a message: end the current pump wait
  void (*fullScreen)(HWND window);
  void (*raise)();               // bring the window to the front
  void (*keepScreenOn)(bool on); // screensaver and screen blanking off while on
  void (*waitCursor)(bool on) = nullptr;  // the wait cursor over the window, or the normal one
};
void SetDisplayBackend(const DisplayBackend* backend);
const DisplayBackend* CurrentDisplayBackend();

// Sound playback of a named sound, without waiting.
struct SoundBackend {
  const char* name;
  bool (*play)(const WCHAR* soundName);
};
void SetSoundBackend(const SoundBackend* backend);
const SoundBackend* CurrentSoundBackend();
