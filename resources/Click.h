// The shutter click that the host plays for the platform sound "MenuPop.wav": 30 ms of a
// decaying tick, 16-bit mono at 22050 Hz, generated at compile time.
#pragma once

#include <cstddef>

#include "platform/Resources.h"

inline constexpr int ClickRate = 22050;
inline constexpr std::size_t ClickSampleCount = ClickRate * 30 / 1000;  // 661

extern const SoundClip ShutterClick;
