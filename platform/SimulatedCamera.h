// The simulated camera stream driver "LCM1:": the device's request protocol over a picture
// source, with the sensor modes and crops of the capture formats and the camera properties.
#pragma once

#include <memory>

#include "platform/CameraSources.h"
#include "platform/Device.h"

// The one simulated driver, now over this source. A source handed over started keeps running
// until the device is closed; opening the device starts it otherwise.
const StreamDriver* SimulatedCameraDriver(std::unique_ptr<CameraSource> source, bool started = false);
// The source in use, or null (tests wait on it for pictures).
CameraSource* SimulatedCameraSource();

// Camera property ids and their neutral values, as the driver understands them.
inline constexpr std::uint32_t CameraFlicker = 1, CameraAmbience = 2, CameraContrast = 4,
                               CameraBrightness = 5, CameraSaturation = 6, CameraHue = 7,
                               CameraSharpness = 9, CameraEffect = 10, CameraBrightnessMode = 11;
inline constexpr std::uint32_t EffectNone = 1, EffectGrayscale = 2, EffectSepia = 4, EffectCool = 8,
                               EffectNegative = 16, EffectNight = 128;
