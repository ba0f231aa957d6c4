// Where a movie's sound comes from: buffers of 8 kHz 16-bit mono PCM, one a frame period, that
// the movie writer takes as it writes. The program's microphone implements it
// (movie/AudioCapture.h); lumeko-codec reads a file through it.
#pragma once

#include <cstdint>

inline constexpr std::uint16_t SoundFormatPcm = 1;  // WAVE_FORMAT_PCM, the sound's wFormatTag

struct SoundInput {
  void* source;
  bool (*open)(void* source);  // false: the movie goes on without sound
  // The next buffer and its length in bytes; none while nothing more has been recorded.
  const std::uint8_t* (*take)(void* source, std::uint32_t& bytes);
  void (*close)(void* source);
  // Waits up to timeoutMs for a buffer to take; false when none came. None: nothing comes later
  // than it is asked for (a file).
  bool (*wait)(void* source, std::uint32_t timeoutMs) = nullptr;
};
