/*
 * Turns a --camera value into a started stream driver. MakeCamera picks a path by the value's
 * first word; the helpers check what they can before opening anything, build a CameraSource and
 * pass it to Start, which starts it and wraps it in the driver. AutoSource is a source that stands
 * in for another: its thread tries the cameras found and publishes the first that gives a picture,
 * or the synthetic scene, in active_ under mutex_. Callers' requests are forwarded to active_ from
 * then on, and found_ wakes those who wait for it.
 */
#include "platform/host/Cameras.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "platform/HostNotice.h"
#include "platform/SimulatedCamera.h"
#include "platform/host/GstCamera.h"

namespace {

constexpr const char* Usage = "auto, synthetic, none, v4l2[:DEVICE], pipewire[:NODE], file:PATH, gst:PIPELINE";
// The whole search of --camera auto, the cameras' first pictures included.
constexpr auto SearchTime = std::chrono::milliseconds(4500);

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool AnyVideoDevice() {
  std::error_code ec;
  // With the error code, a /dev that cannot be opened gives an empty loop, and so false, instead
  // of an exception.
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    if (StartsWith(entry.path().filename().string(), "video")) return true;
  return false;
}

// --camera auto: the system's cameras tried in the order it lists them, each until the search's
// time is up, on a thread of its own; the synthetic scene when none gives a picture. No picture
// is given while the search runs.
class AutoSource : public CameraSource {
 public:
  explicit AutoSource(int fps) : fps_(fps) {}
  ~AutoSource() override { stop(); }
  const std::string& name() const override { return name_; }

  // Succeeds without waiting for the search: finding no camera is no error here, since the
  // synthetic scene takes over.
  bool start(std::string&) override {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier search is
    // joined first.
    stop();
    std::lock_guard lock(mutex_);
    cancelled_ = false;
    search_ = std::thread([this] { Search(); });
    return true;
  }

  // The order matters: cancelled_ is set first so that the search gives up at its next check, and
  // active_ is taken only after the join, when Use can no longer fill it.
  void stop() override {
    {
      std::lock_guard lock(mutex_);
      cancelled_ = true;
    }
    found_.notify_all();
    if (search_.joinable()) search_.join();
    std::unique_ptr<CameraSource> active;
    {
      std::lock_guard lock(mutex_);
      active = std::move(active_);
    }
    // Stopped outside the lock, because a source may have to join a worker of its own, and other
    // callers need not wait for that.
    if (active) active->stop();
  }

  void setMode(int width, int height) override {
    std::lock_guard lock(mutex_);
    // Kept even when no source is active, so that cameras tried later and the final source get the
    // size.
    width_ = width;
    height_ = height;
    if (active_) active_->setMode(width, height);
  }

  bool take(std::uint8_t* out, std::uint64_t& sequence) override {
    std::lock_guard lock(mutex_);
    return active_ && active_->take(out, sequence);
  }

  bool waitForPicture(std::uint64_t sequence, DWORD timeoutMs) override {
    // One deadline covers both waits: with a timeout of 500 ms and a source found after 200 ms,
    // about 300 ms are left for its picture.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    CameraSource* active;
    {
      std::unique_lock lock(mutex_);
      if (!found_.wait_until(lock, deadline, [&] { return active_ || cancelled_; }) || !active_) return false;
      active = active_.get();
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The deadline may have passed by now, and a negative count would become a huge unsigned
    // timeout.
    return active->waitForPicture(sequence, static_cast<DWORD>(std::max<std::int64_t>(left.count(), 0)));
  }

  bool setControl(std::uint32_t id, std::uint32_t value) override {
    std::lock_guard lock(mutex_);
    return active_ && active_->setControl(id, value);
  }

  bool ended(std::string& reason) override {
    std::lock_guard lock(mutex_);
    return active_ && active_->ended(reason);
  }

 private:
  void Search() {
    // Taken before FindCameras, so listing the devices uses up search time too. The cameras share
    // this deadline: a slow first one can leave no time for the next.
    const auto deadline = std::chrono::steady_clock::now() + SearchTime;
    std::string reason = "no camera found";
    for (const FoundCamera& camera : FindCameras()) {
      if (Cancelled() || std::chrono::steady_clock::now() >= deadline) break;
      if (auto source = TryCamera(camera, deadline, reason)) {
        // After a success, a later fallback is reported again even if its reason is the same.
        said_.clear();
        return Use(std::move(source), camera.spec);
      }
    }
    if (Cancelled()) return;
    if (reason != said_) HostNotice("%s; using the synthetic scene", reason.c_str());  // once, not at each show
    said_ = reason;
    Use(MakeSyntheticSource(fps_), "synthetic");
  }

  // The camera started, once it has given a picture before the deadline; else null and why not.
  std::unique_ptr<CameraSource> TryCamera(const FoundCamera& camera, std::chrono::steady_clock::time_point deadline,
                                          std::string& reason) {
    std::unique_ptr<CameraSource> source = MakeGstSource(camera.spec, camera.description, camera.kind);
    {
      std::lock_guard lock(mutex_);
      // Set before start so the pipeline is built for the asked size at once; a width of 0 means
      // that no size was asked yet.
      if (width_ > 0) source->setMode(width_, height_);
    }
    std::string error;
    if (!source->start(error)) {
      reason = "camera " + camera.spec + ": " + error;
      return nullptr;
    }
    constexpr auto Step = std::chrono::milliseconds(100);
    while (!Cancelled() && std::chrono::steady_clock::now() < deadline) {
      // Waits in steps of 100 ms, so a cancel or the deadline is noticed soon even if the camera
      // stays silent.
      if (source->waitForPicture(CameraSource::NoPicture, static_cast<DWORD>(Step.count()))) return source;
      // A failed source returns from its wait at once, so without this the loop would spin until
      // the deadline.
      if (source->ended(error)) break;
    }
    if (!source->ended(error)) error = "no picture in time";
    reason = "camera " + camera.spec + ": " + error;
    // Returning destroys the source, which closes this camera before the next is tried.
    return nullptr;
  }

  void Use(std::unique_ptr<CameraSource> source, const std::string& name) {
    {
      std::lock_guard lock(mutex_);
      // stop() may have come after the search's last check; the source is then dropped instead of
      // being published behind its back.
      if (cancelled_) return;
      // Repeated because setMode may have been called during the trial, when active_ was still
      // null.
      if (width_ > 0) source->setMode(width_, height_);  // a camera tried runs; the scene needs no start
      active_ = std::move(source);
      name_ = name;
    }
    found_.notify_all();
  }

  bool Cancelled() {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  int fps_;
  std::thread search_;
  std::mutex mutex_;
  std::condition_variable found_;
  // Null while the search runs and after stop(); guarded by mutex_.
  std::unique_ptr<CameraSource> active_;
  std::string name_ = "auto";
  std::string said_;  // the search thread's: why the last search fell back
  int width_ = 0, height_ = 0;
  bool cancelled_ = false;
};

const StreamDriver* Start(std::unique_ptr<CameraSource> source, std::string& error) {
  std::string reason;
  if (!source->start(reason)) {
    error = "camera " + source->name() + ": " + reason;
    return nullptr;
  }
  return SimulatedCameraDriver(std::move(source), true);
}

// The part after "kind:" of a spec, or "" for the bare kind; false for another word.
bool SpecArgument(const std::string& spec, const std::string& kind, std::string& argument) {
  // For kind "v4l2", both "v4l2" and "v4l2:" give an empty argument, "v4l2:/dev/video0" gives
  // "/dev/video0", and "v4l2x" gives false.
  if (spec == kind) return argument.clear(), true;
  if (!StartsWith(spec, (kind + ":").c_str())) return false;
  argument = spec.substr(kind.size() + 1);
  return true;
}

const StreamDriver* StartV4l2(const std::string& spec, std::string& error) {
  std::string device;
  if (!SpecArgument(spec, "v4l2", device)) {
    error = "unknown camera source '" + spec + "' (" + Usage + ")";
    return nullptr;
  }
  if (!device.empty() && !std::filesystem::exists(device)) {
    error = "camera " + spec + ": no such device " + device;
    return nullptr;
  }
  if (device.empty() && !AnyVideoDevice()) {
    error = "camera " + spec + ": no camera found (no /dev/video* device)";
    return nullptr;
  }
  // GstSource looks the element up as lumeko_src to reach its device descriptor; under another
  // name setControl would return false.
  const std::string description = "v4l2src name=lumeko_src" + (device.empty() ? std::string() : " device=" + Quoted(device));
  return Start(MakeGstSource(spec, description, GstSourceKind::V4l2), error);
}

const StreamDriver* StartPipeWire(const std::string& spec, std::string& error) {
  std::string node;
  if (!SpecArgument(spec, "pipewire", node)) {
    error = "unknown camera source '" + spec + "' (" + Usage + ")";
    return nullptr;
  }
  if (!GstElementAvailable("pipewiresrc")) {
    error = "camera " + spec + ": GStreamer has no PipeWire source (pipewiresrc)";
    return nullptr;
  }
  return Start(MakeGstSource(spec, PipeWireDescription(node), GstSourceKind::Pipeline), error);
}

const StreamDriver* StartFile(const std::string& spec, std::string& error) {
  // Skips the five characters of "file:", which MakeCamera has already matched.
  std::string path = spec.substr(5);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) {
    error = "camera " + spec + ": no such file";
    return nullptr;
  }
  // The File kind makes the source seek back to the start at the end of the stream, where other
  // kinds fail.
  return Start(MakeGstSource(spec, "filesrc location=" + Quoted(path) + " ! decodebin", GstSourceKind::File), error);
}

}  // namespace

const StreamDriver* MakeCamera(const std::string& spec, int fps, std::string& error) {
  // Cleared first because a null result with an empty error is how "none" differs from a failure.
  error.clear();
  if (spec == "none") return nullptr;
  if (spec == "synthetic") return SimulatedCameraDriver(MakeSyntheticSource(fps));
  if (spec == "auto") return Start(std::make_unique<AutoSource>(fps), error);
  // Only the prefix is tested here, so a word such as "v4l2x" is turned down by the helper.
  if (StartsWith(spec, "v4l2")) return StartV4l2(spec, error);
  if (StartsWith(spec, "pipewire")) return StartPipeWire(spec, error);
  if (StartsWith(spec, "file:")) return StartFile(spec, error);
  if (StartsWith(spec, "gst:") && spec.size() > 4)
    return Start(MakeGstSource(spec, spec.substr(4), GstSourceKind::Pipeline), error);
  error = "unknown camera source '" + spec + "' (" + Usage + ")";
  return nullptr;
}

int ListCameras() {
  const std::vector<FoundCamera> cameras = FindCameras();
  if (cameras.empty()) std::puts("No camera found.");
  for (const FoundCamera& camera : cameras)
    std::printf("%s: --camera %s: %s\n", camera.name.c_str(), camera.spec.c_str(), DescribeModes(camera.modes).c_str());
  // Finding no camera is not a failure, so the exit status is 0 then too.
  return 0;
}
