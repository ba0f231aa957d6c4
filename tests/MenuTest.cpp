/*
 * Presses keys on the menus through HandleMenuKey and checks what changes: the current menu, the
 * settings, the frame period, the sound buffers, the camera requests, the registry and the drawn
 * pixels. Everything works on the one global State, so the fixture resets it around each test and
 * puts a recording camera and a buffer of its own in place. A typical test enters a sub menu from
 * the root, selects an item by index, sets the starting value and then sends a key. HandleMenuKey
 * returns 0 when the program should end and 1 otherwise.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "camera/CameraControl.h"
#include "capture/Backlight.h"
#include "capture/CaptureSession.h"
#include "capture/Display.h"
#include "capture/MenuCommands.h"
#include "image/JpegEncoder.h"
#include "platform/Registry.h"
#include "platform/Screen.h"
#include "tests/FakeCameraOps.h"
#include "capture/CaptureState.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/Gapi.h"
#include "platform/Window.h"
#include "ui/Font.h"
#include "ui/Menus.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

// Start is the Return key. Up stands for a key that the items themselves do not act on.
constexpr int Left = VK_LEFT, Right = VK_RIGHT, Start = VK_RETURN, Up = VK_UP;

// Puts the menus on screen over a fake camera that is open and streaming. The real camera record
// and capture buffer are set aside for the length of a test.
class MenuTest : public ::testing::Test {
 protected:
  // resetState comes before the assignments to the menus and the movie writer, which would
  // otherwise be lost. A period of 40 ms is 25 frames per second, the last Max FPS choice.
  void SetUp() override {
    State.SavedKeys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
    capture::resetState(State);
    State.Menus.MenuVisible = true;
    State.Menus.RootMenu.parent = &State.Menus.RootMenu;
    State.TheAviWriter.period = 40;
    // A camera that records its requests, streaming, and a small buffer for the JPEG header.
    savedControl_ = State.CameraControl;
    // Both records are copied before they are overwritten below; TearDown puts the copies back.
    savedCapture_ = State.CaptureBuffer;
    State.CameraControl = {};
    State.CameraControl.ops = fake_camera::Operations();
    State.CameraControl.open = 1;
    State.CameraControl.streaming = 1;
    // The pixels belong to the header_ vector, and the external flag marks them as not the
    // buffer's own.
    image::init(State.CaptureBuffer);
    State.CaptureBuffer.pixels = header_.data();
    State.CaptureBuffer.external = true;
    fake_camera::Reset();
  }
  // The buffer in use is released before the saved one is copied back; the other way round, the
  // saved buffer would be released and the test's own would leak. The sound buffers, which a Max
  // FPS change makes, go before the state is reset.
  void TearDown() override {
    image::release(State.CaptureBuffer);  // the Default command makes its own
    State.CameraControl = savedControl_;
    State.CaptureBuffer = savedCapture_;
    audio::releaseBuffers(State.TheAudioCapture);
    capture::resetState(State);
  }

  // Selects a root item and enters it with the given key.
  void Enter(int item, int key = Start) {
    // Setting the root menu directly lets a test call this from whichever menu it is in. A failed
    // ASSERT leaves only this helper, not the test that called it.
    State.Menus.CurrentMenu = &State.Menus.RootMenu;
    State.Menus.RootMenu.selected = item;
    ASSERT_EQ(HandleMenuKey(key), 1);
  }

  // Declared before root_, which is initialised from it; members are initialised in the order of
  // their declaration.
  TempDeviceRoot deviceRoot_{"menu"};
  const fs::path root_ = deviceRoot_.path();
  CameraControlRecord savedControl_{};
  ImageBuffer savedCapture_{};
  std::vector<std::uint8_t> header_ = std::vector<std::uint8_t>(4096);
};

// The label width is the length of the longest label: 8 for "Settings" in the root menu, 10 for
// "Saturation" in Adjust and 16 for "Don't save movie".
TEST_F(MenuTest, EightMenusWithTheirTitlesItemsAndLabelWidths) {
  struct Row {
    const Menu* menu;
    const char* title;
    std::vector<std::string> items;
    int labelWidth;
  };
  const Row rows[] = {
      {&State.Menus.RootMenu, "Lumeko", {"Settings", "Photo", "Video", "Adjust", "Hardware", "About", "Exit"}, 8},
      {&State.Menus.SettingsMenu, "Settings", {"Backlight", "Default", "Back"}, 9},
      {&State.Menus.PhotoMenu, "Photo", {"Size", "Format", "Save To", "Shutter", "Back"}, 7},
      {&State.Menus.VideoMenu, "Video", {"Size", "Format", "Save To", "Sound", "Max FPS", "Back"}, 7},
      {&State.Menus.AdjustMenu, "Adjust", {"Brightness", "Contrast", "Saturation", "Hue", "Sharpness", "Back"}, 10},
      {&State.Menus.HardwareMenu, "Hardware",
       {"Flicker", "Ambience", "Effect", "Night Mode", "Brightness", "Reset Cam", "Back"}, 10},
      {&State.Menus.MovieActionMenu, "Choose action", {"Continue record", "Save movie", "Don't save movie"}, 16},
      {&State.Menus.PhotoActionMenu, "Choose action", {"Save Photo", "Don't save photo"}, 16},
  };
  // SetUp has made the menu visible and the root its own parent, so the checks for a hidden menu
  // and null parents show that the reset clears both.
  ResetMenus(State.Menus);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    EXPECT_STREQ(row.menu->title, row.title);
    // Has to hold before the loop, which uses the menu's count to index the expected items.
    ASSERT_EQ(row.menu->count, static_cast<int>(row.items.size()));
    for (int i = 0; i < row.menu->count; ++i) EXPECT_EQ(row.menu->items[i].label, row.items[i]);
    EXPECT_EQ(row.menu->labelWidth, row.labelWidth);
    EXPECT_EQ(row.menu->selected, 0);
    EXPECT_EQ(row.menu->parent, nullptr);
  }
  // Ties items to their settings by address. Adjust and Hardware both have a "Brightness" item,
  // and only the address tells the two settings apart.
  EXPECT_EQ(State.Menus.PhotoMenu.items[0].setting, &State.Settings.SettingsTable[PhotoSize]);
  EXPECT_EQ(State.Menus.VideoMenu.items[4].setting, &State.Settings.SettingsTable[MaxFpsSetting]);
  EXPECT_EQ(State.Menus.HardwareMenu.items[4].setting, &State.Settings.SettingsTable[HardwareBrightness]);
  EXPECT_EQ(State.Menus.AdjustMenu.items[0].setting, &State.Settings.SettingsTable[AdjustBrightness]);
  EXPECT_EQ(State.Menus.SettingsMenu.items[0].setting, &State.Settings.SettingsTable[BacklightSetting]);
  // "Default" is a command, so it has no setting.
  EXPECT_EQ(State.Menus.SettingsMenu.items[1].setting, nullptr);
  EXPECT_FALSE(State.Menus.MenuVisible);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
}

TEST_F(MenuTest, RootItemsEnterTheirSubMenus) {
  // In the order of root items 0 to 4. Items 5 and 6, About and Exit, have no sub menu and are
  // tested separately.
  Menu* const subMenus[] = {&State.Menus.SettingsMenu, &State.Menus.PhotoMenu, &State.Menus.VideoMenu, &State.Menus.AdjustMenu, &State.Menus.HardwareMenu};
  for (int item = 0; item < 5; ++item) {
    for (int key : {Start, Right}) {
      SCOPED_TRACE(::testing::Message() << item << " key " << key);
      // Cleared each time, so that the parent found afterwards was set by this entry and not by an
      // earlier one.
      subMenus[item]->parent = nullptr;
      Enter(item, key);
      EXPECT_EQ(State.Menus.CurrentMenu, subMenus[item]);
      EXPECT_EQ(State.Menus.CurrentMenu->parent, &State.Menus.RootMenu);
    }
  }
}

TEST_F(MenuTest, BackOnReturnSelectsTheFirstItemAgain) {
  Enter(1, Right);
  ASSERT_EQ(State.Menus.CurrentMenu, &State.Menus.PhotoMenu);
  State.Menus.PhotoMenu.selected = 4;  // "Back"
  // Left leaves the menu here because "Back" is selected; on a setting it steps the value instead.
  EXPECT_EQ(HandleMenuKey(Left), 1);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
  Enter(1);
  // The selection was 4 on leaving and is 0 on the next visit, so Return does not land on "Back"
  // again.
  EXPECT_EQ(State.Menus.PhotoMenu.selected, 0);

  // Left through B with "Format" selected: the selection stays for the next visit.
  State.Menus.PhotoMenu.selected = 1;
  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  Enter(1);
  EXPECT_EQ(State.Menus.PhotoMenu.selected, 1);

  State.Menus.PhotoMenu.selected = 4;
  EXPECT_EQ(HandleMenuKey(Start), 1);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
}

// Item 6 is "Exit", and both Return and Right end the program from it. The loop then shows that
// the other keys do nothing on all seven items, Exit included.
TEST_F(MenuTest, ExitEndsAndOtherRootKeysDoNothing) {
  State.Menus.RootMenu.selected = 6;
  EXPECT_EQ(HandleMenuKey(Start), 0);
  EXPECT_EQ(HandleMenuKey(Right), 0);
  for (int item = 0; item < 7; ++item) {
    for (int key : {Left, Up, int{VK_APP_A}}) {
      // Selected again for each key, so that the item under test does not depend on what the
      // previous key did.
      State.Menus.RootMenu.selected = item;
      EXPECT_EQ(HandleMenuKey(key), 1);
      EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
      EXPECT_EQ(State.AppState, AppStateValue::Live);
    }
  }
}

// About changes the application state, not the current menu, so the root menu is still there
// behind the screen.
TEST_F(MenuTest, AboutShowsTheAboutScreenWithTheMenuStillShown) {
  State.Menus.RootMenu.selected = 5;
  EXPECT_EQ(HandleMenuKey(Start), 1);
  EXPECT_EQ(State.AppState, AppStateValue::About);
  EXPECT_TRUE(State.Menus.MenuVisible);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
}

// With a null parent there is no menu to return to, and "Back", item 5 of Adjust, gives the 0 that
// ends the program.
TEST_F(MenuTest, BackWithoutParentEndsTheProgram) {
  State.Menus.CurrentMenu = &State.Menus.AdjustMenu;
  State.Menus.AdjustMenu.parent = nullptr;
  State.Menus.AdjustMenu.selected = 5;
  EXPECT_EQ(HandleMenuKey(Start), 0);
}

// Right steps up and stays at the last choice: hue 7 remains 7. Left steps down. Return also steps
// down, as in 6 to 5 for the photo format, and goes from the first choice to the last, which the
// sound buffer test below relies on.
TEST_F(MenuTest, SubMenuKeysStepTheSelectedSetting) {
  struct Case {
    int rootItem;
    int item;
    SettingIndex setting;
    std::uint32_t from;
    int key;
    std::uint32_t to;
  };
  const Case cases[] = {
      {1, 0, PhotoSize, 6, Right, 6},        // "1280x960" is the last choice
      {1, 0, PhotoSize, 6, Left, 5},
      {1, 1, PhotoFormat, 6, Start, 5},      // "JPG Low" back to "JPG Medium"
      {1, 3, ShutterSetting, 0, Right, 1},
      {2, 0, VideoSize, 2, Right, 3},
      {2, 3, SoundSetting, 0, Right, 1},
      {3, 0, AdjustBrightness, 4, Right, 5},
      {3, 3, AdjustHue, 7, Right, 7},
      {4, 3, HardwareNightMode, 0, Right, 1},
      {4, 4, HardwareBrightness, 1, Start, 0},
      {0, 0, BacklightSetting, 1, Right, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.setting << " from " << c.from << " key " << c.key);
    Enter(c.rootItem);
    State.Menus.CurrentMenu->selected = c.item;
    // Written straight into the table, so each row starts from its own value whatever the rows
    // before it left.
    State.Settings.SettingsTable[c.setting].current = c.from;
    EXPECT_EQ(HandleMenuKey(c.key), 1);
    EXPECT_EQ(State.Settings.SettingsTable[c.setting].current, c.to);
    // A key on a setting must not leave the menu, not even Left, which does leave it on "Back".
    EXPECT_NE(State.Menus.CurrentMenu, &State.Menus.RootMenu);
  }
}

TEST_F(MenuTest, CommandItemsIgnoreOtherKeys) {
  // The lambda runs at once and takes a snapshot of all the settings. The comma keeps values
  // apart: 1 and 12 give "1,12,", 11 and 2 give "11,2,".
  const std::string before = [] {
    std::string s;
    for (const Setting& setting : State.Settings.SettingsTable) s += std::to_string(setting.current) + ",";
    return s;
  }();
  Enter(0);
  State.Menus.SettingsMenu.selected = 2;  // "Back"
  // Left is not tried on "Back", since it does leave the menu there.
  EXPECT_EQ(HandleMenuKey(Right), 1);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.SettingsMenu);
  State.Menus.SettingsMenu.selected = 1;  // "Default"
  for (int key : {Left, Right, Up}) EXPECT_EQ(HandleMenuKey(key), 1);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.SettingsMenu);
  Enter(4);
  State.Menus.HardwareMenu.selected = 5;  // "Reset Cam"
  EXPECT_EQ(HandleMenuKey(Right), 1);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.HardwareMenu);
  std::string after;
  for (const Setting& setting : State.Settings.SettingsTable) after += std::to_string(setting.current) + ",";
  // Compares every setting, so a command item that stepped some unrelated value would be caught as
  // well.
  EXPECT_EQ(after, before);
}

// The period follows Max FPS whether the mode is Photo (0), Video (1) or Interval (2). From the
// default, the last choice, Left gives index 8 and 1000 / 20 = 50 ms; Right returns to 1000 / 25 =
// 40 ms.
TEST_F(MenuTest, MaxFpsSetsTheFramePeriodInEveryMode) {
  for (std::uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    ResetSettings(State.Settings);
    State.Settings.SettingsTable[ModeSetting].current = mode;
    State.TheAviWriter.period = 40;
    Enter(2);
    State.Menus.VideoMenu.selected = 4;
    EXPECT_EQ(HandleMenuKey(Left), 1);
    EXPECT_EQ(State.Settings.SettingsTable[MaxFpsSetting].current, 8u);
    EXPECT_EQ(State.TheAviWriter.period, 50u);
    EXPECT_EQ(HandleMenuKey(Right), 1);
    EXPECT_EQ(State.TheAviWriter.period, 40u);
    // A value that no Max FPS choice set here. Had the period stayed at 40, setting it once more
    // would look the same as leaving it alone.
    State.TheAviWriter.period = 77;
    EXPECT_EQ(HandleMenuKey(Right), 1) << "no change at the last choice";
    EXPECT_EQ(State.TheAviWriter.period, 77u);
  }
}

// Some settings are moved first, among them the backlight, whose default is 1. Unlike ResetMenus,
// which hides the menu, the command leaves it visible and goes back to the root.
TEST_F(MenuTest, DefaultRestoresEverySettingAndShowsTheRootMenu) {
  State.Settings.SettingsTable[ModeSetting].current = 2;
  State.Settings.SettingsTable[PhotoSize].current = 0;
  State.Settings.SettingsTable[BacklightSetting].current = 0;
  Enter(0);
  State.Menus.SettingsMenu.selected = 1;
  EXPECT_EQ(HandleMenuKey(Start), 1);
  for (const Setting& s : State.Settings.SettingsTable) EXPECT_EQ(s.current, s.defaultIndex);
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.RootMenu);
  EXPECT_TRUE(State.Menus.MenuVisible);
}

// The expected picture is drawn by hand with DrawText and compared as a whole, so a stray pixel
// fails the test too. The title is in row 0 and the items start in row 2; the selected one has ">"
// and cyan, the others a space and green.
TEST_F(MenuTest, SettingsMenuDrawsTitleItemsAndValueColumn) {
  ASSERT_EQ(LoadFont(State.TheFontRenderer, FontResourceId), 1);
  constexpr std::uint16_t Background = 0x4208;
  std::vector<std::uint16_t> drawn(ScreenWidth * ScreenHeight, Background);
  std::vector<std::uint16_t> expected = drawn;
  State.Menus.SettingsMenu.selected = 0;

  // Points the renderer at the surface for the draws that follow, so it has to be called again
  // before each change of target.
  SetFontGeometry(State.TheFontRenderer, drawn.data());
  DrawMenu(State.TheFontRenderer, State.Menus.SettingsMenu);

  SetFontGeometry(State.TheFontRenderer, expected.data());
  FontRenderer& f = State.TheFontRenderer;
  f.colour = ColourBlue;
  DrawText(f, "Settings", 1, 0);
  f.colour = ColourCyan;
  DrawText(f, ">Backlight:Always On", 0, 2);
  f.colour = ColourGreen;
  DrawText(f, " Default", 0, 3);
  DrawText(f, " Back", 0, 4);
  EXPECT_TRUE(drawn == expected);

  // The colon stands alone in column 10 of row 2, in cyan.
  std::vector<std::uint16_t> colon(drawn.size(), Background);
  SetFontGeometry(f, colon.data());
  DrawText(f, ":", 10, 2);
  // Counts the colon's pixels; with an empty glyph the loop would check nothing and still pass.
  int ink = 0;
  for (std::size_t i = 0; i < colon.size(); ++i) {
    if (colon[i] == Background) continue;
    ++ink;
    EXPECT_EQ(drawn[i], ColourCyan);
  }
  EXPECT_GT(ink, 0);
  // Column 10 is one marker plus the 9 characters of "Backlight". Cells are 10 by 16 pixels, so it
  // covers x 100 to 109, and row 2 covers y 32 to 47. Comparing both ways also catches extra ink
  // in the cell.
  for (int x = 100; x < 110; ++x)
    for (int y = 32; y < 48; ++y)
      EXPECT_EQ(drawn[LandscapeIndex(x, y)] != Background, colon[LandscapeIndex(x, y)] != Background);
}

// The longest line has 1 marker, 10 label characters, a colon and the 16 characters of "Once After
// Reset": 28 in all, so columns 0 to 27. Seven items from row 2 on end in row 8.
TEST_F(MenuTest, HardwareMenuFitsInRows0To8) {
  ASSERT_EQ(LoadFont(State.TheFontRenderer, FontResourceId), 1);
  std::vector<std::uint16_t> drawn(ScreenWidth * ScreenHeight, 0);
  SetFontGeometry(State.TheFontRenderer, drawn.data());
  State.Settings.SettingsTable[HardwareBrightness].current = 1;  // "Once After Reset", the longest line
  State.Menus.HardwareMenu.selected = 4;
  DrawMenu(State.TheFontRenderer, State.Menus.HardwareMenu);
  int lastX = 0, lastY = 0;
  // The surface starts at 0, so a nonzero pixel is ink. The furthest x and y are then divided by
  // the cell size to give a column and a row.
  for (int x = 0; x < 320; ++x)
    for (int y = 0; y < 240; ++y)
      if (drawn[LandscapeIndex(x, y)]) lastX = std::max(lastX, x), lastY = std::max(lastY, y);
  EXPECT_EQ(lastX / 10, 27);
  EXPECT_EQ(lastY / 16, 8);
}

// The menus against the camera, the movie writer and the backlight as they are.
class MenuEffectTest : public MenuTest {
 protected:
  // Marks the camera record so that a capture-format selection shows.
  void MarkFormat() { std::memset(&State.CameraControl.format, 0xA5, sizeof State.CameraControl.format); }
  // Compares with the same fill that MarkFormat writes, so a change in a single byte counts as a
  // selection. MarkFormat must run just before the key under test.
  bool FormatSelected() const {
    CaptureFormat mark;
    std::memset(&mark, 0xA5, sizeof mark);
    return std::memcmp(&State.CameraControl.format, &mark, sizeof mark) != 0;
  }
};

// A photo setting reselects the format in Photo and Interval, a video setting in Video. In the
// wrong mode the value still changes but the camera is left alone, and at the last choice neither
// happens.
TEST_F(MenuEffectTest, SizeAndFormatChangesReselectTheFormatOnlyForTheirMode) {
  struct Case {
    const char* name;
    std::uint32_t mode;
    int rootItem, item;
    SettingIndex setting;
    std::uint32_t from;
    int key;
    bool changed, selected;
    int formatRow;  // the capture-format row expected afterwards, when selected
  };
  const Case cases[] = {
      {"Photo size at its end", 0, 1, 0, PhotoSize, 6, Right, false, false, 0},
      {"Photo size in Photo", 0, 1, 0, PhotoSize, 5, Right, true, true, 5},
      {"Photo format in Interval", 2, 1, 1, PhotoFormat, 6, Start, true, true, 3},
      {"Photo size in Video", 1, 1, 0, PhotoSize, 5, Right, true, false, 0},
      {"Shutter in Photo", 0, 1, 3, ShutterSetting, 0, Right, true, true, 3},
      {"Video size in Video", 1, 2, 0, VideoSize, 2, Right, true, true, 1},
      {"Video size in Photo", 0, 2, 0, VideoSize, 2, Right, true, false, 0},
      {"Video format in Interval", 2, 2, 1, VideoFormat, 5, Left, true, false, 0},
      {"Video size at its end", 1, 2, 0, VideoSize, 9, Right, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetSettings(State.Settings);
    State.Settings.SettingsTable[ModeSetting].current = c.mode;
    Enter(c.rootItem);
    State.Menus.CurrentMenu->selected = c.item;
    State.Settings.SettingsTable[c.setting].current = c.from;
    // Marked and cleared after the entry and the setup, so what is seen afterwards comes from the
    // one key.
    MarkFormat();
    fake_camera::Calls.clear();
    EXPECT_EQ(HandleMenuKey(c.key), 1);
    EXPECT_EQ(State.Settings.SettingsTable[c.setting].current != c.from, c.changed);
    EXPECT_EQ(FormatSelected(), c.selected);
    if (c.selected) {
      EXPECT_EQ(std::memcmp(&State.CameraControl.format, &CaptureFormatTable[c.formatRow], sizeof(CaptureFormat)), 0);
    } else {
      // Without a selection the camera must get no request of any kind.
      EXPECT_TRUE(fake_camera::Calls.empty());
    }
  }
}

// The whole list of calls is compared, so each step must send exactly one request, with this
// property and value.
TEST_F(MenuEffectTest, CameraAdjustmentsGoToTheCamera) {
  Enter(3);
  State.Menus.AdjustMenu.selected = 0;
  EXPECT_EQ(HandleMenuKey(Right), 1);
  EXPECT_EQ(fake_camera::Calls, std::vector<std::string>{"setProperty 5 6"});
  fake_camera::Calls.clear();
  State.Menus.AdjustMenu.selected = 3;
  State.Settings.SettingsTable[AdjustHue].current = 7;
  EXPECT_EQ(HandleMenuKey(Right), 1);  // at the end: nothing changes, nothing is sent
  EXPECT_TRUE(fake_camera::Calls.empty());

  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  Enter(4);
  State.Menus.HardwareMenu.selected = 2;  // Effect
  EXPECT_EQ(HandleMenuKey(Right), 1);
  EXPECT_EQ(fake_camera::Calls, std::vector<std::string>{"setProperty 10 2"});
}

// The other three keys must leave the call list empty; Return then restarts the camera.
TEST_F(MenuEffectTest, ResetCamRestartsTheCameraOnStartOnly) {
  Enter(4);
  State.Menus.HardwareMenu.selected = 5;
  for (int key : {Left, Right, Up}) EXPECT_EQ(HandleMenuKey(key), 1);
  EXPECT_TRUE(fake_camera::Calls.empty());
  EXPECT_EQ(HandleMenuKey(Start), 1);
  // Guards the indexing below. The size is a minimum, which leaves room for further requests
  // between "open" and the closing "setFormat".
  ASSERT_GE(fake_camera::Calls.size(), 4u);
  EXPECT_EQ(fake_camera::Calls[0], "pause");
  EXPECT_EQ(fake_camera::Calls[1], "close");
  EXPECT_EQ(fake_camera::Calls[2], "open");
  EXPECT_EQ(fake_camera::Calls.back(), "setFormat");
  EXPECT_EQ(State.CameraControl.streaming, 1);
  // The hardware menu stays current, whereas the Default command goes back to the root.
  EXPECT_EQ(State.Menus.CurrentMenu, &State.Menus.HardwareMenu);
}

// Each buffer lasts one frame period and the count keeps the total at four seconds: 4 * 1000 ms at
// 1 frame per second, 100 * 40 ms at 25.
TEST_F(MenuEffectTest, MaxFpsRemakesTheSoundBuffersForTheNewPeriod) {
  Enter(2);
  State.Menus.VideoMenu.selected = 4;
  State.Settings.SettingsTable[MaxFpsSetting].current = 1;  // "2": 500 ms
  EXPECT_EQ(HandleMenuKey(Left), 1);          // "1": 1000 ms
  EXPECT_EQ(State.TheAviWriter.period, 1000u);
  EXPECT_EQ(State.TheAudioCapture.bufferDuration, 1000);
  EXPECT_EQ(State.TheAudioCapture.bufferCount, 4u);
  // Return steps down from the first choice and so comes round to the last one, "25".
  EXPECT_EQ(HandleMenuKey(VK_RETURN), 1);     // back to "25": 40 ms
  EXPECT_EQ(State.TheAviWriter.period, 40u);
  EXPECT_EQ(State.TheAudioCapture.bufferDuration, 40);
  EXPECT_EQ(State.TheAudioCapture.bufferCount, 100u);
}

// Choosing "Always On" raises both timeouts to 0x7FFFFFFF, and "Normal" must bring back what the
// registry held before.
TEST_F(MenuEffectTest, BacklightChoiceKeepsOnOrRestores) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // Two different values, so that restoring one timeout into the other would show.
  const DWORD battery = 60, external = 300;
  RegSetValueExW(key, u"BatteryTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&battery), 4);
  RegSetValueExW(key, u"ACTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&external), 4);
  RegCloseKey(key);
  // Reads the registry afresh on each call. If the key or the value cannot be read the result is
  // 0, which matches none of the expected timeouts.
  auto timeout = [](const WCHAR* name) {
    HKEY k = nullptr;
    DWORD value = 0, size = 4;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel\\Backlight", 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
      RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(k);
    }
    return value;
  };

  Enter(0);
  State.Menus.SettingsMenu.selected = 0;
  State.Settings.SettingsTable[BacklightSetting].current = 0;  // "Normal"
  EXPECT_EQ(HandleMenuKey(Right), 1);           // "Always On"
  EXPECT_EQ(timeout(u"BatteryTimeout"), 0x7FFFFFFFu);
  EXPECT_EQ(timeout(u"ACTimeout"), 0x7FFFFFFFu);
  // If this key saved the timeouts again, it would save 0x7FFFFFFF, and the step to "Normal" below
  // could not restore 60 and 300.
  EXPECT_EQ(HandleMenuKey(Right), 1);           // at the end: no second keep-on
  EXPECT_EQ(HandleMenuKey(Left), 1);            // "Normal"
  EXPECT_EQ(timeout(u"BatteryTimeout"), 60u);
  EXPECT_EQ(timeout(u"ACTimeout"), 300u);
}

}  // namespace
