// GStreamer camera sources: the source's pipeline, its mode chosen from what it offers, then
// decoding, a centred crop to the sensor mode's shape and a scale to its size, as UYVY in an
// appsink. A worker thread of the source's own plays it, watches it and tries again after a stop.
#include "platform/host/GstCamera.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

#include "platform/HostNotice.h"
#include "platform/SimulatedCamera.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto FirstPictureWait = std::chrono::seconds(5);
constexpr auto RetryDelay = std::chrono::seconds(3);
constexpr GstClockTime BusPoll = 100 * GST_MSECOND;
constexpr int DefaultWidth = 640, DefaultHeight = 480;
constexpr int PreferredRate = 30;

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

// ---- The modes a source offers, read from its caps.

// The values a caps field allows: each of a list, a range's value nearest to want.
std::vector<int> IntsOf(const GValue* value, int want) {
  if (!value) return {want};
  if (G_VALUE_HOLDS_INT(value)) return {g_value_get_int(value)};
  if (GST_VALUE_HOLDS_INT_RANGE(value))
    return {std::clamp(want, gst_value_get_int_range_min(value), gst_value_get_int_range_max(value))};
  std::vector<int> ints;
  if (GST_VALUE_HOLDS_LIST(value))
    for (guint i = 0; i < gst_value_list_get_size(value); ++i) {
      const GValue* item = gst_value_list_get_value(value, i);
      if (G_VALUE_HOLDS_INT(item)) ints.push_back(g_value_get_int(item));
    }
  return ints;
}

using Rate = std::pair<int, int>;

Rate RateOf(const GValue* fraction) {
  return {gst_value_get_fraction_numerator(fraction), gst_value_get_fraction_denominator(fraction)};
}

bool RateBelow(Rate a, Rate b) {
  return static_cast<std::int64_t>(a.first) * b.second < static_cast<std::int64_t>(b.first) * a.second;
}

// A rate range gives 30 frames a second where it can, else the end nearest to it.
std::vector<Rate> RatesOf(const GValue* value) {
  if (!value) return {{0, 1}};
  if (GST_VALUE_HOLDS_FRACTION(value)) return {RateOf(value)};
  if (GST_VALUE_HOLDS_FRACTION_RANGE(value)) {
    Rate low = RateOf(gst_value_get_fraction_range_min(value));
    Rate high = RateOf(gst_value_get_fraction_range_max(value));
    Rate preferred{PreferredRate, 1};
    return {RateBelow(high, preferred) ? high : RateBelow(preferred, low) ? low : preferred};
  }
  std::vector<Rate> rates;
  if (GST_VALUE_HOLDS_LIST(value))
    for (guint i = 0; i < gst_value_list_get_size(value); ++i)
      if (GST_VALUE_HOLDS_FRACTION(gst_value_list_get_value(value, i)))
        rates.push_back(RateOf(gst_value_list_get_value(value, i)));
  return rates;
}

std::vector<std::string> FormatsOf(const GValue* value) {
  if (!value) return {""};
  if (G_VALUE_HOLDS_STRING(value)) return {g_value_get_string(value)};
  std::vector<std::string> formats;
  if (GST_VALUE_HOLDS_LIST(value))
    for (guint i = 0; i < gst_value_list_get_size(value); ++i)
      if (G_VALUE_HOLDS_STRING(gst_value_list_get_value(value, i)))
        formats.emplace_back(g_value_get_string(gst_value_list_get_value(value, i)));
  return formats;
}

bool InSystemMemory(const GstCaps* caps, guint index) {
  GstCapsFeatures* features = gst_caps_get_features(caps, index);
  return !features || gst_caps_features_is_any(features) ||
         gst_caps_features_is_equal(features, GST_CAPS_FEATURES_MEMORY_SYSTEM_MEMORY);
}

bool IsRange(const GValue* value) { return value && GST_VALUE_HOLDS_INT_RANGE(value); }

// Every raw or JPEG mode the caps allow; a size range gives the size nearest to the asked one, and
// the mode is marked in sized as one the source makes at any size.
std::vector<CameraMode> ModesOfCaps(const GstCaps* caps, int askedWidth, int askedHeight,
                                    std::vector<bool>* anySize = nullptr) {
  std::vector<CameraMode> modes;
  if (!caps || gst_caps_is_any(caps)) return modes;
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    const bool raw = gst_structure_has_name(s, "video/x-raw");
    if ((!raw && !gst_structure_has_name(s, "image/jpeg")) || !InSystemMemory(caps, i)) continue;
    const std::vector<std::string> formats = raw ? FormatsOf(gst_structure_get_value(s, "format"))
                                                 : std::vector<std::string>{""};
    const GValue* widths = gst_structure_get_value(s, "width");
    const GValue* heights = gst_structure_get_value(s, "height");
    for (const std::string& format : formats)
      for (int width : IntsOf(widths, askedWidth))
        for (int height : IntsOf(heights, askedHeight))
          for (Rate rate : RatesOf(gst_structure_get_value(s, "framerate"))) {
            modes.push_back({raw ? CameraMode::Coding::Raw : CameraMode::Coding::Jpeg, format, width, height,
                             rate.first, rate.second});
            if (anySize) anySize->push_back(IsRange(widths) || IsRange(heights));
          }
  }
  return modes;
}

// The caps that hold the source to a mode. A source that makes any size (a test source, a parser
// that does not know its stream until it runs) is held to the coding only, and left to follow
// what is asked downstream.
GstCaps* CapsOfMode(const CameraMode& mode, bool anySize) {
  const bool raw = mode.coding == CameraMode::Coding::Raw;
  GstCaps* caps = gst_caps_new_empty_simple(raw ? "video/x-raw" : "image/jpeg");
  if (anySize) return caps;
  if (raw && !mode.format.empty()) gst_caps_set_simple(caps, "format", G_TYPE_STRING, mode.format.c_str(), nullptr);
  gst_caps_set_simple(caps, "width", G_TYPE_INT, mode.width, "height", G_TYPE_INT, mode.height, nullptr);
  if (mode.rateNumerator > 0)
    gst_caps_set_simple(caps, "framerate", GST_TYPE_FRACTION, mode.rateNumerator, mode.rateDenominator, nullptr);
  return caps;
}

GstCaps* SensorCaps(int width, int height) {
  return gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "UYVY", "width", G_TYPE_INT, width,
                             "height", G_TYPE_INT, height, nullptr);
}

std::string ErrorText(GstMessage* message) {
  GError* err = nullptr;
  gst_message_parse_error(message, &err, nullptr);
  std::string text = OneLine(err ? err->message : "unknown error");
  if (err) g_error_free(err);
  return text;
}

std::string BusError(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  std::string text = message ? ErrorText(message) : "the pipeline refused to play";
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  return text;
}

// ---- Camera properties through V4L2 controls.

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

bool SetV4l2Control(int fd, std::uint32_t id, int value) {
  v4l2_control control{id, value};
  return ioctl(fd, VIDIOC_S_CTRL, &control) == 0;
}

bool SetScaled(int fd, std::uint32_t id, int value, int steps) {
  v4l2_queryctrl query{};
  query.id = id;
  if (ioctl(fd, VIDIOC_QUERYCTRL, &query) != 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED)) return false;
  return SetV4l2Control(fd, id, query.minimum + (query.maximum - query.minimum) * (std::clamp(value, 1, steps) - 1) / (steps - 1));
}

bool SetPowerLine(int fd, std::uint32_t value) {
  int mode = value == 2 ? V4L2_CID_POWER_LINE_FREQUENCY_50HZ
             : value == 4 ? V4L2_CID_POWER_LINE_FREQUENCY_60HZ
                          : V4L2_CID_POWER_LINE_FREQUENCY_AUTO;
  return SetV4l2Control(fd, V4L2_CID_POWER_LINE_FREQUENCY, mode) ||
         (mode == V4L2_CID_POWER_LINE_FREQUENCY_AUTO &&
          SetV4l2Control(fd, V4L2_CID_POWER_LINE_FREQUENCY, V4L2_CID_POWER_LINE_FREQUENCY_50HZ));
}

// Auto, or a fixed colour temperature for daylight, incandescent and fluorescent light.
bool SetWhiteBalance(int fd, std::uint32_t value) {
  int kelvin = value == 2 ? 6500 : value == 4 ? 2800 : value == 8 ? 4000 : 0;
  if (!SetV4l2Control(fd, V4L2_CID_AUTO_WHITE_BALANCE, kelvin == 0)) return false;
  return kelvin == 0 || SetV4l2Control(fd, V4L2_CID_WHITE_BALANCE_TEMPERATURE, kelvin);
}

bool SetCameraControl(int fd, std::uint32_t id, std::uint32_t value) {
  if (id == CameraFlicker) return SetPowerLine(fd, value);
  if (id == CameraAmbience) return SetWhiteBalance(fd, value);
  for (const V4l2Mapping& m : V4l2Controls)
    if (m.property == id) return SetScaled(fd, m.control, static_cast<int>(value), m.steps);
  return false;
}

// ---- The source.

class GstSource : public CameraSource {
 public:
  GstSource(std::string name, std::string description, GstSourceKind kind)
      : name_(std::move(name)), description_(std::move(description)), kind_(kind) {}
  ~GstSource() override { stop(); }
  const std::string& name() const override { return name_; }

  bool start(std::string& error) override {
    stop();
    if (!InitGst(error)) return false;
    {
      std::lock_guard lock(mutex_);
      if (width_ == 0) Resize(DefaultWidth, DefaultHeight);
      failed_ = quit_ = false;
      failure_.clear();
    }
    // A camera that has opened before is tried again until it is back.
    if (!Prepare(error)) {
      if (!opened_) return false;
      Fail(error);
    }
    opened_ = true;
    worker_ = std::thread([this] { Run(); });
    return true;
  }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
    Teardown();
  }

  void setMode(int width, int height) override {
    {
      std::lock_guard lock(mutex_);
      Resize(width, height);
      modeChanged_ = true;
    }
    changed_.notify_all();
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
    if (kind_ != GstSourceKind::V4l2) return false;
    GstElement* src = nullptr;
    {
      std::lock_guard lock(mutex_);
      if (src_) src = GST_ELEMENT(gst_object_ref(src_));
    }
    if (!src) return false;
    int fd = -1;
    g_object_get(src, "device-fd", &fd, nullptr);
    gst_object_unref(src);
    return fd >= 0 && SetCameraControl(fd, id, value);
  }

 private:
  // Called with mutex_ held.
  void Resize(int width, int height) {
    width_ = width;
    height_ = height;
    staging_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2);
    ready_ = false;
  }

  std::pair<int, int> Asked() {
    std::lock_guard lock(mutex_);
    return {width_, height_};
  }

  // Builds the pipeline up to the mode filter, opens the source (READY) and reads its modes,
  // then chooses the mode and adds decoding, crop, scale and the sink.
  bool Prepare(std::string& error) {
    const std::string launch = description_ + " ! capsfilter name=lumeko_mode";
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(launch.c_str(), &err);
    if (err) {
      error = "cannot build the pipeline: " + OneLine(err->message);
      g_error_free(err);
      if (pipeline) gst_object_unref(pipeline);
      return false;
    }
    pipeline_ = pipeline;
    mode_ = gst_bin_get_by_name(GST_BIN(pipeline_), "lumeko_mode");
    {
      std::lock_guard lock(mutex_);
      src_ = gst_bin_get_by_name(GST_BIN(pipeline_), "lumeko_src");
    }
    if (gst_element_set_state(pipeline_, GST_STATE_READY) == GST_STATE_CHANGE_FAILURE) {
      error = "cannot start: " + BusError(pipeline_);
      Teardown();
      return false;
    }
    GstPad* pad = gst_element_get_static_pad(mode_, "sink");
    offered_ = gst_pad_peer_query_caps(pad, nullptr);
    gst_object_unref(pad);
    auto [width, height] = Asked();
    modeCaps_ = ModeCaps(width, height);
    if (modeCaps_) g_object_set(mode_, "caps", modeCaps_, nullptr);
    const bool jpeg = modeCaps_ && gst_structure_has_name(gst_caps_get_structure(modeCaps_, 0), "image/jpeg");
    if (!AddTail(jpeg, width, height, error)) {
      Teardown();
      return false;
    }
    return true;
  }

  // The caps of the mode chosen for the asked size; null when the source names no mode.
  GstCaps* ModeCaps(int width, int height) {
    std::vector<bool> anySize;
    const std::vector<CameraMode> modes = ModesOfCaps(offered_, width, height, &anySize);
    const std::optional<ModeChoice> choice = ChooseCameraMode(modes, width, height);
    if (!choice) return nullptr;
    const auto chosen = std::find_if(modes.begin(), modes.end(), [&](const CameraMode& m) { return m == choice->mode; });
    return CapsOfMode(choice->mode, anySize[static_cast<std::size_t>(chosen - modes.begin())]);
  }

  bool AddTail(bool jpeg, int width, int height, std::string& error) {
    constexpr const char* Factories[] = {"jpegdec", "videoconvert", "videocrop", "videoscale", "capsfilter", "appsink"};
    GstElement* tail[std::size(Factories)] = {};
    GstElement* previous = mode_;
    for (std::size_t i = jpeg ? 0 : 1; i < std::size(Factories); ++i) {
      tail[i] = gst_element_factory_make(Factories[i], nullptr);
      if (!tail[i]) {
        error = std::string("GStreamer element ") + Factories[i] + " is missing";
        return false;
      }
      gst_bin_add(GST_BIN(pipeline_), tail[i]);
      if (!gst_element_link(previous, tail[i])) {
        error = std::string("cannot build the pipeline: could not link to ") + Factories[i];
        return false;
      }
      previous = tail[i];
    }
    crop_ = GST_ELEMENT(gst_object_ref(tail[2]));
    sizeFilter_ = GST_ELEMENT(gst_object_ref(tail[4]));
    g_object_set(tail[3], "add-borders", FALSE, nullptr);
    g_object_set(tail[5], "max-buffers", 1u, "drop", TRUE, nullptr);
    SetSensorCaps(width, height);
    GstPad* cropSink = gst_element_get_static_pad(crop_, "sink");
    gst_pad_add_probe(cropSink, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, OnCropEvent, this, nullptr);
    gst_object_unref(cropSink);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) {
      static_cast<GstSource*>(self)->OnSample(appsink);
      return GST_FLOW_OK;
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(tail[5]), &callbacks, this, nullptr);
    return true;
  }

  void SetSensorCaps(int width, int height) {
    GstCaps* caps = SensorCaps(width, height);
    g_object_set(sizeFilter_, "caps", caps, nullptr);
    gst_caps_unref(caps);
  }

  // The picture's size reaches the crop: the crop follows it and the sensor mode's shape.
  static GstPadProbeReturn OnCropEvent(GstPad*, GstPadProbeInfo* info, gpointer self) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
    GstCaps* caps = nullptr;
    gst_event_parse_caps(event, &caps);
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    int width = 0, height = 0;
    if (gst_structure_get_int(s, "width", &width) && gst_structure_get_int(s, "height", &height)) {
      auto* source = static_cast<GstSource*>(self);
      {
        std::lock_guard lock(source->mutex_);
        source->pictureWidth_ = width;
        source->pictureHeight_ = height;
      }
      source->ApplyCrop();
    }
    return GST_PAD_PROBE_OK;
  }

  // The crop of the picture's size to the asked shape; on the streaming thread when the picture's
  // size arrives, on the worker's when the asked size changes.
  void ApplyCrop() {
    int width, height, askedWidth, askedHeight;
    bool newSize;
    {
      std::lock_guard lock(mutex_);
      width = pictureWidth_, height = pictureHeight_, askedWidth = width_, askedHeight = height_;
      if (width <= 0 || height <= 0) return;
      newSize = scaledUpSaid_.insert({width, height, askedWidth, askedHeight}).second;
    }
    const PictureCrop crop = CentredCrop(width, height, askedWidth, askedHeight);
    g_object_set(crop_, "left", crop.left, "right", width - crop.left - crop.width, "top", crop.top, "bottom",
                 height - crop.top - crop.height, nullptr);
    if (newSize && (crop.width < askedWidth || crop.height < askedHeight))
      HostNotice("camera %s gives pictures of %dx%d: those of %dx%d are scaled up", name_.c_str(), width, height,
                 askedWidth, askedHeight);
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
          std::memcpy(staging_.data() + static_cast<std::size_t>(y) * rowBytes,
                      pixels + static_cast<std::ptrdiff_t>(y) * stride, rowBytes);
        ready_ = true;
        failed_ = false;
        ++picture_;
        changed_.notify_all();
      }
      gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
  }

  // ---- The worker: plays the pipeline, follows mode changes, and after a stop or five seconds
  // without a picture tears it down and tries again a few seconds later, until stop().

  void Run() {
    bool retry = false;  // after a failure, a few seconds' pause before the next try
    while (!Quitting()) {
      if (!pipeline_) {
        if (retry && WaitForQuit(RetryDelay)) break;
        std::string error;
        if (!Prepare(error)) {
          Fail(error);
          retry = true;
          continue;
        }
      }
      retry = Play() == Stop::Failed;
      Teardown();
    }
  }

  bool Quitting() {
    std::lock_guard lock(mutex_);
    return quit_;
  }

  bool WaitForQuit(std::chrono::milliseconds delay) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, delay, [&] { return quit_; });
  }

  void Fail(const std::string& reason) {
    std::lock_guard lock(mutex_);
    failed_ = true;
    failure_ = reason;
    changed_.notify_all();
  }

  enum class Stop { Quit, Failed, NewMode };

  // Returns when the pipeline has to go: stop(), a failure, or a mode the pipeline cannot follow.
  Stop Play() {
    std::uint64_t firstPicture;
    {
      std::lock_guard lock(mutex_);
      firstPicture = picture_;
    }
    const auto deadline = Clock::now() + FirstPictureWait;
    if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      Fail("cannot start: " + BusError(pipeline_));
      return Stop::Failed;
    }
    GstBus* bus = gst_element_get_bus(pipeline_);
    Stop stop = Stop::Quit;
    while (!Quitting()) {
      if (!FollowMode()) {
        stop = Stop::NewMode;
        break;
      }
      if (!HasPictureSince(firstPicture) && Clock::now() > deadline) {
        Fail("no picture within 5 seconds");
        stop = Stop::Failed;
        break;
      }
      GstMessage* message =
          gst_bus_timed_pop_filtered(bus, BusPoll, static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_EOS));
      const bool goesOn = !message || OnBusMessage(message);
      if (message) gst_message_unref(message);
      if (!goesOn) {
        stop = Stop::Failed;
        break;
      }
    }
    gst_object_unref(bus);
    return stop;
  }

  bool HasPictureSince(std::uint64_t picture) {
    std::lock_guard lock(mutex_);
    return picture_ != picture;
  }

  // A file loops at its end; an error or the end of any other stream fails the source.
  bool OnBusMessage(GstMessage* message) {
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS && kind_ == GstSourceKind::File) {
      gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                              static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
      return true;
    }
    Fail(GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR ? ErrorText(message) : "the stream ended");
    return false;
  }

  // A new sensor mode: the same camera mode takes a new crop and scale; another camera mode
  // takes a new pipeline (false).
  bool FollowMode() {
    int width, height;
    {
      std::lock_guard lock(mutex_);
      if (!modeChanged_) return true;
      modeChanged_ = false;
      width = width_, height = height_;
    }
    GstCaps* caps = ModeCaps(width, height);
    const bool same = caps && modeCaps_ ? gst_caps_is_equal(caps, modeCaps_) : caps == modeCaps_;
    if (caps) gst_caps_unref(caps);
    if (!same) return false;
    SetSensorCaps(width, height);
    ApplyCrop();
    return true;
  }

  void Teardown() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);  // returns once no sample is in flight
    for (GstElement** element : {&mode_, &crop_, &sizeFilter_})
      if (*element) gst_object_unref(*element), *element = nullptr;
    for (GstCaps** caps : {&offered_, &modeCaps_})
      if (*caps) gst_caps_unref(*caps), *caps = nullptr;
    {
      std::lock_guard lock(mutex_);  // orders the last OnSample before whatever follows
      if (src_) gst_object_unref(src_), src_ = nullptr;
      pictureWidth_ = pictureHeight_ = 0;
    }
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }

  std::string name_, description_;
  GstSourceKind kind_;
  std::thread worker_;
  bool opened_ = false;
  // The pipeline and its parts: the worker's while it runs, else the caller of start and stop.
  GstElement* pipeline_ = nullptr;
  GstElement* mode_ = nullptr;
  GstElement* crop_ = nullptr;
  GstElement* sizeFilter_ = nullptr;
  GstCaps* offered_ = nullptr;    // what the source offers
  GstCaps* modeCaps_ = nullptr;   // the mode it is held to
  // Guarded by mutex_.
  std::mutex mutex_;
  std::condition_variable changed_;
  GstElement* src_ = nullptr;
  int width_ = 0, height_ = 0;
  int pictureWidth_ = 0, pictureHeight_ = 0;
  std::set<std::array<int, 4>> scaledUpSaid_;  // the picture and asked sizes cropped so far
  std::vector<std::uint8_t> staging_;
  bool ready_ = false, failed_ = false, quit_ = false, modeChanged_ = false;
  std::string failure_;
  std::uint64_t picture_ = 0;
};

// ---- Cameras the system offers.

std::string PropertyText(const GstStructure* properties, const char* name) {
  if (!properties || !gst_structure_has_field(properties, name)) return {};
  const GValue* value = gst_structure_get_value(properties, name);
  if (G_VALUE_HOLDS_STRING(value)) return g_value_get_string(value);
  gchar* text = gst_value_serialize(value);
  std::string result = text ? text : "";
  g_free(text);
  return result;
}

std::string ProviderOf(GstDevice* device) {
  GstObject* parent = gst_object_get_parent(GST_OBJECT(device));
  std::string provider;
  if (parent && GST_IS_DEVICE_PROVIDER(parent)) {
    GstDeviceProviderFactory* factory = gst_device_provider_get_factory(GST_DEVICE_PROVIDER(parent));
    if (factory) provider = GST_OBJECT_NAME(factory);
  }
  if (parent) gst_object_unref(parent);
  return provider;
}

// The --camera value and the source element of a device; false for a kind we cannot open.
bool DescribeDevice(GstDevice* device, FoundCamera& camera) {
  GstStructure* properties = gst_device_get_properties(device);
  const std::string provider = ProviderOf(device);
  const std::string path = PropertyText(properties, "device.path");
  const std::string serial = PropertyText(properties, "object.serial");
  bool known = true;
  if (provider.rfind("v4l2", 0) == 0 && !path.empty()) {
    camera.spec = "v4l2:" + path;
    camera.description = "v4l2src name=lumeko_src device=" + Quoted(path);
    camera.kind = GstSourceKind::V4l2;
  } else if (provider.rfind("pipewire", 0) == 0 && !serial.empty()) {
    camera.spec = "pipewire:" + serial;
    camera.description = PipeWireDescription(serial);
    camera.kind = GstSourceKind::Pipeline;
  } else {
    known = false;
  }
  if (properties) gst_structure_free(properties);
  return known;
}

// The device monitor, started once and kept: stopping PipeWire's provider frees what its own
// thread may be freeing (a double free in the provider), and a probe without a start finds none
// of PipeWire's cameras.
GstDeviceMonitor* CameraMonitor() {
  static GstDeviceMonitor* const monitor = [] {
    GstDeviceMonitor* m = gst_device_monitor_new();
    gst_device_monitor_add_filter(m, "Video/Source", nullptr);
    gst_device_monitor_start(m);
    return m;
  }();
  return monitor;
}

}  // namespace

std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string PipeWireDescription(const std::string& node) {
  return "pipewiresrc name=lumeko_src" + (node.empty() ? std::string() : " target-object=" + Quoted(node));
}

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

std::vector<FoundCamera> FindCameras() {
  std::vector<FoundCamera> cameras;
  std::string error;
  if (!InitGst(error)) return cameras;
  GList* devices = gst_device_monitor_get_devices(CameraMonitor());
  for (GList* item = devices; item; item = item->next) {
    auto* device = GST_DEVICE(item->data);
    FoundCamera camera;
    if (!DescribeDevice(device, camera)) continue;
    gchar* name = gst_device_get_display_name(device);
    camera.name = name ? name : camera.spec;
    g_free(name);
    GstCaps* caps = gst_device_get_caps(device);
    camera.modes = ModesOfCaps(caps, DefaultWidth, DefaultHeight);
    if (caps) gst_caps_unref(caps);
    cameras.push_back(std::move(camera));
  }
  g_list_free_full(devices, gst_object_unref);
  return cameras;
}
