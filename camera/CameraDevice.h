// The camera's side of the stream driver "LCM1:" (its protocol: platform/CameraProtocol.h): the
// operations the camera control calls and the capture thread that hands out the frames.
#pragma once

#include <cstdint>

#include "platform/CameraProtocol.h"

// Called on the capture thread for each delivered frame: address, byte count, context word.
using FrameCallback = void (*)(std::uint8_t* frame, std::uint32_t byteCount, std::uint32_t* context);

std::uint32_t FrameCallbackToken(FrameCallback callback);  // 0 for none
FrameCallback FrameCallbackFromToken(std::uint32_t token);

struct CameraOperations {
  std::uint32_t (*open)(std::uint32_t* reply);
  std::uint32_t (*setFormat)(const FormatRequest* request);
  std::uint32_t (*pause)();
  std::uint32_t (*close)();
  std::uint32_t (*setProperty)(std::uint32_t id, std::uint32_t value);
  std::uint32_t (*getProperty)(std::uint32_t id, std::uint32_t* value);
};
void InstallCameraOps(CameraOperations& ops);  // fills ops with the CameraDevice operations

// True while the main thread waits for the capture thread to park or end (pause, close):
// a frame handler waiting for a lock the main thread holds gives up and skips the frame.
bool CameraParkRequested();
