// Capture geometries, the camera's life cycle and the camera properties, on the main thread.
#include "camera/CameraControl.h"

#include <cstring>

#include "app/App.h"
#include "image/JpegEncoder.h"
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

CameraControlRecord CameraControl{};

namespace {

constexpr std::uint32_t FlickerId = 1, AmbienceId = 2, EffectId = 10, BrightnessModeId = 11;
constexpr std::int32_t EffectNormal = 1, EffectNormalAtNight = 128;
constexpr int PropertiesSentOnStart = 9;  // all camera settings but the brightness mode

std::uint32_t ChoiceValue(const Setting& s) { return static_cast<std::uint32_t>(CurrentValue(s)); }

// Effect and Night Mode share property 10; Night Mode is the one with two choices.
bool IsNightMode(const Setting& s) { return s.propertyId == EffectId && s.count == 2; }
bool IsEffect(const Setting& s) { return s.propertyId == EffectId && s.count > 2; }

void RewriteEffectNormal(const Setting& nightMode) {
  Setting& effect = SettingsTable[HardwareEffect];
  effect.choices[0].value = nightMode.current != 0 ? EffectNormalAtNight : EffectNormal;
}

void CopyBrightnessMode() { CameraControl.request.brightnessMode = ChoiceValue(SettingsTable[HardwareBrightness]); }

bool NeedsPause(const Setting& s) {
  return s.propertyId == FlickerId || s.propertyId == AmbienceId || IsNightMode(s);
}

bool NeedsRestart(const Setting& s) {
  return s.propertyId == BrightnessModeId || (IsEffect(s) && s.current == 0);
}

// The geometry words 1 to 6 of the request, as the first six words of a table row.
std::uint32_t* RequestGeometry() { return &CameraControl.request.sensorWidth; }

void SendGeometry(const CaptureFormat& format) {
  if (std::memcmp(RequestGeometry(), &format, 6 * sizeof(std::uint32_t)) == 0) return;
  bool wasStreaming = CameraControl.streaming != 0;
  if (wasStreaming) {
    CameraControl.streaming = 0;
    CameraOps.pause();
  }
  std::memcpy(RequestGeometry(), &format, 6 * sizeof(std::uint32_t));
  if (wasStreaming) StartStreaming();
}

void PrepareEncoder(const CaptureFormat& format, int quality) {
  TheJpegEncoder.workspace.decimationX = format.decimationX;
  TheJpegEncoder.workspace.decimationY = format.decimationY;
  jpeg::setQuality(TheJpegEncoder, quality);
  std::uint32_t width = static_cast<std::uint32_t>(CropWidth()) / static_cast<std::uint32_t>(format.decimationX);
  std::uint32_t height = static_cast<std::uint32_t>(CropHeight()) / static_cast<std::uint32_t>(format.decimationY);
  jpeg::writeHeader(TheJpegEncoder, static_cast<int>(width), static_cast<int>(height), CaptureBuffer.pixels);
}

}  // namespace

std::uint32_t StartCamera(FrameCallback callback) {
  if (callback) CameraControl.request.frameCallback = FrameCallbackToken(callback);
  if (CameraControl.open) return 1;
  SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  std::uint32_t reply = 0;
  std::uint32_t result = CameraOps.open(&reply);
  if (result) {
    CameraControl.open = 1;
    ApplyCameraProperties();
  }
  CameraControl.streaming = 0;
  SetCursor(nullptr);
  return result;
}

std::uint32_t StopCamera() {
  if (CameraControl.streaming) {
    CameraControl.streaming = 0;
    CameraOps.pause();
  }
  if (!CameraControl.open) return 0;
  CameraControl.open = 0;
  return CameraOps.close();
}

std::uint32_t StartStreaming() {
  if (CameraControl.streaming) return 1;
  std::uint32_t result = CameraOps.setFormat(&CameraControl.request);
  if (result) CameraControl.streaming = 1;
  return result;
}

void ApplyCameraProperties() {
  if (!CameraControl.open) return;
  for (int i = 0; i < PropertiesSentOnStart; ++i) {
    const Setting& s = SettingsTable[i];
    CameraOps.setProperty(s.propertyId, ChoiceValue(s));
  }
  CopyBrightnessMode();
}

std::uint32_t ApplyCameraSetting(Setting& setting) {
  if (IsNightMode(setting)) RewriteEffectNormal(setting);
  if (setting.propertyId == BrightnessModeId) CopyBrightnessMode();
  bool streaming = CameraControl.streaming != 0;
  bool restart = streaming && NeedsRestart(setting);
  bool pause = streaming && (restart || NeedsPause(setting));
  if (pause) {
    CameraControl.streaming = 0;
    CameraOps.pause();
  }
  if (restart) {
    CameraControl.open = 0;
    CameraOps.close();
    StartCamera(nullptr);
  } else {
    CameraOps.setProperty(setting.propertyId, ChoiceValue(setting));
  }
  if (pause) StartStreaming();
  return 1;
}

std::uint32_t SelectCaptureFormat() {
  bool video = SettingsTable[ModeSetting].current == 1;
  std::int32_t row = CurrentValue(SettingsTable[video ? VideoSize : PhotoSize]);
  std::int32_t quality = CurrentValue(SettingsTable[video ? VideoFormat : PhotoFormat]);
  if (row < 0 || row >= static_cast<std::int32_t>(std::size(CaptureFormatTable))) return 1;
  const CaptureFormat& format = CaptureFormatTable[row];
  CameraControl.format = format;
  SendGeometry(format);
  if (quality >= 0) PrepareEncoder(format, quality);
  return 1;
}
