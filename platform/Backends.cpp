/*
 * Keeps the installed display and sound tables as atomic pointers, stored without copying, so a
 * table must outlive its use on any thread.
 */
#include "platform/Backends.h"

#include <atomic>

namespace {
std::atomic<const DisplayBackend*> Display{nullptr};
std::atomic<const SoundBackend*> Sound{nullptr};
}  // namespace

void SetDisplayBackend(const DisplayBackend* backend) { Display = backend; }
const DisplayBackend* CurrentDisplayBackend() { return Display; }
void SetSoundBackend(const SoundBackend* backend) { Sound = backend; }
const SoundBackend* CurrentSoundBackend() { return Sound; }
