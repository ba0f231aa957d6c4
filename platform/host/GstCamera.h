// Camera picture sources through GStreamer: real cameras, video files, any source pipeline.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/CameraModes.h"
#include "platform/CameraSources.h"

enum class GstSourceKind { Pipeline, File, V4l2 };

// description: the source part of a pipeline ("videotestsrc", "v4l2src device=..."), ending in
// raw or JPEG pictures. The source's mode is chosen from the modes it offers for the sensor mode
// asked for; its picture is cropped around the centre to the sensor mode's shape and scaled to
// it, as UYVY. start() builds the pipeline and opens the source (a bad description or a device
// that cannot open fails there); the pictures then come on a worker thread of the source's own,
// which also tries again every few seconds after the source has stopped or given no picture for
// five seconds. A File source loops at its end; a V4l2 source takes the camera properties through
// the camera's own controls where it has them.
std::unique_ptr<CameraSource> MakeGstSource(const std::string& name, const std::string& description,
                                            GstSourceKind kind);
bool GstElementAvailable(const char* factory);
// A value inside a pipeline description, quoted.
std::string Quoted(const std::string& text);
// The source element of a PipeWire camera: the node of that serial or name, else the default.
std::string PipeWireDescription(const std::string& node);

// A camera the system offers (GStreamer's device monitor: V4L2 devices, PipeWire nodes).
struct FoundCamera {
  std::string name;         // what the camera calls itself
  std::string spec;         // the --camera value that selects it
  std::string description;  // its source element for MakeGstSource
  GstSourceKind kind;
  std::vector<CameraMode> modes;
};
std::vector<FoundCamera> FindCameras();
