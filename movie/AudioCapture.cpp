/*
 * Records microphone sound through a waveIn device and hands it out one buffer at a time.
 * makeBuffers must succeed before openDevice, which gives every header to the device and starts
 * it. The device then reports filled headers to onWaveInput, which appends them to a linked queue;
 * takeBuffer removes the oldest, copies its bytes and returns the header to the device. queueLock
 * guards the queue between the two threads, and waitForBuffer sleeps until it holds something.
 * microphoneInput wraps these calls as function pointers for the movie code.
 */
#include "movie/AudioCapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

namespace audio {

namespace {

constexpr std::int32_t BytesPerSecond = 16000;  // 8000 samples of 16 bits, one channel

constexpr WAVEFORMATEX MicrophoneFormat{
    WAVE_FORMAT_PCM,  // wFormatTag
    1,                // nChannels
    8000,             // nSamplesPerSec
    BytesPerSecond,   // nAvgBytesPerSec
    2,                // nBlockAlign
    16,               // wBitsPerSample
    0,                // cbSize
};

// Drops only the links; the headers themselves belong to the `headers` array.
void emptyQueue(AudioCapture& audio) {
  std::lock_guard lock(audio.queueLock);
  audio.queueHead = nullptr;
  audio.queueTail = nullptr;
}

// Gives back what the device still holds, then closes it.
void shutDevice(AudioCapture& audio) {
  // The reset must come first, since a header cannot be unprepared while the device holds it.
  // Returned buffers pass through onWaveInput, which takes queueLock, so the lock is not held
  // here.
  waveInReset(audio.device);
  for (std::uint32_t i = 0; i < audio.bufferCount; ++i) {
    waveInUnprepareHeader(audio.device, &audio.headers[i], sizeof(WAVEHDR));
  }
  waveInClose(audio.device);
  audio.device = nullptr;
  // Emptied last, because the reset may have queued buffers again.
  emptyQueue(audio);
}

// On failure it leaves partial allocations for releaseBuffers to free. The headers start zeroed,
// so an lpData not reached is null and deleting it does nothing.
bool allocateBuffers(AudioCapture& audio, std::uint32_t count, std::int32_t bytes) {
  audio.headers = new (std::nothrow) WAVEHDR[count]{};
  audio.copyBuffer = new (std::nothrow) std::uint8_t[bytes];
  if (!audio.headers || !audio.copyBuffer) return false;
  for (std::uint32_t i = 0; i < count; ++i) {
    WAVEHDR& header = audio.headers[i];
    header.lpData = new (std::nothrow) char[bytes];
    if (!header.lpData) return false;
    header.dwBufferLength = static_cast<DWORD>(bytes);
    header.dwBytesRecorded = 0;
    header.dwUser = 0;
    header.dwFlags = 0;
    header.dwLoops = 0;
  }
  return true;
}

bool openSource(void* source) { return openDevice(*static_cast<AudioCapture*>(source)); }

const std::uint8_t* takeFromSource(void* source, std::uint32_t& bytes) {
  auto& audio = *static_cast<AudioCapture*>(source);
  const std::uint8_t* data = takeBuffer(audio);
  bytes = data ? audio.copyBytes : 0;
  return data;
}

void closeSource(void* source) { closeDevice(*static_cast<AudioCapture*>(source)); }

bool waitOnSource(void* source, std::uint32_t timeoutMs) {
  return waitForBuffer(*static_cast<AudioCapture*>(source), timeoutMs);
}

}  // namespace

void makeBuffers(AudioCapture& audio, std::uint32_t count, std::int32_t duration) {
  if (count == 0 || duration <= 0) return;
  if (count == audio.bufferCount && duration == audio.bufferDuration && audio.headers) return;
  releaseBuffers(audio);
  // A period of 40 ms gives 640 bytes.
  const std::int32_t bytes = duration * BytesPerSecond / 1000;
  // Set before allocating, because releaseBuffers uses the count to find the sample buffers after
  // a partial failure.
  audio.bufferCount = count;
  if (!allocateBuffers(audio, count, bytes)) {
    releaseBuffers(audio);
    return;
  }
  audio.bufferDuration = duration;
  audio.bytesPerBuffer = bytes;
  audio.format = MicrophoneFormat;
}

void releaseBuffers(AudioCapture& audio) {
  if (audio.headers) {
    for (std::uint32_t i = 0; i < audio.bufferCount; ++i) delete[] audio.headers[i].lpData;
  }
  delete[] audio.headers;
  delete[] audio.copyBuffer;
  audio.headers = nullptr;
  audio.copyBuffer = nullptr;
  audio.copyBytes = 0;
  audio.bufferCount = 0;
  audio.bufferDuration = 0;
  audio.bytesPerBuffer = 0;
  emptyQueue(audio);
}

bool openDevice(AudioCapture& audio) {
  // Refuses a second open, and an open without buffers, which is also the state after a failed
  // makeBuffers.
  if (audio.device || audio.bufferCount == 0) return false;
  if (waveInOpen(&audio.device, WAVE_MAPPER, &audio.format,
                 reinterpret_cast<std::uintptr_t>(&onWaveInput),
                 reinterpret_cast<std::uintptr_t>(&audio), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
    audio.device = nullptr;
    return false;
  }
  for (std::uint32_t i = 0; i < audio.bufferCount; ++i) {
    WAVEHDR* header = &audio.headers[i];
    if (waveInPrepareHeader(audio.device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR ||
        waveInAddBuffer(audio.device, header, sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
      shutDevice(audio);
      return false;
    }
  }
  // Recording has not started, so this discards only stale links.
  emptyQueue(audio);
  if (waveInStart(audio.device) != MMSYSERR_NOERROR) {
    shutDevice(audio);
    return false;
  }
  return true;
}

void onWaveInput(HWAVEIN, UINT message, std::uintptr_t instance, std::uintptr_t param1,
                 std::uintptr_t) {
  // Open and close notices arrive through the same callback and carry no buffer.
  if (message != WIM_DATA) return;
  auto& audio = *reinterpret_cast<AudioCapture*>(instance);
  auto* header = reinterpret_cast<WAVEHDR*>(param1);
  {
    std::lock_guard lock(audio.queueLock);
    // Headers are reused, so an old link must be cleared before this one becomes the tail.
    header->lpNext = nullptr;
    if (audio.queueTail) audio.queueTail->lpNext = header;
    audio.queueTail = header;
    if (!audio.queueHead) audio.queueHead = header;
  }
  audio.queued.notify_all();
}

// Returns the shared copy buffer, so the data lasts only until the next successful take or the
// release of the buffers.
const std::uint8_t* takeBuffer(AudioCapture& audio) {
  WAVEHDR* header;
  {
    std::lock_guard lock(audio.queueLock);
    header = audio.queueHead;
    if (!header) return nullptr;
    audio.queueHead = header == audio.queueTail ? nullptr : header->lpNext;
    // Head and tail become null together; otherwise the next append would link to a header already
    // taken.
    if (!audio.queueHead) audio.queueTail = nullptr;
  }
  // Unlinked: the header is ours until it goes back to the device.
  const std::uint32_t bytes =
      std::min<std::uint32_t>(header->dwBytesRecorded, static_cast<std::uint32_t>(audio.bytesPerBuffer));
  std::memcpy(audio.copyBuffer, header->lpData, bytes);
  audio.copyBytes = bytes;
  // Returned only after the copy, since the device may then overwrite the samples.
  if (audio.device) waveInAddBuffer(audio.device, header, sizeof(WAVEHDR));
  return audio.copyBuffer;
}

bool waitForBuffer(AudioCapture& audio, std::uint32_t timeoutMs) {
  std::unique_lock lock(audio.queueLock);
  // The predicate covers spurious wakeups and returns at once if a buffer is already queued. It
  // does not remove the buffer.
  return audio.queued.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return audio.queueHead != nullptr; });
}

void closeDevice(AudioCapture& audio) {
  if (!audio.device) return;
  shutDevice(audio);
}

// The result keeps a plain pointer to `audio`, which must outlive it.
SoundInput microphoneInput(AudioCapture& audio) {
  return {&audio, openSource, takeFromSource, closeSource, waitOnSource};
}

}  // namespace audio
