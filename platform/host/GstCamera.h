// Camera picture sources through GStreamer: real cameras, video files, any source pipeline.
#pragma once

#include <memory>
#include <string>

#include "platform/CameraSources.h"

enum class GstSourceKind { Pipeline, File, V4l2 };

// description: the source part of a pipeline ("videotestsrc", "v4l2src device=..."); it is
// followed by conversion to UYVY at the sensor mode. A File source loops at its end; a V4l2
// source takes the camera properties through the camera's own controls where it has them.
std::unique_ptr<CameraSource> MakeGstSource(const std::string& name, const std::string& description,
                                            GstSourceKind kind);
bool GstElementAvailable(const char* factory);
