// The frame handler: photos taken, held and stored, Interval series, the shutter sound, the
// 320x240 sensor's black edge and the display copy.
#include "tests/CaptureTestFixture.h"

#include <algorithm>
#include <set>

#include "movie/AviWriter.h"
#include "platform/Backends.h"
#include "platform/Gapi.h"
#include "platform/test/TestDisplay.h"

using namespace capture_test;

namespace {

// Drives the frame handler through the keys and frames of CaptureWorld and checks the state, the
// files, the screen and the buffer of the held photo. Photos are stored in main memory, under the
// root folder the tests look in.
class FramePipeline : public CaptureWorld {
 protected:
  void SetUp() override {
    CaptureWorld::SetUp();
    Choose(PhotoSaveTo, "Main Memory");
  }
  // A frame whose luma follows the row, so that a flipped frame shows.
  std::vector<std::uint8_t> RowFrame() const {
    // The odd bytes are luma, the even ones chroma. The row number is cut to a byte, so row 256
    // has luma 0 again and row 479 has 223.
    auto frame = FlatFrame(0);
    const std::size_t rowBytes = static_cast<std::size_t>(CropWidth(State.CameraControl)) * 2;
    for (std::size_t i = 0; i < frame.size(); i += 2) frame[i + 1] = static_cast<std::uint8_t>(i / rowBytes);
    return frame;
  }
  // Frame times at which the shutter sounded.
  std::vector<DWORD> ShotTimes;
  // The hook runs inside the frame handler, when State.FrameTime is already that of the frame
  // being taken. It hears a shot only while the shutter sound is on.
  void RecordShotTimes() {
    SetSoundHook([this](const WCHAR*) { ShotTimes.push_back(State.FrameTime); });
  }
};

TEST_F(FramePipeline, TheFirstFrameAfterTheKeyIsStoredAndHeld) {
  auto before = FlatFrame(30);
  auto after = FlatFrame(200);
  Frame(before);
  EXPECT_TRUE(FilesWritten().empty());
  ASSERT_TRUE(OnKey(Action));
  EXPECT_EQ(State.AppState, AppStateValue::Capturing);
  // Copied first because the handler may write into the frame it is given.
  const auto expected = after;
  Frame(after);
  ASSERT_EQ(State.AppState, AppStateValue::Held);
  EXPECT_TRUE(State.Menus.MenuVisible);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.PhotoActionMenu);
  ASSERT_EQ(FilesWritten().size(), 1u);
  // The name is the clock's date and time: 6 for the year 2006, 0311 for the day, then 210808 for
  // 21:08:08.
  EXPECT_EQ(FilesWritten()[0], root / "My Documents" / "My Pictures" / "60311-210808.jpg");
  const GrayPicture picture = DecodeJpeg(CurrentFile());
  ASSERT_EQ(picture.width, 640);
  ASSERT_EQ(picture.height, 480);
  EXPECT_NEAR(picture.Mean(), 200, 3);
  // The held copy is the raw frame, byte for byte, while the decoded JPEG above is only near the
  // luma of 200.
  EXPECT_EQ(std::memcmp(State.CaptureBuffer.pixels, expected.data(), expected.size()), 0);
}

TEST_F(FramePipeline, TheHeldPhotoFreezesThePreviewUntilReleased) {
  // Rows of different luma, so that a held photo drawn shifted or upside down would not pass as
  // the same picture.
  auto shot = RowFrame();
  const auto held = shot;
  ASSERT_TRUE(OnKey(Action));
  Frame(shot);
  ASSERT_EQ(State.AppState, AppStateValue::Held);
  const std::vector<std::uint16_t> heldScreen(ScreenPixels(), ScreenPixels() + ScreenWidth * ScreenHeight);
  // One frame darker and one brighter than most of the photo: if either reached the preview, the
  // screen would change.
  for (std::uint8_t y : {10, 250}) {
    auto later = FlatFrame(y);
    Frame(later);
    EXPECT_EQ(later, held);  // replaced by the held photo before the preview
    EXPECT_EQ(std::vector<std::uint16_t>(ScreenPixels(), ScreenPixels() + ScreenWidth * ScreenHeight),
              heldScreen);
  }
  // Action picks the menu's first entry, which releases the photo; from here on frames must pass
  // through unchanged.
  ASSERT_TRUE(OnKey(Action));  // Save Photo
  auto live = FlatFrame(10);
  const auto liveCopy = live;
  Frame(live);
  EXPECT_EQ(live, liveCopy);
}

TEST_F(FramePipeline, BmpPhotoIsStoredUprightAndTheFrameIsLeftAsItCame) {
  Choose(PhotoFormat, "BMP");
  auto frame = RowFrame();
  const auto original = frame;
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  ASSERT_EQ(State.AppState, AppStateValue::Held);
  EXPECT_EQ(CurrentFile().filename(), "60311-210808.bmp");
  const auto bmp = ReadFile(CurrentFile());
  // 54 bytes of headers, then rows of 640 * 3 = 1920 bytes, which is a multiple of 4 and so needs
  // no padding.
  ASSERT_EQ(bmp.size(), 54u + 640u * 480u * 3u);
  EXPECT_EQ(bmp[0], 'B');
  EXPECT_EQ(bmp[1], 'M');
  // Bottom-up rows: the first stored row is the frame's last row (luma 479 mod 256 = 223),
  // the last stored row its first (luma 0).
  const std::size_t rowBytes = 640 * 3;
  EXPECT_GT(bmp[54], bmp[54 + 479 * rowBytes]);
  // Writing rows bottom-up must not turn the picture over in place, since the held copy goes on
  // feeding the preview.
  EXPECT_EQ(std::memcmp(State.CaptureBuffer.pixels, original.data(), original.size()), 0);
}

struct ScheduleCase {
  const char* name;
  DWORD start;
  std::vector<DWORD> offsets;  // frame times after start
  std::vector<DWORD> shots;    // offsets of the frames that become shots
};

// Shots fall due at 3000, 6000, 9000 ms and so on after the series' first frame, and each goes to
// the first frame at or after its due time. The schedule does not drift with late shots: in the
// regular case the first comes at 3500, yet the second is due at 6000 and taken at 6300. A frame
// takes at most one shot, so after the long gap the six shots due from 3000 to 18000 are spread
// over six frames, and the next waits for 21000.
TEST_F(FramePipeline, IntervalShotsFollowTheSchedule) {
  const ScheduleCase cases[] = {
      {"regular frames", 1000,
       {0, 700, 1400, 2100, 2800, 3500, 4200, 4900, 5600, 6300, 7000, 7700, 8400, 9100, 9800},
       {3500, 6300, 9100}},
      {"frames every 3000 ms exactly", 1000, {0, 3000, 6000, 9000, 9100}, {3000, 6000, 9000}},
      {"slow frames", 1000, {0, 4500, 9000, 13500, 18000}, {4500, 9000, 13500, 18000}},
      {"one long gap", 1000,
       {0, 100, 19000, 19100, 19200, 19300, 19400, 19500, 19600, 19700},
       {19000, 19100, 19200, 19300, 19400, 19500}},
      {"tick count wraps", 0xFFFFF000u, {0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}, {3000, 6000}},
  };
  Choose(PhotoSize, "320*240");  // small stream: quick shots
  SetMode(CaptureModeValue::Interval);
  RecordShotTimes();
  auto frame = FlatFrame(128);
  for (const ScheduleCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShotTimes.clear();
    // A live frame before the key: the schedule must count from the first frame after the key, not
    // from this one.
    FrameAt(c.start - 500, frame);
    ASSERT_TRUE(OnKey(Action));
    // In the wrapping case the tick count passes zero 4096 ms after the start, so elapsed time has
    // to come from an unsigned difference; comparing the times themselves would go wrong there.
    for (DWORD offset : c.offsets) FrameAt(c.start + offset, frame);
    EXPECT_EQ(State.AppState, AppStateValue::Capturing);
    EXPECT_EQ(State.CaptureStartTime, c.start);
    std::vector<DWORD> expected;
    for (DWORD offset : c.shots) expected.push_back(c.start + offset);
    EXPECT_EQ(ShotTimes, expected);
    EXPECT_EQ(State.ShotCount, static_cast<int>(c.shots.size()));
    ASSERT_TRUE(OnKey(Action));
    EXPECT_EQ(State.AppState, AppStateValue::Live);
  }
}

TEST_F(FramePipeline, ASecondSeriesWaitsAgainForItsFirstShot) {
  Choose(PhotoSize, "320*240");
  SetMode(CaptureModeValue::Interval);
  RecordShotTimes();
  auto frame = FlatFrame(128);
  FrameAt(1000, frame);
  ASSERT_TRUE(OnKey(Action));
  for (DWORD t = 1000; t <= 7000; t += 1000) FrameAt(t, frame);
  // The first series starts at 1000, so its shots are due at 4000 and 7000.
  ASSERT_EQ(ShotTimes, (std::vector<DWORD>{4000, 7000}));
  ASSERT_TRUE(OnKey(Action));
  FrameAt(8000, frame);
  ASSERT_TRUE(OnKey(Action));
  EXPECT_EQ(State.ShotCount, 0);
  ShotTimes.clear();
  for (DWORD t = 9000; t <= 12000; t += 500) FrameAt(t, frame);
  // The second series starts at 9000 and first shoots at 12000. With the old start of 1000 kept, a
  // shot would already be overdue at 9000.
  EXPECT_EQ(ShotTimes, (std::vector<DWORD>{12000}));
  EXPECT_EQ(State.CaptureStartTime, 9000u);
  EXPECT_EQ(State.ShotCount, 1);
}

TEST_F(FramePipeline, IntervalShotsGetTheirOwnNames) {
  Choose(PhotoSize, "320*240");
  SetMode(CaptureModeValue::Interval);
  auto frame = FlatFrame(128);
  FrameAt(1000, frame);
  ASSERT_TRUE(OnKey(Action));
  for (int second = 0; second < 4; ++second) {
    // The clock is moved before the frame because the file is named while the frame is handled.
    // The first frame only starts the series; the other three give shots at seconds 13, 16 and 19.
    SetTime(Time(2006, 3, 11, 21, 8, 10 + 3 * second));
    FrameAt(1000 + 3000 * second, frame);
  }
  EXPECT_EQ(State.ShotCount, 3);
  EXPECT_EQ(FilesWritten().size(), 3u);
  for (const auto& file : FilesWritten()) EXPECT_EQ(DecodeJpeg(file).width, 320) << file;
}

// Shots that catch up after a gap fall due on frames within one second: each keeps its own file.
TEST_F(FramePipeline, AnIntervalSeriesCatchingUpWithinOneSecondKeepsEveryShot) {
  Choose(PhotoSize, "320*240");
  SetMode(CaptureModeValue::Interval);
  auto frame = FlatFrame(128);
  FrameAt(1000, frame);
  ASSERT_TRUE(OnKey(Action));
  FrameAt(1000, frame);
  // The clock stands still here, so the names would collide without a number. Comparing the lumas
  // as well as the names shows that no shot was written over another.
  std::multiset<int> lumas;
  for (DWORD t = 19000; t <= 19500; t += 100) {  // six shots due: 4000, 7000, ... 19000
    const int luma = 40 + static_cast<int>(t - 19000) / 100 * 30;  // tells the shots apart
    auto shot = FlatFrame(static_cast<std::uint8_t>(luma));
    FrameAt(t, shot);
    lumas.insert(luma);
  }
  EXPECT_EQ(State.ShotCount, 6);
  EXPECT_EQ(State.AppState, AppStateValue::Capturing);
  const auto pictures = root / "My Documents" / "My Pictures";
  std::vector<std::filesystem::path> expected{pictures / "60311-210808.jpg"};
  for (int n = 2; n <= 6; ++n) expected.push_back(pictures / ("60311-210808-" + std::to_string(n) + ".jpg"));
  auto files = FilesWritten();
  std::sort(files.begin(), files.end());
  // Both lists are sorted because the plain name does not come first: '-' sorts before '.', so the
  // numbered names go ahead of it.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(files, expected);
  std::multiset<int> stored;
  for (const auto& file : files) {
    const GrayPicture picture = DecodeJpeg(file);
    EXPECT_EQ(picture.width, 320) << file;
    // Rounds to the nearest ten to absorb the JPEG's small losses: a mean of 71 becomes 70. The
    // shots are 30 apart, so they cannot be confused.
    stored.insert((picture.Mean() + 5) / 10 * 10);
  }
  EXPECT_EQ(stored, lumas);
}

// The plan's first number is the write that fails, 0 for none; the second is the size at which the
// disk is full, -1 for no limit.
struct FailureCase {
  const char* name;
  const char* format;
  FileFaultPlan plan;
};

TEST_F(FramePipeline, AFailingCardEndsTheSeriesAndLeavesNoFile) {
  const FailureCase cases[] = {
      {"jpeg, write refused", "JPG Medium", {1, -1}},
      {"jpeg, card full", "JPG Medium", {0, 100}},
      {"bmp, write refused", "BMP", {1, -1}},
      {"bmp, card full", "BMP", {0, 100}},
  };
  Choose(PhotoSize, "320*240");
  SetMode(CaptureModeValue::Interval);
  auto frame = FlatFrame(128);
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Choose(PhotoFormat, c.format);
    FrameAt(1000, frame);
    ASSERT_TRUE(OnKey(Action));
    // Set after the settings and the key, so that the fault meets the photo's own writes.
    SetFileFaultPlan(c.plan);
    FrameAt(1100, frame);
    // The series starts at 1100, so this frame is exactly 3000 ms later and brings the first shot,
    // the one that fails.
    FrameAt(4100, frame);
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    // The shot that failed is counted too.
    EXPECT_EQ(State.ShotCount, 1);
    // Shows that a write was really tried, so the empty folder means a file was given up and not
    // that no shot fell due. It is read before the next plan starts the count again.
    EXPECT_GT(FileWriteCount(), 0);
    EXPECT_TRUE(FilesWritten().empty());
    SetFileFaultPlan({});
  }
}

// The key changes the menu to the photo's own before any frame arrives, so a failure has to undo
// that as well: the menu from before the key comes back, still hidden.
TEST_F(FramePipeline, AFailedPhotoReturnsToLiveWithThePreviousMenuAndNoFile) {
  const FailureCase cases[] = {
      {"jpeg, write refused", "JPG Medium", {1, -1}},
      {"jpeg, short write", "JPG Medium", {0, 100}},
      {"bmp, short write", "BMP", {0, 100}},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Choose(PhotoFormat, c.format);
    // A menu other than the root, so that going back to the root by default would not pass for
    // restoring the previous one.
    State.Menus.CurrentMenu = &State.Menus.AdjustMenu;
    State.Menus.AdjustMenu.parent = &State.Menus.RootMenu;
    State.Menus.MenuVisible = false;
    ASSERT_TRUE(OnKey(Action));
    ASSERT_EQ(State.Menus.CurrentMenu, &State.Menus.PhotoActionMenu);
    SetFileFaultPlan(c.plan);
    auto frame = FlatFrame(77);
    const auto copy = frame;
    Frame(frame);
    SetFileFaultPlan({});
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    EXPECT_FALSE(State.Menus.MenuVisible);
    EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.AdjustMenu);
    EXPECT_TRUE(FilesWritten().empty());
    // A photo still held would be copied over this frame, as it is over frames after a successful
    // shot.
    auto next = FlatFrame(99);
    const auto nextCopy = next;
    Frame(next);
    EXPECT_EQ(next, nextCopy);  // live again, nothing held
  }
}

// The sounds expected over frames at 1000, 4000 and 7000: a photo takes the first and then holds,
// while a series starts at the first and shoots at the other two.
struct ShutterCase {
  CaptureModeValue mode;
  const char* shutter;
  std::size_t sounds;
};

TEST_F(FramePipeline, TheShutterSoundsBeforeTheFileIsWritten) {
  const ShutterCase cases[] = {
      {CaptureModeValue::Photo, "Sound On", 1},
      {CaptureModeValue::Photo, "Sound Off", 0},
      {CaptureModeValue::Interval, "Sound On", 2},
      {CaptureModeValue::Interval, "Sound Off", 0},
  };
  Choose(PhotoSize, "320*240");
  for (const ShutterCase& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.shutter);
    SetMode(c.mode);
    Choose(ShutterSetting, c.shutter);
    ClearPlayedSounds();
    std::vector<long long> writesAtSound;
    std::vector<std::size_t> filesAtSound;
    // Notes, at the moment of the sound, how much has been written: nothing for this shot yet, so
    // the sound does not wait for the storage.
    SetSoundHook([&](const WCHAR*) {
      writesAtSound.push_back(FileWriteCount());
      filesAtSound.push_back(FilesWritten().size());
    });
    auto frame = FlatFrame(128);
    FrameAt(1000, frame);
    ASSERT_TRUE(OnKey(Action));
    for (DWORD t = 1000; t <= 7000; t += 3000) {
      // Starts the write count again for each frame; otherwise the second shot of a series would
      // find the first one's writes in it.
      SetFileFaultPlan({});
      SetTime(Time(2006, 3, 11, 21, 9, t / 1000));
      FrameAt(t, frame);
    }
    const auto played = PlayedSounds();
    ASSERT_EQ(played.size(), c.sounds);
    for (std::size_t i = 0; i < played.size(); ++i) {
      EXPECT_EQ(played[i], u"MenuPop.wav");
      EXPECT_EQ(writesAtSound[i], 0);
      EXPECT_EQ(filesAtSound[i], i);  // the earlier shots' files only
    }
    EXPECT_FALSE(FilesWritten().empty());
    OnKey(Action);  // Save Photo, or the series ends
    ASSERT_EQ(State.AppState, AppStateValue::Live);
    // The next case counts files from zero again, so those of this one have to go.
    for (const auto& file : FilesWritten()) std::filesystem::remove(file);
  }
}

// In this mode the sensor frame is 320 by 240, and its last four pixels per row are made black
// before anything uses the frame. The held photo, the preview and the stored file must therefore
// all show the edge.
TEST_F(FramePipeline, The160By120SensorModeHasABlackRightEdgeEverywhere) {
  Choose(PhotoSize, "160*120");
  ASSERT_EQ(CropWidth(State.CameraControl), 320);
  ASSERT_EQ(CropHeight(State.CameraControl), 240);
  auto frame = FlatFrame(200);
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  ASSERT_EQ(State.AppState, AppStateValue::Held);
  // The held photo is the repaired frame.
  const std::uint8_t black[8] = {0x80, 0, 0x80, 0, 0x80, 0, 0x80, 0};
  // A row is 640 bytes, and four pixels of two bytes are its last 8, from 632. Byte 631 is the
  // luma of pixel 315, the last one that must keep its value.
  for (int row = 0; row < 240; ++row) {
    const std::uint8_t* line = State.CaptureBuffer.pixels + row * 640;
    ASSERT_EQ(std::memcmp(line + 632, black, 8), 0) << row;
    ASSERT_EQ(line[631], 200) << row;
  }
  // The preview.
  for (int y = 0; y < 240; y += 17) {
    for (int x = 316; x < 320; ++x) EXPECT_EQ(ScreenPixels()[LandscapeIndex(x, y)], 0) << x << "," << y;
  }
  // Guards against a preview that is black all over, which would pass the check of the edge.
  EXPECT_NE(ScreenPixels()[LandscapeIndex(200, 200)], 0);
  // The stored photo, 160 by 120: its last two columns are dark.
  const GrayPicture picture = DecodeJpeg(CurrentFile());
  ASSERT_EQ(picture.width, 160);
  // Halving 320 to 160 puts pixels 316 to 319 into columns 158 and 159. The limit of 30 leaves
  // room for JPEG losses beside the bright picture.
  EXPECT_LT(picture.ColumnMean(159), 30);
  EXPECT_NEAR(picture.ColumnMean(100), 200, 4);
}

TEST_F(FramePipeline, OtherSensorModesKeepTheirRightEdge) {
  for (const char* size : {"320*240", "320x240x2", "640x480", "1280x960"}) {
    SCOPED_TRACE(size);
    Choose(PhotoSize, size);
    auto frame = FlatFrame(200);
    ASSERT_TRUE(OnKey(Action));
    Frame(frame);
    ASSERT_EQ(State.AppState, AppStateValue::Held);
    const std::size_t rowBytes = static_cast<std::size_t>(CropWidth(State.CameraControl)) * 2;
    // The luma of the last pixel in the first row, which the black edge would have set to 0.
    EXPECT_EQ(State.CaptureBuffer.pixels[rowBytes - 1], 200);
    // Saves the photo and returns to Live, so that the next size starts from a fresh capture.
    ASSERT_TRUE(OnKey(Action));
  }
}

TEST_F(FramePipeline, AFrameSmallerThanTheCropIsSkipped) {
  ASSERT_TRUE(OnKey(Action));
  tick = 4242;
  auto frame = FlatFrame(200);
  std::uint32_t context = 0;
  // Calls the handler directly to pass a length one byte short of the crop. The frame is dropped
  // before its time is noted, and the photo asked for stays pending.
  OnFrame(frame.data(), static_cast<std::uint32_t>(frame.size() - 1), &context);
  EXPECT_EQ(State.AppState, AppStateValue::Capturing);
  EXPECT_NE(State.FrameTime, 4242u);
  EXPECT_TRUE(FilesWritten().empty());
}

TEST_F(FramePipeline, AMovieFrameThatCannotBeWrittenPausesTheMovie) {
  SetMode(CaptureModeValue::Video);
  // Without sound the movie has only picture data to write, so the first write after the plan is
  // set belongs to the frame that follows.
  Choose(SoundSetting, "Off");
  auto frame = FlatFrame(128);
  FrameAt(1000, frame);
  ASSERT_TRUE(OnKey(Action));
  ASSERT_EQ(State.AppState, AppStateValue::Capturing);
  FrameAt(1040, frame);
  FrameAt(1080, frame);
  // Set once the movie is running: a failure of its first write, made at the key, would leave the
  // program Live with no movie to pause.
  SetFileFaultPlan({1, -1});
  FrameAt(1200, frame);
  // Cleared before the menu is used, so that giving up the movie works on a disk without faults.
  SetFileFaultPlan({});
  EXPECT_EQ(State.AppState, AppStateValue::Held);
  EXPECT_TRUE(State.Menus.MenuVisible);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.MovieActionMenu);
  EXPECT_EQ(State.Menus.MovieActionMenu.parent, &State.Menus.RootMenu);
  // Noted while the movie is still the current one, to check afterwards that its file is gone.
  const auto movie = CurrentFile();
  ASSERT_TRUE(OnKey(Down));
  ASSERT_TRUE(OnKey(Down));
  ASSERT_TRUE(OnKey(Action));  // Don't save movie
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_FALSE(State.Menus.MenuVisible);
  EXPECT_FALSE(std::filesystem::exists(movie));
}

TEST_F(FramePipeline, TheScreenGoesToTheDisplayOnlyWhileOwnedButCapturesGoOn) {
  SetDisplayBackend(TestDisplayBackend());
  ResetTestDisplay();
  ASSERT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 1);
  auto frame = FlatFrame(150);
  // Without the display the photo is still taken, held and stored; only the copy to the screen is
  // left out.
  State.DisplayOwned = false;
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  EXPECT_EQ(TestDisplayState().copies, 0);
  EXPECT_EQ(State.AppState, AppStateValue::Held);
  EXPECT_TRUE(std::filesystem::exists(CurrentFile()));
  State.DisplayOwned = true;
  // One frame gives one copy, and it carries the whole screen buffer, here with the held photo in
  // it.
  Frame(frame);
  EXPECT_EQ(TestDisplayState().copies, 1);
  const auto shown = TestDisplayFrame();
  EXPECT_EQ(std::memcmp(shown.data(), State.ScreenBuffer.pixels, ScreenBytes), 0);
  State.DisplayOwned = false;
  // The display is closed while its backend is still installed, and the backend is then removed so
  // that later tests do not draw to it.
  GXCloseDisplay();
  SetDisplayBackend(nullptr);
}

}  // namespace
