// The simulated camera stream driver "LCM1:": the device's request protocol over a picture
// source, with the sensor modes and crops of the capture formats and the camera properties.
#pragma once

#include <memory>

#include "platform/CameraProtocol.h"
#include "platform/CameraSources.h"
#include "platform/Device.h"

// The one simulated driver, now over this source. A source handed over started keeps running
// until the device is closed; opening the device starts it otherwise.
const StreamDriver* SimulatedCameraDriver(std::unique_ptr<CameraSource> source, bool started = false);
// The source in use, or null (tests wait on it for pictures).
CameraSource* SimulatedCameraSource();

