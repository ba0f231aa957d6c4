// The simulated camera driver over the synthetic scene, driven request by request.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "camera/CameraControl.h"
#include "platform/HostNotice.h"
#include "platform/SimulatedCamera.h"
#include "platform/Threads.h"
#include "platform/WideString.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Sends device I/O control requests to a simulated camera and checks the frames, refusals and
// notices that come back. The fixture replaces the tick count with a fixed value, so the frame
// number, and with it the drawn scene, is known in advance. A successful Format sets the byte
// count and reply buffer that Take relies on, so it has to come first; Take then copies the lent
// frame and hands it back. The parameterised tests compare an adjusted frame with a scene drawn
// afresh for the same frame number, and one test swaps in a source that runs dry.
class SimulatedCameraTest : public ::testing::Test {
 protected:
  // The clock is fixed before the driver is installed, and the driver is in place before the open
  // that has to reach it.
  void SetUp() override {
    SetTick(1000);
    SetStreamDriver(SimulatedCameraDriver(MakeSyntheticSource(25)));
    device = CreateFileW(u"LCM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(device, INVALID_HANDLE_VALUE);
  }
  // Closes whichever device is current, since one test replaces it, and only then removes the
  // driver. Driver and tick source are global and would otherwise carry over into the next test.
  void TearDown() override {
    CloseHandle(device);
    SetStreamDriver(nullptr);
    SetTickCountSource(nullptr);
  }
  // The lambda holds its own copy of the tick, so time stands still until the next call.
  static void SetTick(DWORD tick) {
    SetTickCountSource([tick] { return tick; });
  }
  BOOL Send(DWORD code, void* in = nullptr, DWORD inSize = 0, void* out = nullptr, DWORD outSize = 0) {
    return DeviceIoControl(device, code, in, inSize, out, outSize, nullptr, nullptr);
  }
  BOOL Format(std::uint32_t sw, std::uint32_t sh, std::uint32_t l, std::uint32_t t, std::uint32_t r, std::uint32_t b) {
    FormatRequest request{2, sw, sh, l, t, r, b, {}, 0, {}};
    if (!Send(IOCTL_CAMERA_SET_FORMAT, &request, sizeof request)) return FALSE;
    // The edges are inclusive and a pixel takes two bytes: 0, 0, 319, 239 gives 320 * 240 * 2 =
    // 153600. After a refusal the earlier size and buffer stay as they were.
    frameBytes = (r - l + 1) * (b - t + 1) * 2;
    // The fill is not zero, so a null address in the first reply must have been written by the
    // driver.
    reply.assign(frameBytes, 0xAA);
    return TRUE;
  }
  BOOL Format(const CaptureFormat& f) { return Format(f.sensorWidth, f.sensorHeight, f.left, f.top, f.right, f.bottom); }
  // One get-frame; the frame's bytes (and the frame handed back), or empty for none.
  Bytes Take() {
    // The declared length is that of the whole frame, although only an address at the start of the
    // reply is read back.
    EXPECT_TRUE(Send(IOCTL_CAMERA_GET_FRAME, nullptr, 0, reply.data(), frameBytes));
    std::uintptr_t address = 0;
    std::memcpy(&address, reply.data(), sizeof address);
    if (!address) return {};
    auto* frame = reinterpret_cast<std::uint8_t*>(address);
    // Copied before the hand-back, after which the buffer is the driver's again. A null address
    // has already returned, as there is then nothing to hand back.
    Bytes copy(frame, frame + frameBytes);
    Send(IOCTL_CAMERA_NEXT_FRAME);
    return copy;
  }
  BOOL SetProperty(std::uint32_t id, std::uint32_t value) {
    std::uint32_t pair[2] = {id, value};
    return Send(IOCTL_CAMERA_SET_PROPERTY, pair, sizeof pair);
  }
  HANDLE device = nullptr;
  DWORD frameBytes = 0;
  Bytes reply;
};

TEST_F(SimulatedCameraTest, EveryCaptureFormatDeliversItsCropOfTheSensorPicture) {
  for (const CaptureFormat& f : CaptureFormatTable) {
    ASSERT_TRUE(Format(f.sensorWidth, f.sensorHeight, 0, 0, f.sensorWidth - 1, f.sensorHeight - 1));
    Bytes sensor = Take();
    ASSERT_EQ(sensor.size(), f.sensorWidth * f.sensorHeight * 2);
    // The clock has not moved, so both pictures show the same scene. The second one arrives only
    // because setting a format lets the same frame number be delivered again.
    ASSERT_TRUE(Format(f));
    Bytes crop = Take();
    std::uint32_t width = f.right - f.left + 1, height = f.bottom - f.top + 1;
    ASSERT_EQ(crop.size(), width * height * 2);
    for (std::uint32_t y = 0; y < height; ++y) {
      // Skips whole sensor rows, then the left margin. With a 640 wide sensor, top 120 and left
      // 160, row 0 starts at (120 * 640 + 160) * 2 = 153920.
      const std::uint8_t* expected = sensor.data() + ((f.top + y) * f.sensorWidth + f.left) * 2;
      ASSERT_EQ(std::memcmp(crop.data() + y * width * 2, expected, width * 2), 0) << "row " << y;
    }
  }
}

TEST_F(SimulatedCameraTest, PixelPairsAreStoredAsUY0VY1) {
  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  Bytes frame = Take();
  // The top rows are the colour bars, 80 pixels each at 640 wide: white, yellow, ..., black.
  const std::uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                   {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
  for (int bar = 0; bar < 8; ++bar) {
    // Samples the middle of each bar, away from its edges. The pixel number is even, so the
    // pointer lands on a U byte: bar 1 gives pixel 120, byte 240. The table lists Y, U, V, hence
    // the index order 1, 0, 2, 0 below.
    const std::uint8_t* pair = frame.data() + (bar * 80 + 40) * 2;
    EXPECT_EQ(pair[0], bars[bar][1]) << bar;  // U
    EXPECT_EQ(pair[1], bars[bar][0]) << bar;  // Y0
    EXPECT_EQ(pair[2], bars[bar][2]) << bar;  // V
    EXPECT_EQ(pair[3], bars[bar][0]) << bar;  // Y1
  }
  // Below the bars at the left edge: the grey ramp, luma rising to the right.
  const std::uint8_t* row = frame.data() + 440 * 640 * 2;
  // Bytes 0 and 2 are the chroma of the first pair, and 128 is neutral. The luma of pixel x is at
  // 2 * x + 1.
  EXPECT_EQ(row[0], 128);
  EXPECT_EQ(row[2], 128);
  EXPECT_LT(row[1], row[2 * 100 + 1]);
}

TEST_F(SimulatedCameraTest, TheSceneDependsOnlyOnTheFrameNumberAndFollowsTheRate) {
  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  Bytes first = Take();
  Bytes scene(first.size());
  DrawSyntheticScene(25, 640, 480, scene.data());  // tick 1000 at 25 frames a second
  EXPECT_EQ(first, scene);
  EXPECT_TRUE(Take().empty());  // the same frame number gives no new frame
  // 1039 * 25 / 1000 is 25.975, still frame 25; tick 1040 is the first of frame 26.
  SetTick(1039);
  EXPECT_TRUE(Take().empty());
  SetTick(1040);
  Bytes second = Take();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);  // the square moved, the counter counted
  DrawSyntheticScene(26, 640, 480, scene.data());
  EXPECT_EQ(second, scene);
}

TEST_F(SimulatedCameraTest, KeepsOneLentFrameUntilItIsHandedBack) {
  ASSERT_TRUE(Format(352, 288, 0, 0, 319, 239));
  std::uintptr_t address = 0;
  // Sent directly, because Take would hand the frame back at once.
  ASSERT_TRUE(Send(IOCTL_CAMERA_GET_FRAME, nullptr, 0, reply.data(), frameBytes));
  std::memcpy(&address, reply.data(), sizeof address);
  EXPECT_NE(address, 0u);
  // Tick 2000 is frame 50, so a new picture is due and only the frame still lent holds it back.
  // The request itself succeeds and answers with a null address.
  SetTick(2000);
  ASSERT_TRUE(Send(IOCTL_CAMERA_GET_FRAME, nullptr, 0, reply.data(), frameBytes));
  std::memcpy(&address, reply.data(), sizeof address);
  EXPECT_EQ(address, 0u);
  EXPECT_FALSE(Format(640, 480, 0, 0, 639, 479));  // not while the program holds a frame
  EXPECT_TRUE(Send(IOCTL_CAMERA_NEXT_FRAME));
  EXPECT_FALSE(Take().empty());
  // The declared length must be the frame byte count.
  EXPECT_FALSE(Send(IOCTL_CAMERA_GET_FRAME, nullptr, 0, reply.data(), frameBytes - 2));
}

// A source that gives a few pictures and then stops for good: a camera unplugged, or a stream
// at its end.
class EndingSource : public CameraSource {
 public:
  explicit EndingSource(int pictures) : left_(pictures) {}
  const std::string& name() const override { return name_; }
  bool start(std::string&) override { return true; }
  void stop() override {}
  void setMode(int width, int height) override { bytes_ = static_cast<std::size_t>(width) * height * 2; }
  // Fills as many bytes as the last setMode worked out. The sequence counts pictures and ignores
  // the clock, so two takes at one tick still give two new frames.
  bool take(std::uint8_t* out, std::uint64_t& sequence) override {
    if (left_ == 0) return false;
    --left_;
    std::memset(out, 0x80, bytes_);
    sequence = ++delivered_;
    return true;
  }
  bool waitForPicture(std::uint64_t, DWORD) override { return left_ > 0; }
  // Turns true as soon as the last picture has been taken, not at the first take that fails.
  bool ended(std::string& reason) override {
    if (left_ > 0) return false;
    reason = "unplugged";
    return true;
  }

 private:
  std::string name_ = "ending";
  int left_;
  std::size_t bytes_ = 0;
  std::uint64_t delivered_ = 0;
};

// Shared with CatchLine, which has no other way to pass lines to the test, so it is cleared before
// the sink is installed.
std::vector<std::string> CaughtLines;
void CatchLine(const std::string& line, bool error) {
  if (error) CaughtLines.push_back(line);
}

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

// The program learns of it (and pauses a movie) from the message; the user from one line, not one
// per frame asked for.
TEST_F(SimulatedCameraTest, ACameraThatStopsIsToldOnceToTheUserAndTheProgram) {
  // The device from SetUp goes before its driver is replaced; TearDown closes the new one.
  CloseHandle(device);
  SetStreamDriver(SimulatedCameraDriver(std::make_unique<EndingSource>(2)));
  device = CreateFileW(u"LCM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(device, INVALID_HANDLE_VALUE);
  ResetWindowSystem();
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = QuietProc;
  windowClass.lpszClassName = u"CAMERATEST";
  ASSERT_NE(RegisterClassW(&windowClass), 0);
  HWND window = CreateWindowExW(0, u"CAMERATEST", nullptr, WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(window, 1);
  CaughtLines.clear();
  SetHostLineSink(CatchLine);

  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  EXPECT_FALSE(Take().empty());
  EXPECT_FALSE(Take().empty());
  // The source already counts as ended here, yet nothing may be told until a request finds no
  // picture.
  EXPECT_TRUE(CaughtLines.empty());
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Take().empty());
  SetHostLineSink(nullptr);

  ASSERT_EQ(CaughtLines.size(), 1u);
  EXPECT_EQ(CaughtLines[0], "the camera stopped: unplugged (ending)");
  int told = 0;
  MSG message{};
  // GetMessageW blocks on an empty queue, so WaitMessageFor(0) is asked first. Messages are
  // counted as they leave the queue and are not dispatched.
  while (WaitMessageFor(0) && GetMessageW(&message, nullptr, 0, 0)) {
    told += message.hwnd == window && message.message == WM_DEVICECHANGE &&
            message.wParam == DBT_DEVICEREMOVECOMPLETE;
  }
  EXPECT_EQ(told, 1);
  ResetWindowSystem();
}

TEST_F(SimulatedCameraTest, RefusesFormatsOutsideTheSensorModes) {
  struct Case { std::uint32_t sw, sh, l, t, r, b; };
  // In order: an unknown sensor size, a right edge past 639, an odd left edge that would split a
  // pixel pair, an odd width of 319, a width of zero, and a bottom above the top.
  for (Case c : {Case{800, 600, 0, 0, 799, 599}, Case{640, 480, 0, 0, 640, 479}, Case{640, 480, 1, 0, 320, 239},
                 Case{640, 480, 0, 0, 318, 239}, Case{640, 480, 10, 0, 9, 479}, Case{352, 288, 0, 200, 319, 100}}) {
    EXPECT_FALSE(Format(c.sw, c.sh, c.l, c.t, c.r, c.b)) << c.sw << " " << c.l << " " << c.r;
  }
  FormatRequest request{};
  EXPECT_FALSE(Send(IOCTL_CAMERA_SET_FORMAT, &request, 40));
  // No Format has succeeded in this test, so the fixture's reply is still empty and a separate
  // buffer is needed.
  Bytes none(16);
  EXPECT_FALSE(Send(IOCTL_CAMERA_GET_FRAME, nullptr, 0, none.data(), 16));  // no format yet
}

TEST_F(SimulatedCameraTest, PropertiesReadBackAndTheBrightnessModeComesWithTheFormat) {
  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  EXPECT_TRUE(SetProperty(CameraContrast, 7));
  std::uint32_t id = CameraContrast, value = 0;
  EXPECT_TRUE(Send(IOCTL_CAMERA_GET_PROPERTY, &id, 4, &value, 4));
  EXPECT_EQ(value, 7u);
  // Only the contrast was set by property here, so the value read below was in place once the
  // format was set.
  id = CameraBrightnessMode;
  EXPECT_TRUE(Send(IOCTL_CAMERA_GET_PROPERTY, &id, 4, &value, 4));
  EXPECT_EQ(value, 2u);
  EXPECT_FALSE(SetProperty(200, 1));
}

using PixelCheck = std::function<void(const std::uint8_t* normal, const std::uint8_t* adjusted)>;
struct PropertyCase {
  // Becomes the last part of the test's name, so it must be unique and free of spaces.
  const char* name;
  std::uint32_t id, value;
  PixelCheck check;  // on one pixel pair, U Y0 V Y1
};

// Expected chroma can leave the byte range: in the hue case a V of 0 gives 128 + 128 = 256, held
// to 255.
int Clamped(int v) { return std::clamp(v, 0, 255); }

class SimulatedCameraPropertyTest : public SimulatedCameraTest, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(SimulatedCameraPropertyTest, ActsOnThePictureInSoftware) {
  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  Bytes normal = Take();
  ASSERT_TRUE(SetProperty(GetParam().id, GetParam().value));
  SetTick(1120);  // frame 28: night mode skips odd frame numbers
  // Overwrites the frame taken above with the unadjusted scene of frame 28, so that both sides
  // show the same moment and differ only by the property.
  DrawSyntheticScene(28, 640, 480, normal.data());
  Bytes adjusted = Take();
  ASSERT_EQ(adjusted.size(), normal.size());
  // Four bytes are one pixel pair. An ASSERT inside a check leaves only that lambda, so the loop
  // goes on and one wrong property can report many failures.
  for (std::size_t i = 0; i < normal.size(); i += 4) GetParam().check(&normal[i], &adjusted[i]);
  // Catches a property that does nothing, which a check on a few bytes, such as the one for
  // sharpness, would let through.
  EXPECT_NE(adjusted, normal);
}

INSTANTIATE_TEST_SUITE_P(
    Properties, SimulatedCameraPropertyTest,
    ::testing::Values(
        PropertyCase{"Grayscale", CameraEffect, EffectGrayscale,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       ASSERT_EQ(a[0], 128); ASSERT_EQ(a[2], 128); ASSERT_EQ(a[1], n[1]); ASSERT_EQ(a[3], n[3]);
                     }},
        PropertyCase{"Sepia", CameraEffect, EffectSepia,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       ASSERT_EQ(a[0], 112); ASSERT_EQ(a[2], 148); ASSERT_EQ(a[1], n[1]);
                     }},
        PropertyCase{"Negative", CameraEffect, EffectNegative,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       // Chroma is inverted too, so neutral 128 becomes 127.
                       for (int k = 0; k < 4; ++k) ASSERT_EQ(a[k], 255 - n[k]);
                     }},
        PropertyCase{"NightMode", CameraEffect, EffectNight,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       // Luma times one and a half: 100 gives 150, while 200 would give 300 and
                       // stops at 255.
                       ASSERT_EQ(a[1], std::min(255, n[1] * 3 / 2)); ASSERT_EQ(a[0], n[0]);
                     }},
        PropertyCase{"Brighter", CameraBrightness, 9,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       ASSERT_EQ(a[1], std::min(255, n[1] + 64)); ASSERT_EQ(a[2], n[2]);
                     }},
        PropertyCase{"LessContrast", CameraContrast, 1,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       // Halves the distance from 128: 235 gives (107 * 4 >> 3) + 128 = 181, and
                       // 16 gives 72.
                       ASSERT_EQ(a[3], ((n[3] - 128) * 4 >> 3) + 128);
                     }},
        PropertyCase{"LessSaturation", CameraSaturation, 1,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       // Keeps a quarter of the distance from neutral: a U of 16 is -112 away,
                       // which becomes -28, so 100.
                       ASSERT_EQ(a[0] - 128, ((n[0] - 128) * 256) >> 10); ASSERT_EQ(a[1], n[1]);
                     }},
        PropertyCase{"HueQuarterTurn", CameraHue, 8,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       // U takes the negated V and V takes the old U: yellow's 16 and 146 become
                       // 110 and 16.
                       ASSERT_EQ(a[0], Clamped(128 - (n[2] - 128))); ASSERT_EQ(a[2], n[0]);
                     }},
        PropertyCase{"IncandescentWhiteBalance", CameraAmbience, 4,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       ASSERT_EQ(a[0], Clamped(n[0] + 14)); ASSERT_EQ(a[2], Clamped(n[2] - 14));
                     }},
        PropertyCase{"Sharper", CameraSharpness, 15,
                     [](const std::uint8_t* n, const std::uint8_t* a) {
                       ASSERT_EQ(a[0], n[0]);  // chroma untouched; luma checked as a whole below
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimulatedCameraTest, NightModeDeliversEveryOtherFrame) {
  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  ASSERT_TRUE(SetProperty(CameraEffect, EffectNight));
  int delivered = 0;
  for (DWORD tick = 1000; tick < 1400; tick += 40) {  // frames 25 to 34
    SetTick(tick);
    delivered += Take().empty() ? 0 : 1;
  }
  // Of the ten frames the even ones arrive: 26, 28, 30, 32 and 34.
  EXPECT_EQ(delivered, 5);
}

TEST_F(SimulatedCameraTest, SharpeningLeavesFlatAreasAndLiftsEdges) {
  ASSERT_TRUE(Format(640, 480, 0, 0, 639, 479));
  Bytes normal = Take();
  ASSERT_TRUE(SetProperty(CameraSharpness, 15));
  SetTick(1040);
  DrawSyntheticScene(26, 640, 480, normal.data());
  Bytes sharp = Take();
  // Row 0: white bar (0..79) then yellow (80..159); pixel 40 is flat, 79 and 80 are the edge.
  auto luma = [](const Bytes& f, int x) { return f[static_cast<std::size_t>(2 * x + 1)]; };
  // The filter adds twice the pixel less its two neighbours, scaled; inside a bar that sum is 0.
  EXPECT_EQ(luma(sharp, 40), luma(normal, 40));
  EXPECT_EQ(luma(sharp, 79), 255);  // 235 + ((470 - 235 - 210) * 14 >> 3) = 278, clamped
  // -25 * 14 is -350, and the shift rounds down to -44, so the result is 166.
  EXPECT_EQ(luma(sharp, 80), 210 + ((420 - 235 - 210) * 14 >> 3));
}

}  // namespace
