// Placeholder: sound playback.
#include "platform/Sound.h"

BOOL PlaySoundW(const WCHAR*, HINSTANCE, DWORD) { return FALSE; }
