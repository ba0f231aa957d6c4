// Host sound playback: the platform's named sounds played through SDL audio.
#pragma once

#include "platform/Backends.h"

// The backend for the command line: SDL audio when enabled and a device opens, else a backend
// that plays nothing. Call on the main thread, before the backend is installed.
const SoundBackend* MakeSound(bool enabled);
// Closes the audio device opened by MakeSound; the backend then plays nothing.
void CloseSound();
// Keeps the sound library's own error messages off standard error; before any sound is touched.
void SilenceSoundLibrary();
