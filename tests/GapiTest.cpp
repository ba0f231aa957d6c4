/*
 * Checks the GAPI calls against a recording test display and then against the headless one. Each
 * test installs a display backend, opens it, draws frames between GXBeginDraw and GXEndDraw, and
 * reads back what the backend saw: counts, the order of events, and pixels. The backend and the
 * window system are process-wide, so the fixture resets them around each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>

#include "platform/Backends.h"
#include "platform/Gapi.h"
#include "platform/Screen.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Displays.h"
#include "platform/test/TestDisplay.h"

namespace {

class GapiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The counts and events of the test display outlive a test, so they are cleared before its
    // backend is installed. Otherwise the exact totals checked below would include earlier tests.
    ResetWindowSystem();
    ResetTestDisplay();
    SetDisplayBackend(TestDisplayBackend());
  }
  void TearDown() override {
    ResetWindowSystem();
    SetDisplayBackend(nullptr);
  }
};

TEST_F(GapiTest, TheLandscapeKeyListNamesTheHostKeys) {
  GXKeyList keys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  struct Case {
    short got;
    WORD expected;
  };
  const Case cases[] = {{keys.vkUp, VK_UP},       {keys.vkDown, VK_DOWN}, {keys.vkLeft, VK_LEFT},
                        {keys.vkRight, VK_RIGHT}, {keys.vkA, VK_APP_A},   {keys.vkB, VK_APP_B},
                        {keys.vkStart, VK_RETURN}};
  for (const Case& c : cases) EXPECT_EQ(static_cast<WORD>(c.got), c.expected);
}

TEST_F(GapiTest, WithoutADisplayNothingOpensOrDraws) {
  SetDisplayBackend(nullptr);
  EXPECT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 0);
  EXPECT_EQ(GXBeginDraw(), nullptr);
  // Ending a frame that never began has to be harmless, since a caller may not have looked at the
  // null buffer.
  GXEndDraw();
  SetTestDisplayOpens(false);
  SetDisplayBackend(TestDisplayBackend());
  EXPECT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 0);
  EXPECT_EQ(GXBeginDraw(), nullptr);
  // Only the second GXOpenDisplay reached the test backend, because none was installed for the
  // first. The refused attempt still counts as an open.
  EXPECT_EQ(TestDisplayState().opens, 1);
}

TEST_F(GapiTest, CopiesCountOnlyWhenTheDisplayGaveItsBuffer) {
  ASSERT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 1);
  EXPECT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 0);  // already open

  struct Step {
    bool givesBuffer;
    bool suspended;
    bool drawn;
  };
  // The running copies are 1, 1, 1, 2: step two has no buffer, step three is suspended, and step
  // four shows that drawing recovers from both.
  constexpr Step steps[] = {
      {true, false, true}, {false, false, false}, {true, true, false}, {true, false, true}};
  int copies = 0;
  for (const Step& step : steps) {
    SetTestDisplayGivesBuffer(step.givesBuffer);
    step.suspended ? GXSuspend() : GXResume();
    void* buffer = GXBeginDraw();
    EXPECT_EQ(buffer != nullptr, step.drawn);
    GXEndDraw();
    copies += step.drawn;
    EXPECT_EQ(TestDisplayState().copies, copies);
  }
  EXPECT_EQ(TestDisplayState().suspends, 1);
  // GXResume runs on every step that is not suspended, which is steps one, two and four, and each
  // call reaches the display even when nothing was suspended.
  EXPECT_EQ(TestDisplayState().resumes, 3);
  EXPECT_EQ(GXCloseDisplay(), 1);
  EXPECT_EQ(TestDisplayState().closes, 1);
  EXPECT_EQ(GXBeginDraw(), nullptr);
  using E = TestDisplayEvent;
  EXPECT_EQ(TestDisplayEvents(), (std::vector<E>{E::Open, E::Resume, E::Copy, E::Resume, E::Suspend,
                                                 E::Resume, E::Copy, E::Close}));
}

TEST_F(GapiTest, AFrameCopiedOnAnotherThreadIsWhatTheDisplayHolds) {
  ASSERT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 1);
  std::thread capture([] {
    auto* pixels = static_cast<std::uint16_t*>(GXBeginDraw());
    // Without a buffer the thread just returns; no copy is made, so the wait below fails and
    // reports it on the test's own thread.
    if (!pixels) return;
    for (int i = 0; i < ScreenPixelCount; ++i) pixels[i] = static_cast<std::uint16_t>(i * 7);
    GXEndDraw();
  });
  ASSERT_TRUE(WaitForTestDisplayCopies(1, 5000));
  capture.join();
  std::vector<std::uint16_t> frame = TestDisplayFrame();
  ASSERT_EQ(frame.size(), static_cast<std::size_t>(ScreenPixelCount));
  EXPECT_EQ(frame[1000], static_cast<std::uint16_t>(7000));
  // Landscape (0, 0) is buffer index 76,560; (319, 239) is index 239.
  EXPECT_EQ(TestDisplayPixel(0, 0), static_cast<std::uint16_t>(76560 * 7));
  // Both points fit the index (319 - x) * 240 + y, so the buffer holds the picture turned. The
  // values are cut to 16 bits: 76560 * 7 = 535920 becomes 11632, while 239 * 7 = 1673 fits as it
  // is.
  EXPECT_EQ(TestDisplayPixel(319, 239), static_cast<std::uint16_t>(239 * 7));
  GXCloseDisplay();
}

TEST_F(GapiTest, TheHeadlessDisplayTakesFramesAndWaitsOnlyForMessages) {
  SetDisplayBackend(HeadlessDisplayBackend());
  ASSERT_EQ(GXOpenDisplay(nullptr, GX_FULLSCREEN), 1);
  for (int frame = 0; frame < 2; ++frame) {
    auto* pixels = static_cast<std::uint16_t*>(GXBeginDraw());
    ASSERT_NE(pixels, nullptr);
    std::memset(pixels, 0xFF, ScreenBytes);
    GXEndDraw();
  }
  EXPECT_FALSE(WaitMessageFor(0));
  // The quit comes from another thread and has to wake this one, or the endless wait would hang
  // the test. GetMessageW then returns false for it, with the exit code in wParam.
  std::thread poster([] { PostQuitMessage(5); });
  EXPECT_TRUE(WaitMessageFor(INFINITE));
  poster.join();
  MSG message{};
  EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.wParam, 5u);
  EXPECT_EQ(GXCloseDisplay(), 1);
}

}  // namespace
