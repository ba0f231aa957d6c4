// Microphones through GStreamer: the system's default source or any source pipeline, converted
// to 8 kHz 16-bit mono and pulled from an appsink; and the factory behind --mic.
// Our platform types first: GStreamer's headers define TRUE and FALSE as macros.
#include "platform/WaveIn.h"
#include "platform/HostNotice.h"
#include "platform/host/Microphones.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Launch finds the sink by this name, so it must stay the same as the name= inside Conversion.
constexpr const char* SinkName = "lumekosink";
// Appended to whatever source was asked for. sync=true hands sound out at clock speed, even from a
// test source that could run faster; with drop=true a reader that falls more than 256 buffers
// behind loses the oldest ones instead of blocking the pipeline.
constexpr const char* Conversion =
    " ! audioconvert ! audioresample"
    " ! audio/x-raw,format=S16LE,rate=8000,channels=1,layout=interleaved"
    " ! appsink name=lumekosink sync=true max-buffers=256 drop=true";
// Bounds how long a waiting read takes to notice Stopped, and with it how long Stop waits for
// Mutex.
constexpr GstClockTime PullTimeout = 20 * GST_MSECOND;
constexpr GstClockTime StartTimeout = 3 * GST_SECOND;

std::mutex Mutex;  // the pipeline and the pending bytes: read and stop never overlap
// Set by UseGst and opened by the next Start.
std::string SourceDescription;
GstElement* Pipeline = nullptr;
GstAppSink* Sink = nullptr;
std::vector<std::uint8_t> Pending;
// The bytes of Pending from here on are still to be handed out; an offset equal to the size means
// none are left.
std::size_t PendingOffset = 0;
// Atomic because Stop sets it without Mutex, which a waiting Read holds.
std::atomic<bool> Stopped{true};
bool EndReported = false;  // under Mutex

bool InitGst(std::string& error) {
  GError* failure = nullptr;
  if (gst_init_check(nullptr, nullptr, &failure)) return true;
  error = std::string("GStreamer cannot start: ") + (failure ? failure->message : "unknown error");
  if (failure) g_error_free(failure);
  return false;
}

// The first error on the bus, if any.
bool TakeBusError(GstElement* pipeline, std::string& error) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // Does not wait, and throws away the other messages queued ahead of the error.
  GstMessage* message = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR);
  gst_object_unref(bus);
  if (!message) return false;
  GError* failure = nullptr;
  gst_message_parse_error(message, &failure, nullptr);
  error = failure ? failure->message : "unknown error";
  if (failure) g_error_free(failure);
  gst_message_unref(message);
  return true;
}

// Takes either pointer as null and leaves both null, so a second call does nothing. The sink has a
// reference of its own from the lookup in Launch, and an element has to reach the NULL state
// before its last reference goes.
void Release(GstElement*& pipeline, GstAppSink*& sink) {
  if (sink) gst_object_unref(sink);
  if (pipeline) {
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
  }
  sink = nullptr;
  pipeline = nullptr;
}

// Builds the source with the conversion behind it and sets it playing.
bool Launch(const std::string& source, GstElement*& pipeline, GstAppSink*& sink, std::string& error) {
  GError* failure = nullptr;
  const std::string description = source + Conversion;
  pipeline = gst_parse_launch(description.c_str(), &failure);
  // The parser can return a pipeline together with an error; that counts as a failure too, and the
  // partial pipeline is dropped.
  if (failure) {
    error = std::string("bad GStreamer pipeline '") + source + "': " + failure->message;
    g_error_free(failure);
    if (pipeline) gst_object_unref(pipeline);
    pipeline = nullptr;
    return false;
  }
  GstElement* element = gst_bin_get_by_name(GST_BIN(pipeline), SinkName);
  sink = element ? GST_APP_SINK(element) : nullptr;
  if (!sink) {
    error = "the GStreamer pipeline '" + source + "' has no audio output";
    Release(pipeline, sink);
    return false;
  }
  // The change usually completes on the streaming threads, so the wait below gives it up to
  // StartTimeout. Only an outright failure counts: a live source, which reports that it has no
  // preroll, or one still busy when the time is up passes.
  const GstStateChangeReturn change = gst_element_set_state(pipeline, GST_STATE_PLAYING);
  const bool started = change != GST_STATE_CHANGE_FAILURE &&
                       gst_element_get_state(pipeline, nullptr, nullptr, StartTimeout) !=
                           GST_STATE_CHANGE_FAILURE;
  std::string busError;
  // A source can post an error on the bus although its state change has not failed.
  if (!started || TakeBusError(pipeline, busError)) {
    error = "the sound source '" + source + "' does not start" +
            (busError.empty() ? std::string() : ": " + busError);
    Release(pipeline, sink);
    return false;
  }
  return true;
}

bool Start() {
  std::lock_guard lock(Mutex);
  std::string error;
  // Frees the pipeline of an earlier Start that no Stop followed.
  Release(Pipeline, Sink);
  if (!Launch(SourceDescription, Pipeline, Sink, error)) {
    HostNotice("the microphone cannot open: %s; the movie has no sound", error.c_str());
    return false;
  }
  // Bytes left from the last recording must not open the new one.
  Pending.clear();
  PendingOffset = 0;
  EndReported = false;
  Stopped = false;
  return true;
}

// A microphone that ends while the program still reads from it has gone away.
void ReportEnd(const std::string& reason) {
  // Reads after the end come here again; only the first since Start reports.
  if (EndReported) return;
  EndReported = true;
  ReportMicrophoneLost(reason.c_str());
}

// Waits for the next sample; false when the source ended or failed, or at stop.
bool PullSample() {
  // Read calls this with Mutex held and Sink set, once Pending is used up.
  while (!Stopped) {
    GstSample* sample = gst_app_sink_try_pull_sample(Sink, PullTimeout);
    if (!sample) {
      std::string error;
      // No sample means the end of the stream or a time-out. Errors appear on the bus and not at
      // the sink, so they are looked for after each time-out; without one the source is merely
      // quiet and the wait goes on.
      if (gst_app_sink_is_eos(Sink)) {
        ReportEnd("its stream ended (" + SourceDescription + ")");
        return false;
      }
      if (TakeBusError(Pipeline, error)) {
        ReportEnd(error + " (" + SourceDescription + ")");
        return false;
      }
      continue;
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // Copied because the mapped memory is valid only until the unmap.
      Pending.assign(map.data, map.data + map.size);
      PendingOffset = 0;
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    // An empty or unmappable buffer leaves nothing pending, and the loop pulls the next one.
    if (PendingOffset < Pending.size()) return true;
  }
  return false;
}

// Gives at most what is left of one buffer, so a short count is normal: with 320 bytes pending,
// reads of 200 return 200 and then 120. Zero tells the caller that the source is stopped or has
// ended.
std::size_t Read(std::uint8_t* data, std::size_t bytes) {
  std::lock_guard lock(Mutex);
  if (!Sink) return 0;
  if (PendingOffset >= Pending.size() && !PullSample()) return 0;
  const std::size_t count = std::min(bytes, Pending.size() - PendingOffset);
  std::memcpy(data, Pending.data() + PendingOffset, count);
  PendingOffset += count;
  return count;
}

// The flag has to come before the lock: a Read waiting on a quiet source holds Mutex and gives it
// up only when it sees Stopped.
void Stop() {
  Stopped = true;  // a read in progress gives up within one pull time-out
  std::lock_guard lock(Mutex);
  Release(Pipeline, Sink);
}

constexpr WaveInSource Source{"gstreamer", Start, Read, Stop};

// A source pipeline works when it reaches the playing state without an error.
bool TrySource(const std::string& source, std::string& error) {
  // The trial uses a pipeline of its own, so it leaves the shared one alone and needs no Mutex.
  // Start opens the source afresh.
  GstElement* pipeline = nullptr;
  GstAppSink* sink = nullptr;
  if (!Launch(source, pipeline, sink, error)) return false;
  Release(pipeline, sink);
  return true;
}

bool HasAudioSourceDevice() {
  GstDeviceMonitor* monitor = gst_device_monitor_new();
  gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
  // The monitor is not started; asking it for devices probes once. The list owns a reference to
  // each device, which g_list_free_full drops.
  GList* devices = gst_device_monitor_get_devices(monitor);
  const bool found = devices != nullptr;
  g_list_free_full(devices, gst_object_unref);
  gst_object_unref(monitor);
  return found;
}

const WaveInSource* UseGst(const std::string& source, std::string& error) {
  // GStreamer must be initialised before anything is parsed. On failure the source chosen earlier
  // stays in place.
  if (!InitGst(error) || !TrySource(source, error)) return nullptr;
  std::lock_guard lock(Mutex);
  SourceDescription = source;
  return &Source;
}

constexpr const char* DefaultSource = "autoaudiosrc";

bool GstMicrophonePresent(std::string& reason) { return InitGst(reason) && HasAudioSourceDevice(); }
const WaveInSource* OpenGstMicrophone(std::string& reason) { return UseGst(DefaultSource, reason); }

constexpr MicrophoneProbe GstProbe{GstMicrophonePresent, OpenGstMicrophone};
// Only AutoMicrophone goes through the probe; "default" and "gst:" open their source directly.
std::atomic<const MicrophoneProbe*> Probe{&GstProbe};

// A real microphone, or none: a movie never gets sound that nobody recorded.
const WaveInSource* AutoMicrophone() {
  const MicrophoneProbe& probe = *Probe.load();
  std::string reason;
  if (!probe.present(reason)) {
    // The reason is empty when GStreamer works but lists no device, and then the brackets are left
    // out. The temporary string behind c_str() lives until the call has returned.
    HostNotice("no microphone found%s%s: movies have no sound", reason.empty() ? "" : " (",
               reason.empty() ? "" : (reason + ")").c_str());
    return nullptr;
  }
  if (const WaveInSource* found = probe.open(reason)) return found;
  HostNotice("the microphone cannot open: %s; movies have no sound", reason.c_str());
  return nullptr;
}

}  // namespace

// Null brings back the GStreamer probe. Only the pointer is kept, so the probe must outlive its
// use.
void SetMicrophoneProbe(const MicrophoneProbe* probe) { Probe = probe ? probe : &GstProbe; }

// Null has two meanings: with an empty error the program runs without a microphone ("none", or
// "auto" that found or opened nothing and gave a notice); with an error the spec was refused or
// its source failed.
const WaveInSource* MakeMicrophone(const std::string& spec, std::string& error) {
  error.clear();
  if (spec == "none") return nullptr;
  if (spec == "synthetic") return SyntheticMicrophone();
  if (spec == "default") return UseGst(DefaultSource, error);
  // "gst:audiotestsrc" passes on "audiotestsrc"; a size of 4 is the bare prefix.
  if (spec.rfind("gst:", 0) == 0) {
    if (spec.size() == 4) {
      error = "--mic gst: needs a pipeline, e.g. gst:audiotestsrc";
      return nullptr;
    }
    return UseGst(spec.substr(4), error);
  }
  if (spec == "auto") return AutoMicrophone();
  error = "unknown microphone '" + spec + "' (use auto, synthetic, none, default or gst:PIPELINE)";
  return nullptr;
}
