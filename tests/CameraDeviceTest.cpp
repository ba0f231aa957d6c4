// The driver protocol and the capture thread, against the recording driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "camera/CameraDevice.h"
#include "platform/test/RecordingCamera.h"

namespace {

// The device's operations, as the camera control holds them.
CameraOperations Ops{};

using Log = std::vector<CameraLogEntry>;

// Filled on the capture thread and read on the test's thread, hence the atomics. A lastContext of
// ~0u means that no call has happened yet.
struct CallbackRecord {
  std::atomic<int> calls{0};
  std::atomic<std::uintptr_t> lastFrame{0};
  std::atomic<std::uint32_t> lastByteCount{0};
  std::atomic<std::uint32_t> lastContext{~0u};
  std::atomic<bool> slow{false};       // stay busy well past the 1000 ms acknowledgement wait
  std::atomic<bool> slowDone{false};
};
CallbackRecord Seen;

// Stores what it was given and counts the call last, so a test that sees the new count also sees
// the values that belong to it. The context word is recorded before it is raised: the first call
// stores 0, the second 1.
void RecordFrame(std::uint8_t* frame, std::uint32_t byteCount, std::uint32_t* context) {
  Seen.lastFrame = reinterpret_cast<std::uintptr_t>(frame);
  Seen.lastByteCount = byteCount;
  Seen.lastContext = (*context)++;
  if (Seen.slow) {
    while (!CameraParkRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The sleep starts after parking was requested, so its 1100 ms outlast the 1000 ms wait and
    // the caller finds the callback still running.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a long photo encode
    Seen.slowDone = true;
  }
  ++Seen.calls;
}

// Never called; it supplies a second address for the token test.
void OtherCallback(std::uint8_t*, std::uint32_t, std::uint32_t*) {}

// Builds a format request for a crop whose right and bottom edges are inclusive. The matching
// frame takes (r - l + 1) * (b - t + 1) * 2 bytes, so 0, 0, 319, 239 needs 153600.
FormatRequest Request(std::uint32_t sw, std::uint32_t sh, std::uint32_t l, std::uint32_t t,
                      std::uint32_t r, std::uint32_t b) {
  FormatRequest request{};
  request.brightnessMode = 2;
  request.sensorWidth = sw;
  request.sensorHeight = sh;
  request.left = l;
  request.top = t;
  request.right = r;
  request.bottom = b;
  request.frameCallback = FrameCallbackToken(RecordFrame);
  return request;
}

// Checks the kind as well, because kernel calls are logged with a code too.
bool IsRequest(const CameraLogEntry& e, DWORD code) { return e.kind == CameraLogEntry::Request && e.code == code; }

// Answers log.size() when nothing matches. Callers have to compare with the size before indexing,
// and a missing entry counts as later than any found one.
std::size_t IndexOf(const Log& log, CameraLogEntry::Kind kind, DWORD code, std::size_t from = 0) {
  for (std::size_t i = from; i < log.size(); ++i)
    if (log[i].kind == kind && log[i].code == code) return i;
  return log.size();
}

// At least n, not exactly n, because the capture thread keeps asking while the test looks.
bool GetFramesAtLeast(const Log& log, std::size_t n) { return CountRequests(log, IOCTL_CAMERA_GET_FRAME) >= n; }

// Runs the real device code against the recording driver. The callback's record is global, so
// SetUp clears it while no capture thread is running.
class CameraDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallRecordingCamera();
    InstallCameraOps(Ops);
    Seen.calls = 0;
    Seen.lastFrame = 0;
    Seen.lastByteCount = 0;
    Seen.lastContext = ~0u;
    Seen.slow = false;
    Seen.slowDone = false;
  }
  void TearDown() override {
    // Ends the capture thread before the driver is removed. A test that has already closed the
    // device gets a harmless 0 here.
    Ops.close();
    UninstallRecordingCamera();
  }
  std::uint32_t Open() {
    std::uint32_t reply = 0;
    return Ops.open(&reply);
  }
  void WaitForCalls(int n) {
    // The condition looks at the callback's own count and ignores the log, since a logged frame
    // reply comes before the callback has finished.
    ASSERT_TRUE(RecordingCameraWaitFor([&](const Log&) { return Seen.calls >= n; }));
  }
};

// The sequence checked is power on through the kernel, open the device, then the start request
// with a 4-byte reply. The second open has to answer 1 without adding to it.
TEST_F(CameraDeviceTest, OpenSendsStartAndASecondOpenChangesNothing) {
  ASSERT_NE(Open(), 0u);
  EXPECT_EQ(Open(), 1u);
  EXPECT_EQ(Ops.close(), 1u);
  Log log = RecordingCameraLog();
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].kind, CameraLogEntry::Kernel);
  EXPECT_EQ(log[0].code, IOCTL_HAL_CAMERA_ON);
  EXPECT_EQ(log[1].kind, CameraLogEntry::Open);
  EXPECT_TRUE(IsRequest(log[2], IOCTL_CAMERA_START));
  EXPECT_EQ(log[2].inSize, 0u);
  EXPECT_EQ(log[2].outSize, 4u);
  // One open only; before a format the thread sends nothing but the hand-back of the wake-up
  // that close gives it.
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](auto& e) { return e.kind == CameraLogEntry::Open; }), 1);
  std::size_t stop = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_STOP);
  ASSERT_LT(stop, log.size());
  for (std::size_t i = 3; i < stop; ++i) EXPECT_TRUE(IsRequest(log[i], IOCTL_CAMERA_NEXT_FRAME)) << i;
  // Entries 0 to 2 are the opening, so a stop at index 4 or lower leaves room for one hand-back at
  // most.
  EXPECT_LE(stop, 4u);
}

// The two points at which opening can fail: the device cannot be created, or it opens and then
// refuses the start request.
struct OpenFailure {
  const char* name;
  bool refuseCreate;
  bool refuseStart;
};

class CameraOpenFailureTest : public CameraDeviceTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(CameraOpenFailureTest, UndoesEverythingAndAnswersOneInTheReplyWord) {
  RecordingCameraRefuseOpen(GetParam().refuseCreate);
  RecordingCameraRefuse(IOCTL_CAMERA_START, GetParam().refuseStart);
  // Preset to 0, so that the 1 expected below must have been written by open.
  std::uint32_t reply = 0;
  EXPECT_EQ(Ops.open(&reply), 0u);
  EXPECT_EQ(reply, 1u);
  EXPECT_FALSE(RecordingCameraIsOpen());
  Log log = RecordingCameraLog();
  EXPECT_EQ(log.front().code, IOCTL_HAL_CAMERA_ON);
  // IndexOf answers the log's size for a missing entry, so this states that a failed open sends no
  // power-off call.
  EXPECT_EQ(IndexOf(log, CameraLogEntry::Kernel, IOCTL_HAL_CAMERA_OFF), log.size());
  if (GetParam().refuseCreate) {
    EXPECT_EQ(log.size(), 2u);  // KernelIoControl and the failed CreateFileW: no request at all
  } else {
    // The thread has ended before the device was closed: nothing follows the close.
    EXPECT_EQ(log.back().kind, CameraLogEntry::Close);
  }

  // Closed again: every other operation sends nothing and answers 0.
  RecordingCameraClearLog();
  FormatRequest request = Request(640, 480, 0, 0, 639, 479);
  // An arbitrary non-zero value; getProperty has to overwrite it with 0 even though the device is
  // closed.
  std::uint32_t value = 77;
  EXPECT_EQ(Ops.setFormat(&request), 0u);
  EXPECT_EQ(Ops.pause(), 0u);
  EXPECT_EQ(Ops.setProperty(5, 3), 0u);
  EXPECT_EQ(Ops.getProperty(5, &value), 0u);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(Ops.close(), 0u);
  EXPECT_TRUE(RecordingCameraLog().empty());

  // Every handle is 0 again: the next open really opens.
  RecordingCameraRefuseOpen(false);
  RecordingCameraRefuse(IOCTL_CAMERA_START, false);
  EXPECT_NE(Open(), 0u);
  EXPECT_EQ(RecordingCameraLog().front().code, IOCTL_HAL_CAMERA_ON);
  EXPECT_TRUE(RecordingCameraIsOpen());
}

INSTANTIATE_TEST_SUITE_P(Cases, CameraOpenFailureTest,
                         ::testing::Values(OpenFailure{"DeviceMissing", true, false},
                                           OpenFailure{"StartRefused", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// byteCount is the size the driver must be asked for and the callback must be told: two bytes for
// each pixel of the crop, whatever the sensor size.
struct CropCase {
  FormatRequest request;
  std::uint32_t byteCount;
};

class CameraFrameSizeTest : public CameraDeviceTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(CameraFrameSizeTest, DeclaresAndPassesTheFrameByteCount) {
  std::vector<std::uint8_t> frame(16);
  ASSERT_NE(Open(), 0u);
  FormatRequest request = GetParam().request;
  ASSERT_NE(Ops.setFormat(&request), 0u);
  RecordingCameraPushFrame(frame.data());
  // The second frame lies two bytes further on, so the recorded address tells which of the two
  // arrived last.
  RecordingCameraPushFrame(frame.data() + 2);
  WaitForCalls(2);
  EXPECT_EQ(Seen.lastByteCount, GetParam().byteCount);
  EXPECT_EQ(Seen.lastFrame, reinterpret_cast<std::uintptr_t>(frame.data() + 2));
  EXPECT_EQ(Seen.lastContext, 1u);  // zero at the start, kept from call to call
  // Once the device is closed the capture thread has ended, and the log can be read without new
  // entries arriving.
  Ops.close();
  Log log = RecordingCameraLog();
  std::size_t format = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_SET_FORMAT);
  ASSERT_LT(format, log.size());
  ASSERT_EQ(log[format].input.size(), sizeof(FormatRequest));
  // The driver must receive the request unchanged, byte for byte.
  EXPECT_EQ(std::memcmp(log[format].input.data(), &request, sizeof request), 0);
  for (const auto& e : log)
    if (IsRequest(e, IOCTL_CAMERA_GET_FRAME)) {
      EXPECT_EQ(e.outSize, GetParam().byteCount);
    }
}

// The crops are 320x240, 640x480 and 1280x960 pixels, at 2 bytes each. The second one starts away
// from the origin, so a size computed from right and bottom alone would be wrong.
INSTANTIATE_TEST_SUITE_P(Crops, CameraFrameSizeTest,
                         ::testing::Values(CropCase{Request(352, 288, 0, 0, 319, 239), 153600},
                                           CropCase{Request(1280, 960, 320, 240, 959, 719), 614400},
                                           CropCase{Request(1280, 960, 0, 0, 1279, 959), 2457600}));

// Setting a format releases the parked thread, which first sends one hand-back and then asks for a
// frame. This is checked for the first format and again after a pause with a larger one, where the
// byte count must follow the new crop.
TEST_F(CameraDeviceTest, EveryReleaseHandsBackOnceBeforeTheFirstGetFrame) {
  std::vector<std::uint8_t> frame(16);
  ASSERT_NE(Open(), 0u);
  FormatRequest small = Request(352, 288, 0, 0, 319, 239);
  FormatRequest large = Request(640, 480, 0, 0, 639, 479);
  ASSERT_NE(Ops.setFormat(&small), 0u);
  RecordingCameraPushFrame(frame.data());
  WaitForCalls(1);
  EXPECT_NE(Ops.pause(), 0u);
  EXPECT_NE(Ops.setFormat(&large), 0u);
  RecordingCameraPushFrame(frame.data());
  WaitForCalls(2);
  EXPECT_EQ(Seen.lastByteCount, 614400u);
  Ops.close();
  Log log = RecordingCameraLog();
  std::size_t pause = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_PAUSE);
  std::size_t second = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_SET_FORMAT, pause);
  ASSERT_LT(second, log.size());
  EXPECT_EQ(second, pause + 1);  // the thread is parked: nothing between pause and format
  // After each format, the next two log entries have to be the hand-back and the first frame
  // request, in that order.
  for (std::size_t format : {IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_SET_FORMAT), second}) {
    EXPECT_TRUE(IsRequest(log[format + 1], IOCTL_CAMERA_NEXT_FRAME));
    EXPECT_TRUE(IsRequest(log[format + 2], IOCTL_CAMERA_GET_FRAME));
  }
}

TEST_F(CameraDeviceTest, CloseWhileStreamingEndsTheThreadThenStopsClosesAndSwitchesOff) {
  std::vector<std::uint8_t> frame(16);
  ASSERT_NE(Open(), 0u);
  FormatRequest request = Request(640, 480, 0, 0, 639, 479);
  ASSERT_NE(Ops.setFormat(&request), 0u);
  RecordingCameraPushFrame(frame.data());
  WaitForCalls(1);
  EXPECT_EQ(Ops.close(), 1u);
  EXPECT_FALSE(RecordingCameraIsOpen());
  Log log = RecordingCameraLog();
  ASSERT_GE(log.size(), 3u);
  std::size_t n = log.size();
  // The last three entries are fixed: stop request, device close, power off. Stopping needs the
  // device still open, and the power goes last.
  EXPECT_TRUE(IsRequest(log[n - 3], IOCTL_CAMERA_STOP));
  EXPECT_EQ(log[n - 2].kind, CameraLogEntry::Close);
  EXPECT_EQ(log[n - 1].kind, CameraLogEntry::Kernel);
  EXPECT_EQ(log[n - 1].code, IOCTL_HAL_CAMERA_OFF);
  EXPECT_EQ(RecordingCameraLentFrame(), 0u);  // the frame went back before the stop
}

// With true the driver refuses the frame request; with false it accepts it but, as no frame was
// pushed, replies with address 0.
class CameraNoFrameTest : public CameraDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CameraNoFrameTest, AReplyWithoutAFrameNeverReachesTheCallbackNorIsHandedBack) {
  RecordingCameraRefuse(IOCTL_CAMERA_GET_FRAME, GetParam());
  ASSERT_NE(Open(), 0u);
  FormatRequest request = Request(640, 480, 0, 0, 639, 479);
  ASSERT_NE(Ops.setFormat(&request), 0u);
  // Three requests mean that the thread has dealt with at least two empty replies and gone on
  // asking.
  ASSERT_TRUE(RecordingCameraWaitFor([](const Log& log) { return GetFramesAtLeast(log, 3); }));
  Ops.close();
  EXPECT_EQ(Seen.calls, 0);
  Log log = RecordingCameraLog();
  for (std::size_t i = 0; i + 1 < log.size(); ++i)
    if (IsRequest(log[i], IOCTL_CAMERA_GET_FRAME)) {
      // Handing back is right only for a frame that was received, so no hand-back may directly
      // follow any of these requests.
      EXPECT_FALSE(IsRequest(log[i + 1], IOCTL_CAMERA_NEXT_FRAME)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Replies, CameraNoFrameTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Refused" : "ZeroAddress"; });

// The frame callback is still busy when the 1000 ms acknowledgement wait ends: the thread must
// be waited for, so that nothing it uses is released or changed under it.
class CameraSlowCallbackTest : public CameraDeviceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(CameraSlowCallbackTest, WaitsForTheThreadBeyondTheAcknowledgementWait) {
  bool closing = GetParam();
  std::vector<std::uint8_t> frame(16);
  ASSERT_NE(Open(), 0u);
  FormatRequest request = Request(640, 480, 0, 0, 639, 479);
  ASSERT_NE(Ops.setFormat(&request), 0u);
  // Set before the frame is pushed, as the capture thread may enter the callback at once.
  Seen.slow = true;
  RecordingCameraPushFrame(frame.data());
  // A logged frame address shows that the frame has been lent out, so the request below meets a
  // thread that is busy with it.
  ASSERT_TRUE(RecordingCameraWaitFor([](const Log& log) {
    return std::any_of(log.begin(), log.end(), [](auto& e) { return e.frame != 0; });
  }));
  EXPECT_FALSE(CameraParkRequested());
  EXPECT_NE(closing ? Ops.close() : Ops.pause(), 0u);
  // Set by the callback after its long sleep. Had close or pause returned when the acknowledgement
  // wait ran out, this would still be false.
  EXPECT_TRUE(Seen.slowDone);
  // The request must be withdrawn afterwards, or the next format would find the thread still being
  // told to park.
  EXPECT_FALSE(CameraParkRequested());
  Log log = RecordingCameraLog();
  // The search starts two entries after the format to skip the hand-back that follows each
  // release, so it finds the one for the lent frame. If there is none, the index equals the log's
  // size and the comparison below fails.
  std::size_t handedBack = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_NEXT_FRAME,
                                   IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_SET_FORMAT) + 2);
  std::size_t mainRequest =
      IndexOf(log, CameraLogEntry::Request, closing ? IOCTL_CAMERA_STOP : IOCTL_CAMERA_PAUSE);
  EXPECT_LT(handedBack, mainRequest);
  if (!closing) {
    // Parked for real: a new format goes through while no frame is lent.
    EXPECT_EQ(RecordingCameraLentFrame(), 0u);
    // A slow callback counts its call only once parking is requested, so leaving this on would
    // make the wait for the second call fail.
    Seen.slow = false;
    FormatRequest large = Request(1280, 960, 0, 0, 1279, 959);
    EXPECT_NE(Ops.setFormat(&large), 0u);
    RecordingCameraPushFrame(frame.data());
    // The slow call was the first, so the frame in the new format makes two.
    WaitForCalls(2);
    EXPECT_EQ(Seen.lastByteCount, 2457600u);
  }
}

INSTANTIATE_TEST_SUITE_P(Operations, CameraSlowCallbackTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Close" : "Pause"; });

TEST_F(CameraDeviceTest, PropertiesTravelAsIdValuePairs) {
  std::uint32_t value = 9;
  // On a closed device the answer is 0 and the old 9 is replaced by 0.
  EXPECT_EQ(Ops.getProperty(4, &value), 0u);
  EXPECT_EQ(value, 0u);
  ASSERT_NE(Open(), 0u);
  EXPECT_NE(Ops.setProperty(4, 7), 0u);
  EXPECT_NE(Ops.getProperty(4, &value), 0u);
  EXPECT_EQ(value, 7u);
  Log log = RecordingCameraLog();
  std::size_t set = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_SET_PROPERTY);
  std::size_t get = IndexOf(log, CameraLogEntry::Request, IOCTL_CAMERA_GET_PROPERTY);
  ASSERT_LT(get, log.size());
  // Two 32-bit words, lowest byte first: property 4, then value 7. Reading sends just the property
  // word and gets the value back in a 4-byte reply.
  EXPECT_EQ(log[set].input, (std::vector<std::uint8_t>{4, 0, 0, 0, 7, 0, 0, 0}));
  EXPECT_EQ(log[set].outSize, 0u);
  EXPECT_EQ(log[get].input, (std::vector<std::uint8_t>{4, 0, 0, 0}));
  EXPECT_EQ(log[get].outSize, 4u);
}

// A format request carries a number instead of a function pointer, so the mapping has to work both
// ways. The same callback keeps its token, different callbacks get different ones, and 0 stands
// for none. A number that was never given out leads back to a null pointer.
TEST(FrameCallbackTokenTest, NamesEachCallbackByOneSmallToken) {
  EXPECT_EQ(FrameCallbackToken(nullptr), 0u);
  std::uint32_t first = FrameCallbackToken(RecordFrame);
  std::uint32_t second = FrameCallbackToken(OtherCallback);
  EXPECT_NE(first, 0u);
  EXPECT_NE(second, 0u);
  EXPECT_NE(first, second);
  EXPECT_EQ(FrameCallbackToken(RecordFrame), first);
  EXPECT_EQ(FrameCallbackFromToken(first), RecordFrame);
  EXPECT_EQ(FrameCallbackFromToken(second), OtherCallback);
  EXPECT_EQ(FrameCallbackFromToken(0), nullptr);
  EXPECT_EQ(FrameCallbackFromToken(0xFFFFFFFF), nullptr);
}

}  // namespace
