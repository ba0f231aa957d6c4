/*
 * Keeps the played names and the hook in file-level state behind one mutex, so a test can read or
 * replace them while another thread plays.
 */
#include "platform/test/RecordingSound.h"

#include <mutex>

namespace {

std::mutex Mutex;
std::vector<std::u16string> Played;
std::function<void(const WCHAR*)> Hook;

bool Record(const WCHAR* name) {
  std::function<void(const WCHAR*)> hook;
  {
    std::lock_guard lock(Mutex);
    Played.emplace_back(name);
    hook = Hook;
  }
  // Calls a copy after the lock is released, so the hook may itself call PlayedSounds or
  // SetSoundHook without deadlock.
  if (hook) hook(name);
  return true;
}

constexpr SoundBackend Backend{"recording", Record};

}  // namespace

const SoundBackend* RecordingSound() { return &Backend; }

std::vector<std::u16string> PlayedSounds() {
  std::lock_guard lock(Mutex);
  return Played;
}

void ClearPlayedSounds() {
  std::lock_guard lock(Mutex);
  Played.clear();
}

void SetSoundHook(std::function<void(const WCHAR*)> hook) {
  std::lock_guard lock(Mutex);
  Hook = std::move(hook);
}
