// Keys and taps: modes, states, the menus and the two action menus.
#include "tests/CaptureTestFixture.h"

#include <filesystem>
#include <fstream>

using namespace capture_test;

namespace {

// Adds helpers for the stream header and for a held photo to the shared capture world. Tests drive
// it through OnKey, OnTap and Frame and then look at State; a false result from OnKey or OnTap
// means that the program should quit.
class Input : public CaptureWorld {
 protected:
  // Marks the start of the capture buffer so that a header written by SelectCaptureFormat shows.
  void MarkCaptureBuffer() { std::memset(State.CaptureBuffer.pixels, 0xA5, 64); }
  // One changed byte is enough to say the mark is gone. A JPEG header starts with 0xFF 0xD8, so
  // writing one always breaks the 0xA5 fill.
  bool CaptureBufferMarked() const {
    for (int i = 0; i < 64; ++i)
      if (State.CaptureBuffer.pixels[i] != 0xA5) return false;
    return true;
  }
  // Photo mode: key, frame; the photo is held with its menu.
  void HoldPhoto() {
    // The key only asks for the photo; the next frame is the one that gets taken. A failed ASSERT
    // in here leaves just this helper, so the calling test goes on.
    auto frame = FlatFrame(200);
    ASSERT_TRUE(OnKey(Action));
    Frame(frame);
    ASSERT_EQ(State.AppState, AppStateValue::Held);
  }
};

// One key press in Live: the mode before it, the mode after it, and whether the camera format has
// to be selected again.
struct ModeStep {
  CaptureModeValue mode;
  std::int16_t key;
  CaptureModeValue after;
  bool reselected;
};

// Photo and Interval are the two ends of the row: Left at Photo and Right at Interval stay put and
// must not disturb the running stream. Up and Down do nothing to the mode while the menu is
// hidden.
TEST_F(Input, LeftAndRightStepTheModeWithoutWrappingAndReselectOnlyOnChange) {
  const ModeStep steps[] = {
      {CaptureModeValue::Photo, Left, CaptureModeValue::Photo, false},
      {CaptureModeValue::Interval, Right, CaptureModeValue::Interval, false},
      {CaptureModeValue::Photo, Right, CaptureModeValue::Video, true},
      {CaptureModeValue::Video, Right, CaptureModeValue::Interval, true},
      {CaptureModeValue::Interval, Left, CaptureModeValue::Video, true},
      {CaptureModeValue::Video, Left, CaptureModeValue::Photo, true},
      {CaptureModeValue::Photo, Up, CaptureModeValue::Photo, false},
      {CaptureModeValue::Video, Down, CaptureModeValue::Video, false},
  };
  for (const ModeStep& step : steps) {
    SCOPED_TRACE(testing::Message() << "mode " << int(step.mode) << " key " << step.key);
    SetMode(step.mode);
    // The request is saved and the buffer marked after SetMode, so that only what the key itself
    // does is measured.
    const FormatRequest before = State.CameraControl.request;
    MarkCaptureBuffer();
    EXPECT_TRUE(OnKey(step.key));
    EXPECT_EQ(CaptureMode(State.Settings), step.after);
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    EXPECT_FALSE(State.Menus.MenuVisible);
    // Every mode here uses a JPEG format, so a reselection writes a new stream header.
    EXPECT_EQ(!CaptureBufferMarked(), step.reselected);
    // Without a mode change the camera request must stay the same byte for byte, not merely be set
    // again to something equivalent.
    if (!step.reselected) {
      EXPECT_EQ(std::memcmp(&before, &State.CameraControl.request, sizeof before), 0);
    }
  }
}

TEST_F(Input, ActionKeyGoesToAShownMenuInEveryMode) {
  for (CaptureModeValue mode :
       {CaptureModeValue::Photo, CaptureModeValue::Video, CaptureModeValue::Interval}) {
    SCOPED_TRACE(int(mode));
    SetMode(mode);
    // The round before ended inside the settings menu, so each mode starts again from a clean root
    // menu.
    ResetMenus(State.Menus);
    State.Menus.CurrentMenu = &State.Menus.RootMenu;
    State.Menus.MenuVisible = false;
    ASSERT_TRUE(OnKey(KeyA));
    ASSERT_TRUE(State.Menus.MenuVisible);
    EXPECT_TRUE(OnKey(Action));  // root "Settings" entered
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.SettingsMenu);
    EXPECT_TRUE(State.Menus.MenuVisible);
    // Had the key gone to the shutter, the state would have left Live or a file would have been
    // written.
    EXPECT_TRUE(FilesWritten().empty());
  }
}

// A starting point for the B key: the state, whether the menu is shown, and which menu is current.
struct BCase {
  const char* name;
  AppStateValue state;
  bool visible;
  Menu* current;
};

TEST_F(Input, BAlwaysShowsTheRootMenuFromLiveAndAbout) {
  // Unlike A, B does not hide a menu that is already shown, and it leaves a submenu for the root.
  // From About it also returns to Live.
  const BCase cases[] = {
      {"live, hidden, root", AppStateValue::Live, false, &State.Menus.RootMenu},
      {"live, shown, root", AppStateValue::Live, true, &State.Menus.RootMenu},
      {"live, shown, photo menu", AppStateValue::Live, true, &State.Menus.PhotoMenu},
      {"live, hidden, settings menu", AppStateValue::Live, false, &State.Menus.SettingsMenu},
      {"about, shown, root", AppStateValue::About, true, &State.Menus.RootMenu},
      {"about, hidden, hardware menu", AppStateValue::About, false, &State.Menus.HardwareMenu},
  };
  for (const BCase& c : cases) {
    SCOPED_TRACE(c.name);
    State.AppState = c.state;
    State.Menus.MenuVisible = c.visible;
    State.Menus.CurrentMenu = c.current;
    EXPECT_TRUE(OnKey(KeyB));
    EXPECT_TRUE(State.Menus.MenuVisible);
    EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
    // The root is its own parent, so stepping back from it stays at the root and needs no null
    // check.
    EXPECT_EQ(State.Menus.RootMenu.parent, &State.Menus.RootMenu);
    EXPECT_EQ(State.AppState, AppStateValue::Live);
  }
}

TEST_F(Input, KeysWhileAPhotoIsHeld) {
  Choose(PhotoSaveTo, "Main Memory");
  HoldPhoto();
  ASSERT_TRUE(State.Menus.MenuVisible);
  ASSERT_EQ(State.Menus.CurrentMenu, &State.Menus.PhotoActionMenu);
  ASSERT_EQ(State.Menus.PhotoActionMenu.selected, 0);
  const CaptureModeValue mode = CaptureMode(State.Settings);
  // None of these keys may leave the choice open behind the user's back: the menu stays up on its
  // first item, and Left and Right do not step the mode.
  for (std::int16_t key : {Left, Right, KeyA, KeyB}) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(OnKey(key));
    EXPECT_EQ(State.AppState, AppStateValue::Held);
    EXPECT_TRUE(State.Menus.MenuVisible);
    EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.PhotoActionMenu);
    EXPECT_EQ(State.Menus.PhotoActionMenu.selected, 0);
    EXPECT_EQ(CaptureMode(State.Settings), mode);
  }
  // The menu has two items and wraps at both ends: Down goes 0, 1, 0 and Up goes 0, 1, 0. The mode
  // keys, by contrast, stop at their ends.
  const std::pair<std::int16_t, int> moves[] = {{Down, 1}, {Down, 0}, {Up, 1}, {Up, 0}};
  for (auto [key, selected] : moves) {
    EXPECT_TRUE(OnKey(key));
    EXPECT_EQ(State.Menus.PhotoActionMenu.selected, selected);
    EXPECT_EQ(State.AppState, AppStateValue::Held);
  }
  EXPECT_TRUE(OnTap(310, 5));  // no close mark while held
  EXPECT_EQ(State.AppState, AppStateValue::Held);
  // The photo is already on disk while it is held; the menu decides only whether it stays there.
  EXPECT_TRUE(std::filesystem::exists(CurrentFile()));
}

// A choice in the menu of a held photo. The item is its row, which is also the number of Down
// presses that reach it from the top.
struct ActionChoice {
  const char* name;
  int item;
  bool fileKept;
};

TEST_F(Input, PhotoActionMenuKeepsOrDeletesAndRewritesTheHeader) {
  const ActionChoice choices[] = {{"Save Photo", 0, true}, {"Don't save photo", 1, false}};
  for (const ActionChoice& choice : choices) {
    SCOPED_TRACE(choice.name);
    // Both rounds share one world, so the state and menus are put back by hand before the next
    // photo.
    State.AppState = AppStateValue::Live;
    State.Menus.CurrentMenu = &State.Menus.RootMenu;
    State.Menus.MenuVisible = false;
    HoldPhoto();
    const auto file = CurrentFile();
    // The file has to exist before the choice, or the check for the deleted one would pass without
    // anything having been deleted.
    ASSERT_TRUE(std::filesystem::exists(file));
    // The held photo lies over the stream header.
    ASSERT_FALSE(State.CaptureBuffer.pixels[0] == 0xFF && State.CaptureBuffer.pixels[1] == 0xD8);
    for (int i = 0; i < choice.item; ++i) OnKey(Down);
    EXPECT_TRUE(OnKey(Action));
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    EXPECT_FALSE(State.Menus.MenuVisible);
    EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
    EXPECT_EQ(std::filesystem::exists(file), choice.fileKept);
    // The header is back, the same as a fresh one for the stream's size.
    std::vector<std::uint8_t> fresh(JpegHeaderLength);
    // The expected header is written with a copy of the encoder, so that State's own is not handed
    // to the writer by the test. Its size comes from the stream and not from the photo.
    JpegEncoder encoder = State.TheJpegEncoder;
    jpeg::writeHeader(encoder, State.TheJpegEncoder.info.width, State.TheJpegEncoder.info.height, fresh.data());
    EXPECT_EQ(std::memcmp(fresh.data(), State.CaptureBuffer.pixels, fresh.size()), 0);
    // The first photo is kept on disk, so the clock moves on to give the second one a time of its
    // own.
    SetTime(Time(2006, 3, 11, 21, 8, choice.item ? 30 : 20));
  }
}

TEST_F(Input, TwoActionPressesWithinOneFrameDropThePhotoAndDeleteNothing) {
  Choose(PhotoSaveTo, "Main Memory");
  HoldPhoto();
  ASSERT_TRUE(OnKey(Action));  // Save Photo
  const auto kept = CurrentFile();
  SetTime(Time(2006, 3, 11, 21, 9, 0));
  // This press asks for a second photo and the next one, before any frame has come, takes the
  // request back. The state goes Live, Capturing, Live.
  ASSERT_TRUE(OnKey(Action));
  EXPECT_EQ(State.AppState, AppStateValue::Capturing);
  EXPECT_TRUE(OnKey(Action));
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_FALSE(State.Menus.MenuVisible);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
  auto frame = FlatFrame(50);
  // The frame that arrives after the request was dropped must pass as an ordinary live frame: no
  // second file, no second shutter sound.
  Frame(frame);
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  ASSERT_EQ(FilesWritten().size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(kept));
  EXPECT_TRUE(PlayedSounds().size() == 1);  // only the first photo's shutter
}

TEST_F(Input, DontSaveWhileThePhotoIsStillToBeTakenDeletesNothing) {
  Choose(PhotoSaveTo, "Main Memory");
  HoldPhoto();
  ASSERT_TRUE(OnKey(Action));  // Save Photo
  // The last file written is the photo the user chose to keep. It is the one at risk if "Don't
  // save" deletes without a new photo having been taken.
  const auto kept = CurrentFile();
  ASSERT_TRUE(OnKey(Action));
  // Down comes while the state is still Capturing, so the Action after it tests the second item
  // with no photo behind it.
  ASSERT_TRUE(OnKey(Down));
  EXPECT_TRUE(OnKey(Action));  // Don't save photo, before any frame
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_TRUE(std::filesystem::exists(kept));
}

// A tap in a given state. When it quits, OnTap returns false, which is why the check below
// compares with the negated field.
struct TapCase {
  AppStateValue state;
  std::uint32_t x, y;
  bool quits;
};

TEST_F(Input, CloseMarkOnlyInLiveAndAbout) {
  // The close mark covers x from 305 and y up to 15. The points 304,0 and 310,16 lie one step
  // outside it, and 310,5 lies inside but counts for nothing while a photo is held or being
  // captured.
  const TapCase taps[] = {
      {AppStateValue::Live, 305, 0, true},       {AppStateValue::Live, 319, 15, true},
      {AppStateValue::Live, 304, 0, false},      {AppStateValue::Live, 310, 16, false},
      {AppStateValue::About, 305, 15, true},     {AppStateValue::About, 0, 0, false},
      {AppStateValue::Held, 310, 5, false},      {AppStateValue::Capturing, 310, 5, false},
      {AppStateValue::Capturing, 100, 100, false},
  };
  for (const TapCase& tap : taps) {
    SCOPED_TRACE(testing::Message() << int(tap.state) << " at " << tap.x << "," << tap.y);
    State.AppState = tap.state;
    State.Menus.MenuVisible = false;
    State.Menus.CurrentMenu = &State.Menus.RootMenu;
    EXPECT_EQ(OnTap(tap.x, tap.y), !tap.quits);
  }
}

TEST_F(Input, TapsToggleTheMenuInLiveAndLeaveAboutWithTheMenuUnchanged) {
  EXPECT_TRUE(OnTap(100, 100));
  EXPECT_TRUE(State.Menus.MenuVisible);
  EXPECT_TRUE(OnTap(100, 100));
  EXPECT_FALSE(State.Menus.MenuVisible);

  State.AppState = AppStateValue::About;
  State.Menus.MenuVisible = true;
  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  // An unusual selection is planted so that a reset of the menu on leaving About would show. The
  // tap only changes the state; it does not toggle the menu as it would in Live.
  State.Menus.RootMenu.selected = 5;
  EXPECT_TRUE(OnTap(20, 200));
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_TRUE(State.Menus.MenuVisible);
  EXPECT_EQ(State.Menus.RootMenu.selected, 5);

  // With a photo held or a capture running, a tap neither shows the menu nor ends the state.
  for (AppStateValue state : {AppStateValue::Held, AppStateValue::Capturing}) {
    State.AppState = state;
    State.Menus.MenuVisible = false;
    EXPECT_TRUE(OnTap(100, 100));
    EXPECT_FALSE(State.Menus.MenuVisible);
    EXPECT_EQ(State.AppState, state);
  }
}

TEST_F(Input, AboutKeepsTheMenuKeys) {
  ASSERT_TRUE(OnKey(KeyB));
  // B puts the selection at the top of the root menu, so five steps down reach item 5.
  for (int i = 0; i < 5; ++i) OnKey(Down);
  ASSERT_EQ(State.Menus.RootMenu.selected, 5);  // "About"
  ASSERT_TRUE(OnKey(Action));
  ASSERT_EQ(State.AppState, AppStateValue::About);
  EXPECT_TRUE(State.Menus.MenuVisible);

  EXPECT_TRUE(OnKey(Up));
  EXPECT_EQ(State.Menus.RootMenu.selected, 4);
  EXPECT_TRUE(OnKey(Down));
  // The selection goes 5, 4, 5, 6, and moving it does not leave About.
  EXPECT_TRUE(OnKey(Down));
  EXPECT_EQ(State.Menus.RootMenu.selected, 6);  // "Exit"
  EXPECT_EQ(State.AppState, AppStateValue::About);
  // Right enters an item just as Action does, so on "Exit" both return false and ask the program
  // to quit.
  EXPECT_FALSE(OnKey(Right));
  EXPECT_FALSE(OnKey(Action));

  EXPECT_EQ(State.Menus.RootMenu.selected, 6);
  // A refused key has not really ended anything in the test, so the menu still works: two steps up
  // from 6 reach item 4.
  EXPECT_TRUE(OnKey(Up));
  EXPECT_TRUE(OnKey(Up));
  EXPECT_TRUE(OnKey(Right));  // "Hardware" entered from About
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.HardwareMenu);
}

// The menu that was current when hidden, the capture mode, and the menu that must appear when A
// shows it again.
struct SwapCase {
  Menu* before;
  CaptureModeValue mode;
  Menu* after;
};

TEST_F(Input, OpeningTheMenuSwapsThePhotoAndVideoMenusByMode) {
  // Only the photo and video menus stand for each other. Video mode gets the video menu, both
  // other modes get the photo menu, and a menu that is neither, such as the adjust menu, comes
  // back unchanged.
  const SwapCase cases[] = {
      {&State.Menus.PhotoMenu, CaptureModeValue::Video, &State.Menus.VideoMenu},
      {&State.Menus.PhotoMenu, CaptureModeValue::Photo, &State.Menus.PhotoMenu},
      {&State.Menus.PhotoMenu, CaptureModeValue::Interval, &State.Menus.PhotoMenu},
      {&State.Menus.VideoMenu, CaptureModeValue::Photo, &State.Menus.PhotoMenu},
      {&State.Menus.VideoMenu, CaptureModeValue::Interval, &State.Menus.PhotoMenu},
      {&State.Menus.VideoMenu, CaptureModeValue::Video, &State.Menus.VideoMenu},
      {&State.Menus.AdjustMenu, CaptureModeValue::Video, &State.Menus.AdjustMenu},
  };
  for (const SwapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before->title << " mode " << int(c.mode));
    SetMode(c.mode);
    ResetMenus(State.Menus);
    State.Menus.CurrentMenu = c.before;
    State.Menus.MenuVisible = false;
    EXPECT_TRUE(OnKey(KeyA));
    EXPECT_TRUE(State.Menus.MenuVisible);
    EXPECT_EQ(State.Menus.CurrentMenu, c.after);
    // The swapped-in menu must also lead back to the root, or stepping out of it would go to the
    // wrong place.
    EXPECT_EQ(State.Menus.CurrentMenu->parent, &State.Menus.RootMenu);
    EXPECT_TRUE(OnKey(KeyA));
    EXPECT_FALSE(State.Menus.MenuVisible);
    EXPECT_EQ(State.Menus.CurrentMenu, c.after);  // kept while hidden
  }
}

TEST_F(Input, IntervalStartsAndEndsOnTheActionKey) {
  SetMode(CaptureModeValue::Interval);
  tick = 5000;
  auto frame = FlatFrame(90);
  Frame(frame);
  // Leftovers of an earlier run are planted here, so the zeros below prove that starting clears
  // them. The start time is taken from the tick, 5000.
  State.ShotCount = 7;
  State.NextShotTime = 1234;
  ASSERT_TRUE(OnKey(Action));
  EXPECT_EQ(State.AppState, AppStateValue::Capturing);
  EXPECT_EQ(State.ShotCount, 0);
  EXPECT_EQ(State.NextShotTime, 0u);
  EXPECT_EQ(State.CaptureStartTime, 5000u);
  EXPECT_FALSE(State.Menus.MenuVisible);
  EXPECT_TRUE(OnKey(Left));  // no mode change while capturing
  EXPECT_EQ(CaptureMode(State.Settings), CaptureModeValue::Interval);
  // The same key that started the run ends it, and it needs no frame in between.
  ASSERT_TRUE(OnKey(Action));
  EXPECT_EQ(State.AppState, AppStateValue::Live);
}

TEST_F(Input, MovieThatCannotStartStaysLive) {
  SetMode(CaptureModeValue::Video);
  // With the folder gone the movie file cannot be created. The key is still handled and returns
  // true, but the state must not move to Capturing without a file to write to.
  std::filesystem::remove_all(root / "My Documents");  // no folder to create the movie in
  ASSERT_TRUE(OnKey(Action));
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_FALSE(State.Menus.MenuVisible);
}

}  // namespace
