/*
 * Plays short sound clips through one SDL audio device, queueing samples instead of filling a
 * callback. MakeSound opens the device and picks the backend; with sound disabled or no device,
 * that backend's play call just returns false. The atomic device id is the shared state: 0 means
 * closed, and CloseSound puts it back to that.
 */
#include <SDL.h>

#include <atomic>
#include <cstdio>

#include "platform/Resources.h"
#include "platform/host/Sounds.h"

namespace {

// The device plays the platform's sounds at their own rate; it opens at this one.
constexpr int DeviceRate = 22050;

std::atomic<SDL_AudioDeviceID> Device{0};

// A click still queued from an earlier shot is cut short rather than delayed behind.
bool PlayOnDevice(const WCHAR* name) {
  const SoundClip* clip = FindSoundClip(name);
  const SDL_AudioDeviceID device = Device;
  if (!clip || clip->rate != DeviceRate || device == 0) return false;
  SDL_ClearQueuedAudio(device);
  return SDL_QueueAudio(device, clip->samples, static_cast<Uint32>(clip->count * sizeof *clip->samples)) == 0;
}

bool PlayNothing(const WCHAR*) { return false; }

constexpr SoundBackend SdlSound{"sdl", PlayOnDevice};
constexpr SoundBackend NoSound{"none", PlayNothing};

bool OpenDevice() {
  if (Device != 0) return true;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  SDL_AudioSpec wanted{};
  wanted.freq = DeviceRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = 1;
  wanted.samples = 512;
  SDL_AudioSpec obtained{};
  // With no format changes allowed, SDL converts for the hardware, so clips are queued as they
  // are.
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  SDL_PauseAudioDevice(device, 0);
  Device = device;
  return true;
}

}  // namespace

const SoundBackend* MakeSound(bool enabled) {
  if (!enabled) return &NoSound;
  if (OpenDevice()) return &SdlSound;
  std::fprintf(stderr, "lumeko: no sound device; the shutter click is off\n");
  return &NoSound;
}

void CloseSound() {
  // The exchange leaves the id to one caller, so a repeated close does nothing.
  const SDL_AudioDeviceID device = Device.exchange(0);
  if (device == 0) return;
  SDL_CloseAudioDevice(device);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
