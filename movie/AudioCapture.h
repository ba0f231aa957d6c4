// Microphone sound for movies: 8 kHz 16-bit mono in buffers of one frame period.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "movie/SoundInput.h"
#include "platform/WaveIn.h"

struct AudioCapture {
  std::int32_t bufferDuration;   // ms; 0 until buffers exist
  HWAVEIN device;
  WAVEFORMATEX format;
  std::int32_t bytesPerBuffer;
  std::uint32_t bufferCount;
  WAVEHDR* headers;
  WAVEHDR* queueHead;
  WAVEHDR* queueTail;
  std::uint8_t* copyBuffer;
  std::uint32_t copyBytes;
  std::mutex queueLock;          // the callback thread appends, the capture thread takes
  std::condition_variable queued;  // a buffer was appended
};

namespace audio {

void makeBuffers(AudioCapture& audio, std::uint32_t count, std::int32_t duration);
void releaseBuffers(AudioCapture& audio);
bool openDevice(AudioCapture& audio);
void onWaveInput(HWAVEIN device, UINT message, std::uintptr_t instance, std::uintptr_t param1,
                 std::uintptr_t param2);
const std::uint8_t* takeBuffer(AudioCapture& audio);  // none when the queue is empty
// Waits up to timeoutMs until the queue holds a buffer; false when it stays empty.
bool waitForBuffer(AudioCapture& audio, std::uint32_t timeoutMs);
void closeDevice(AudioCapture& audio);

// The microphone as a movie's sound input.
SoundInput microphoneInput(AudioCapture& audio);

}  // namespace audio
