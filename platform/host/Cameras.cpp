#include "platform/host/Cameras.h"

#include <cstdio>
#include <filesystem>

#include "platform/SimulatedCamera.h"
#include "platform/host/GstCamera.h"

namespace {

constexpr const char* Usage = "auto, synthetic, none, v4l2[:DEVICE], file:PATH, gst:PIPELINE";

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// A value inside a pipeline description, quoted.
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

bool AnyVideoDevice() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    if (StartsWith(entry.path().filename().string(), "video")) return true;
  return false;
}

// v4l2src on the device, or on the system's default when none is named; pipewiresrc when the
// desktop gives cameras that way and there is no video device node.
std::string V4l2Description(const std::string& device, GstSourceKind& kind) {
  if (device.empty() && !AnyVideoDevice() && GstElementAvailable("pipewiresrc")) {
    kind = GstSourceKind::Pipeline;
    return "pipewiresrc name=lumeko_src";
  }
  kind = GstSourceKind::V4l2;
  return "v4l2src name=lumeko_src" + (device.empty() ? std::string() : " device=" + Quoted(device));
}

const StreamDriver* Start(std::unique_ptr<CameraSource> source, std::string& error) {
  std::string reason;
  if (!source->start(reason)) {
    error = "camera " + source->name() + ": " + reason;
    return nullptr;
  }
  return SimulatedCameraDriver(std::move(source), true);
}

const StreamDriver* StartV4l2(const std::string& spec, std::string& error) {
  std::string device = spec.size() > 4 ? spec.substr(5) : std::string();
  if (spec.size() > 4 && spec[4] != ':') {
    error = "unknown camera source '" + spec + "' (" + Usage + ")";
    return nullptr;
  }
  if (!device.empty() && !std::filesystem::exists(device)) {
    error = "camera " + spec + ": no such device " + device;
    return nullptr;
  }
  if (device.empty() && !AnyVideoDevice() && !GstElementAvailable("pipewiresrc")) {
    error = "camera " + spec + ": no camera found (no /dev/video* device)";
    return nullptr;
  }
  GstSourceKind kind;
  std::string description = V4l2Description(device, kind);
  return Start(MakeGstSource(spec, description, kind), error);
}

const StreamDriver* StartFile(const std::string& spec, std::string& error) {
  std::string path = spec.substr(5);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    error = "camera " + spec + ": no such file";
    return nullptr;
  }
  return Start(MakeGstSource(spec, "filesrc location=" + Quoted(path) + " ! decodebin", GstSourceKind::File), error);
}

const StreamDriver* StartAuto(int fps) {
  std::string error;
  if (AnyVideoDevice() || GstElementAvailable("pipewiresrc"))
    if (const StreamDriver* driver = StartV4l2("v4l2", error)) return driver;
  if (error.empty()) error = "no camera found";
  std::fprintf(stderr, "lumeko: %s; using the synthetic scene\n", error.c_str());
  return SimulatedCameraDriver(MakeSyntheticSource(fps));
}

}  // namespace

const StreamDriver* MakeCamera(const std::string& spec, int fps, std::string& error) {
  error.clear();
  if (spec == "none") return nullptr;
  if (spec == "synthetic") return SimulatedCameraDriver(MakeSyntheticSource(fps));
  if (spec == "auto") return StartAuto(fps);
  if (StartsWith(spec, "v4l2")) return StartV4l2(spec, error);
  if (StartsWith(spec, "file:")) return StartFile(spec, error);
  if (StartsWith(spec, "gst:") && spec.size() > 4)
    return Start(MakeGstSource(spec, spec.substr(4), GstSourceKind::Pipeline), error);
  error = "unknown camera source '" + spec + "' (" + Usage + ")";
  return nullptr;
}
