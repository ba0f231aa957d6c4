// The camera stream driver "LCM1:": its request protocol and the capture thread.
#pragma once

#include <cstdint>

// Called on the capture thread for each delivered frame: address, byte count, context word.
using FrameCallback = void (*)(std::uint8_t* frame, std::uint32_t byteCount, std::uint32_t* context);

// The 76-byte set-format block: nineteen little-endian 32-bit words. Laid out for a 32-bit
// machine; on a 64-bit host the frameCallback word carries a 32-bit token that names the
// callback (FrameCallbackToken), never an address.
struct FormatRequest {
  std::uint32_t brightnessMode;
  std::uint32_t sensorWidth;
  std::uint32_t sensorHeight;
  std::uint32_t left;
  std::uint32_t top;
  std::uint32_t right;
  std::uint32_t bottom;
  std::uint32_t reserved1[6];
  std::uint32_t frameCallback;
  std::uint32_t reserved2[5];
};
static_assert(sizeof(FormatRequest) == 76);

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
extern CameraOperations CameraOps;
void InstallCameraOps();  // fills CameraOps with the CameraDevice operations

// True while the main thread waits for the capture thread to park or end (pause, close):
// a frame handler waiting for a lock the main thread holds gives up and skips the frame.
bool CameraParkRequested();

// Request codes of the driver protocol. The get-frame reply (IOCTL_CAMERA_GET_FRAME) carries
// the frame's address in the host's pointer width (8 bytes on a 64-bit host) at the start of
// an output buffer whose declared length is the frame byte count, as on the 32-bit device.
inline constexpr std::uint32_t IOCTL_CAMERA_START = 0x90002004, IOCTL_CAMERA_STOP = 0x90002008,
                               IOCTL_CAMERA_SET_FORMAT = 0x9000200C, IOCTL_CAMERA_PAUSE = 0x90002010,
                               IOCTL_CAMERA_SET_PROPERTY = 0x90002014,
                               IOCTL_CAMERA_GET_PROPERTY = 0x90002018,
                               IOCTL_CAMERA_GET_FRAME = 0x9000201C,
                               IOCTL_CAMERA_NEXT_FRAME = 0x90002028;
inline constexpr std::uint32_t IOCTL_HAL_CAMERA_ON = 0x01013C40, IOCTL_HAL_CAMERA_OFF = 0x01013C44;
