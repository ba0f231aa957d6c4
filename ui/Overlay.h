#pragma once

#include "image/ImageBuffer.h"

// Draws the close mark, menu, labels, indicators and the About screen over the picture.
int DrawOverlay(ImageBuffer& screen);
void ResetOverlay();  // the blink phase back to its start
