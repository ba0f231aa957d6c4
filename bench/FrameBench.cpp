// One camera frame through the capture thread's work (OnFrame: capture actions, preview, overlay,
// the copy to a display that does nothing with it) at each capture size, beside the JPEG encode
// of the same frame alone.
//
// Cases, per size:
// - live: the frame in Video mode, no movie being recorded.
// - lumeko: the frame of a movie being recorded: the above plus the encode and the chunk written
//   and flushed to a movie file in the system's temporary folder. Its time against encode is the
//   whole path's cost over the encode alone.
// - encode: jpeg::encodeFrame of the same frame with the movie's encoder and quality.
// - scene/WxH: the synthetic camera drawing one frame of its scene at a sensor mode's size, the
//   camera thread's own work before the frame reaches OnFrame (bench/cpu-use.sh shows it apart).
// Each iteration starts from a fresh copy of the camera frame (outside the timing): the preview
// overwrites a 320x240 frame in place.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "capture/Display.h"
#include "capture/FramePipeline.h"
#include "capture/Input.h"
#include "capture/OutputFiles.h"
#include "image/JpegEncoder.h"
#include "movie/AviWriter.h"
#include "platform/Backends.h"
#include "platform/CameraSources.h"
#include "platform/Files.h"
#include "platform/Gapi.h"
#include "platform/Screen.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "ui/Menus.h"
#include "ui/Settings.h"

namespace {

namespace fs = std::filesystem;

// A display that gives a frame buffer and shows nothing.
alignas(64) std::uint8_t NullFrameBuffer[ScreenBytes];
constexpr DisplayBackend NullDisplay = {
    "null",   [](HWND) { return true; }, [] {}, []() -> void* { return NullFrameBuffer; },
    [] {},    [](bool) {},               [](DWORD) {}, [] {},
    [](HWND) {}, [] {},                  [](bool) {}};

DWORD Tick = 1000;

// Everything the capture needs, set up in one place: a device root in the system's temporary
// folder, a clock that moves 40 ms a frame, default settings in Video mode at this size saved to
// main memory without sound, the buffers, and the null display owned.
void SetUpCapture(const char* videoSize) {
  static const struct Root {
    Root() : path(fs::temp_directory_path() / ("lumeko-frame-bench-" + std::to_string(getpid()))) {
      fs::create_directories(path);
    }
    ~Root() {
      std::error_code error;
      fs::remove_all(path, error);
    }
    fs::path path;
  } root;
  if (avi::isRecording(State.TheAviWriter)) avi::finish(State.TheAviWriter);
  SetDeviceRoot(root.path);
  SetStorageCard(std::nullopt);
  SetTickCountSource([] { return Tick; });
  capture::resetState(State);
  State.SavedKeys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  Setting* settings = State.Settings.SettingsTable;
  auto choose = [settings](SettingIndex setting, const char* label) {
    const Setting& s = settings[setting];
    for (std::uint32_t i = 0; i < s.count; ++i)
      if (std::strcmp(s.choices[i].label, label) == 0) settings[setting].current = i;
  };
  settings[ModeSetting].current = static_cast<std::uint32_t>(CaptureModeValue::Video);
  choose(VideoSize, videoSize);
  choose(VideoSaveTo, "Main Memory");
  choose(SoundSetting, "Off");
  if (!State.ScreenBuffer.pixels) SetUpScreenBuffer();
  image::resize(State.CaptureBuffer, 1280, 960);
  SetDisplayBackend(&NullDisplay);
  GXOpenDisplay(nullptr, GX_FULLSCREEN);
  State.DisplayOwned = true;
  SetUpFolders();
  SelectCaptureFormat();
  avi::setUp(State.TheAviWriter, State.TheJpegEncoder, State.CaptureBuffer.pixels, CaptureBufferBytes);
  State.TheAviWriter.period = 40;
}

void TearDownCapture() {
  if (avi::isRecording(State.TheAviWriter)) avi::finish(State.TheAviWriter);
  State.AppState = AppStateValue::Live;
  std::error_code error;
  fs::remove_all(DeviceRoot() / "My Documents", error);
}

// A camera frame of the current crop size: smooth gradients with some fine detail, as a scene
// gives, rather than noise that no camera delivers.
std::vector<std::uint8_t> SceneFrame() {
  const int width = CropWidth(State.CameraControl), height = CropHeight(State.CameraControl);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  std::uint32_t noise = 12345;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; x += 2) {
      std::uint8_t* pair = &frame[(static_cast<std::size_t>(y) * width + x) * 2];
      noise = noise * 1664525 + 1013904223;
      const int detail = static_cast<int>(noise >> 28) - 8;
      pair[0] = static_cast<std::uint8_t>(96 + 64 * x / width);
      pair[1] = static_cast<std::uint8_t>(16 + (200 * y / height + detail + 256) % 220);
      pair[2] = static_cast<std::uint8_t>(160 - 64 * y / height);
      pair[3] = static_cast<std::uint8_t>(pair[1] + ((x / 8 + y / 8) & 1) * 12);
    }
  return frame;
}

enum class Case { Live, Recorded, Encode };

void FramePath(benchmark::State& state, const char* videoSize, Case which) {
  SetUpCapture(videoSize);
  const std::vector<std::uint8_t> scene = SceneFrame();
  std::vector<std::uint8_t> frame = scene;
  std::vector<std::uint8_t> stream(CaptureBufferBytes);
  if (which == Case::Recorded && (!OnKey(VK_RETURN) || State.AppState != AppStateValue::Capturing)) {
    state.SkipWithError("the movie did not start");
    TearDownCapture();
    return;
  }
  std::uint32_t context = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::memcpy(frame.data(), scene.data(), scene.size());
    Tick += 40;
    state.ResumeTiming();
    if (which == Case::Encode) {
      benchmark::DoNotOptimize(jpeg::encodeFrame(State.TheJpegEncoder, stream.data(), stream.size(), frame.data()));
    } else {
      OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), &context);
    }
    benchmark::ClobberMemory();
  }
  if (which == Case::Recorded && State.AppState != AppStateValue::Capturing) state.SkipWithError("the movie stopped");
  if (which != Case::Live) state.counters["jpeg_bytes"] = State.TheJpegEncoder.info.totalLength;
  TearDownCapture();
}

void Scene(benchmark::State& state, int width, int height) {
  SetTickCountSource([] { return Tick; });
  const std::unique_ptr<CameraSource> source = MakeSyntheticSource(25);
  source->setMode(width, height);
  std::vector<std::uint8_t> frame(static_cast<std::size_t>(width) * height * 2);
  std::uint64_t sequence = 0;
  for (auto _ : state) {
    Tick += 40;
    if (!source->take(frame.data(), sequence)) state.SkipWithError("no new frame");
    benchmark::ClobberMemory();
  }
  SetTickCountSource(nullptr);
}

[[maybe_unused]] const bool Registered = [] {
  // The sensor modes of the 320x240, 640x480 and 1280x960 movie sizes.
  for (auto [width, height] : {std::pair{352, 288}, {640, 480}, {1280, 960}})
    benchmark::RegisterBenchmark(("scene/" + std::to_string(width) + "x" + std::to_string(height)).c_str(),
                                 Scene, width, height)->Unit(benchmark::kMicrosecond);
  for (const char* size : {"320x240", "640x480", "1280x960"}) {
    const std::string family = std::string("frame/") + size + "/";
    benchmark::RegisterBenchmark((family + "live").c_str(), FramePath, size, Case::Live)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((family + "lumeko").c_str(), FramePath, size, Case::Recorded)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark((family + "encode").c_str(), FramePath, size, Case::Encode)->Unit(benchmark::kMicrosecond);
  }
  return true;
}();

}  // namespace
