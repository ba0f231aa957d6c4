// How --mic auto finds the system's microphone (platform/host/GstMicrophone.cpp). MakeMicrophone
// itself is declared with the wave input (platform/WaveIn.h).
#pragma once

#include <string>

#include "platform/WaveIn.h"

struct MicrophoneProbe {
  // Whether the system has a microphone; reason may say why not.
  bool (*present)(std::string& reason);
  // The system's microphone as a source for SetWaveInSource, or nullptr with the reason.
  const WaveInSource* (*open)(std::string& reason);
};
// Tests put a probe of their own in place; nullptr puts GStreamer's device monitor back.
void SetMicrophoneProbe(const MicrophoneProbe* probe);
