/*
 * Picks the display backend from the command line's choices; headless is decided first, so a scale
 * is checked only for a window.
 */
#include "platform/host/Displays.h"

namespace {
constexpr int MaxScale = 16;
}

const DisplayBackend* MakeDisplay(bool headless, WindowOptions window, std::string& error) {
  if (headless) return HeadlessDisplayBackend();
  if (window.scale < 1 || window.scale > MaxScale) {
    error = "--scale must be from 1 to " + std::to_string(MaxScale);
    return nullptr;
  }
  return SdlDisplayBackend(window, error);
}
