#include "platform/host/Displays.h"

namespace {
constexpr int MaxScale = 16;
}

const DisplayBackend* MakeDisplay(bool headless, int scale, std::string& error) {
  if (headless) return HeadlessDisplayBackend();
  if (scale < 1 || scale > MaxScale) {
    error = "--scale must be from 1 to " + std::to_string(MaxScale);
    return nullptr;
  }
  return SdlDisplayBackend(scale, error);
}
