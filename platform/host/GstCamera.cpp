// GStreamer camera sources: a pipeline ending in UYVY pictures of the sensor mode in an appsink.
#include "platform/host/GstCamera.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/SimulatedCamera.h"

namespace {

constexpr int FirstPictureWaitMs = 5000;
constexpr int DefaultWidth = 640, DefaultHeight = 480;

bool InitGst(std::string& error) {
  static bool ok = [] {
    GError* err = nullptr;
    bool result = gst_init_check(nullptr, nullptr, &err);
    if (err) g_error_free(err);
    return result;
  }();
  if (!ok) error = "GStreamer cannot start";
  return ok;
}

std::string OneLine(const char* text) {
  std::string line = text ? text : "";
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

GstCaps* ModeCaps(int width, int height) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "UYVY", "width", G_TYPE_INT, width,
                             "height", G_TYPE_INT, height, nullptr);
}

// A camera property as a V4L2 control: our setting's steps spread over the control's range.
struct V4l2Mapping {
  std::uint32_t property;
  std::uint32_t control;
  int steps;  // our values 1..steps
};
constexpr V4l2Mapping V4l2Controls[] = {
    {CameraBrightness, V4L2_CID_BRIGHTNESS, 9}, {CameraContrast, V4L2_CID_CONTRAST, 9},
    {CameraSaturation, V4L2_CID_SATURATION, 9}, {CameraHue, V4L2_CID_HUE, 8},
    {CameraSharpness, V4L2_CID_SHARPNESS, 15}};

class GstSource : public CameraSource {
 public:
  GstSource(std::string name, std::string description, GstSourceKind kind)
      : name_(std::move(name)), description_(std::move(description)), kind_(kind) {}
  ~GstSource() override { stop(); }
  const std::string& name() const override { return name_; }

  bool start(std::string& error) override {
    stop();
    if (!InitGst(error) || !Build(error)) return false;
    failed_ = false;
    picture_ = 0;
    polling_ = true;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      error = "cannot start: " + BusError();
      stop();
      return false;
    }
    bus_ = std::thread([this] { WatchBus(); });
    if (!waitForPicture(NoPicture, FirstPictureWaitMs)) {
      {
        std::lock_guard lock(mutex_);
        error = failed_ ? failure_ : "no picture within 5 seconds";
      }
      stop();
      return false;
    }
    return true;
  }

  void stop() override {
    polling_ = false;
    if (bus_.joinable()) bus_.join();
    if (pipeline_) {
      gst_element_set_state(pipeline_, GST_STATE_NULL);  // returns once no sample is in flight
      gst_object_unref(pipeline_);
      pipeline_ = nullptr;
    }
    std::lock_guard lock(mutex_);  // orders the last OnSample before whatever follows
    if (caps_) gst_object_unref(caps_);
    if (src_) gst_object_unref(src_);
    caps_ = src_ = nullptr;
  }

  void setMode(int width, int height) override {
    {
      std::lock_guard lock(mutex_);
      width_ = width;
      height_ = height;
      staging_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
      ready_ = false;
    }
    if (caps_) {
      GstCaps* caps = ModeCaps(width, height);
      g_object_set(caps_, "caps", caps, nullptr);
      gst_caps_unref(caps);
    }
  }

  bool take(std::uint8_t* out, std::uint64_t& sequence) override {
    std::lock_guard lock(mutex_);
    if (!ready_ || picture_ == sequence) return false;
    std::memcpy(out, staging_.data(), staging_.size());
    sequence = picture_;
    return true;
  }

  bool waitForPicture(std::uint64_t sequence, DWORD timeoutMs) override {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return failed_ || (ready_ && picture_ != sequence); }) &&
           !failed_;
  }

  bool ended(std::string& reason) override {
    std::lock_guard lock(mutex_);
    if (failed_) reason = failure_;
    return failed_;
  }

  bool setControl(std::uint32_t id, std::uint32_t value) override {
    if (kind_ != GstSourceKind::V4l2 || !src_) return false;
    int fd = -1;
    g_object_get(src_, "device-fd", &fd, nullptr);
    if (fd < 0) return false;
    if (id == CameraFlicker) return SetPowerLine(fd, value);
    if (id == CameraAmbience) return SetWhiteBalance(fd, value);
    for (const V4l2Mapping& m : V4l2Controls)
      if (m.property == id) return SetScaled(fd, m.control, static_cast<int>(value), m.steps);
    return false;
  }

 private:
  bool Build(std::string& error) {
    std::string launch = description_ +
                         " ! videoconvert ! videoscale add-borders=false ! capsfilter name=lumeko_caps"
                         " ! appsink name=lumeko_sink max-buffers=1 drop=true";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &err);
    if (err) {
      error = "cannot build the pipeline: " + OneLine(err->message);
      g_error_free(err);
      if (pipeline) gst_object_unref(pipeline);
      return false;
    }
    pipeline_ = pipeline;
    caps_ = gst_bin_get_by_name(GST_BIN(pipeline_), "lumeko_caps");
    src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "lumeko_src");
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "lumeko_sink");
    if (width_ == 0) setMode(DefaultWidth, DefaultHeight);
    else setMode(width_, height_);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
      static_cast<GstSource*>(self)->OnSample(appsink);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    gst_object_unref(sink);
    return true;
  }

  // Called on a GStreamer thread: copies the picture when it has the current mode's size.
  void OnSample(GstAppSink* appsink) {
    GstSample* sample = gst_app_sink_pull_sample(appsink);
    if (!sample) return;
    GstVideoInfo info;
    GstVideoFrame frame;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) &&
        gst_video_frame_map(&frame, &info, gst_sample_get_buffer(sample), GST_MAP_READ)) {
      std::lock_guard lock(mutex_);
      if (GST_VIDEO_INFO_WIDTH(&info) == width_ && GST_VIDEO_INFO_HEIGHT(&info) == height_) {
        auto rowBytes = static_cast<std::size_t>(width_) * 2;
        const auto* pixels = static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0));
        int stride = GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0);
        for (int y = 0; y < height_; ++y)
          std::memcpy(staging_.data() + static_cast<std::size_t>(y) * rowBytes, pixels + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
        ready_ = true;
        ++picture_;
        changed_.notify_all();
      }
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
  }

  // Loops files at their end and turns a pipeline error into a failure.
  void WatchBus() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    while (polling_) {
      GstMessage* message = gst_bus_timed_pop_filtered(
          bus, 100 * GST_MSECOND, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
      if (!message) continue;
      if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && kind_ == GstSourceKind::File) {
        gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                                static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
      } else {
        std::string reason = "the stream ended";
        if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) reason = ErrorText(message);
        std::lock_guard lock(mutex_);
        failed_ = true;
        failure_ = reason;
        changed_.notify_all();
      }
      gst_message_unref(message);
    }
    gst_object_unref(bus);
  }

  static std::string ErrorText(GstMessage* message) {
    GError* err = nullptr;
    gst_message_parse_error(message, &err, nullptr);
    std::string text = OneLine(err ? err->message : "unknown error");
    if (err) g_error_free(err);
    return text;
  }

  std::string BusError() {
    GstBus* bus = gst_element_get_bus(pipeline_);
    GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
    std::string text = message ? ErrorText(message) : "the pipeline refused to play";
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    return text;
  }

  static bool SetScaled(int fd, std::uint32_t id, int value, int steps) {
    v4l2_queryctrl query{};
    query.id = id;
    if (ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
    v4l2_control control{id, query.minimum + (query.maximum - query.minimum) * (std::clamp(value, 1, steps) - 1) / (steps - 1)};
    return ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
  }

  static bool SetControl(int fd, std::uint32_t id, int value) {
    v4l2_control control{id, value};
    return ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
  }

  static bool SetPowerLine(int fd, std::uint32_t value) {
    int mode = value == 2 ? V4L2_CID_POWER_LINE_FREQUENCY_50HZ
               : value == 4 ? V4L2_CID_POWER_LINE_FREQUENCY_60HZ
                            : V4L2_CID_POWER_LINE_FREQUENCY_AUTO;
    return SetControl(fd, V4L2_CID_POWER_LINE_FREQUENCY, mode) ||
           (mode == V4L2_CID_POWER_LINE_FREQUENCY_AUTO && SetControl(fd, V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CID_POWER_LINE_FREQUENCY_50HZ));
  }

  // Auto, or a fixed colour temperature for daylight, incandescent and fluorescent light.
  static bool SetWhiteBalance(int fd, std::uint32_t value) {
    int kelvin = value == 2 ? 6500 : value == 4 ? 2800 : value == 8 ? 4000 : 0;
    if (!SetControl(fd, V4L2_CID_AUTO_WHITE_BALANCE, kelvin == 0)) return false;
    return kelvin == 0 || SetControl(fd, V4L2_CID_WHITE_BALANCE_TEMPERATURE, kelvin);
  }

  std::string name_, description_;
  GstSourceKind kind_;
  GstElement* pipeline_ = nullptr;
  GstElement* caps_ = nullptr;
  GstElement* src_ = nullptr;
  std::thread bus_;
  std::atomic<bool> polling_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  int width_ = 0, height_ = 0;
  std::vector<std::uint8_t> staging_;
  bool ready_ = false, failed_ = false;
  std::string failure_;
  std::uint64_t picture_ = 0;
};

}  // namespace

std::unique_ptr<CameraSource> MakeGstSource(const std::string& name, const std::string& description,
                                            GstSourceKind kind) {
  return std::make_unique<GstSource>(name, description, kind);
}

bool GstElementAvailable(const char* factory) {
  std::string error;
  if (!InitGst(error)) return false;
  GstElementFactory* found = gst_element_factory_find(factory);
  if (found) gst_object_unref(found);
  return found != nullptr;
}
