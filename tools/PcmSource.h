// The sound of lumeko-codec avi: a file of 8 kHz 16-bit mono PCM that the movie writer reads as
// its sound input, a buffer a slot as it writes, so that a sound input of any length (even
// /dev/zero) costs the sound the movie holds and no more.
#pragma once

#include <cstddef>
#include <string>

#include "movie/SoundInput.h"

// Opens path ("-" for standard input). A regular file is checked at once: it must hold whole
// samples. False with a one-line reason.
bool OpenPcm(const std::string& path, std::string& error);
// The open file as a sound input in buffers of bytesPerBuffer; false when there is no memory for
// the buffer.
bool PcmSoundInput(std::size_t bytesPerBuffer, SoundInput& input);
// False with a one-line reason once the sound read so far is bad: no sound at all, not whole
// samples, a read error.
bool CheckPcm(std::string& error);
void ClosePcm();
