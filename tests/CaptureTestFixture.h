// A capture-control world for tests: a temporary device root, known keys, default settings and
// menus, the capture and screen buffers, a fixed clock, a recording sound backend, and frames
// of the current crop size.
#pragma once

#include <gtest/gtest.h>

#include <turbojpeg.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/App.h"
#include "capture/Display.h"
#include "camera/CameraControl.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "capture/FramePipeline.h"
#include "capture/Input.h"
#include "capture/OutputFiles.h"
#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/test/FaultyFileSystem.h"
#include "platform/Gapi.h"
#include "platform/Threads.h"
#include "platform/WaveIn.h"
#include "platform/Window.h"
#include "platform/test/RecordingSound.h"
#include "platform/test/TestWaveIn.h"
#include "tests/HostLines.h"
#include "ui/Menus.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace capture_test {

inline constexpr std::int16_t Up = VK_UP, Down = VK_DOWN, Left = VK_LEFT, Right = VK_RIGHT,
                              KeyA = static_cast<std::int16_t>(VK_APP_A),
                              KeyB = static_cast<std::int16_t>(VK_APP_B), Action = VK_RETURN;

// Index of the choice with this label; fails the test when there is none.
inline std::uint32_t ChoiceIndex(SettingIndex setting, const char* label) {
  const Setting& s = State.Settings.SettingsTable[setting];
  for (std::uint32_t i = 0; i < s.count; ++i)
    if (std::strcmp(s.choices[i].label, label) == 0) return i;
  ADD_FAILURE() << "no choice " << label;
  return 0;
}

inline SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second) {
  SYSTEMTIME t{};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A decoded picture, luma only.
struct GrayPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;
  int At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  int ColumnMean(int x) const {
    long sum = 0;
    for (int y = 0; y < height; ++y) sum += At(x, y);
    return static_cast<int>(sum / height);
  }
  int Mean() const {
    long long sum = 0;
    for (auto p : pixels) sum += p;
    return static_cast<int>(sum / static_cast<long long>(pixels.size()));
  }
};

// Decodes a JPEG file with an independent decoder; an empty picture when it does not decode.
inline GrayPicture DecodeJpeg(const std::filesystem::path& path) {
  GrayPicture picture;
  auto data = ReadFile(path);
  if (data.empty()) return picture;
  tjhandle decoder = tjInitDecompress();
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decoder, data.data(), data.size(), &width, &height, &subsampling,
                          &colourspace) == 0) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    if (tjDecompress2(decoder, data.data(), data.size(), pixels.data(), width, 0, height,
                      TJPF_GRAY, 0) == 0) {
      picture.width = width;
      picture.height = height;
      picture.pixels = std::move(pixels);
    }
  }
  tjDestroy(decoder);
  return picture;
}

// The settings store and its spare, which sit in the device root beside the output folders.
inline bool IsSettingsFile(const std::filesystem::path& file) {
  return file.filename() == "registry.reg" || file.filename() == ".registry.reg.spare";
}

class CaptureWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    SetStorageCard(std::nullopt);
    SetFileFaultPlan({});
    host_lines::Start();
    tick = 1000;
    now = Time(2006, 3, 11, 21, 8, 8);
    SetTickCountSource([this] { return tick.load(); });
    SetLocalTimeSource([this] {
      std::lock_guard lock(timeMutex);
      return now;
    });
    SetSoundBackend(RecordingSound());
    ClearPlayedSounds();
    SetSoundHook(nullptr);
    State.SavedKeys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
    capture::resetState(State);
    if (!State.ScreenBuffer.pixels) SetUpScreenBuffer();
    image::resize(State.CaptureBuffer, 1280, 960);
    SetUpFolders();
    SelectCaptureFormat();
    // What WinMain and StartCapture give the movie writer.
    avi::setUp(State.TheAviWriter, State.TheJpegEncoder, State.CaptureBuffer.pixels, CaptureBufferBytes);
    State.TheAviWriter.sound = audio::microphoneInput(State.TheAudioCapture);
    State.TheAviWriter.period = static_cast<std::uint32_t>(CurrentValue(State.Settings.SettingsTable[MaxFpsSetting]));
  }

  // The test microphone, and sound buffers for movies of 40 ms frames.
  void UseTestMicrophone() {
    ResetTestWave();
    SetWaveInSource(TestWaveInSource());
    State.TheAviWriter.period = 40;
    audio::makeBuffers(State.TheAudioCapture, 100, 40);
  }

  void TearDown() override {
    if (avi::isRecording(State.TheAviWriter)) avi::finish(State.TheAviWriter);
    SetWaveInSource(nullptr);
    SetTickCountSource(nullptr);
    SetLocalTimeSource(nullptr);
    SetSoundHook(nullptr);
    SetSoundBackend(nullptr);
    SetFileFaultPlan({});
    host_lines::Stop();
    capture::resetState(State);
  }

  void Choose(SettingIndex setting, const char* label) {
    State.Settings.SettingsTable[setting].current = ChoiceIndex(setting, label);
    SelectCaptureFormat();
  }
  void SetMode(CaptureModeValue mode) {
    State.Settings.SettingsTable[ModeSetting].current = static_cast<std::uint32_t>(mode);
    SelectCaptureFormat();
  }
  void SetTime(const SYSTEMTIME& t) {
    std::lock_guard lock(timeMutex);
    now = t;
  }

  std::size_t FrameBytes() const { return static_cast<std::size_t>(CropWidth(State.CameraControl)) * CropHeight(State.CameraControl) * 2; }
  // A flat frame of the current crop size: every pixel luma y, chroma neutral.
  std::vector<std::uint8_t> FlatFrame(std::uint8_t y) const {
    std::vector<std::uint8_t> frame(FrameBytes());
    for (std::size_t i = 0; i < frame.size(); i += 4) {
      frame[i] = 128;
      frame[i + 1] = y;
      frame[i + 2] = 128;
      frame[i + 3] = y;
    }
    return frame;
  }
  void Frame(std::vector<std::uint8_t>& frame) {
    std::uint32_t context = 0;
    OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size()), &context);
  }
  void FrameAt(DWORD time, std::vector<std::uint8_t>& frame) {
    tick = time;
    Frame(frame);
  }

  std::filesystem::path Host(const WCHAR* devicePath) const { return *MapDevicePath(devicePath); }
  std::filesystem::path CurrentFile() const { return Host(State.CurrentFileName); }
  // Regular files under the device root (card and main memory).
  std::vector<std::filesystem::path> FilesWritten() const {
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root))
      if (entry.is_regular_file() && !IsSettingsFile(entry.path())) files.push_back(entry.path());
    return files;
  }

  TempDeviceRoot deviceRoot{"capture"};
  std::filesystem::path root = deviceRoot.path();  // a test may move the root elsewhere
  std::atomic<DWORD> tick{0};
  std::mutex timeMutex;
  SYSTEMTIME now{};
};

}  // namespace capture_test
