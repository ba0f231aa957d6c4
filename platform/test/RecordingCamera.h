// A camera stream driver for tests: records every request in order, delivers the frames the
// test pushes and follows a script of refusals.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Device.h"

struct CameraLogEntry {
  enum Kind { Open, Request, Close, Kernel } kind;
  DWORD code;                       // request or KernelIoControl code; 0 for Open and Close
  DWORD inSize;
  DWORD outSize;
  std::vector<std::uint8_t> input;  // the request's input bytes
  std::uintptr_t frame;             // get-frame: the address delivered, 0 for none
  BOOL result;
};

// Registers the driver as "LCM1:" and the KernelIoControl hook, with an empty log and script.
void InstallRecordingCamera();
void UninstallRecordingCamera();

// Script: CreateFileW fails; a request code answers FALSE.
void RecordingCameraRefuseOpen(bool refuse);
void RecordingCameraRefuse(DWORD code, bool refuse);
// The next get-frame delivers this frame (test-owned memory) and holds it until it is handed
// back with 0x90002028. With no frame pushed a get-frame succeeds and leaves the address 0.
void RecordingCameraPushFrame(std::uint8_t* frame);

std::vector<CameraLogEntry> RecordingCameraLog();
void RecordingCameraClearLog();
bool RecordingCameraIsOpen();
std::uintptr_t RecordingCameraLentFrame();  // the frame not yet handed back, 0 for none
// Waits (up to timeoutMs, for a hung thread) until the log satisfies the condition.
bool RecordingCameraWaitFor(const std::function<bool(const std::vector<CameraLogEntry>&)>& done,
                            DWORD timeoutMs = 5000);
std::size_t CountRequests(const std::vector<CameraLogEntry>& log, DWORD code);
