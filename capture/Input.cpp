#include "capture/Input.h"

#include <cerrno>
#include <cstring>

#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "capture/MenuCommands.h"
#include "capture/OutputFiles.h"
#include "image/JpegEncoder.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/WideString.h"
#include "ui/Keys.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

namespace {

constexpr int PhotoSaveItem = 0, PhotoDiscardItem = 1;
constexpr int MovieContinueItem = 0, MovieSaveItem = 1, MovieDiscardItem = 2;

bool Is(std::int16_t key, short field) { return key == field; }
bool IsAction(std::int16_t key) { return Is(key, SavedKeys.vkStart); }
bool InLiveOrAbout() { return State.AppState == AppStateValue::Live || State.AppState == AppStateValue::About; }

const WCHAR* PhotoExtension() {
  return SettingsTable[PhotoFormat].current == 0 ? u"bmp" : u"jpg";
}

void OpenActionMenu(Menu& menu) {
  menu.parent = CurrentMenu;
  menu.selected = 0;
  CurrentMenu = &menu;
  MenuVisible = true;
}

void CloseActionMenu(Menu& menu) {
  CurrentMenu = menu.parent;
  MenuVisible = false;
}

void MoveSelection(Menu& menu, int step) {
  if (menu.count <= 0) return;
  menu.selected = (menu.selected + step + menu.count) % menu.count;
}

// The held photo overwrote the stream header at the start of the capture buffer.
void RewriteJpegHeader() {
  if (!State.CaptureBuffer.pixels) return;
  jpeg::writeHeader(TheJpegEncoder, TheJpegEncoder.info.width, TheJpegEncoder.info.height,
                    State.CaptureBuffer.pixels);
}

// "Don't save photo" removes the file that this shot stored, and nothing else: a shot that failed
// or is still to be taken stored none.
void PhotoActionKey() {
  if (PhotoActionMenu.selected == PhotoDiscardItem && State.AppState == AppStateValue::Held && State.HeldPhotoFile[0])
    DeleteFileW(State.HeldPhotoFile);
  State.HeldPhotoFile[0] = 0;
  State.AppState = AppStateValue::Live;
  CloseActionMenu(PhotoActionMenu);
  RewriteJpegHeader();
}

void MovieActionKey() {
  switch (MovieActionMenu.selected) {
    case MovieContinueItem:
      restartPacing(TheAviWriter);
      State.CaptureStartTime = State.FrameTime;
      State.AppState = AppStateValue::Capturing;
      break;
    case MovieSaveItem:
      finish(TheAviWriter);
      State.AppState = AppStateValue::Live;
      break;
    case MovieDiscardItem:
      discardMovie(TheAviWriter);  // the file this movie created, not whatever has its name now
      State.AppState = AppStateValue::Live;
      break;
    default:
      break;
  }
  CloseActionMenu(MovieActionMenu);
}

bool MenuKey(std::int16_t key) {
  if (!CurrentMenu) return true;
  if (Is(key, SavedKeys.vkUp)) {
    MoveSelection(*CurrentMenu, -1);
    return true;
  }
  if (Is(key, SavedKeys.vkDown)) {
    MoveSelection(*CurrentMenu, 1);
    return true;
  }
  if (CurrentMenu == &PhotoActionMenu) {
    if (IsAction(key)) PhotoActionKey();
    return true;
  }
  if (CurrentMenu == &MovieActionMenu) {
    if (IsAction(key)) MovieActionKey();
    return true;
  }
  return HandleMenuKey(key) != 0;
}

void StepMode(std::int16_t key) {
  if (StepSetting(&SettingsTable[ModeSetting], key)) SelectCaptureFormat();
}

void StartPhoto() {
  OpenActionMenu(PhotoActionMenu);
  State.CaptureStartTime = State.FrameTime;
  State.AppState = AppStateValue::Capturing;
}

// Creates the movie under a name no file has; false (and one line) when none can be made.
bool CreateMovie(bool soundOn) {
  if (isRecording(TheAviWriter) || TheAviWriter.period == 0) return false;
  // As CreateOutputFile does, but the writer creates the file itself.
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    if (!MakeFileName(u"avi")) {
      TheAviWriter.error = EEXIST;
      break;
    }
    if (start(TheAviWriter, State.CurrentFileName, soundOn)) return true;
    if (TheAviWriter.error != EEXIST) break;
  }
  const auto host = MapDevicePath(State.CurrentFileName);
  HostNotice("cannot start a movie in %s: %s", host ? host->string().c_str() : Narrow(State.CurrentFileName).c_str(),
             std::strerror(TheAviWriter.error ? TheAviWriter.error : EIO));
  return false;
}

void StartMovie() {
  const bool soundOn = CurrentValue(SettingsTable[SoundSetting]) == 1;
  if (!CreateMovie(soundOn)) return;
  State.AppState = AppStateValue::Capturing;
  State.CaptureStartTime = State.FrameTime;
}

void PauseMovie() {
  State.AppState = AppStateValue::Held;
  OpenActionMenu(MovieActionMenu);
}

void StartInterval() {
  MakeFileName(PhotoExtension());
  State.CaptureStartTime = State.FrameTime;
  State.ShotCount = 0;
  State.NextShotTime = 0;
  State.AppState = AppStateValue::Capturing;
}

void ActionKey() {
  switch (CaptureMode()) {
    case CaptureModeValue::Photo:
      if (State.AppState == AppStateValue::Live) StartPhoto();
      break;
    case CaptureModeValue::Video:
      if (State.AppState == AppStateValue::Live) StartMovie();
      else if (State.AppState == AppStateValue::Capturing) PauseMovie();
      break;
    case CaptureModeValue::Interval:
      if (State.AppState == AppStateValue::Live) StartInterval();
      else if (State.AppState == AppStateValue::Capturing) State.AppState = AppStateValue::Live;
      break;
  }
}

}  // namespace

bool OnKey(std::int16_t key) {
  if (InLiveOrAbout() && Is(key, SavedKeys.vkB)) {
    MenuVisible = false;
    CurrentMenu = &RootMenu;
    ToggleMenu();
    State.AppState = AppStateValue::Live;
    return true;
  }
  if (State.AppState == AppStateValue::Live && Is(key, SavedKeys.vkA)) {
    ToggleMenu();
    return true;
  }
  if (MenuVisible) return MenuKey(key);
  if (State.AppState == AppStateValue::Live && !IsAction(key)) {
    StepMode(key);
    return true;
  }
  if (IsAction(key)) ActionKey();
  return true;
}

bool OnTap(std::uint32_t x, std::uint32_t y) {
  if (InLiveOrAbout() && x > 304 && y < 16) return false;  // the close mark
  if (State.AppState == AppStateValue::Live) ToggleMenu();
  else if (State.AppState == AppStateValue::About) State.AppState = AppStateValue::Live;
  return true;
}

void ToggleMenu() {
  MenuVisible = !MenuVisible;
  if (!MenuVisible) return;
  const CaptureModeValue mode = CaptureMode();
  if (CurrentMenu == &PhotoMenu && mode == CaptureModeValue::Video) CurrentMenu = &VideoMenu;
  else if (CurrentMenu == &VideoMenu && mode != CaptureModeValue::Video) CurrentMenu = &PhotoMenu;
  if (CurrentMenu && !CurrentMenu->parent) CurrentMenu->parent = &RootMenu;
}
