#pragma once

#include "image/ImageBuffer.h"
#include "platform/Types.h"
#include "ui/AppState.h"
#include "ui/Font.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

// What the overlay shows of the capture, as the capture gives it for each frame.
struct OverlayView {
  AppStateValue state;
  DWORD frameTime;          // the frame's tick count: the blink and the frame rate follow it
  DWORD captureStartTime;   // the movie's frame rate counts from here
  int shotCount;            // Interval shots so far
  const MenuRecord* menus;  // the menu shown while one is visible
  const SettingsRecord* settings;
  // The movie's: frames encoded, frame slots since its start, and the frame period (ms).
  std::uint32_t framesEncoded, slotsSinceStart, period;
};

// The blink of the status word: on or off, and the frame time it last flipped.
struct OverlayBlink {
  bool BlinkOn;
  DWORD LastFlip;
};

// Draws the close mark, menu, labels, indicators and the About screen over the picture.
int DrawOverlay(ImageBuffer& screen, FontRenderer& font, OverlayBlink& blink, const OverlayView& view);
void ResetOverlay(OverlayBlink& blink);  // the blink phase back to its start
