// A wave-input source that a test feeds: deterministic, no real-time pacing. Reads block until
// fed bytes are there, the feed has ended (then 0) or the device stops the source (then 0).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/WaveIn.h"

const WaveInSource* TestWaveInSource();
void ResetTestWave();                                   // no data, not ended, counts cleared
void FeedTestWave(const std::uint8_t* data, std::size_t bytes);
// Waits until the device has read every fed byte; false after timeoutMs.
bool WaitTestWaveDrained(DWORD timeoutMs);
void EndTestWave();                                     // once the fed bytes are read, reads give 0
// The microphone goes away: reads give 0 at once, and the source tells of it as every
// microphone does (ReportMicrophoneLost), once.
void LoseTestWave();
void SetTestWaveStartFails(bool fails);                 // start() then refuses
int TestWaveStarts();
int TestWaveStops();
