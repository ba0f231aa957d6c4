/*
 * Takes a camera frame along its whole path: lock, size check, time stamp, edge repair, capture
 * action, preview, overlay and display copy. AppState and the capture mode choose the action:
 * Capturing stores a photo, a movie frame or a due interval shot, while Held keeps the photo on
 * the screen or flushes the paused movie's audio. Photos and interval shots share one way to a
 * file. The capture buffer serves in turn as JPEG stream and as held photo, so a shot is stored
 * before its frame is held.
 */
#include "capture/FramePipeline.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>

#include "camera/CameraControl.h"
#include "capture/CaptureState.h"
#include "capture/Display.h"
#include "capture/Input.h"
#include "capture/OutputFiles.h"
#include "image/BmpWriter.h"
#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/Sound.h"
#include "platform/Threads.h"
#include "platform/WideString.h"
#include "preview/Preview.h"
#include "ui/Menus.h"
#include "ui/Overlay.h"
#include "ui/Settings.h"

namespace {

struct FrameSize {
  int width;
  int height;
  std::size_t bytes() const { return static_cast<std::size_t>(width) * height * 2; }
};

FrameSize CropSize() { return {CropWidth(State.CameraControl), CropHeight(State.CameraControl)}; }

// The 320x240 sensor mode leaves garbage in the last four pixels of each row: make them black
// (U 128, Y 0, V 128, Y 0) before anything reads the frame.
void BlackenRightEdge(std::uint8_t* frame, FrameSize size) {
  constexpr std::uint8_t Black[8] = {0x80, 0x00, 0x80, 0x00, 0x80, 0x00, 0x80, 0x00};
  if (size.width < 4) return;
  const std::size_t rowBytes = static_cast<std::size_t>(size.width) * 2;
  for (int row = 0; row < size.height; ++row)
    std::memcpy(frame + row * rowBytes + rowBytes - sizeof Black, Black, sizeof Black);
}

bool IsSmallSensorMode() {
  return State.CameraControl.request.sensorWidth == 320 && State.CameraControl.request.sensorHeight == 240;
}

bool FitsCaptureBuffer(FrameSize size) {
  return State.CaptureBuffer.pixels && size.bytes() <= CaptureBufferBytes;
}

// What a shot writes: the JPEG stream waiting in the capture buffer, or the frame as a BMP.
struct Shot {
  std::uint8_t* frame;
  FrameSize size;
  std::size_t jpegBytes;
};

bool WriteJpeg(WFILE* file, const Shot& shot) {
  // The stream goes out as one item, so a partial write returns 0 and counts as a failure.
  return fwrite(State.CaptureBuffer.pixels, shot.jpegBytes, 1, file) == 1;
}

bool WriteBmp(WFILE* file, const Shot& shot) {
  ImageBuffer image;
  image::init(image);
  image.header.width = shot.size.width;
  image.header.height = shot.size.height;
  image.header.sizeImage = static_cast<std::uint32_t>(shot.size.bytes());
  image.pixels = shot.frame;
  image.storage = nullptr;
  image.external = true;
  return image::writeFrameAsBmp(image, file);
}

void SayNotSaved(int error) {
  const char* what = CaptureMode(State.Settings) == CaptureModeValue::Interval ? "interval shot" : "photo";
  const char* ends = CaptureMode(State.Settings) == CaptureModeValue::Interval ? "; the series ends" : "";
  const auto host = MapDevicePath(State.CurrentFileName);
  const std::string path = host ? host->string() : Narrow(State.CurrentFileName);
  const std::string reason = error == EEXIST ? "every name of this second is taken"
                                             : std::error_code(error, std::generic_category()).message();
  HostNotice("%s %s not saved: %s%s", what, path.c_str(), reason.c_str(), ends);
}

// A new file under a free name, written, synced and closed: the shot is whole on the disk, or
// there is no file of it and one line says why.
bool StoreShot(const WCHAR* extension, bool (*write)(WFILE*, const Shot&), const Shot& shot) {
  // Cleared so that an old error is not reported for this shot; a failure that sets none is
  // reported as EIO.
  errno = 0;
  WFILE* file = CreateOutputFile(extension);
  if (!file) {
    SayNotSaved(errno ? errno : EIO);
    return false;
  }
  const bool written = write(file, shot) && _commit(file) == 0;
  int error = written ? 0 : StreamError(file) ? StreamError(file) : EIO;
  // Closing can fail too, and it comes before the delete; an earlier write error is kept as the
  // reason.
  if (fclose(file) != 0 && error == 0) error = errno ? errno : EIO;
  if (error == 0) return true;
  DeleteOwnFileW(State.CurrentFileName, State.CurrentFileIdentity);
  SayNotSaved(error);
  return false;
}

// A BMP is written straight from the frame; a JPEG is first encoded into the capture buffer and
// then written from there. The shutter sound is started before either and plays on by itself.
bool TakeShot(std::uint8_t* frame, FrameSize size) {
  const bool bmp = State.Settings.SettingsTable[PhotoFormat].current == 0;
  if (CurrentValue(State.Settings.SettingsTable[ShutterSetting]) == 1)
    PlaySoundW(u"MenuPop.wav", nullptr, SND_FILENAME | SND_ASYNC);
  Shot shot{frame, size, 0};
  if (bmp) return StoreShot(u"bmp", WriteBmp, shot);
  std::uint8_t* stream = State.CaptureBuffer.pixels;
  const bool encoded = stream && jpeg::encodeFrame(State.TheJpegEncoder, stream, CaptureBufferBytes, frame);
  shot.jpegBytes = encoded ? static_cast<std::size_t>(State.TheJpegEncoder.info.totalLength) : 0;
  if (shot.jpegBytes == 0 || shot.jpegBytes > static_cast<std::size_t>(CaptureBufferBytes)) {
    HostNotice("photo not saved: the picture does not fit the capture buffer");
    return false;
  }
  return StoreShot(u"jpg", WriteJpeg, shot);
}

// The photo is copied because later frames bring new pixels; Hold puts the copy back over each of
// them. The copy also overwrites the JPEG header in the buffer, which is written again when the
// photo's menu closes.
void HoldPhoto(const std::uint8_t* frame, FrameSize size) {
  if (FitsCaptureBuffer(size)) std::memcpy(State.CaptureBuffer.pixels, frame, size.bytes());
  State.AppState = AppStateValue::Held;
}

// The action menu was opened by the key press, before the shot, so a failed shot has to hide it
// and go back to the menu that was current before.
void DropPhoto() {
  State.Menus.MenuVisible = false;
  State.Menus.CurrentMenu = State.Menus.PhotoActionMenu.parent;
  State.AppState = AppStateValue::Live;
}

void CapturePhoto(std::uint8_t* frame, FrameSize size) {
  if (TakeShot(frame, size)) {
    WideCopy(State.HeldPhotoFile, FileNameCapacity, State.CurrentFileName);
    State.HeldPhotoIdentity = State.CurrentFileIdentity;
    HoldPhoto(frame, size);
  } else {
    DropPhoto();
  }
}

void CaptureInterval(std::uint8_t* frame, FrameSize size) {
  // 0 marks a series that has seen no frame yet: the first frame only starts the clock. If that is
  // at 10000, the first shot comes with the first frame at 13000 or later.
  if (State.NextShotTime == 0) {
    State.CaptureStartTime = State.FrameTime;
    State.NextShotTime = State.FrameTime;
  }
  if (static_cast<DWORD>(State.FrameTime - State.NextShotTime) < IntervalPeriod) return;
  ++State.ShotCount;
  // Steps from the due time and not from the frame's: a shot taken at 13040 sets this to 13000, so
  // the next is due at 16000 and delays do not add up.
  State.NextShotTime += IntervalPeriod;
  if (!TakeShot(frame, size)) State.AppState = AppStateValue::Live;
}

void Capture(std::uint8_t* frame, FrameSize size) {
  switch (CaptureMode(State.Settings)) {
    case CaptureModeValue::Photo:
      CapturePhoto(frame, size);
      break;
    case CaptureModeValue::Video:
      // A frame that could not be added acts as a press of the action key, which pauses the movie
      // and opens its menu. StateLock is already held here, and OnKey does not take it.
      if (!avi::addFrame(State.TheAviWriter, frame, State.FrameTime)) OnKey(State.SavedKeys.vkStart);
      break;
    case CaptureModeValue::Interval:
      CaptureInterval(frame, size);
      break;
  }
}

void Hold(std::uint8_t* frame, FrameSize size) {
  switch (CaptureMode(State.Settings)) {
    case CaptureModeValue::Photo:
      if (FitsCaptureBuffer(size)) std::memcpy(frame, State.CaptureBuffer.pixels, size.bytes());
      break;
    case CaptureModeValue::Video:
      avi::flushAudio(State.TheAviWriter);
      break;
    case CaptureModeValue::Interval:
      break;
  }
}

void RunCaptureActions(std::uint8_t* frame, FrameSize size) {
  if (State.AppState == AppStateValue::Capturing) Capture(frame, size);
  else if (State.AppState == AppStateValue::Held) Hold(frame, size);
}

// Waits for the state lock, unless the main thread is waiting for this thread to park: it may
// hold the lock while it waits, so the frame is skipped instead.
bool LockForFrame(std::unique_lock<std::mutex>& lock) {
  for (int attempt = 0; !lock.try_lock(); ++attempt) {
    // Tested after each failed try, as the request to park may come while this loop is already
    // waiting.
    if (CameraParkRequested()) return false;
    // A key is handled in moments; a longer hold (a movie being finished) is waited out gently.
    if (attempt < 64) std::this_thread::yield();
    else std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

}  // namespace

void RunCaptureActions(std::uint8_t* frame) { RunCaptureActions(frame, CropSize()); }

void OnFrame(std::uint8_t* frame, std::uint32_t byteCount, std::uint32_t*) {
  if (!frame) return;
  std::unique_lock lock(State.StateLock, std::defer_lock);
  if (!LockForFrame(lock)) return;
  const FrameSize size = CropSize();
  // A frame shorter than the crop would be read past its end by the copies made further on.
  if (size.width <= 0 || size.height <= 0 || byteCount < size.bytes()) return;
  State.FrameTime = GetTickCount();
  State.CameraPicture = CameraPictureValue::Live;
  if (IsSmallSensorMode()) BlackenRightEdge(frame, size);
  // Comes before the preview: a held photo is copied over the frame here, and the overlay then
  // shows the state that the action has just set.
  RunCaptureActions(frame, size);
  RenderPreview(frame, size.width, size.height, State.ScreenBuffer);
  DrawCaptureOverlay(State.ScreenBuffer);
  if (State.DisplayOwned) CopyScreenToDisplay();
}
