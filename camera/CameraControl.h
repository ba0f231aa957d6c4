// Capture geometries, the camera's life cycle and the camera properties.
#pragma once

#include <cstdint>

#include "camera/CameraDevice.h"

struct CaptureFormat {
  std::uint32_t sensorWidth, sensorHeight, left, top, right, bottom;
  std::int32_t decimationX, decimationY;
};
extern const CaptureFormat CaptureFormatTable[10];

// The camera as the main thread drives it: the driver's operations, the set-format request and
// whether the camera is open and streaming, the capture format chosen.
struct CameraControlRecord {
  FormatRequest request;
  std::uint8_t streaming;
  std::uint8_t open;
  CaptureFormat format;
  CameraOperations ops;
};

inline int CropWidth(const CameraControlRecord& camera) {
  return static_cast<int>(camera.request.right - camera.request.left + 1);
}
inline int CropHeight(const CameraControlRecord& camera) {
  return static_cast<int>(camera.request.bottom - camera.request.top + 1);
}

// The camera settings as the camera takes them: for each, the property it sets and the value of
// its choice, in the settings' order; the camera's start sends them with Night Mode before the
// Effect (camera/CameraControl.cpp). The last, the brightness mode, is not sent as a property:
// it travels in the set-format request.
struct CameraProperty {
  std::uint32_t id;
  std::uint32_t value;
};
enum CameraSettingIndex : int {
  CameraSettingBrightness, CameraSettingContrast, CameraSettingSaturation, CameraSettingHue,
  CameraSettingSharpness, CameraSettingFlicker, CameraSettingAmbience, CameraSettingEffect,
  CameraSettingNightMode, CameraSettingBrightnessMode,
  CameraSettingCount
};
struct CameraSettings {
  CameraProperty properties[CameraSettingCount];
};

// nullptr: keep the stored callback.
std::uint32_t StartCamera(CameraControlRecord& camera, FrameCallback callback,
                          const CameraSettings& settings);
std::uint32_t StopCamera(CameraControlRecord& camera);
std::uint32_t StartStreaming(CameraControlRecord& camera);
void ApplyCameraProperties(CameraControlRecord& camera, const CameraSettings& settings);
// The setting at index changed to the value in settings: sent, with the pause or the restart
// that it needs while the camera streams.
std::uint32_t ApplyCameraSetting(CameraControlRecord& camera, CameraSettingIndex index,
                                 const CameraSettings& settings);
// Makes row of CaptureFormatTable the capture format and sends its geometry (pausing the stream
// while it changes); false for a row the table does not have.
bool SetCaptureFormat(CameraControlRecord& camera, std::int32_t row);
