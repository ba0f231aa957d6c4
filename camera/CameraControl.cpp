// Capture geometries, the camera's life cycle and the camera properties, on the main thread.
#include "camera/CameraControl.h"

#include <cstring>
#include <iterator>

#include "platform/Window.h"

// sensorWidth, sensorHeight, left, top, right, bottom (inclusive crop), decimationX, decimationY.
// The "x2" and "x4" rows are centred crops of a larger sensor mode: digital zooms.
const CaptureFormat CaptureFormatTable[10] = {
    {352, 288, 0, 0, 319, 239, 1, 1},        // 320x240
    {640, 480, 160, 120, 479, 359, 1, 1},    // 320x240x2
    {1280, 960, 480, 360, 799, 599, 1, 1},   // 320x240x4
    {640, 480, 0, 0, 639, 479, 1, 1},        // 640x480
    {1280, 960, 320, 240, 959, 719, 1, 1},   // 640x480x2
    {1280, 960, 0, 0, 1279, 959, 1, 1},      // 1280x960
    {640, 480, 0, 0, 639, 479, 2, 1},        // 320*480
    {640, 480, 0, 0, 639, 479, 1, 2},        // 640*240
    {640, 480, 0, 0, 639, 479, 2, 2},        // 320*240
    {320, 240, 0, 0, 319, 239, 2, 2},        // 160*120
};

namespace {

// The properties a start sends, all but the brightness mode. Night Mode and Effect share one
// property: Night Mode goes first, so the Effect, whose "Normal" already carries Night Mode's
// value, is the one in force.
constexpr CameraSettingIndex PropertiesSentOnStart[] = {
    CameraSettingBrightness, CameraSettingContrast, CameraSettingSaturation, CameraSettingHue,
    CameraSettingSharpness,  CameraSettingFlicker,  CameraSettingAmbience,   CameraSettingNightMode,
    CameraSettingEffect};
static_assert(std::size(PropertiesSentOnStart) == CameraSettingCount - 1);

void CopyBrightnessMode(CameraControlRecord& camera, const CameraSettings& settings) {
  camera.request.brightnessMode = settings.properties[CameraSettingBrightnessMode].value;
}

bool NeedsPause(CameraSettingIndex index) {
  return index == CameraSettingFlicker || index == CameraSettingAmbience || index == CameraSettingNightMode;
}

// Effect "normal" (by day or by night) and the brightness mode take a restart of the camera.
bool NeedsRestart(CameraSettingIndex index, const CameraSettings& settings) {
  const std::uint32_t value = settings.properties[index].value;
  return index == CameraSettingBrightnessMode ||
         (index == CameraSettingEffect && (value == EffectNone || value == EffectNight));
}

// The geometry words 1 to 6 of the request, as the first six words of a table row.
std::uint32_t* RequestGeometry(CameraControlRecord& camera) { return &camera.request.sensorWidth; }

void SendGeometry(CameraControlRecord& camera, const CaptureFormat& format) {
  if (std::memcmp(RequestGeometry(camera), &format, 6 * sizeof(std::uint32_t)) == 0) return;
  bool wasStreaming = camera.streaming != 0;
  if (wasStreaming) {
    camera.streaming = 0;
    camera.ops.pause();
  }
  std::memcpy(RequestGeometry(camera), &format, 6 * sizeof(std::uint32_t));
  if (wasStreaming) StartStreaming(camera);
}

}  // namespace

std::uint32_t StartCamera(CameraControlRecord& camera, FrameCallback callback,
                          const CameraSettings& settings) {
  if (callback) camera.request.frameCallback = FrameCallbackToken(callback);
  if (camera.open) return 1;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  std::uint32_t reply = 0;
  std::uint32_t result = camera.ops.open(&reply);
  if (result) {
    camera.open = 1;
    ApplyCameraProperties(camera, settings);
  }
  camera.streaming = 0;
  SetCursor(nullptr);
  return result;
}

std::uint32_t StopCamera(CameraControlRecord& camera) {
  if (camera.streaming) {
    camera.streaming = 0;
    camera.ops.pause();
  }
  if (!camera.open) return 0;
  camera.open = 0;
  return camera.ops.close();
}

std::uint32_t StartStreaming(CameraControlRecord& camera) {
  if (camera.streaming) return 1;
  std::uint32_t result = camera.ops.setFormat(&camera.request);
  if (result) camera.streaming = 1;
  return result;
}

void ApplyCameraProperties(CameraControlRecord& camera, const CameraSettings& settings) {
  if (!camera.open) return;
  for (const CameraSettingIndex i : PropertiesSentOnStart)
    camera.ops.setProperty(settings.properties[i].id, settings.properties[i].value);
  CopyBrightnessMode(camera, settings);
}

std::uint32_t ApplyCameraSetting(CameraControlRecord& camera, CameraSettingIndex index,
                                 const CameraSettings& settings) {
  if (index == CameraSettingBrightnessMode) CopyBrightnessMode(camera, settings);
  bool streaming = camera.streaming != 0;
  bool restart = streaming && NeedsRestart(index, settings);
  bool pause = streaming && (restart || NeedsPause(index));
  if (pause) {
    camera.streaming = 0;
    camera.ops.pause();
  }
  if (restart) {
    camera.open = 0;
    camera.ops.close();
    StartCamera(camera, nullptr, settings);
  } else {
    camera.ops.setProperty(settings.properties[index].id, settings.properties[index].value);
  }
  if (pause) StartStreaming(camera);
  return 1;
}

bool SetCaptureFormat(CameraControlRecord& camera, std::int32_t row) {
  if (row < 0 || row >= static_cast<std::int32_t>(std::size(CaptureFormatTable))) return false;
  const CaptureFormat& format = CaptureFormatTable[row];
  camera.format = format;
  SendGeometry(camera, format);
  return true;
}
