#include "camera/CameraControl.h"

const CaptureFormat CaptureFormatTable[10] = {};
CameraControlRecord CameraControl{};

std::uint32_t StartCamera(FrameCallback) { return 0; }
std::uint32_t StopCamera() { return 0; }
std::uint32_t StartStreaming() { return 0; }
void ApplyCameraProperties() {}
std::uint32_t ApplyCameraSetting(Setting&) { return 1; }
std::uint32_t SelectCaptureFormat() { return 1; }
