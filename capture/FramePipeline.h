#pragma once

#include <cstdint>

// The camera's frame callback: time stamp, repair, capture actions, preview, overlay, display.
void OnFrame(std::uint8_t* frame, std::uint32_t byteCount, std::uint32_t* context);
void RunCaptureActions(std::uint8_t* frame);
