/*
 * Turns keys, taps and the loss of the camera into changes of AppState, the menus and the movie. A
 * key is tried first as one of the two menu keys, then goes to an open menu, and otherwise steps
 * the mode or acts as the action key. That key only sets a photo or an interval series going, and
 * later frames take the shots; a movie's file is created at once. Photo and movie each have an
 * action menu that decides what becomes of the result. The callers hold StateLock, and nothing
 * here takes it.
 */
#include "capture/Input.h"

#include <cerrno>
#include <cstring>
#include <string>

#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "capture/Display.h"
#include "capture/MenuCommands.h"
#include "capture/OutputFiles.h"
#include "image/JpegEncoder.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/WideString.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

namespace {

constexpr int PhotoSaveItem = 0, PhotoDiscardItem = 1;
constexpr int MovieContinueItem = 0, MovieSaveItem = 1, MovieDiscardItem = 2;

bool Is(std::int16_t key, short field) { return key == field; }
bool IsAction(std::int16_t key) { return Is(key, State.SavedKeys.vkStart); }
bool InLiveOrAbout() { return State.AppState == AppStateValue::Live || State.AppState == AppStateValue::About; }

const WCHAR* PhotoExtension() {
  return State.Settings.SettingsTable[PhotoFormat].current == 0 ? u"bmp" : u"jpg";
}

// Remembers the menu that was current, so that closing goes back to it. It must not be called for
// a menu that is already current, which would become its own parent.
void OpenActionMenu(Menu& menu) {
  menu.parent = State.Menus.CurrentMenu;
  menu.selected = 0;
  State.Menus.CurrentMenu = &menu;
  State.Menus.MenuVisible = true;
}

void CloseActionMenu(Menu& menu) {
  State.Menus.CurrentMenu = menu.parent;
  State.Menus.MenuVisible = false;
}

void MoveSelection(Menu& menu, int step) {
  if (menu.count <= 0) return;
  // Adding count keeps the sum from going negative: with 3 items, up from 0 gives (0 - 1 + 3) % 3
  // = 2, and down from 2 gives 3 % 3 = 0 again.
  menu.selected = (menu.selected + step + menu.count) % menu.count;
}

// The held photo overwrote the stream header at the start of the capture buffer.
void RewriteJpegHeader() {
  if (!State.CaptureBuffer.pixels) return;
  jpeg::writeHeader(State.TheJpegEncoder, State.TheJpegEncoder.info.width, State.TheJpegEncoder.info.height,
                    State.CaptureBuffer.pixels);
}

// "Don't save photo" removes the file that this shot stored, and nothing else: a shot that failed
// or is still to be taken stored none, and a file moved away is left wherever it went, as is a
// file that took its name.
void DiscardHeldPhoto() {
  const std::string why = DeleteOwnFileW(State.HeldPhotoFile, State.HeldPhotoIdentity);
  if (why.empty()) return;
  const auto host = MapDevicePath(State.HeldPhotoFile);
  HostNotice("photo %s not removed: %s", host ? host->string().c_str() : Narrow(State.HeldPhotoFile).c_str(),
             why.c_str());
}

void PhotoActionKey() {
  const bool discard = State.Menus.PhotoActionMenu.selected == PhotoDiscardItem;
  // The photo menu is open before the shot is taken. A choice made while still Capturing finds no
  // held photo and just calls the shot off, as the return to Live keeps the next frame from taking
  // it.
  if (discard && State.AppState == AppStateValue::Held && State.HeldPhotoFile[0]) DiscardHeldPhoto();
  State.HeldPhotoFile[0] = 0;
  State.HeldPhotoIdentity = {};
  State.AppState = AppStateValue::Live;
  CloseActionMenu(State.Menus.PhotoActionMenu);
  RewriteJpegHeader();
}

void MovieActionKey() {
  switch (State.Menus.MovieActionMenu.selected) {
    case MovieContinueItem:
      // The pause must not count as recording time: the pacing and the overlay's start time both
      // begin anew here.
      avi::restartPacing(State.TheAviWriter);
      State.CaptureStartTime = State.FrameTime;
      State.AppState = AppStateValue::Capturing;
      break;
    case MovieSaveItem:
      avi::takeDueSound(State.TheAviWriter);
      avi::finish(State.TheAviWriter);
      State.AppState = AppStateValue::Live;
      break;
    case MovieDiscardItem:
      avi::discardMovie(State.TheAviWriter);  // the file this movie created, not whatever has its name now
      State.AppState = AppStateValue::Live;
      break;
    default:
      break;
  }
  CloseActionMenu(State.Menus.MovieActionMenu);
}

// Up and down are handled here for all menus, so HandleMenuKey does not get them. The action menus
// take nothing else but the action key; for the other menus a false result ends the program.
bool MenuKey(std::int16_t key) {
  if (!State.Menus.CurrentMenu) return true;
  if (Is(key, State.SavedKeys.vkUp)) {
    MoveSelection(*State.Menus.CurrentMenu, -1);
    return true;
  }
  if (Is(key, State.SavedKeys.vkDown)) {
    MoveSelection(*State.Menus.CurrentMenu, 1);
    return true;
  }
  if (State.Menus.CurrentMenu == &State.Menus.PhotoActionMenu) {
    if (IsAction(key)) PhotoActionKey();
    return true;
  }
  if (State.Menus.CurrentMenu == &State.Menus.MovieActionMenu) {
    if (IsAction(key)) MovieActionKey();
    return true;
  }
  return HandleMenuKey(key) != 0;
}

void StepMode(std::int16_t key) {
  if (StepSetting(&State.Settings.SettingsTable[ModeSetting], key, State.SavedKeys)) SelectCaptureFormat();
}

void StartPhoto() {
  OpenActionMenu(State.Menus.PhotoActionMenu);
  State.CaptureStartTime = State.FrameTime;
  State.AppState = AppStateValue::Capturing;
}

// Creates the movie under a name no file has; false (and one line) when none can be made.
bool CreateMovie(bool soundOn) {
  if (avi::isRecording(State.TheAviWriter) || State.TheAviWriter.period == 0) return false;
  // As CreateOutputFile does, but the writer creates the file itself.
  for (int attempt = 0; attempt < NameAttempts; ++attempt) {
    if (!MakeFileName(u"avi")) {
      State.TheAviWriter.error = EEXIST;
      break;
    }
    if (avi::start(State.TheAviWriter, State.CurrentFileName, soundOn)) return true;
    if (State.TheAviWriter.error != EEXIST) break;
  }
  const auto host = MapDevicePath(State.CurrentFileName);
  HostNotice("cannot start a movie in %s: %s", host ? host->string().c_str() : Narrow(State.CurrentFileName).c_str(),
             std::strerror(State.TheAviWriter.error ? State.TheAviWriter.error : EIO));
  return false;
}

void StartMovie() {
  const bool soundOn = CurrentValue(State.Settings.SettingsTable[SoundSetting]) == 1;
  if (!CreateMovie(soundOn)) return;
  State.AppState = AppStateValue::Capturing;
  State.CaptureStartTime = State.FrameTime;
}

void PauseMovie() {
  State.AppState = AppStateValue::Held;
  OpenActionMenu(State.Menus.MovieActionMenu);
}

void StartInterval() {
  MakeFileName(PhotoExtension());
  State.CaptureStartTime = State.FrameTime;
  State.ShotCount = 0;
  // 0 tells CaptureInterval to start its clock with the next frame.
  State.NextShotTime = 0;
  State.AppState = AppStateValue::Capturing;
}

bool HasNoCamera() {
  return State.CameraPicture == CameraPictureValue::None || State.CameraPicture == CameraPictureValue::Gone;
}

// What the action key would start, refused with one line while there is no camera picture.
bool RefusedWithoutCamera() {
  // Waiting is not refused: what was asked for then begins with the first frame, or OnCameraLost
  // deals with it if none comes.
  if (State.AppState != AppStateValue::Live || !HasNoCamera()) return false;
  constexpr const char* What[] = {"photo not taken", "movie not started", "interval series not started"};
  HostNotice("%s: there is no camera picture", What[static_cast<int>(CaptureMode(State.Settings))]);
  return true;
}

void ActionKey() {
  if (RefusedWithoutCamera()) return;
  switch (CaptureMode(State.Settings)) {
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
  // Works from About too. MenuVisible is cleared first so that ToggleMenu turns it on whatever it
  // was, and the root menu is made current before that so that it is the one shown.
  if (InLiveOrAbout() && Is(key, State.SavedKeys.vkB)) {
    State.Menus.MenuVisible = false;
    State.Menus.CurrentMenu = &State.Menus.RootMenu;
    ToggleMenu();
    State.AppState = AppStateValue::Live;
    return true;
  }
  if (State.AppState == AppStateValue::Live && Is(key, State.SavedKeys.vkA)) {
    ToggleMenu();
    return true;
  }
  // Comes before the mode and action keys, which belong to an open menu while there is one. A
  // movie being recorded has none open, so the action key gets through to pause it.
  if (State.Menus.MenuVisible) return MenuKey(key);
  if (State.AppState == AppStateValue::Live && !IsAction(key)) {
    StepMode(key);
    return true;
  }
  if (IsAction(key)) ActionKey();
  return true;
}

bool OnTap(std::uint32_t x, std::uint32_t y) {
  // In the 320x240 landscape picture this is the corner from x 305 to 319 and y 0 to 15. While
  // Capturing or Held a tap does nothing, so it cannot end the program in the middle of a movie.
  if (InLiveOrAbout() && x > 304 && y < 16) return false;  // the close mark
  if (State.AppState == AppStateValue::Live) ToggleMenu();
  else if (State.AppState == AppStateValue::About) State.AppState = AppStateValue::Live;
  return true;
}

void OnCameraLost() {
  // Live means that frames had been coming, hence Gone; from any other value the result is None.
  State.CameraPicture =
      State.CameraPicture == CameraPictureValue::Live ? CameraPictureValue::Gone : CameraPictureValue::None;
  if (State.AppState == AppStateValue::Capturing) {
    switch (CaptureMode(State.Settings)) {
      // The photo was only asked for and no frame has taken it, so the menu that the key opened is
      // closed again.
      case CaptureModeValue::Photo:
        HostNotice("photo not taken: there is no camera picture");
        CloseActionMenu(State.Menus.PhotoActionMenu);
        State.AppState = AppStateValue::Live;
        break;
      case CaptureModeValue::Video:
        PauseMovie();
        break;
      case CaptureModeValue::Interval:
        HostNotice("interval series ended after %d shots: there is no camera picture", State.ShotCount);
        State.AppState = AppStateValue::Live;
        break;
    }
  }
  ShowScreenWithoutCamera();
}

void ToggleMenu() {
  MenuRecord& menus = State.Menus;
  menus.MenuVisible = !menus.MenuVisible;
  if (!menus.MenuVisible) return;
  const CaptureModeValue mode = CaptureMode(State.Settings);
  // The photo and video menus replace each other by mode, with Interval using the photo one; a
  // mode stepped while the menu was closed is caught up with here.
  if (menus.CurrentMenu == &menus.PhotoMenu && mode == CaptureModeValue::Video) menus.CurrentMenu = &menus.VideoMenu;
  else if (menus.CurrentMenu == &menus.VideoMenu && mode != CaptureModeValue::Video) menus.CurrentMenu = &menus.PhotoMenu;
  if (menus.CurrentMenu && !menus.CurrentMenu->parent) menus.CurrentMenu->parent = &menus.RootMenu;
}
