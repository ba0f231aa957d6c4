// Wave input: a device fills buffers given to it and calls back on its own thread.
#pragma once

#include <string>

#include "platform/Types.h"

struct WaveInDevice;
using HWAVEIN = WaveInDevice*;
using MMRESULT = UINT;
inline constexpr MMRESULT MMSYSERR_NOERROR = 0, MMSYSERR_ERROR = 1, MMSYSERR_BADDEVICEID = 2,
                          MMSYSERR_ALLOCATED = 4, MMSYSERR_INVALHANDLE = 5,
                          MMSYSERR_INVALFLAG = 10, MMSYSERR_INVALPARAM = 11,
                          WAVERR_BADFORMAT = 32, WAVERR_STILLPLAYING = 33, WAVERR_UNPREPARED = 34;
inline constexpr UINT WAVE_MAPPER = 0xFFFFFFFF;
inline constexpr DWORD CALLBACK_FUNCTION = 0x30000;
inline constexpr UINT WIM_OPEN = 0x3BE, WIM_CLOSE = 0x3BF, WIM_DATA = 0x3C0;
inline constexpr WORD WAVE_FORMAT_PCM = 1;

#pragma pack(push, 1)
struct WAVEFORMATEX {  // 18 bytes
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

struct WAVEHDR {
  char* lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  std::uintptr_t dwUser;
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  std::uintptr_t reserved;
};
inline constexpr DWORD WHDR_DONE = 1, WHDR_PREPARED = 2, WHDR_INQUEUE = 0x10;

using WaveInCallback = void (*)(HWAVEIN device, UINT message, std::uintptr_t instance,
                                std::uintptr_t param1, std::uintptr_t param2);

MMRESULT waveInOpen(HWAVEIN* device, UINT deviceId, const WAVEFORMATEX* format,
                    std::uintptr_t callback, std::uintptr_t instance, DWORD flags);
MMRESULT waveInPrepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInUnprepareHeader(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInAddBuffer(HWAVEIN device, WAVEHDR* header, UINT size);
MMRESULT waveInStart(HWAVEIN device);
MMRESULT waveInReset(HWAVEIN device);  // stops and returns every queued buffer (WIM_DATA)
MMRESULT waveInClose(HWAVEIN device);

// A wave-input source: delivers 8 kHz 16-bit mono samples, in order, as fast as real time.
// The platform core runs the buffer ring and the callback thread; a source only produces samples.
struct WaveInSource {
  const char* name;
  bool (*start)();                                   // false: cannot open
  // Blocks until up to bytes of samples are ready (or stop); returns the count, 0 at stop.
  std::size_t (*read)(std::uint8_t* data, std::size_t bytes);
  void (*stop)();
};
void SetWaveInSource(const WaveInSource* source);  // none: waveInOpen fails
// What a microphone source does when it stops on its own (unplugged, its stream ended or
// failed; not at the device's stop), once: one line for the user, and WM_DEVICECHANGE for the
// program, which pauses a movie being recorded. A source with a natural end (a recording played
// back) does not call it. Any thread.
void ReportMicrophoneLost(const char* reason);

// Counts WIM_DATA callbacks since start (all devices); tests wait on it instead of sleeping.
std::uint64_t WaveInBuffersDelivered();
// Waits until at least count buffers were delivered; false after timeoutMs.
bool WaitWaveInBuffersDelivered(std::uint64_t count, DWORD timeoutMs);

// The host's microphone for --mic: auto (a real microphone when GStreamer finds one, else none:
// nullptr without error, and one line says that movies have no sound), synthetic, none (nullptr
// without error), default, gst:PIPELINE. A bad spec or a source that fails gives nullptr with a
// one-line reason in error. Defined with the host backends (platform/host/GstMicrophone.cpp).
const WaveInSource* MakeMicrophone(const std::string& spec, std::string& error);
// The synthetic tone: 500 Hz from an integer sine table, paced by a steady clock.
const WaveInSource* SyntheticMicrophone();
