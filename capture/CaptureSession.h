// The capture's start and stop with the settings: the camera, the capture format and encoder,
// the movie writer's pacing and sound buffers, the backlight. On the main thread, StateLock held.
#pragma once

#include <cstdint>

// Loads the settings and starts the camera streaming in the chosen format; false when the
// capture buffer or the camera could not be had.
bool StartCapture();
// Stops the camera, gives the backlight back and saves the settings.
bool StopCapture();
// Opens the camera with the current settings and starts it streaming; its pictures are awaited.
bool StartCameraStreaming();
// The capture format of the current mode's size and quality: the camera's geometry, and the
// encoder's tables and header in the capture buffer.
std::uint32_t SelectCaptureFormat();
// The movie writer's frame period and sound buffers for the Max FPS setting.
void FollowFramePeriod();
