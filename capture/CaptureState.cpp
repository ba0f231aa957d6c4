#include "capture/CaptureState.h"

SharedState State;

namespace capture {

void resetState(SharedState& state) {
  state.AppState = AppStateValue::Live;
  state.FrameTime = state.CaptureStartTime = state.NextShotTime = 0;
  state.ShotCount = 0;
  state.CurrentFileName[0] = 0;
  state.HeldPhotoFile[0] = 0;
  state.DisplayOwned = false;
  state.QuitPending = false;
  state.RestartOnActivate = false;
}

}  // namespace capture

OverlayView CaptureOverlay() {
  return {State.AppState, State.FrameTime, State.CaptureStartTime, State.ShotCount};
}
