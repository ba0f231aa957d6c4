#include "platform/Sound.h"

#include "platform/Backends.h"

// Every sound is a named one of the platform (SND_FILENAME); the backends never block, so a
// call without SND_ASYNC returns as early as one with it.
BOOL PlaySoundW(const WCHAR* sound, HINSTANCE, DWORD) {
  const SoundBackend* backend = CurrentSoundBackend();
  if (!sound || !backend || !backend->play) return FALSE;
  return backend->play(sound) ? TRUE : FALSE;
}
