// The application's states, as the overlay and the keys tell them apart. The current one is
// capture's AppState (capture/CaptureState.h).
#pragma once

enum class AppStateValue : int { Live = 0, Held = 1, Capturing = 2, About = 3 };
