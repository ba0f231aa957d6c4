#pragma once

#include "image/ImageBuffer.h"
#include "platform/Types.h"
#include "ui/AppState.h"

// What the overlay shows of the capture, as the capture gives it for each frame.
struct OverlayView {
  AppStateValue state;
  DWORD frameTime;          // the frame's tick count: the blink and the frame rate follow it
  DWORD captureStartTime;   // the movie's frame rate counts from here
  int shotCount;            // Interval shots so far
};

// Draws the close mark, menu, labels, indicators and the About screen over the picture.
int DrawOverlay(ImageBuffer& screen, const OverlayView& view);
void ResetOverlay();  // the blink phase back to its start
