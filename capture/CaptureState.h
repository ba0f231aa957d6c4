// The state the main thread and the capture thread share: one record, SharedState, with the lock
// that keeps the two threads apart beside what it guards, and its one instance, State.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "camera/CameraControl.h"
#include "capture/OutputFiles.h"
#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/Gapi.h"
#include "platform/Types.h"
#include "ui/AppState.h"
#include "ui/Font.h"
#include "ui/Menus.h"
#include "ui/Overlay.h"
#include "ui/Settings.h"

// Milliseconds between two Interval shots.
inline constexpr DWORD IntervalPeriod = 3000;

inline constexpr int CaptureBufferBytes = 1280 * 960 * 2;

// Whether the camera gives pictures: Waiting from its start to its first frame, Live while frames
// come, None when it gave no picture at all, Gone when it stopped after giving some. None and Gone
// last until a frame comes again (the camera keeps being tried).
enum class CameraPictureValue { Waiting, Live, None, Gone };

struct SharedState {
  // StateLock guards every member of this record that is not listed below it as read without
  // it. Taken by the window procedure around every handler and by the frame handler around each
  // frame. The frame handler never blocks on it: while the main thread holds it and waits for the
  // capture thread to park (pause, close, a format change), the frame handler sees
  // CameraParkRequested() and skips its frame, so the wait always ends. OnKey, OnTap and
  // ToggleMenu never take it themselves (OnKey also runs inside OnFrame).
  std::mutex StateLock;

  AppStateValue AppState = AppStateValue::Live;
  DWORD FrameTime = 0;
  DWORD CaptureStartTime = 0;
  int ShotCount = 0;
  DWORD NextShotTime = 0;
  // 1280x960: the JPEG stream, the held photo, movie frames.
  ImageBuffer CaptureBuffer = {{40, 0, 0, 1, 16, 0, 0, 3780, 3780, 0, 0}, nullptr, nullptr, false};
  // The display's 240x320 portrait layout holding the 320x240 landscape picture turned a
  // quarter turn: the frame handler's preview and overlay, the About screen.
  ImageBuffer ScreenBuffer = {{40, 0, 0, 1, 16, 0, 0, 3780, 3780, 0, 0}, nullptr, nullptr, false};

  // The output folders (FolderIndex order), the file being made and which file it is once
  // created, and the file that the photo being held was stored in, for "Don't save photo" (empty
  // when none).
  WCHAR FolderTable[4][FolderCapacity] = {};
  WCHAR CardDocumentsFolder[FolderCapacity] = {};
  WCHAR CurrentFileName[FileNameCapacity] = {};
  FileIdentity CurrentFileIdentity{};
  WCHAR HeldPhotoFile[FileNameCapacity] = {};
  FileIdentity HeldPhotoIdentity{};

  // The settings, and the menus on them (set up by capture::resetState).
  SettingsRecord Settings;
  MenuRecord Menus;
  // The camera (main thread): its operations, set-format request, open and streaming flags.
  CameraControlRecord CameraControl{};
  CameraPictureValue CameraPicture = CameraPictureValue::Waiting;
  // The one encoder (its stream goes into CaptureBuffer), the movie writer, and the microphone
  // (whose queue has a lock of its own: the wave-input thread appends to it).
  JpegEncoder TheJpegEncoder{};
  AviWriter TheAviWriter{};
  AudioCapture TheAudioCapture{};
  // The overlay's font and blink.
  FontRenderer TheFontRenderer{};
  OverlayBlink Blink{};

  // Read without StateLock.
  // Written by the main thread, read by the capture thread before each display copy.
  std::atomic<bool> DisplayOwned{false};
  // The landscape key list: set at start-up before the camera starts, only read afterwards.
  GXKeyList SavedKeys{};
  // The main thread's own: the window, and whether the program is ending or the camera restarts
  // when the window is active again.
  HWND MainWindow = nullptr;
  bool QuitPending = false;
  bool RestartOnActivate = false;
};

extern SharedState State;

namespace capture {

// Puts state back to its start: the application state, counters, file names, flags, the
// settings at their defaults, the menus, the overlay's blink, the camera closed. The buffers keep
// their pixels; the keys, the font, the camera's operations and request, the encoder, the movie
// writer and the microphone keep what they were set up with; a movie must be finished first.
void resetState(SharedState& state);

}  // namespace capture

// What the overlay shows of the state above.
OverlayView CaptureOverlay();
// The overlay of the state above drawn over screen with its font and blink.
int DrawCaptureOverlay(ImageBuffer& screen);
