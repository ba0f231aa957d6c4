// Capture formats and camera properties: which camera operations each change causes, in order.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "camera/CameraControl.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "capture/MenuCommands.h"
#include "image/JpegEncoder.h"
#include "platform/test/RecordingCamera.h"
#include "tests/FakeCameraOps.h"
#include "ui/Settings.h"

namespace {

// The camera settings and the capture settings with the choices the program has.
SettingChoice Numbers[15] = {{"1", 1}, {"2", 2},   {"3", 3},   {"4", 4},   {"5", 5},
                             {"6", 6}, {"7", 7},   {"8", 8},   {"9", 9},   {"10", 10},
                             {"11", 11}, {"12", 12}, {"13", 13}, {"14", 14}, {"15", 15}};
// Settings hold an index into such a list, while the camera receives the value found there: index
// 1 here sends 2.
SettingChoice Flicker[] = {{"Auto", 1}, {"50hz", 2}, {"60hz", 4}};
SettingChoice Ambience[] = {{"Auto", 1}, {"Daylight", 2}, {"Incandescen", 4}, {"Fluorescent", 8}};
SettingChoice Effect[] = {{"Normal", 1}, {"Grayscale", 2}, {"Sepia", 4}, {"Cool", 8}, {"Negative", 16}};
SettingChoice NightMode[] = {{"Off", 1}, {"On", 128}};
SettingChoice BrightnessMode[] = {{"Dynamic", 2}, {"Once After Reset", 4}};
SettingChoice Modes[] = {{"> Photo", 0}, {"< Video >", 1}, {"< Interval >", 2}};
// Index 0 is BMP, the one choice with a negative value. With it the encoder's sampling steps stay
// as they were.
SettingChoice PhotoFormats[] = {{"BMP", -1}, {"JPG Lossless", 6}, {"JPG Super Fine", 5}, {"JPG Very High", 4},
                                {"JPG High", 3}, {"JPG Medium", 2}, {"JPG Low", 1}, {"JPG Very Low", 0}};
// Values agree with those in VideoSizes, but positions do not: 1280x960 has value 5 in both lists,
// at index 6 here and index 9 there. The tests below set positions.
SettingChoice PhotoSizes[] = {{"160*120", 9}, {"320*240", 8}, {"320x240x2", 1}, {"320x240x4", 2},
                              {"640x480", 3}, {"640x480x2", 4}, {"1280x960", 5}};
SettingChoice VideoFormats[] = {{"Lossless", 6}, {"Super Fine", 5}, {"Very High", 4}, {"High", 3},
                                {"Medium", 2}, {"Fast", 1}, {"Fastest", 0}};
SettingChoice VideoSizes[] = {{"160*120", 9}, {"320x240", 0}, {"320*240h", 8}, {"320x240x2", 1},
                              {"320x240x4", 2}, {"320*480", 6}, {"640*240", 7}, {"640x480", 3},
                              {"640x480x2", 4}, {"1280x960", 5}};

// Count may be smaller than the array, which hides the last entries: brightness offers 9 of the 15
// Numbers. The one index passed in serves as both the default and the current choice. The choices
// are not copied, so a change to an array element shows through the table.
template <std::size_t N>
Setting Make(std::uint32_t id, std::uint32_t current, SettingChoice (&choices)[N], std::uint32_t count = N) {
  return Setting{id, current, current, count, choices};
}

// The first number of each camera setting is the property number seen in the expected calls.
// Effect and Night Mode both have 10, so whichever is sent last wins. The mode, format and size
// settings carry 0 and are not sent as properties.
void InstallSettings() {
  State.Settings.SettingsTable[AdjustBrightness] = Make(5, 4, Numbers, 9);
  State.Settings.SettingsTable[AdjustContrast] = Make(4, 4, Numbers, 9);
  State.Settings.SettingsTable[AdjustSaturation] = Make(6, 3, Numbers, 9);
  State.Settings.SettingsTable[AdjustHue] = Make(7, 4, Numbers, 8);
  State.Settings.SettingsTable[AdjustSharpness] = Make(9, 0, Numbers, 15);
  State.Settings.SettingsTable[HardwareFlicker] = Make(1, 0, Flicker);
  State.Settings.SettingsTable[HardwareAmbience] = Make(2, 0, Ambience);
  State.Settings.SettingsTable[HardwareEffect] = Make(10, 0, Effect);
  State.Settings.SettingsTable[HardwareNightMode] = Make(10, 0, NightMode);
  State.Settings.SettingsTable[HardwareBrightness] = Make(11, 0, BrightnessMode);
  State.Settings.SettingsTable[ModeSetting] = Make(0, 0, Modes);
  State.Settings.SettingsTable[PhotoFormat] = Make(0, 5, PhotoFormats);
  State.Settings.SettingsTable[PhotoSize] = Make(0, 4, PhotoSizes);
  State.Settings.SettingsTable[VideoFormat] = Make(0, 5, VideoFormats);
  State.Settings.SettingsTable[VideoSize] = Make(0, 2, VideoSizes);
  // Switching Night Mode on writes 128 into this element, and the array outlives a test. Without
  // the reset, a later start would send 128 where the default 1 is expected.
  Effect[0].value = 1;
}

using fake_camera::Calls;
using fake_camera::Formats;
using fake_camera::OpenResult;

// Gives the tests a non-null callback to register; it never touches the frame, so a tiny buffer is
// enough behind it.
void OnFrameStandIn(std::uint8_t*, std::uint32_t, std::uint32_t*) {}

using Calls_t = std::vector<std::string>;

// The nine properties every camera start sends, with the defaults: Night Mode's value, then the
// Effect's last, which is the one in force (they share property 10).
Calls_t StartProperties(std::uint32_t effect = 1, std::uint32_t nightMode = 1) {
  // Values follow from the default positions: brightness stands at index 4 of Numbers and sends 5,
  // saturation at index 3 sends 4, sharpness at index 0 sends 1. Property 11, the brightness mode,
  // is absent because a start carries it inside the format request.
  return {"setProperty 5 5", "setProperty 4 5", "setProperty 6 4", "setProperty 7 5", "setProperty 9 1",
          "setProperty 1 1", "setProperty 2 1", "setProperty 10 " + std::to_string(nightMode),
          "setProperty 10 " + std::to_string(effect)};
}

Calls_t Join(std::initializer_list<Calls_t> parts) {
  Calls_t all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The settings table, capture buffer and camera control belong to the global State, so the fixture
// saves them, replaces them with known contents and puts them back afterwards. The camera
// operations are replaced by fakes that log each call as text in Calls and each format request in
// Formats.
class CameraControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::copy(std::begin(State.Settings.SettingsTable), std::end(State.Settings.SettingsTable), savedSettings.begin());
    savedCapture = State.CaptureBuffer;
    savedControl = State.CameraControl;
    InstallSettings();
    // Points the capture buffer at memory owned by the fixture, so that a JPEG header written
    // during format selection has somewhere to go.
    State.CaptureBuffer.pixels = header.data();
    State.CameraControl = {};
    State.CameraControl.ops = fake_camera::Operations();
    State.TheJpegEncoder.info = {};
    // 7 is a marker that none of the expected encoder set-ups produce; finding it later shows that
    // the encoder was left alone.
    State.TheJpegEncoder.workspace.decimationX = State.TheJpegEncoder.workspace.decimationY = 7;
    fake_camera::Reset();
  }
  void TearDown() override {
    std::copy(savedSettings.begin(), savedSettings.end(), std::begin(State.Settings.SettingsTable));
    State.CaptureBuffer = savedCapture;
    State.CameraControl = savedControl;
  }
  // Start-up: format, camera, stream; then the log starts empty.
  void StartStreamingWithDefaults() {
    // The format has to be selected first, because opening sends just the properties and streaming
    // then sends the request that was filled in here.
    SelectCaptureFormat();
    ASSERT_EQ(StartCamera(State.CameraControl, nullptr, CurrentCameraSettings(State.Settings)), 1u);
    ASSERT_EQ(StartStreaming(State.CameraControl), 1u);
    // From here on both logs hold just what the change under test causes, so they can be compared
    // whole.
    Calls.clear();
    Formats.clear();
  }
  // The six words are sensor width and height, then left, top, right and bottom. Right and bottom
  // are inclusive: a full 640x480 frame ends at 639 and 479.
  static void ExpectGeometry(const FormatRequest& r, std::array<std::uint32_t, 6> words) {
    EXPECT_EQ((std::array<std::uint32_t, 6>{r.sensorWidth, r.sensorHeight, r.left, r.top, r.right, r.bottom}), words);
  }
  std::array<Setting, SettingCount> savedSettings{};
  ImageBuffer savedCapture{};
  CameraControlRecord savedControl{};
  std::array<std::uint8_t, 4096> header{};
};

TEST(CaptureFormatTableTest, EveryRowDeliversOneOfTheThreeFrameSizesInsideItsSensorMode) {
  for (const CaptureFormat& f : CaptureFormatTable) {
    // Both edges belong to the crop, hence the + 1: columns 480 to 799 make 320.
    std::uint32_t w = f.right - f.left + 1, h = f.bottom - f.top + 1;
    EXPECT_TRUE((w == 320 && h == 240) || (w == 640 && h == 480) || (w == 1280 && h == 960)) << w << "x" << h;
    EXPECT_LT(f.right, f.sensorWidth);
    EXPECT_LT(f.bottom, f.sensorHeight);
    // Crops smaller than the sensor mode are centred (the digital zooms); the 352x288 mode is not.
    if (f.sensorWidth != 352 && w < f.sensorWidth) {
      // A centred crop leaves equal margins on both sides. For 480 to 799 on a 1280-wide sensor,
      // 1280 - 1 - 799 = 480; for rows 360 to 599 of 960, 960 - 1 - 599 = 360.
      EXPECT_EQ(f.left, f.sensorWidth - 1 - f.right);
      EXPECT_EQ(f.top, f.sensorHeight - 1 - f.bottom);
    }
  }
}

TEST_F(CameraControlTest, StartUpWithTheDefaults) {
  EXPECT_EQ(SelectCaptureFormat(), 1u);
  EXPECT_TRUE(Calls.empty());  // the camera is not open yet: the words are only copied
  ExpectGeometry(State.CameraControl.request, {640, 480, 0, 0, 639, 479});
  // The default photo size equals the crop, so the encoder takes each pixel and the step is 1 both
  // ways.
  EXPECT_EQ(State.TheJpegEncoder.workspace.decimationX, 1);
  EXPECT_EQ(State.TheJpegEncoder.workspace.decimationY, 1);
  EXPECT_EQ(StartCamera(State.CameraControl, nullptr, CurrentCameraSettings(State.Settings)), 1u);
  EXPECT_EQ(StartStreaming(State.CameraControl), 1u);
  EXPECT_EQ(Calls, Join({{"open"}, StartProperties(), {"setFormat"}}));
  // The value of "Dynamic", index 0 of BrightnessMode, which travels in the format request and not
  // as a property call.
  EXPECT_EQ(Formats.back().brightnessMode, 2u);
  EXPECT_TRUE(State.CameraControl.open);
  EXPECT_TRUE(State.CameraControl.streaming);
  EXPECT_EQ(StartStreaming(State.CameraControl), 1u);  // already streaming: nothing sent
  // One open, nine properties and one format; the second StartStreaming added nothing.
  EXPECT_EQ(Calls.size(), 11u);
}

TEST_F(CameraControlTest, TheEncoderGetsTheEncodedSizeOfTheRow) {
  // SetUp cleared the size, so this probe writes a header directly and skips the test if the
  // encoder leaves its width unrecorded. Otherwise the cases below would report a fault in format
  // selection.
  if (State.TheJpegEncoder.info.width == 0) {
    jpeg::writeHeader(State.TheJpegEncoder, 8, 8, header.data());
    if (State.TheJpegEncoder.info.width != 8) GTEST_SKIP() << "the JPEG encoder does not record its size yet";
  }
  struct Case { SettingIndex size; std::uint32_t index; int mode; int width, height; };
  // The third case is interval mode, which takes its size from the photo list. In the two cases
  // before 1280x960, width and height are reduced by different amounts, which would expose swapped
  // steps.
  for (Case c : {Case{PhotoSize, 4, 0, 640, 480}, Case{PhotoSize, 1, 0, 320, 240}, Case{PhotoSize, 0, 2, 160, 120},
                 Case{VideoSize, 5, 1, 320, 480}, Case{VideoSize, 6, 1, 640, 240}, Case{VideoSize, 9, 1, 1280, 960}}) {
    State.Settings.SettingsTable[ModeSetting].current = static_cast<std::uint32_t>(c.mode);
    State.Settings.SettingsTable[c.size].current = c.index;
    SelectCaptureFormat();
    EXPECT_EQ(State.TheJpegEncoder.info.width, c.width) << c.index;
    EXPECT_EQ(State.TheJpegEncoder.info.height, c.height) << c.index;
  }
}

// One change of a setting made while streaming, with the camera calls it may cause. An empty call
// list means that the sensor mode and crop stay the same and at most the encoder is set up again.
struct SizeChange {
  const char* name;
  SettingIndex setting;
  std::uint32_t newIndex;
  Calls_t calls;
  std::array<std::uint32_t, 6> geometry;
  std::int32_t decimationX, decimationY;  // 7: the encoder was not touched
};

class CameraSizeChangeTest : public CameraControlTest, public ::testing::WithParamInterface<SizeChange> {};

TEST_P(CameraSizeChangeTest, TouchesTheCameraOnlyForANewSensorModeOrCrop) {
  StartStreamingWithDefaults();
  // Set again after the start, which has already put real steps in place of the fixture's markers.
  State.TheJpegEncoder.workspace.decimationX = State.TheJpegEncoder.workspace.decimationY = 7;
  const SizeChange& c = GetParam();
  State.Settings.SettingsTable[c.setting].current = c.newIndex;
  EXPECT_EQ(SelectCaptureFormat(), 1u);
  EXPECT_EQ(Calls, c.calls);
  ExpectGeometry(State.CameraControl.request, c.geometry);
  // When the change needs no new format the log is empty, and back() on an empty vector is
  // undefined.
  if (!Formats.empty()) ExpectGeometry(Formats.back(), c.geometry);
  // The format sent after a pause also sets the stream going again, so streaming holds whether or
  // not the camera was touched.
  EXPECT_TRUE(State.CameraControl.streaming);
  EXPECT_EQ(State.TheJpegEncoder.workspace.decimationX, c.decimationX);
  EXPECT_EQ(State.TheJpegEncoder.workspace.decimationY, c.decimationY);
}

// From 640x480 with step 1, "320*240" keeps the crop and encodes with step 2. "320x240x4" instead
// cuts 320x240 pixels out of the middle of the 1280x960 sensor, which needs a new format. Video
// starts at its own default, "320*240h", with the same crop and step 2. Interval shares the photo
// size, so its steps of 1 show that the encoder was set up again with an unchanged size.
INSTANTIATE_TEST_SUITE_P(
    Changes, CameraSizeChangeTest,
    ::testing::Values(
        SizeChange{"SameCropOtherSteps", PhotoSize, 1, {}, {640, 480, 0, 0, 639, 479}, 2, 2},
        SizeChange{"LargerSensorMode", PhotoSize, 6, {"pause", "setFormat"}, {1280, 960, 0, 0, 1279, 959}, 1, 1},
        SizeChange{"DigitalZoom", PhotoSize, 3, {"pause", "setFormat"}, {1280, 960, 480, 360, 799, 599}, 1, 1},
        SizeChange{"PhotoToVideo", ModeSetting, 1, {}, {640, 480, 0, 0, 639, 479}, 2, 2},
        SizeChange{"PhotoToInterval", ModeSetting, 2, {}, {640, 480, 0, 0, 639, 479}, 1, 1},
        SizeChange{"BmpKeepsTheEncoder", PhotoFormat, 0, {}, {640, 480, 0, 0, 639, 479}, 7, 7}),
    [](const auto& info) { return std::string(info.param.name); });

// A BMP needs no encoder, yet its size still decides what the sensor delivers. Going from the
// 640x480 crop to the 320x240 sensor mode therefore pauses the stream and sends a format, while
// the marker 7 survives.
TEST_F(CameraControlTest, BmpStillSelectsTheGeometry) {
  StartStreamingWithDefaults();
  State.TheJpegEncoder.workspace.decimationX = 7;
  State.Settings.SettingsTable[PhotoFormat].current = 0;
  State.Settings.SettingsTable[PhotoSize].current = 0;  // "160*120": sensor 320x240
  SelectCaptureFormat();
  EXPECT_EQ(Calls, (Calls_t{"pause", "setFormat"}));
  ExpectGeometry(State.CameraControl.request, {320, 240, 0, 0, 319, 239});
  EXPECT_EQ(State.TheJpegEncoder.workspace.decimationX, 7);
}

// One change of a camera setting with the calls expected from it. The streaming flag says whether
// the camera runs beforehand, and the same state is expected afterwards. brightnessMode is the
// word the format request must hold at the end.
struct PropertyChange {
  const char* name;
  SettingIndex setting;
  std::uint32_t newIndex;
  bool streaming;
  Calls_t calls;
  std::uint32_t brightnessMode;
};

class CameraPropertyTest : public CameraControlTest, public ::testing::WithParamInterface<PropertyChange> {};

TEST_P(CameraPropertyTest, IsSentLiveOrWithAPauseOrWithARestart) {
  const PropertyChange& c = GetParam();
  // Without this start the control record is as SetUp left it: never opened, with no format
  // selected and a brightness mode of 0.
  if (c.streaming) StartStreamingWithDefaults();
  State.Settings.SettingsTable[c.setting].current = c.newIndex;
  ChangeCameraSetting(c.setting);
  EXPECT_EQ(Calls, c.calls);
  EXPECT_EQ(State.CameraControl.request.brightnessMode, c.brightnessMode);
  if (!Formats.empty()) {
    EXPECT_EQ(Formats.back().brightnessMode, c.brightnessMode);
  }
  EXPECT_EQ(State.CameraControl.streaming != 0, c.streaming);
}

// Picture adjustments and colour effects go out live as one property. Flicker, ambience and Night
// Mode need the stream paused around the property, and the format then resumes it. Returning to
// "Normal" or changing the brightness mode closes and reopens the camera, which sends the nine
// start properties again. The numbers are values, not positions: contrast at index 6 sends 7,
// flicker at index 1 sends 2. While stopped, the property goes out alone.
INSTANTIATE_TEST_SUITE_P(
    Rules, CameraPropertyTest,
    ::testing::Values(
        PropertyChange{"ContrastLive", AdjustContrast, 6, true, {"setProperty 4 7"}, 2},
        PropertyChange{"HueLive", AdjustHue, 7, true, {"setProperty 7 8"}, 2},
        PropertyChange{"EffectLive", HardwareEffect, 2, true, {"setProperty 10 4"}, 2},
        PropertyChange{"FlickerPauses", HardwareFlicker, 1, true, {"pause", "setProperty 1 2", "setFormat"}, 2},
        PropertyChange{"AmbiencePauses", HardwareAmbience, 3, true, {"pause", "setProperty 2 8", "setFormat"}, 2},
        PropertyChange{"NightModePauses", HardwareNightMode, 1, true, {"pause", "setProperty 10 128", "setFormat"}, 2},
        PropertyChange{"EffectNormalRestarts", HardwareEffect, 0, true,
                       Join({{"pause", "close", "open"}, StartProperties(), {"setFormat"}}), 2},
        PropertyChange{"BrightnessModeRestarts", HardwareBrightness, 1, true,
                       Join({{"pause", "close", "open"}, StartProperties(), {"setFormat"}}), 4},
        PropertyChange{"BrightnessModeWhileStopped", HardwareBrightness, 1, false, {"setProperty 11 4"}, 4},
        PropertyChange{"FlickerWhileStopped", HardwareFlicker, 2, false, {"setProperty 1 4"}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CameraControlTest, NightModeRewritesTheNormalEffect) {
  StartStreamingWithDefaults();
  State.Settings.SettingsTable[HardwareNightMode].current = 1;
  ChangeCameraSetting(HardwareNightMode);
  // Property 10 is shared, so a "Normal" effect still sending 1 would switch Night Mode off again.
  EXPECT_EQ(Effect[0].value, 128);
  // Back to "Normal" now means night mode with no effect: the restart ends with Night Mode's 128.
  Calls.clear();
  // Sepia, value 4, goes out live; it gives the return to "Normal" an effect to undo.
  State.Settings.SettingsTable[HardwareEffect].current = 2;
  ChangeCameraSetting(HardwareEffect);
  State.Settings.SettingsTable[HardwareEffect].current = 0;
  ChangeCameraSetting(HardwareEffect);
  // Effect "Normal" itself now sends 128.
  EXPECT_EQ(Calls, Join({{"setProperty 10 4", "pause", "close", "open"}, StartProperties(128, 128), {"setFormat"}}));
  State.Settings.SettingsTable[HardwareNightMode].current = 0;
  ChangeCameraSetting(HardwareNightMode);
  // Switching Night Mode off has to undo the rewrite, or choosing "Normal" would bring it back.
  EXPECT_EQ(Effect[0].value, 1);
}

// Effect and Night Mode as loaded: every start of the camera ends with the value the menu shows,
// a colour effect over Night Mode, "Normal" with Night Mode's.
TEST_F(CameraControlTest, EveryStartLeavesTheSavedEffectInForce) {
  // nightValue is what Night Mode sends and inForce what the effect sends after it, both to
  // property 10. For Grayscale with Night Mode on, the start sends 128 and then 2, leaving 2 in
  // the camera.
  struct Case {
    const char* effect;
    const char* nightMode;
    std::uint32_t nightValue, inForce;
  };
  const Case cases[] = {{"Grayscale", "Off", 1, 2}, {"Grayscale", "On", 128, 2}, {"Negative", "On", 128, 16},
                        {"Normal", "On", 128, 128}, {"Normal", "Off", 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.effect) + ", night mode " + c.nightMode);
    // Starts each case from the default positions and an Effect list without the 128 that an
    // earlier case may have written.
    InstallSettings();
    // Looks a choice up by its label, within the count the setting offers. An unknown label is
    // recorded as a failure and answered with 0, so the case goes on with the first choice.
    auto index = [](const Setting& s, const char* label) {
      for (std::uint32_t i = 0; i < s.count; ++i)
        if (std::string(s.choices[i].label) == label) return i;
      ADD_FAILURE() << label;
      return 0u;
    };
    // Builds the saved form of the settings: one position per table entry, in table order, each
    // followed by a comma. Entries other than the effect and Night Mode keep their default.
    std::u16string text;
    for (int i = 0; i < SettingCount; ++i) {
      const Setting& s = State.Settings.SettingsTable[i];
      const std::uint32_t choice = i == HardwareEffect    ? index(s, c.effect)
                                   : i == HardwareNightMode ? index(s, c.nightMode)
                                                           : s.defaultIndex;
      for (char d : std::to_string(choice) + ",") text += static_cast<char16_t>(d);
    }
    // The length is passed in bytes, so the number of characters is multiplied by the size of one.
    ASSERT_TRUE(ApplySettingsText(State.Settings, text.c_str(), text.size() * sizeof(char16_t)));
    State.CameraControl = {};
    // The line above cleared the operations along with the flags, so they have to be installed
    // again before the camera can start.
    State.CameraControl.ops = fake_camera::Operations();
    fake_camera::Reset();
    // For "Normal" with Night Mode on, both values are 128. This holds only if loading the text
    // rewrites the "Normal" choice just as switching Night Mode in the menu does.
    const Calls_t start = Join({{"open"}, StartProperties(c.inForce, c.nightValue), {"setFormat"}});
    SelectCaptureFormat();
    ASSERT_TRUE(StartCameraStreaming());
    EXPECT_EQ(Calls, start);
    // "Reset Cam", and showing the window again, stop and start the camera.
    Calls.clear();
    StopCamera(State.CameraControl);
    ASSERT_TRUE(StartCameraStreaming());
    EXPECT_EQ(Calls, Join({{"pause", "close"}, start}));
  }
}

TEST_F(CameraControlTest, StopAndStartFollowTheFlags) {
  // Stopping a camera that is not open answers 0 and sends nothing, so callers need not check
  // first.
  EXPECT_EQ(StopCamera(State.CameraControl), 0u);
  EXPECT_TRUE(Calls.empty());
  StartStreamingWithDefaults();
  EXPECT_EQ(StartCamera(State.CameraControl, OnFrameStandIn, CurrentCameraSettings(State.Settings)), 1u);  // already open: only the callback word changes
  EXPECT_TRUE(Calls.empty());
  // The request holds a token in place of the function's address, so the comparison goes through
  // the same conversion.
  EXPECT_EQ(State.CameraControl.request.frameCallback, FrameCallbackToken(OnFrameStandIn));
  EXPECT_EQ(StopCamera(State.CameraControl), 1u);
  EXPECT_EQ(Calls, (Calls_t{"pause", "close"}));
  EXPECT_FALSE(State.CameraControl.open);
  EXPECT_FALSE(State.CameraControl.streaming);
}

TEST_F(CameraControlTest, AFailedOpenLeavesTheCameraClosedAndSendsNoProperty) {
  // Makes the fake's open answer failure.
  OpenResult = 0;
  EXPECT_EQ(StartCamera(State.CameraControl, nullptr, CurrentCameraSettings(State.Settings)), 0u);
  EXPECT_EQ(Calls, (Calls_t{"open"}));
  EXPECT_FALSE(State.CameraControl.open);
  EXPECT_FALSE(State.CameraControl.streaming);
  // The failed open left the flag clear, so stopping must not send a close for a camera that never
  // opened.
  EXPECT_EQ(StopCamera(State.CameraControl), 0u);
  EXPECT_EQ(Calls.size(), 1u);
}

// The same size change through the real device and the recording driver.
TEST_F(CameraControlTest, ALargerSizeReachesTheDriverAsTheNewFrameByteCount) {
  InstallRecordingCamera();
  // Replaces the fake operations from SetUp with the real device code, which now talks to the
  // recording driver installed above.
  InstallCameraOps(State.CameraControl.ops);
  // Sixteen bytes are enough for a frame declared as 2457600, since just its address is passed
  // along and the callback does not read it.
  std::vector<std::uint8_t> frame(16);
  SelectCaptureFormat();
  ASSERT_EQ(StartCamera(State.CameraControl, OnFrameStandIn, CurrentCameraSettings(State.Settings)), 1u);
  ASSERT_EQ(StartStreaming(State.CameraControl), 1u);
  // Drops the start-up traffic; the count of format requests below expects the one caused by the
  // size change.
  RecordingCameraClearLog();
  State.Settings.SettingsTable[PhotoSize].current = 6;  // "1280x960"
  SelectCaptureFormat();
  RecordingCameraPushFrame(frame.data());
  // Waits until a logged entry carries a frame address. Stopping earlier could end the thread
  // before it asked for a frame in the new size, and the loop at the end would then have nothing
  // to check.
  ASSERT_TRUE(RecordingCameraWaitFor([](const std::vector<CameraLogEntry>& log) {
    return std::any_of(log.begin(), log.end(), [](auto& e) { return e.frame != 0; });
  }));
  // Ends the capture thread before the driver it talks to is removed.
  StopCamera(State.CameraControl);
  UninstallRecordingCamera();
  auto log = RecordingCameraLog();
  auto pause = std::find_if(log.begin(), log.end(), [](auto& e) { return e.code == IOCTL_CAMERA_PAUSE; });
  ASSERT_NE(pause, log.end());
  // The next line reads the entry after the pause, so there has to be one.
  ASSERT_NE(pause + 1, log.end());
  EXPECT_EQ(pause[1].code, IOCTL_CAMERA_SET_FORMAT);  // the thread is parked in between
  EXPECT_EQ(CountRequests(log, IOCTL_CAMERA_SET_FORMAT), 1u);
  for (auto e = pause; e != log.end(); ++e) {
    if (e->code == IOCTL_CAMERA_GET_FRAME) {
      // 1280 * 960 pixels of 2 bytes each.
      EXPECT_EQ(e->outSize, 2457600u);
    }
  }
}

}  // namespace
