// The sound of lumeko-codec avi: a wave-input source that reads a file of 8 kHz 16-bit mono PCM
// only as far as it is allowed to, so that a sound input of any length (even /dev/zero) costs the
// sound the movie holds and no more. The movie allows, before each frame, the sound of the slots
// that frame fills, and waits until it is read.
#pragma once

#include <cstdint>
#include <string>

#include "platform/WaveIn.h"

// Opens path ("-" for standard input). A regular file is checked at once: it must hold whole
// samples. False with a one-line reason.
bool OpenPcm(const std::string& path, std::string& error);
// The length of a regular file (known when it opens), else 0.
std::uint64_t PcmKnownBytes();
const WaveInSource* PcmWaveInSource();

// Lets the source read up to total bytes from the start of the file.
void AllowPcm(std::uint64_t total);

struct PcmProgress {
  std::uint64_t bytesRead = 0;
  bool ended = false;    // the file has no more
  bool stopped = false;  // the device stopped reading before it had read what it may
};
// Waits until the source has read all it is allowed, or the file ended; false with a reason when
// the sound is bad (no sound at all, not whole samples, a read error) or the device stopped.
bool WaitPcm(PcmProgress& progress, std::string& error);

// After the wave-input device is closed.
void ClosePcm();
