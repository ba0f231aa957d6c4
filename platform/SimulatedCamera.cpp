// The simulated camera driver: sensor modes, crops, one lent frame, and the camera properties
// applied to the picture in integer arithmetic where the source's hardware does not take them.
#include "platform/SimulatedCamera.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/HostNotice.h"
#include "platform/WindowSystem.h"

namespace {

struct SensorMode {
  int width, height;
};
// A format has to name one of these sizes exactly; ValidFormat refuses any other.
constexpr SensorMode SensorModes[] = {{352, 288}, {640, 480}, {1280, 960}, {320, 240}};
// Two bytes a pixel in the largest mode, 2,457,600 bytes. OpenDevice reserves this much for both
// buffers.
constexpr std::size_t LargestPicture = 1280 * 960 * 2;
// Property ids index arrays of this size, so SetProperty and GetProperty refuse an id of 12 or
// more.
constexpr std::uint32_t PropertySlots = 12;

// Hue steps 1..8 turn the chroma plane by (step - 5) x 30 degrees: cos and sin x 256.
constexpr int HueCos[8] = {-128, 0, 128, 222, 256, 222, 128, 0};
constexpr int HueSin[8] = {-222, -256, -222, -128, 0, 128, 222, 256};

struct Tint {
  int u, v;
};
// White balance set for a light the scene is not lit by tints the picture the other way.
Tint AmbienceTint(std::uint32_t value) {
  switch (value) {
    case 4: return {14, -14};  // incandescent: towards blue
    case 8: return {4, 8};     // fluorescent: towards magenta
    default: return {0, 0};    // auto, daylight
  }
}

// The software picture adjustments, rebuilt on every property change, never per frame.
struct PictureAdjust {
  // Brightness, contrast, night and negative are folded into this one table, so each pixel costs a
  // single look-up.
  std::uint8_t luma[256];
  int hueCos, hueSin, saturation;  // chroma: rotate, then scale by saturation / 4
  Tint tint;
  int sharpen;                     // eighths of the high-pass added to luma
  std::uint32_t effect;
  // True when no adjustment would change the picture; ProduceFrame then copies whole rows.
  bool neutral;
};

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// The one driver's whole state. The device entry points and the two public functions take the
// mutex, and the helpers below rely on it being held already. An open device has a source, since
// OpenDevice refuses without one and replacing the source closes the device.
struct DriverState {
  std::mutex mutex;
  std::unique_ptr<CameraSource> source;
  bool running = false;
  bool open = false;
  bool formatted = false;
  // Set while the program holds the frame's address. Until it is cleared, GetFrame writes no new
  // picture and SetFormat refuses to resize the buffer.
  bool lent = false;
  bool endReported = false;  // the source's end has been told, until it gives pictures again
  bool pictured = false;     // the source has given a picture since the device opened
  int sensorWidth = 0, sensorHeight = 0, left = 0, top = 0, cropWidth = 0, cropHeight = 0;
  std::uint32_t brightnessMode = 2;
  std::uint64_t sequence = CameraSource::NoPicture;
  std::uint32_t properties[PropertySlots] = {};
  // Marks properties the source applies itself; their software adjustment stays neutral so they
  // are not applied twice.
  bool hardware[PropertySlots] = {};
  PictureAdjust adjust{};
  std::vector<std::uint8_t> sensor;  // the source's picture of the sensor mode
  std::vector<std::uint8_t> frame;   // the crop, adjusted: the one frame lent to the program
};
DriverState Driver;

// Gives 0 for a property the source handles, which BuildAdjust reads as neutral.
std::uint32_t Property(std::uint32_t id) {
  return Driver.hardware[id] ? 0 : Driver.properties[id];
}

void BuildAdjust() {
  PictureAdjust& a = Driver.adjust;
  auto step = [](std::uint32_t value, int neutral, int last) {
    // 0 means unset and gives the neutral step; other values are forced into range here, as
    // SetProperty stores them unchecked.
    return value == 0 ? neutral : std::clamp(static_cast<int>(value), 1, last);
  };
  int brightness = step(Property(CameraBrightness), 5, 9);
  int contrast = step(Property(CameraContrast), 5, 9);
  int hue = step(Property(CameraHue), 5, 8);
  a.saturation = step(Property(CameraSaturation), 4, 9);
  a.sharpen = step(Property(CameraSharpness), 1, 15) - 1;
  a.hueCos = HueCos[hue - 1];
  a.hueSin = HueSin[hue - 1];
  a.tint = AmbienceTint(Property(CameraAmbience));
  // Read directly, not through Property, because SetProperty never passes the effect to the
  // source.
  a.effect = Driver.properties[CameraEffect];
  bool night = a.effect == EffectNight, negative = a.effect == EffectNegative;
  for (int y = 0; y < 256; ++y) {
    // Contrast scales around mid-grey 128 in eighths, so step 5 gives 8/8 and no change; each
    // brightness step adds 16. With contrast 9 and brightness 6, luma 200 becomes (72 * 12 >> 3) +
    // 128 + 16 = 252.
    int v = (((y - 128) * (contrast + 3)) >> 3) + 128 + (brightness - 5) * 16;
    v = std::clamp(v, 0, 255);
    // Night mode brightens by half, 100 to 150, before a negative would be taken.
    if (night) v = std::min(255, (v * 3) >> 1);
    a.luma[y] = static_cast<std::uint8_t>(negative ? 255 - v : v);
  }
  a.neutral = brightness == 5 && contrast == 5 && hue == 5 && a.saturation == 4 && a.sharpen == 0 &&
              a.tint.u == 0 && a.tint.v == 0 && (a.effect == EffectNone || a.effect == 0);
}

// Puts the adjustable properties at their neutral steps and gives them all back to software until
// the source accepts them again. The rebuild at the end keeps the adjustment in line with the
// properties.
void ResetProperties() {
  std::fill(std::begin(Driver.properties), std::end(Driver.properties), 0);
  std::fill(std::begin(Driver.hardware), std::end(Driver.hardware), false);
  Driver.properties[CameraBrightness] = 5;
  Driver.properties[CameraContrast] = 5;
  Driver.properties[CameraSaturation] = 4;
  Driver.properties[CameraHue] = 5;
  Driver.properties[CameraSharpness] = 1;
  Driver.properties[CameraFlicker] = 1;
  Driver.properties[CameraAmbience] = 1;
  Driver.properties[CameraEffect] = EffectNone;
  BuildAdjust();
}

void AdjustChroma(const PictureAdjust& a, std::uint8_t& u, std::uint8_t& v) {
  int cu = u - 128, cv = v - 128;
  // The shift by 10 removes both scales, 256 from the hue tables and 4 from saturation, so hue 5
  // with saturation 4 returns the input. Hue 8 is a quarter turn: (10, 0) becomes (0, 10).
  int ru = (((cu * a.hueCos - cv * a.hueSin) * a.saturation) >> 10) + a.tint.u;
  int rv = (((cu * a.hueSin + cv * a.hueCos) * a.saturation) >> 10) + a.tint.v;
  switch (a.effect) {
    // Grayscale and sepia replace the chroma outright, so hue, saturation and tint have no effect
    // on them.
    case EffectGrayscale: ru = rv = 0; break;
    case EffectSepia: ru = -16; rv = 20; break;
    case EffectCool: ru += 24; rv -= 12; break;
    default: break;
  }
  u = Clamp(ru + 128);
  v = Clamp(rv + 128);
  if (a.effect == EffectNegative) {
    u = static_cast<std::uint8_t>(255 - u);
    v = static_cast<std::uint8_t>(255 - v);
  }
}

// Luma of sensor column x after sharpening against its neighbours in the sensor row.
std::uint8_t SharpLuma(const PictureAdjust& a, const std::uint8_t* row, int x) {
  // Each pixel pair is stored as the four bytes U, Y, V, Y, so the luma of column x is at 2x + 1.
  int y = row[2 * x + 1];
  if (a.sharpen) {
    // At the ends of the row the pixel stands in for its missing neighbour. Limits are those of
    // the sensor row, so pixels just outside the crop still count.
    int l = row[2 * std::max(x - 1, 0) + 1];
    int r = row[2 * std::min(x + 1, Driver.sensorWidth - 1) + 1];
    // With sharpen 4, a luma of 100 between two of 80 gains (200 - 160) * 4 >> 3 = 20 and becomes
    // 120.
    y = Clamp(y + (((2 * y - l - r) * a.sharpen) >> 3));
  }
  return a.luma[y];
}

void ProduceFrame() {
  const PictureAdjust& a = Driver.adjust;
  auto rowBytes = static_cast<std::size_t>(Driver.cropWidth) * 2;
  for (int j = 0; j < Driver.cropHeight; ++j) {
    const std::uint8_t* row = Driver.sensor.data() + static_cast<std::size_t>(Driver.top + j) * static_cast<std::size_t>(Driver.sensorWidth) * 2;
    std::uint8_t* out = Driver.frame.data() + static_cast<std::size_t>(j) * rowBytes;
    if (a.neutral) {
      std::memcpy(out, row + static_cast<std::size_t>(Driver.left) * 2, rowBytes);
      continue;
    }
    // Works on pairs that share one U and one V. ValidFormat keeps the left edge and the width
    // even, so x always starts a pair and x + 1 is inside the crop.
    for (int i = 0; i < Driver.cropWidth; i += 2) {
      int x = Driver.left + i;
      std::uint8_t u = row[2 * x], v = row[2 * x + 2];
      AdjustChroma(a, u, v);
      out[2 * i] = u;
      out[2 * i + 1] = SharpLuma(a, row, x);
      out[2 * i + 2] = v;
      out[2 * i + 3] = SharpLuma(a, row, x + 1);
    }
  }
}

// Filled by copying the start of the request, so the order and size of these fields must match its
// first seven words.
struct Format {
  std::uint32_t brightnessMode, sensorWidth, sensorHeight, left, top, right, bottom;
};

bool ValidFormat(const Format& f) {
  bool known = std::any_of(std::begin(SensorModes), std::end(SensorModes), [&](SensorMode m) {
    return static_cast<std::uint32_t>(m.width) == f.sensorWidth && static_cast<std::uint32_t>(m.height) == f.sensorHeight;
  });
  // Right and bottom are inclusive: 0 to 319 is 320 columns. Testing left against right first
  // keeps the unsigned width from wrapping.
  return known && f.left <= f.right && f.top <= f.bottom && f.right < f.sensorWidth && f.bottom < f.sensorHeight &&
         f.left % 2 == 0 && (f.right - f.left + 1) % 2 == 0;
}

BOOL SetFormat(const void* in, DWORD inSize) {
  if (!in || inSize != sizeof(FormatRequest)) return FALSE;
  Format f;
  std::memcpy(&f, in, sizeof f);  // the first seven words of the request
  // Refused while a frame is lent, since the resize below would change the buffer the program is
  // reading.
  if (!ValidFormat(f) || Driver.lent) return FALSE;
  Driver.brightnessMode = f.brightnessMode;
  Driver.sensorWidth = static_cast<int>(f.sensorWidth);
  Driver.sensorHeight = static_cast<int>(f.sensorHeight);
  Driver.left = static_cast<int>(f.left);
  Driver.top = static_cast<int>(f.top);
  Driver.cropWidth = static_cast<int>(f.right - f.left + 1);
  Driver.cropHeight = static_cast<int>(f.bottom - f.top + 1);
  Driver.sensor.resize(static_cast<std::size_t>(Driver.sensorWidth) * static_cast<std::size_t>(Driver.sensorHeight) * 2);
  Driver.frame.resize(static_cast<std::size_t>(Driver.cropWidth) * static_cast<std::size_t>(Driver.cropHeight) * 2);
  Driver.source->setMode(Driver.sensorWidth, Driver.sensorHeight);
  // No picture of the new mode has been taken yet, so the number from the old mode is forgotten.
  Driver.sequence = CameraSource::NoPicture;
  Driver.formatted = true;
  return TRUE;
}

// Night mode halves the rate: the sensor exposes for two pictures' time.
bool NextPicture() {
  if (!Driver.source->take(Driver.sensor.data(), Driver.sequence)) return false;
  return Driver.properties[CameraEffect] != EffectNight || Driver.sequence % 2 == 0;
}

// A camera that stopped, or never gave a picture, is a device gone: the user hears why (once,
// until it gives pictures again), the program is told.
void ReportEnd() {
  std::string reason;
  // Runs whenever GetFrame finds no picture, so it has to return quietly while the source is
  // merely between pictures.
  if (Driver.endReported || !Driver.source->ended(reason)) return;
  Driver.endReported = true;
  const char* name = Driver.source->name().c_str();
  if (Driver.pictured) HostNotice("the camera stopped: %s (%s)", reason.c_str(), name);
  else HostNotice("camera %s: %s", name, reason.c_str());
  PostHostDeviceLost(HostDevice::Camera);
}

BOOL GetFrame(void* out, DWORD outSize) {
  // The size given must be that of the whole frame, 153,600 bytes for a 320 by 240 crop, though
  // only an address is written. The pointer size is tested too because a crop of 2 by 1 is just 4
  // bytes.
  if (!Driver.formatted || !out || outSize < sizeof(std::uintptr_t) || outSize != Driver.frame.size()) return FALSE;
  std::uintptr_t address = 0;
  if (!Driver.lent && NextPicture()) {
    Driver.pictured = true;
    Driver.endReported = false;
    ProduceFrame();
    Driver.lent = true;
    address = reinterpret_cast<std::uintptr_t>(Driver.frame.data());
  } else if (!Driver.lent) {
    ReportEnd();
  }
  // An address of 0 with a TRUE result means there is no new picture, either because none has come
  // or because the last one is still lent.
  std::memcpy(out, &address, sizeof address);
  return TRUE;
}

BOOL SetProperty(const void* in, DWORD inSize) {
  std::uint32_t pair[2];
  if (!in || inSize != sizeof pair) return FALSE;
  std::memcpy(pair, in, sizeof pair);
  if (pair[0] >= PropertySlots) return FALSE;
  // Stored even when the source takes the property over, so GetProperty can read it back.
  Driver.properties[pair[0]] = pair[1];
  bool softwareOnly = pair[0] == CameraEffect;  // effects and night mode are ours
  Driver.hardware[pair[0]] = !softwareOnly && Driver.source->setControl(pair[0], pair[1]);
  BuildAdjust();
  return TRUE;
}

BOOL GetProperty(const void* in, DWORD inSize, void* out, DWORD outSize) {
  std::uint32_t id;
  if (!in || inSize != sizeof id || !out || outSize != sizeof id) return FALSE;
  std::memcpy(&id, in, sizeof id);
  if (id >= PropertySlots) return FALSE;
  // The brightness mode is set by the format request, so it is read from there and not from its
  // property slot.
  std::uint32_t value = id == CameraBrightnessMode ? Driver.brightnessMode : Driver.properties[id];
  std::memcpy(out, &value, sizeof value);
  return TRUE;
}

// All requests run under the driver's mutex, one at a time, and fail unless the device is open.
BOOL IoControl(DWORD code, void* in, DWORD inSize, void* out, DWORD outSize) {
  std::lock_guard lock(Driver.mutex);
  if (!Driver.open) return FALSE;
  switch (code) {
    case IOCTL_CAMERA_START:
      if (out && outSize >= 4) std::memset(out, 0, 4);
      return TRUE;
    case IOCTL_CAMERA_STOP:
    case IOCTL_CAMERA_PAUSE: return TRUE;
    case IOCTL_CAMERA_SET_FORMAT: return SetFormat(in, inSize);
    case IOCTL_CAMERA_SET_PROPERTY: return SetProperty(in, inSize);
    case IOCTL_CAMERA_GET_PROPERTY: return GetProperty(in, inSize, out, outSize);
    case IOCTL_CAMERA_GET_FRAME: return GetFrame(out, outSize);
    // Gives the lent frame back; until this request GetFrame delivers only address 0.
    case IOCTL_CAMERA_NEXT_FRAME: Driver.lent = false; return TRUE;
    default: return FALSE;
  }
}

bool OpenDevice() {
  std::lock_guard lock(Driver.mutex);
  if (Driver.open || !Driver.source) return false;
  // A source handed over already started is not started again. If starting fails, the device stays
  // closed and a later open tries anew.
  if (!Driver.running) {
    std::string error;
    if (!Driver.source->start(error)) {
      std::fprintf(stderr, "lumeko: camera %s: %s\n", Driver.source->name().c_str(), error.c_str());
      return false;
    }
    Driver.running = true;
  }
  // No format needs more than this, so later resizes stay within the reserved memory and the frame
  // keeps its address.
  Driver.sensor.reserve(LargestPicture);
  Driver.frame.reserve(LargestPicture);
  Driver.open = true;
  // Each open begins afresh: a format has to be set before GetFrame works, and properties from the
  // last session are dropped.
  Driver.formatted = false;
  Driver.lent = false;
  Driver.endReported = false;
  Driver.pictured = false;
  Driver.brightnessMode = 2;
  ResetProperties();
  return true;
}

void CloseDevice() {
  std::lock_guard lock(Driver.mutex);
  Driver.open = false;
  Driver.formatted = false;
  Driver.lent = false;
  // Stops the source only if it runs, so closing twice is harmless; the next open starts it again.
  if (Driver.running) Driver.source->stop();
  Driver.running = false;
}

const StreamDriver SimulatedDriver{"LCM1:", OpenDevice, IoControl, CloseDevice};

}  // namespace

// Swaps in a new source, stopping the old one before it is destroyed. started tells that the new
// one already runs, so OpenDevice will not start it. The device is left closed, and without a
// source it cannot be opened.
const StreamDriver* SimulatedCameraDriver(std::unique_ptr<CameraSource> source, bool started) {
  std::lock_guard lock(Driver.mutex);
  if (Driver.running && Driver.source) Driver.source->stop();
  Driver.source = std::move(source);
  Driver.running = started && Driver.source;
  Driver.open = false;
  return &SimulatedDriver;
}

// The driver keeps ownership, and the lock covers only the fetch: the pointer is good until
// SimulatedCameraDriver replaces the source.
CameraSource* SimulatedCameraSource() {
  std::lock_guard lock(Driver.mutex);
  return Driver.source.get();
}
