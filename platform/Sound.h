#pragma once

#include "platform/Types.h"

inline constexpr DWORD SND_ASYNC = 0x0001, SND_FILENAME = 0x20000;
// Starts the named sound ("MenuPop.wav") through the sound backend; with SND_ASYNC it returns at once.
BOOL PlaySoundW(const WCHAR* sound, HINSTANCE module, DWORD flags);
