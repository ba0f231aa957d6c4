#include "movie/AudioCapture.h"

void makeBuffers(AudioCapture&, std::uint32_t, std::int32_t) {}
void releaseBuffers(AudioCapture&) {}
bool openDevice(AudioCapture&) { return false; }
void onWaveInput(HWAVEIN, UINT, std::uintptr_t, std::uintptr_t, std::uintptr_t) {}
const std::uint8_t* takeBuffer(AudioCapture&) { return nullptr; }
void closeDevice(AudioCapture&) {}
