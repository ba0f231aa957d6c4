/*
 * Checks the capture overlay pixel by pixel, and the picture files written from a screen buffer.
 * An overlay test sets the global State, draws the texts it expects into one buffer through
 * Expected, and lets Check draw the real overlay into another and compare the two. Both sides
 * share the font renderer in State, so the tests pin down which texts appear, their colour and
 * their place, not the shape of the glyphs. State has to be complete before Check, because drawing
 * the overlay also advances its blink.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "capture/CaptureState.h"
#include "movie/AviWriter.h"
#include "platform/Screen.h"
#include "ui/Font.h"
#include "ui/Menus.h"
#include "ui/Overlay.h"
#include "ui/ScreenDump.h"
#include "ui/Settings.h"

namespace {

// Expected and actual buffers start from this same fill, so untouched pixels compare equal and a
// stray drawn pixel shows up as a difference.
constexpr std::uint16_t Background = 0x2104;
constexpr int Pixels = ScreenWidth * ScreenHeight;

struct Screen {
  std::vector<std::uint16_t> pixels = std::vector<std::uint16_t>(Pixels, Background);
  ImageBuffer image{};
  Screen() {
    image.header.size = 40;
    image.header.width = ScreenWidth;
    image.header.height = ScreenHeight;
    image.header.bitCount = 16;
    image.pixels = reinterpret_cast<std::uint8_t*>(pixels.data());
    image.external = true;
  }
  // image.pixels points into this object's own vector, so a copied image would still point at the
  // source's pixels. Expected holds a Screen and therefore can't be copied either, which is why
  // its methods return references.
  Screen(const Screen&) = delete;
};

// The expected picture, drawn text by text with the same renderer.
struct Expected {
  Screen screen;
  Expected& text(std::uint16_t colour, const char* text, int column, int row) {
    // The renderer is shared and keeps its target between calls, so it is pointed at this buffer
    // before each text.
    SetFontGeometry(State.TheFontRenderer, screen.pixels.data());
    State.TheFontRenderer.colour = colour;
    DrawText(State.TheFontRenderer, text, column, row);
    return *this;
  }
  Expected& menu(const Menu& m) {
    SetFontGeometry(State.TheFontRenderer, screen.pixels.data());
    DrawMenu(State.TheFontRenderer, m);
    return *this;
  }
};

class OverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes the test body be skipped, while TearDown still runs.
    ASSERT_EQ(LoadFont(State.TheFontRenderer, FontResourceId), 1);
    capture::resetState(State);
    State.TheAviWriter.slotsSinceStart = 0;
    State.TheAviWriter.framesEncoded = 0;
    // With a period of 40 ms, 25 video slots make one second; the expected seconds in the tests
    // rest on this value.
    State.TheAviWriter.period = 40;
  }
  void TearDown() override {
    capture::resetState(State);
  }

  // Draws the overlay and compares it with the expected picture; saves the drawn picture as a
  // PNG at twice the size when LUMEKO_SCREEN_DUMP names a folder.
  void Check(const Expected& expected, const char* name) {
    Screen actual;
    // Draws exactly once per call, so a test that checks several moments moves the blink by one
    // step each time.
    EXPECT_EQ(DrawCaptureOverlay(actual.image), 1);
    if (const char* folder = std::getenv("LUMEKO_SCREEN_DUMP")) {
      WriteScreenPng(actual.image, std::string(folder) + "/" + name + ".png", 2);
    }
    // Without this guard, an empty expected picture would match an overlay that drew nothing.
    EXPECT_NE(expected.screen.pixels, Screen().pixels) << "the expected picture holds text";
    // Comparing inside EXPECT_TRUE reports just the name on failure, not the contents of the
    // vectors.
    EXPECT_TRUE(actual.pixels == expected.screen.pixels) << name;
  }

  void StartMovie(AppStateValue state) {
    State.Settings.SettingsTable[ModeSetting].current = 1;
    State.AppState = state;
  }
};

TEST_F(OverlayTest, LiveDefaultsShowCloseMarkModeAndSize) {
  Expected e;
  e.text(ColourWhite, "X", 31, 0).text(ColourGreen, "> Photo", 0, 0).text(ColourGreen, "640x480", 23, 14);
  Check(e, "live");
}

TEST_F(OverlayTest, MenuReplacesTheModeLabel) {
  State.Menus.MenuVisible = true;
  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  Expected e;
  e.text(ColourWhite, "X", 31, 0).menu(State.Menus.RootMenu).text(ColourGreen, "640x480", 23, 14);
  Check(e, "menu");
}

TEST_F(OverlayTest, RecordedSecondsFollowTheVideoSlots) {
  struct Case {
    std::uint32_t slots;
    const char* seconds;
  };
  // 249 slots * 40 ms = 9960 ms, which is cut to 9 s rather than rounded; 250 slots give exactly
  // 10 s.
  for (const Case& c : {Case{249, "9 s"}, Case{250, "10 s"}, Case{0, "0 s"}}) {
    SCOPED_TRACE(c.slots);
    ResetOverlay(State.Blink);
    StartMovie(AppStateValue::Capturing);
    State.FrameTime = 1000;  // the first frame past 500 ms turns the blink on
    // No clock time has passed since the start, yet 10 s can appear: the seconds come from the
    // slots alone.
    State.CaptureStartTime = 1000;
    State.TheAviWriter.slotsSinceStart = c.slots;
    Expected e;
    e.text(ColourRed, "Rec..", 1, 14)
        .text(ColourGreen, c.seconds, 9, 14)
        .text(ColourGreen, "< Video >", 0, 0)
        .text(ColourGreen, "320*240h", 23, 14)
        .text(ColourGreen, "fps:0", 25, 0);
    Check(e, "recording");
  }
}

TEST_F(OverlayTest, PausedMovieBlinksAndKeepsTheSeconds) {
  StartMovie(AppStateValue::Held);
  State.Menus.MovieActionMenu.parent = &State.Menus.RootMenu;
  State.Menus.CurrentMenu = &State.Menus.MovieActionMenu;
  State.Menus.MenuVisible = true;
  // 500 slots * 40 ms = 20 s, although only 10 frames were encoded; the frame count must not
  // affect the seconds.
  State.TheAviWriter.slotsSinceStart = 500;
  State.TheAviWriter.framesEncoded = 10;
  State.FrameTime = 600;
  Expected on;
  on.menu(State.Menus.MovieActionMenu)
      .text(ColourRed, "Paused..", 1, 14)
      .text(ColourGreen, "20 s", 9, 14)
      .text(ColourGreen, "320*240h", 23, 14);
  Check(on, "paused");
  // 600 ms after the flip at 600, so the red text goes off while the seconds stay.
  State.FrameTime = 1200;
  Expected off;
  off.menu(State.Menus.MovieActionMenu).text(ColourGreen, "20 s", 9, 14).text(ColourGreen, "320*240h", 23, 14);
  Check(off, "paused-off");
}

TEST_F(OverlayTest, IntervalShowsTheShotCount) {
  State.Settings.SettingsTable[ModeSetting].current = 2;
  State.AppState = AppStateValue::Capturing;
  State.ShotCount = 3;
  State.FrameTime = 501;
  Expected e;
  e.text(ColourRed, "Shoots:", 1, 14)
      .text(ColourGreen, "3", 9, 14)
      .text(ColourGreen, "< Interval >", 0, 0)
      .text(ColourGreen, "640x480", 23, 14);
  Check(e, "interval");
}

TEST_F(OverlayTest, FrameRateAboveFiftyShowsAsZero) {
  struct Case {
    std::uint32_t frames;
    DWORD elapsed;
    const char* text;
  };
  // The rate is frames * 1000 / elapsed ms: 3 frames in 60 ms give 50, the highest value shown.
  // One frame in no time gives 1000, which is above the limit and shows as 0.
  const Case cases[] = {
      {25, 1000, "fps:25"}, {50, 1000, "fps:50"}, {51, 1000, "fps:0"},
      {3, 60, "fps:50"},    {0, 0, "fps:0"},      {1, 0, "fps:0"},  // no time: divided by 1
      {0xFFFFFFFFu, 0xFFFFFFFFu, "fps:0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Frame times jump back between cases, from 6000 to 5060 for instance, so a flip time kept
    // from the previous case would make the red text depend on the order of the cases.
    ResetOverlay(State.Blink);
    StartMovie(AppStateValue::Capturing);
    State.CaptureStartTime = 5000;
    // For the largest elapsed value this sum wraps to 4999, and unsigned subtraction of the start
    // time gives the full value back.
    State.FrameTime = 5000 + c.elapsed;
    State.TheAviWriter.framesEncoded = c.frames;
    State.TheAviWriter.slotsSinceStart = 0;
    // After a reset the first frame past 500 ms turns the blink on.
    Expected e;
    e.text(ColourRed, "Rec..", 1, 14);
    e.text(ColourGreen, "0 s", 9, 14)
        .text(ColourGreen, "< Video >", 0, 0)
        .text(ColourGreen, "320*240h", 23, 14)
        .text(ColourGreen, c.text, 25, 0);
    Check(e, "fps");
  }
}

TEST_F(OverlayTest, BlinkFlipsOnlyAfterMoreThan500Milliseconds) {
  StartMovie(AppStateValue::Capturing);
  struct Step {
    DWORD time;
    bool on;
  };
  // The steps build on each other and run without a reset. The flip at 501 restarts the wait, so
  // 1001 is exactly 500 ms later and changes nothing, while 1002 flips.
  const Step steps[] = {{500, false}, {501, true}, {1001, true}, {1002, false}, {1502, false}, {1503, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.time);
    State.FrameTime = step.time;
    // Moving the start along with the frame time keeps the elapsed time at zero.
    State.CaptureStartTime = step.time;
    Expected e;
    if (step.on) e.text(ColourRed, "Rec..", 1, 14);
    e.text(ColourGreen, "0 s", 9, 14)
        .text(ColourGreen, "< Video >", 0, 0)
        .text(ColourGreen, "320*240h", 23, 14)
        .text(ColourGreen, "fps:0", 25, 0);
    Check(e, "blink");
  }
}

TEST_F(OverlayTest, AboutScreenReplacesMenuAndLabels) {
  State.AppState = AppStateValue::About;
  // The menu is made visible on purpose: the about screen has to win over it.
  State.Menus.MenuVisible = true;
  State.Menus.CurrentMenu = &State.Menus.RootMenu;
  Expected e;
  e.text(ColourWhite, "X", 31, 0)
      .text(ColourBlue, "Norvane Lumeko", 6, 1)
      .text(ColourYellow, "(c) 2026 Norvane", 5, 4)
      .text(ColourYellow, "Version " LUMEKO_VERSION, 5, 5)
      .text(ColourYellow, "norvane.example", 5, 6)
      .text(ColourYellow, "All rights reserved.", 5, 7);
  Check(e, "about");
}

TEST_F(OverlayTest, HeldPhotoShowsOnlyTheActionMenuAndSize) {
  State.AppState = AppStateValue::Held;
  State.Menus.PhotoActionMenu.parent = &State.Menus.RootMenu;
  State.Menus.PhotoActionMenu.selected = 1;
  State.Menus.CurrentMenu = &State.Menus.PhotoActionMenu;
  State.Menus.MenuVisible = true;
  State.Settings.SettingsTable[PhotoSize].current = 6;
  // Late enough for a blink to turn on, yet a held photo shows no red text, unlike a paused movie.
  State.FrameTime = 900;
  Expected e;
  e.menu(State.Menus.PhotoActionMenu).text(ColourGreen, "1280x960", 23, 14);
  Check(e, "photo-held");
}

TEST_F(OverlayTest, ABufferOfAnotherShapeIsLeftAlone) {
  Screen screen;
  // Only the header changes; the full buffer stays behind it, so any drawing would still be caught
  // below. The call returns 1 even though it draws nothing.
  screen.image.header.width = 320;
  screen.image.header.height = 240;
  EXPECT_EQ(DrawCaptureOverlay(screen.image), 1);
  EXPECT_EQ(screen.pixels, Screen().pixels);
}

TEST(ScreenDumpTest, PicturesComeOutInLandscapeOrder) {
  Screen screen;
  // Marks the first, last and second pixel in landscape order, which must come out as the last
  // three and first six bytes of the PPM data.
  screen.pixels[LandscapeIndex(0, 0)] = ColourRed;
  screen.pixels[LandscapeIndex(319, 239)] = ColourBlue;
  screen.pixels[LandscapeIndex(1, 0)] = ColourGreen;
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const std::filesystem::path ppm = folder / "lumeko-dump-test.ppm", png = folder / "lumeko-dump-test.png";
  ASSERT_TRUE(WriteScreenPpm(screen.image, ppm));
  ASSERT_TRUE(WriteScreenPng(screen.image, png, 2));
  auto read = [](const std::filesystem::path& path) {
    // Binary mode keeps line-end translation from altering the bytes. The stream closes when the
    // lambda returns, before the files are removed.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string header = "P6\n320 240\n255\n";
  const std::string image = read(ppm);
  ASSERT_EQ(image.size(), header.size() + 320 * 240 * 3);
  EXPECT_EQ(image.substr(0, header.size()), header);
  // The explicit length is needed because the expected bytes contain zeros, which would otherwise
  // end the string early.
  EXPECT_EQ(image.substr(header.size(), 6), std::string("\xff\x00\x00\x00\xff\x00", 6));
  EXPECT_EQ(image.substr(image.size() - 3), std::string("\x00\x00\xff", 3));
  const std::string picture = read(png);
  // The 8-byte signature and the 25-byte IHDR chunk make 33 bytes; width and height start at
  // offset 16, high byte first.
  ASSERT_GT(picture.size(), 33u);
  EXPECT_EQ(picture.substr(0, 8), "\x89PNG\r\n\x1a\n");
  EXPECT_EQ(picture.substr(16, 8), std::string("\0\0\x02\x80\0\0\x01\xe0", 8));  // 640 by 480
  std::filesystem::remove(ppm);
  std::filesystem::remove(png);
}

}  // namespace
