// The request protocol of the camera stream driver "LCM1:", as the camera (camera/) speaks it
// and the simulated driver (platform/SimulatedCamera.*) and the test drivers answer it.
//
// The protocol was laid out for a 32-bit machine and keeps that layout on a 64-bit host:
// - The set-format block stays 76 bytes (nineteen little-endian 32-bit words) at the same
//   offsets. Its frameCallback word carries a 32-bit token that names the callback, never an
//   address (the camera maps tokens to callbacks).
// - The get-frame reply carries the frame's address in the host's pointer width (8 bytes on a
//   64-bit host) at the start of an output buffer whose declared length is the frame byte
//   count, as on the 32-bit device.
#pragma once

#include <cstdint>

// The set-format block (IOCTL_CAMERA_SET_FORMAT's input).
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

// Request codes (DeviceIoControl). Set-property takes the pair {id, value}; get-property takes
// the id and answers the value.
inline constexpr std::uint32_t IOCTL_CAMERA_START = 0x90002004, IOCTL_CAMERA_STOP = 0x90002008,
                               IOCTL_CAMERA_SET_FORMAT = 0x9000200C, IOCTL_CAMERA_PAUSE = 0x90002010,
                               IOCTL_CAMERA_SET_PROPERTY = 0x90002014,
                               IOCTL_CAMERA_GET_PROPERTY = 0x90002018,
                               IOCTL_CAMERA_GET_FRAME = 0x9000201C,
                               IOCTL_CAMERA_NEXT_FRAME = 0x90002028;
// The camera's power, through KernelIoControl.
inline constexpr std::uint32_t IOCTL_HAL_CAMERA_ON = 0x01013C40, IOCTL_HAL_CAMERA_OFF = 0x01013C44;

// Camera property ids. Effect and night mode share one id.
inline constexpr std::uint32_t CameraFlicker = 1, CameraAmbience = 2, CameraContrast = 4,
                               CameraBrightness = 5, CameraSaturation = 6, CameraHue = 7,
                               CameraSharpness = 9, CameraEffect = 10, CameraBrightnessMode = 11;
// Values of the effect property. EffectNight is "normal" with night mode on.
inline constexpr std::uint32_t EffectNone = 1, EffectGrayscale = 2, EffectSepia = 4, EffectCool = 8,
                               EffectNegative = 16, EffectNight = 128;
