// A sound backend for tests: records the name of every sound played, in order, and can run a
// hook at the moment of each play (for example to look at the files written so far).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/Backends.h"

const SoundBackend* RecordingSound();
std::vector<std::u16string> PlayedSounds();
void ClearPlayedSounds();
// Runs on the thread that plays; nullptr removes it.
void SetSoundHook(std::function<void(const WCHAR* name)> hook);
