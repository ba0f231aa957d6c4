#include "capture/CaptureSession.h"

#include "camera/CameraControl.h"
#include "capture/Backlight.h"
#include "capture/CaptureState.h"
#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

namespace {

void PrepareEncoder(const CaptureFormat& format, int quality) {
  TheJpegEncoder.workspace.decimationX = format.decimationX;
  TheJpegEncoder.workspace.decimationY = format.decimationY;
  jpeg::setQuality(TheJpegEncoder, quality);
  std::uint32_t width = static_cast<std::uint32_t>(CropWidth()) / static_cast<std::uint32_t>(format.decimationX);
  std::uint32_t height = static_cast<std::uint32_t>(CropHeight()) / static_cast<std::uint32_t>(format.decimationY);
  jpeg::writeHeader(TheJpegEncoder, static_cast<int>(width), static_cast<int>(height), State.CaptureBuffer.pixels);
}

}  // namespace

bool StartCapture() {
  LoadSettings();
  image::resize(State.CaptureBuffer, 1280, 960);
  if (!State.CaptureBuffer.pixels) return false;
  if (SettingsTable[BacklightSetting].current == 1) KeepBacklightOn();
  else MendBacklight();
  State.AppState = AppStateValue::Live;
  CurrentMenu = &RootMenu;
  SelectCaptureFormat();
  if (!StartCamera(nullptr, CurrentCameraSettings())) return false;
  if (!StartStreaming()) return false;

  TheAviWriter.encoder = &TheJpegEncoder;
  TheAviWriter.output = State.CaptureBuffer.pixels;
  TheAviWriter.outputCapacity = CaptureBufferBytes;
  FollowFramePeriod();
  return true;
}

bool StopCapture() {
  if (CameraControl.streaming) {
    CameraControl.streaming = 0;
    CameraOps.pause();
  }
  if (CameraControl.open) {
    CameraControl.open = 0;
    CameraOps.close();
  }
  if (SettingsTable[BacklightSetting].current == 1) RestoreBacklight();
  else MendBacklight();
  SaveSettings();
  return true;
}

std::uint32_t SelectCaptureFormat() {
  bool video = SettingsTable[ModeSetting].current == 1;
  std::int32_t row = CurrentValue(SettingsTable[video ? VideoSize : PhotoSize]);
  std::int32_t quality = CurrentValue(SettingsTable[video ? VideoFormat : PhotoFormat]);
  if (!SetCaptureFormat(row)) return 1;
  if (quality >= 0) PrepareEncoder(CameraControl.format, quality);
  return 1;
}

void FollowFramePeriod() {
  const std::int32_t period = CurrentValue(SettingsTable[MaxFpsSetting]);
  TheAviWriter.period = static_cast<std::uint32_t>(period);
  if (TheAudioCapture.bufferDuration != period)
    makeBuffers(TheAudioCapture, static_cast<std::uint32_t>(4000 / period), period);
}
