/*
 * Starts and stops a capture run by driving the camera, JPEG encoder, AVI writer, backlight and
 * settings, all held in the shared State. Starting loads the settings and sizes the capture buffer
 * first, because choosing a format writes the JPEG header into that buffer. The format is chosen
 * before the camera streams, so the first set-format request already carries the crop.
 */
#include "capture/CaptureSession.h"

#include "camera/CameraControl.h"
#include "capture/Backlight.h"
#include "capture/CaptureState.h"
#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/HostNotice.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

namespace {

// Reads the crop from the camera request, so SetCaptureFormat must have run first. The picture is
// the crop divided by the decimation: a 640x480 crop with decimation 2 by 1 gives a 320x480
// header.
void PrepareEncoder(const CaptureFormat& format, int quality) {
  JpegEncoder& encoder = State.TheJpegEncoder;
  encoder.workspace.decimationX = format.decimationX;
  encoder.workspace.decimationY = format.decimationY;
  jpeg::setQuality(encoder, quality);
  const auto width = static_cast<std::uint32_t>(CropWidth(State.CameraControl)) /
                     static_cast<std::uint32_t>(format.decimationX);
  const auto height = static_cast<std::uint32_t>(CropHeight(State.CameraControl)) /
                      static_cast<std::uint32_t>(format.decimationY);
  jpeg::writeHeader(encoder, static_cast<int>(width), static_cast<int>(height), State.CaptureBuffer.pixels);
}

}  // namespace

bool StartCapture() {
  LoadSettings(State.Settings);
  image::resize(State.CaptureBuffer, 1280, 960);
  if (!State.CaptureBuffer.pixels) {
    SayNotEnoughMemory("the capture buffer of %d bytes", CaptureBufferBytes);
    return false;
  }
  if (State.Settings.SettingsTable[BacklightSetting].current == 1) KeepBacklightOn();
  else MendBacklight();
  State.AppState = AppStateValue::Live;
  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  SelectCaptureFormat();
  if (!StartCameraStreaming()) return false;

  State.TheAviWriter.encoder = &State.TheJpegEncoder;
  State.TheAviWriter.output = State.CaptureBuffer.pixels;
  State.TheAviWriter.outputCapacity = CaptureBufferBytes;
  FollowFramePeriod();
  return true;
}

bool StartCameraStreaming() {
  // Set before the start, since the capture thread can deliver frames once streaming begins.
  State.CameraPicture = CameraPictureValue::Waiting;
  return StartCamera(State.CameraControl, nullptr, CurrentCameraSettings(State.Settings)) &&
         StartStreaming(State.CameraControl);
}

bool StopCapture() {
  if (State.CameraControl.streaming) {
    State.CameraControl.streaming = 0;
    State.CameraControl.ops.pause();
  }
  if (State.CameraControl.open) {
    State.CameraControl.open = 0;
    State.CameraControl.ops.close();
  }
  // Either branch writes back time-outs still held from a keep-on, even if the setting changed
  // during the run.
  if (State.Settings.SettingsTable[BacklightSetting].current == 1) RestoreBacklight();
  else MendBacklight();
  SaveSettings(State.Settings);
  return true;
}

std::uint32_t SelectCaptureFormat() {
  bool video = State.Settings.SettingsTable[ModeSetting].current == 1;
  std::int32_t row = CurrentValue(State.Settings.SettingsTable[video ? VideoSize : PhotoSize]);
  std::int32_t quality = CurrentValue(State.Settings.SettingsTable[video ? VideoFormat : PhotoFormat]);
  if (!SetCaptureFormat(State.CameraControl, row)) return 1;
  // A negative quality leaves the encoder as it was.
  if (quality >= 0) PrepareEncoder(State.CameraControl.format, quality);
  return 1;
}

void FollowFramePeriod() {
  const std::int32_t period = CurrentValue(State.Settings.SettingsTable[MaxFpsSetting]);
  State.TheAviWriter.period = static_cast<std::uint32_t>(period);
  // Integer division keeps the product of both arguments at or just below 4000: period 66 gives
  // 60, together 3960. The period must not be zero.
  if (State.TheAudioCapture.bufferDuration != period)
    audio::makeBuffers(State.TheAudioCapture, static_cast<std::uint32_t>(4000 / period), period);
}
