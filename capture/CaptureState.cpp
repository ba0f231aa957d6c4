/*
 * Holds the one shared record, puts it back to its start when the program starts and whenever the
 * reset is called again, and gathers from it what the overlay draws.
 */
#include "capture/CaptureState.h"

// Has to stay above StateSetUp: objects of one source file are constructed in the order of their
// definitions, and the reset writes into this one.
SharedState State;

namespace {

// The shared state starts as the reset leaves it.
const bool StateSetUp = (capture::resetState(State), true);

}  // namespace

namespace capture {

void resetState(SharedState& state) {
  state.AppState = AppStateValue::Live;
  state.FrameTime = state.CaptureStartTime = state.NextShotTime = 0;
  state.ShotCount = 0;
  state.CurrentFileName[0] = 0;
  state.CurrentFileIdentity = {};
  state.HeldPhotoFile[0] = 0;
  state.HeldPhotoIdentity = {};
  settings::setUp(state.Settings);
  menus::setUp(state.Menus, state.Settings);
  state.CameraControl.open = 0;
  state.CameraControl.streaming = 0;
  state.CameraPicture = CameraPictureValue::Waiting;
  ResetOverlay(state.Blink);
  state.DisplayOwned = false;
  state.QuitPending = false;
  state.RestartOnActivate = false;
}

}  // namespace capture

OverlayView CaptureOverlay() {
  const AviWriter& movie = State.TheAviWriter;
  return {State.AppState,    State.FrameTime,     State.CaptureStartTime,
          State.ShotCount,   &State.Menus,        &State.Settings,
          movie.framesEncoded, movie.slotsSinceStart, movie.period};
}

int DrawCaptureOverlay(ImageBuffer& screen) {
  return DrawOverlay(screen, State.TheFontRenderer, State.Blink, CaptureOverlay());
}
