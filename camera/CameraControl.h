// Capture geometries, the camera's life cycle and the camera properties.
#pragma once

#include <cstdint>

#include "camera/CameraDevice.h"
#include "ui/Settings.h"

struct CaptureFormat {
  std::uint32_t sensorWidth, sensorHeight, left, top, right, bottom;
  std::int32_t decimationX, decimationY;
};
extern const CaptureFormat CaptureFormatTable[10];

struct CameraControlRecord {
  FormatRequest request;
  std::uint8_t streaming;
  std::uint8_t open;
  CaptureFormat format;
};
extern CameraControlRecord CameraControl;

inline int CropWidth() { return static_cast<int>(CameraControl.request.right - CameraControl.request.left + 1); }
inline int CropHeight() { return static_cast<int>(CameraControl.request.bottom - CameraControl.request.top + 1); }

std::uint32_t StartCamera(FrameCallback callback);  // nullptr: keep the stored callback
std::uint32_t StopCamera();
std::uint32_t StartStreaming();
void ApplyCameraProperties();
std::uint32_t ApplyCameraSetting(Setting& setting);
std::uint32_t SelectCaptureFormat();
