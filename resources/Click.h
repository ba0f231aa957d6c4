// The shutter click that the host plays for the platform sound "MenuPop.wav": 30 ms of a
// decaying tick, 16-bit mono at 22050 Hz, generated at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

struct SoundClip {
  const char16_t* name;
  const std::int16_t* samples;
  std::size_t count;
  int rate;
};

inline constexpr int ClickRate = 22050;
inline constexpr std::size_t ClickSampleCount = ClickRate * 30 / 1000;  // 661

// The platform's named sounds; none for an unknown name.
const SoundClip* FindSoundClip(const char16_t* name);
