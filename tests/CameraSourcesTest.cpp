// The camera sources of the command line: GStreamer pipelines, files, real cameras, errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/CameraDevice.h"
#include "platform/SimulatedCamera.h"
#include "platform/host/Cameras.h"

#include <gst/gst.h>  // after the platform headers: it defines TRUE and FALSE as macros
#include <unistd.h>

namespace {

// True if a /dev entry's name starts with "video", such as video0. With the error_code overload, a
// /dev that cannot be opened leaves the loop empty and gives false instead of throwing.
bool HasVideoDevice() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", ec))
    if (entry.path().filename().string().rfind("video", 0) == 0) return true;
  return false;
}

// GStreamer must be initialised before its registry is asked for factories, and a repeated
// gst_init_check does no harm. A found factory comes with a reference of its own, so it is
// released at once; the first missing name ends the search.
bool HasElements(std::initializer_list<const char*> names) {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return false;
  for (const char* name : names) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
  }
  return true;
}

// Runs a pipeline to its end; false when it fails.
bool RunToEnd(const std::string& launch) {
  GstElement* pipeline = gst_parse_launch(launch.c_str(), nullptr);
  if (!pipeline) return false;
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // Waits at most ten seconds. A timeout gives a null message, which counts as failure just as an
  // error message does. Waiting for the end of stream matters when the pipeline writes a file: the
  // muxer completes the file only then.
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
  if (message) gst_message_unref(message);
  gst_object_unref(bus);
  // An element has to be back in the NULL state before its last reference goes, so this comes
  // before the unref on the failed path too.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return ok;
}

class CameraSourcesTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The handle is closed first, while the driver it was opened on is still installed.
    if (device) CloseHandle(device);
    SetStreamDriver(nullptr);
    SimulatedCameraDriver(nullptr);  // stops a running source
  }
  // Opens the driver, sets a format and returns the first frame delivered.
  std::vector<std::uint8_t> FirstFrame(const StreamDriver* driver, FormatRequest request) {
    SetStreamDriver(driver);
    device = CreateFileW(u"LCM1:", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    // A failed open is stored as null, so that TearDown's plain null check does not close an
    // invalid handle.
    if (device == INVALID_HANDLE_VALUE) device = nullptr;
    if (!device || !DeviceIoControl(device, IOCTL_CAMERA_SET_FORMAT, &request, sizeof request, nullptr, 0, nullptr, nullptr))
      return {};
    // The crop's right and bottom are inclusive, hence the + 1, and a pixel takes two bytes:
    // 160..479 by 120..359 is 320 x 240 x 2 = 153600 bytes.
    DWORD bytes = (request.right - request.left + 1) * (request.bottom - request.top + 1) * 2;
    std::vector<std::uint8_t> reply(bytes);
    // An address of zero means that no frame was handed over, so the request is tried up to three
    // times. A wait that ends without a picture gives up at once, and the caller gets an empty
    // vector.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!SimulatedCameraSource()->waitForPicture(CameraSource::NoPicture, 5000)) break;
      std::uintptr_t address = 0;
      DeviceIoControl(device, IOCTL_CAMERA_GET_FRAME, nullptr, 0, reply.data(), bytes, nullptr, nullptr);
      // The reply begins with the address of the frame, not with its pixels.
      std::memcpy(&address, reply.data(), sizeof address);
      if (!address) continue;
      auto* frame = reinterpret_cast<std::uint8_t*>(address);
      // The pixels are copied before IOCTL_CAMERA_NEXT_FRAME gives the frame back, since its
      // memory is the driver's and may be filled again after that.
      std::vector<std::uint8_t> copy(frame, frame + bytes);
      DeviceIoControl(device, IOCTL_CAMERA_NEXT_FRAME, nullptr, 0, nullptr, 0, nullptr, nullptr);
      return copy;
    }
    return {};
  }
  // Four bytes hold two pixels in the order U, Y, V, Y, so both luma bytes are compared with the
  // same y. The ASSERT macros leave this function at the first wrong byte, which gives one failure
  // with its offset, not one for each pixel; the calling test goes on.
  static void ExpectColour(const std::vector<std::uint8_t>& frame, int u, int y, int v, int tolerance) {
    ASSERT_FALSE(frame.empty());
    for (std::size_t i = 0; i < frame.size(); i += 4) {
      ASSERT_NEAR(frame[i], u, tolerance) << i;
      ASSERT_NEAR(frame[i + 1], y, tolerance) << i;
      ASSERT_NEAR(frame[i + 2], v, tolerance) << i;
      ASSERT_NEAR(frame[i + 3], y, tolerance) << i;
    }
  }
  HANDLE device = nullptr;
};

TEST_F(CameraSourcesTest, BadSpecsGiveOneLineNamingTheSource) {
  struct Case { const char* spec; const char* named; };
  for (Case c : {Case{"bogus", "bogus"}, Case{"v4l2x", "v4l2x"}, Case{"file:", "file:"},
                 Case{"file:/no/such/movie.avi", "/no/such/movie.avi"}, Case{"gst:", "gst:"},
                 Case{"v4l2:/dev/video99", "/dev/video99"}}) {
    std::string error;
    EXPECT_EQ(MakeCamera(c.spec, 25, error), nullptr) << c.spec;
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  // "none" returns null as a bad spec does, and only the empty error tells the two apart. The old
  // text shows that the call clears it.
  std::string error = "stale";
  EXPECT_EQ(MakeCamera("none", 25, error), nullptr);
  EXPECT_TRUE(error.empty());
  EXPECT_NE(MakeCamera("synthetic", 25, error), nullptr);
  EXPECT_TRUE(error.empty());
}

TEST_F(CameraSourcesTest, ADeviceThatIsNoCameraFailsWithTheReason) {
  ASSERT_TRUE(HasElements({"v4l2src"})) << "GStreamer has no v4l2src (gstreamer1.0-plugins-good)";
  std::string error;
  // Unlike /dev/video99 above, this path exists, so the failure has to come from the device
  // itself. rfind from position 0 is a prefix test; the reason after the prefix is left open.
  EXPECT_EQ(MakeCamera("v4l2:/dev/null", 25, error), nullptr);
  EXPECT_EQ(error.rfind("camera v4l2:/dev/null: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// PipeWire's cameras are out of reach of this process (a daemon it cannot find); the video
// device nodes must be absent, as on a machine without a camera.
TEST_F(CameraSourcesTest, WithoutACameraV4l2FailsAndAutoFallsBackToTheSyntheticScene) {
  ASSERT_FALSE(HasVideoDevice()) << "this machine has a /dev/video* device: the case without a camera cannot run here";
  // The variable holds for the whole process, so it stays set until the first frame has come, the
  // search being over by then, and is removed for the tests that follow.
  setenv("PIPEWIRE_REMOTE", "lumeko-test-no-such-daemon", 1);
  std::string error;
  EXPECT_EQ(MakeCamera("v4l2", 25, error), nullptr);
  EXPECT_EQ(error, "camera v4l2: no camera found (no /dev/video* device)");
  // Capturing spans both MakeCamera and the first frame, and the text is compared whole, so any
  // other line on stderr fails the test.
  testing::internal::CaptureStderr();
  const StreamDriver* driver = MakeCamera("auto", 25, error);
  ASSERT_NE(driver, nullptr);
  EXPECT_TRUE(error.empty());
  FormatRequest full{2, 640, 480, 0, 0, 639, 479, {}, 0, {}};
  EXPECT_EQ(FirstFrame(driver, full).size(), 640u * 480u * 2u);  // the scene's, after the search
  std::string said = testing::internal::GetCapturedStderr();
  unsetenv("PIPEWIRE_REMOTE");
  EXPECT_EQ(said, "lumeko: no camera found; using the synthetic scene\n");
}

TEST_F(CameraSourcesTest, AGstPipelineDeliversFramesOfTheRequestedCrop) {
  ASSERT_TRUE(HasElements({"videotestsrc", "videoconvert", "videocrop", "videoscale", "appsink"})) << "GStreamer plugins missing";
  std::string error;
  const StreamDriver* driver = MakeCamera("gst:videotestsrc pattern=white", 25, error);
  ASSERT_NE(driver, nullptr) << error;
  // The middle 320x240 of a 640x480 picture.
  FormatRequest zoom{2, 640, 480, 160, 120, 479, 359, {}, 0, {}};
  std::vector<std::uint8_t> frame = FirstFrame(driver, zoom);
  EXPECT_EQ(frame.size(), 320u * 240u * 2u);
  // White in video range: luma 235, with both chroma values at the neutral 128.
  ExpectColour(frame, 128, 235, 128, 1);
}

TEST_F(CameraSourcesTest, AVideoFileIsScaledToTheSensorModeAndLooped) {
  ASSERT_TRUE(HasElements({"videotestsrc", "jpegenc", "avimux", "filesink", "decodebin", "jpegdec"}))
      << "GStreamer plugins missing";
  // The process id keeps test runs going on at the same time from writing the same file.
  std::filesystem::path file = std::filesystem::temp_directory_path() /
                               ("lumeko-camera-" + std::to_string(::getpid()) + ".avi");
  ASSERT_TRUE(RunToEnd("videotestsrc num-buffers=3 pattern=red ! video/x-raw,width=64,height=48,framerate=25/1"
                       " ! jpegenc ! avimux ! filesink location=" + file.string()));
  std::string error;
  const StreamDriver* driver = MakeCamera("file:" + file.string(), 25, error);
  ASSERT_NE(driver, nullptr) << error;
  // The mode is 352x288 and the crop its top left 320x240, so the 64x48 file has to be scaled up
  // before it is cropped.
  FormatRequest request{2, 352, 288, 0, 0, 319, 239, {}, 0, {}};
  std::vector<std::uint8_t> frame = FirstFrame(driver, request);
  EXPECT_EQ(frame.size(), 320u * 240u * 2u);
  ExpectColour(frame, 90, 81, 240, 8);  // red, through JPEG
  // Three pictures in the file; more keep coming.
  CameraSource* source = SimulatedCameraSource();
  // Sized for the whole 352x288 mode, as pictures are taken here from the source directly and not
  // through the driver's crop.
  std::vector<std::uint8_t> picture(352 * 288 * 2);
  std::uint64_t sequence = CameraSource::NoPicture;
  // Eight pictures cannot come from a file of three without starting it again at least twice. A
  // take that gives nothing is not counted, and three seconds without a new picture end the loop
  // short of eight.
  int pictures = 0;
  while (pictures < 8 && source->waitForPicture(sequence, 3000)) pictures += source->take(picture.data(), sequence) ? 1 : 0;
  EXPECT_EQ(pictures, 8);
  std::filesystem::remove(file);
}

}  // namespace
