// Placeholder: wave input.
#include "platform/WaveIn.h"

MMRESULT waveInOpen(HWAVEIN*, UINT, const WAVEFORMATEX*, std::uintptr_t, std::uintptr_t, DWORD) { return MMSYSERR_BADDEVICEID; }
MMRESULT waveInPrepareHeader(HWAVEIN, WAVEHDR*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveInUnprepareHeader(HWAVEIN, WAVEHDR*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveInAddBuffer(HWAVEIN, WAVEHDR*, UINT) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveInStart(HWAVEIN) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveInReset(HWAVEIN) { return MMSYSERR_INVALHANDLE; }
MMRESULT waveInClose(HWAVEIN) { return MMSYSERR_INVALHANDLE; }
void SetWaveInSource(const WaveInSource*) {}
