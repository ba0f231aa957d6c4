// The SDL window under SDL's dummy video driver: no screen needed.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backends.h"
#include "platform/Gapi.h"
#include "platform/Screen.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Displays.h"

namespace {

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(SdlDisplayChoice, ABadScaleOrAMissingVideoDriverIsNamed) {
  std::string error;
  EXPECT_EQ(MakeDisplay(false, 0, error), nullptr);
  EXPECT_NE(error.find("--scale"), std::string::npos);
  ASSERT_NE(MakeDisplay(true, 0, error), nullptr);
  EXPECT_STREQ(MakeDisplay(true, 0, error)->name, "headless");

  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL video already started in this process";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  error.clear();
  EXPECT_EQ(MakeDisplay(false, 2, error), nullptr);
  EXPECT_EQ(error.rfind("cannot open the display: ", 0), 0u) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos);
}

// With no window system to reach, SDL would pick a driver that shows nothing: the program must
// say it has no display instead of running a window nobody sees.
TEST(SdlDisplayChoice, NoWindowSystemIsNoDisplay) {
  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL video already started in this process";
  if (access("/dev/dri", F_OK) == 0) GTEST_SKIP() << "a console display could answer here";
  const char* display = std::getenv("DISPLAY");
  const std::string savedDisplay = display ? display : "";
  unsetenv("SDL_VIDEODRIVER");
  unsetenv("WAYLAND_DISPLAY");
  setenv("DISPLAY", ":4093", 1);  // no X server there
  std::string error;
  EXPECT_EQ(MakeDisplay(false, 2, error), nullptr);
  EXPECT_EQ(error.rfind("cannot open the display: ", 0), 0u) << error;
  EXPECT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
  if (display) setenv("DISPLAY", savedDisplay.c_str(), 1);
  else unsetenv("DISPLAY");
}

TEST(SdlDisplayKeys, HostKeysBecomeTheDevicesKeys) {
  struct Case {
    SDL_Keycode key;
    WORD virtualKey;
  };
  constexpr Case cases[] = {
      {SDLK_UP, VK_UP},          {SDLK_DOWN, VK_DOWN},         {SDLK_LEFT, VK_LEFT},
      {SDLK_RIGHT, VK_RIGHT},    {SDLK_RETURN, VK_RETURN},     {SDLK_KP_ENTER, VK_RETURN},
      {SDLK_SPACE, VK_RETURN},   {SDLK_a, VK_APP_A},           {SDLK_b, VK_APP_B},
      {SDLK_q, 'Q'},             {SDLK_z, 'Z'},                {SDLK_5, '5'},
      {SDLK_F1, 0},              {SDLK_LCTRL, 0},              {SDLK_ESCAPE, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(SdlKeyToVirtualKey(c.key), c.virtualKey) << c.key;
}

class SdlDisplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ResetWindowSystem();
    std::string error;
    backend = MakeDisplay(false, 2, error);
    ASSERT_NE(backend, nullptr) << error;
    SetDisplayBackend(backend);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = QuietProc;
    windowClass.lpszClassName = u"SDLTEST";
    ASSERT_NE(RegisterClassW(&windowClass), 0);
    window = CreateWindowExW(0, u"SDLTEST", nullptr, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, 1);
    ASSERT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 1);
    DrainMessages();
  }
  void TearDown() override {
    GXCloseDisplay();
    ResetWindowSystem();
    SetDisplayBackend(nullptr);
  }

  void DrainMessages() {
    MSG message;
    while (WaitMessageFor(0)) GetMessageW(&message, nullptr, 0, 0);
  }

  // Pushes a host event and returns the messages the pump made of it.
  std::vector<MSG> MessagesOf(SDL_Event event) {
    SDL_PushEvent(&event);
    std::vector<MSG> messages;
    backend->pump(0);
    MSG message;
    while (WaitMessageFor(0)) {
      GetMessageW(&message, nullptr, 0, 0);
      messages.push_back(message);
    }
    return messages;
  }

  SDL_Event WindowEvent(Uint8 kind) {
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = kind;
    return event;
  }

  const DisplayBackend* backend = nullptr;
  HWND window = nullptr;
};

TEST_F(SdlDisplayTest, ShowsTheFrameBufferTurnedBackToLandscapeAndScaled) {
  struct Spot {
    int x, y;
    std::uint16_t rgb565;
    std::uint32_t argb;
  };
  constexpr Spot spots[] = {{0, 0, 0xF800, 0xFFFF0000},     {319, 0, 0x07E0, 0xFF00FF00},
                            {0, 239, 0x001F, 0xFF0000FF},   {319, 239, 0xFFFF, 0xFFFFFFFF},
                            {100, 50, 0xFFE0, 0xFFFFFF00}};
  auto* frame = static_cast<std::uint16_t*>(GXBeginDraw());
  ASSERT_NE(frame, nullptr);
  std::fill(frame, frame + ScreenPixelCount, 0);
  for (const Spot& s : spots) frame[LandscapeIndex(s.x, s.y)] = s.rgb565;
  GXEndDraw();
  backend->pump(0);

  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  ASSERT_TRUE(ReadSdlWindowPixels(pixels, &width, &height));
  ASSERT_EQ(width, 640);
  ASSERT_EQ(height, 480);
  for (const Spot& s : spots) {
    for (int dy = 0; dy < 2; ++dy) {
      for (int dx = 0; dx < 2; ++dx) {
        EXPECT_EQ(pixels[(2 * s.y + dy) * width + 2 * s.x + dx], s.argb) << s.x << "," << s.y;
      }
    }
  }
  EXPECT_EQ(pixels[(2 * 51) * width + 2 * 100], 0xFF000000u);  // untouched: black
}

TEST_F(SdlDisplayTest, AClickBecomesTheStylusPointOfItsLandscapePixel) {
  struct Point {
    int x, y;
  };
  constexpr Point points[] = {{0, 0}, {319, 239}, {100, 50}, {5, 200}};
  for (const Point& p : points) {
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = 2 * p.x + 1;
    click.button.y = 2 * p.y + 1;
    std::vector<MSG> messages = MessagesOf(click);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].hwnd, window);
    EXPECT_EQ(messages[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(319 - HIWORD(messages[0].lParam), p.x);
    EXPECT_EQ(LOWORD(messages[0].lParam), p.y);
  }
  SDL_Event right{};
  right.type = SDL_MOUSEBUTTONDOWN;
  right.button.button = SDL_BUTTON_RIGHT;
  EXPECT_TRUE(MessagesOf(right).empty());
}

TEST_F(SdlDisplayTest, KeysCarryTheControlStateAndHeldKeysRepeatOnlyForArrows) {
  struct Case {
    SDL_Keycode key;
    Uint16 mod;
    Uint8 repeat;
    bool posted;
    WORD virtualKey;
    DWORD keyState;
  };
  constexpr Case cases[] = {
      {SDLK_q, KMOD_LCTRL, 0, true, 'Q', MK_CONTROL}, {SDLK_q, KMOD_NONE, 0, true, 'Q', 0},
      {SDLK_RETURN, KMOD_NONE, 0, true, VK_RETURN, 0}, {SDLK_RETURN, KMOD_NONE, 1, false, 0, 0},
      {SDLK_UP, KMOD_NONE, 1, true, VK_UP, 0},         {SDLK_F2, KMOD_NONE, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = c.key;
    key.key.keysym.mod = c.mod;
    key.key.repeat = c.repeat;
    std::vector<MSG> messages = MessagesOf(key);
    ASSERT_EQ(messages.size(), c.posted ? 1u : 0u) << c.key;
    if (!c.posted) continue;
    EXPECT_EQ(messages[0].message, WM_KEYDOWN);
    EXPECT_EQ(messages[0].wParam, c.virtualKey);
    EXPECT_EQ(messages[0].keyState, c.keyState);
  }
}

TEST_F(SdlDisplayTest, VisibilityIsActivationAndFocusChangesNothing) {
  struct Case {
    Uint8 event;
    std::vector<UINT> messages;
    WPARAM activation;
  };
  const Case cases[] = {
      {SDL_WINDOWEVENT_SHOWN, {}, 0},  // already active since it was shown
      {SDL_WINDOWEVENT_FOCUS_LOST, {}, 0},
      {SDL_WINDOWEVENT_FOCUS_GAINED, {}, 0},
      {SDL_WINDOWEVENT_MINIMIZED, {WM_ACTIVATE, WM_KILLFOCUS}, WA_INACTIVE},
      {SDL_WINDOWEVENT_HIDDEN, {}, 0},
      {SDL_WINDOWEVENT_FOCUS_GAINED, {}, 0},
      {SDL_WINDOWEVENT_RESTORED, {WM_ACTIVATE, WM_SETFOCUS}, WA_ACTIVE},
      {SDL_WINDOWEVENT_HIDDEN, {WM_ACTIVATE, WM_KILLFOCUS}, WA_INACTIVE},
      {SDL_WINDOWEVENT_SHOWN, {WM_ACTIVATE, WM_SETFOCUS}, WA_ACTIVE},
      {SDL_WINDOWEVENT_CLOSE, {WM_CLOSE}, 0},
  };
  for (const Case& c : cases) {
    std::vector<MSG> messages = MessagesOf(WindowEvent(c.event));
    std::vector<UINT> kinds;
    for (const MSG& m : messages) kinds.push_back(m.message);
    EXPECT_EQ(kinds, c.messages) << int(c.event);
    if (!messages.empty() && messages[0].message == WM_ACTIVATE) {
      EXPECT_EQ(messages[0].wParam, c.activation);
    }
  }
}

// The backlight watcher asks from its own thread; the main thread's next pump applies it.
TEST_F(SdlDisplayTest, KeepingTheScreenOnTurnsTheScreensaverOff) {
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
  std::thread([this] { backend->keepScreenOn(true); }).join();
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());  // not from that thread
  backend->pump(0);
  EXPECT_FALSE(SDL_IsScreenSaverEnabled());
  std::thread([this] { backend->keepScreenOn(false); }).join();
  backend->pump(0);
  EXPECT_TRUE(SDL_IsScreenSaverEnabled());
}

// Runs in a child process (the loss is for good): a window on the dummy driver, then the loss;
// says on standard error what the backend did.
[[noreturn]] void LoseTheDisplay() {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  ResetWindowSystem();
  std::string error;
  const DisplayBackend* backend = MakeDisplay(false, 2, error);
  if (!backend) _exit(2);
  SetDisplayBackend(backend);
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = QuietProc;
  windowClass.lpszClassName = u"SDLLOST";
  RegisterClassW(&windowClass);
  HWND window = CreateWindowExW(0, u"SDLLOST", nullptr, WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                nullptr, nullptr);
  ShowWindow(window, 1);
  if (GXOpenDisplay(window, GX_FULLSCREEN) != 1) _exit(3);
  MSG message;
  while (WaitMessageFor(0)) GetMessageW(&message, nullptr, 0, 0);

  SdlDisplayConnectionLost();
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_RETURN;
  SDL_PushEvent(&key);
  backend->keepScreenOn(true);
  backend->pump(0);
  GXCloseDisplay();

  std::vector<UINT> posted;
  while (WaitMessageFor(0) && GetMessageW(&message, nullptr, 0, 0)) posted.push_back(message.message);
  std::vector<std::uint32_t> pixels;
  int width = 0, height = 0;
  const bool windowKept = ReadSdlWindowPixels(pixels, &width, &height);
  std::fprintf(stderr, "lost %d, posted %zu first %u, key left %d, screensaver %d, window %d\n",
               DisplayConnectionLost(), posted.size(), posted.empty() ? 0 : posted[0],
               SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), SDL_IsScreenSaverEnabled(),
               windowKept);
  _exit(0);
}

// Once the window system is gone an SDL video call could end the process from inside Xlib: the
// backend makes none (input is not read, the screensaver is left, the window is not destroyed),
// and the program is asked to end (WM_CLOSE, 16).
TEST(SdlDisplayLost, NoMoreVideoCallsAndTheProgramIsAskedToEnd) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(LoseTheDisplay(), testing::ExitedWithCode(0),
              "display went away(.|\n)*lost 1, posted 1 first 16, key left 1, screensaver 1, window 1");
}

}  // namespace
