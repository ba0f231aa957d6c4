// Camera operations that only record what they were asked: the calls in order, every format
// request, and an open that gives OpenResult. Install with State.CameraControl.ops = fake_camera::Operations().
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "camera/CameraControl.h"
#include "camera/CameraDevice.h"

namespace fake_camera {

inline std::vector<std::string> Calls;
inline std::vector<FormatRequest> Formats;
inline std::uint32_t OpenResult = 1;

inline std::uint32_t Open(std::uint32_t* reply) {
  Calls.push_back("open");
  if (*reply != 0) Calls.push_back("reply word not zeroed");
  return OpenResult;
}
inline std::uint32_t SetFormat(const FormatRequest* request) {
  Calls.push_back("setFormat");
  Formats.push_back(*request);
  return 1;
}
inline std::uint32_t Pause() { Calls.push_back("pause"); return 1; }
inline std::uint32_t Close() { Calls.push_back("close"); return 1; }
inline std::uint32_t SetProperty(std::uint32_t id, std::uint32_t value) {
  Calls.push_back("setProperty " + std::to_string(id) + " " + std::to_string(value));
  return 1;
}
inline std::uint32_t GetProperty(std::uint32_t, std::uint32_t* value) { *value = 0; return 1; }

inline CameraOperations Operations() { return {Open, SetFormat, Pause, Close, SetProperty, GetProperty}; }

// An empty log and an open that succeeds.
inline void Reset() {
  Calls.clear();
  Formats.clear();
  OpenResult = 1;
}

}  // namespace fake_camera
