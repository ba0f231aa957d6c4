// The SDL window under SDL's dummy video driver (a 1024x768 screen): no screen needed. Game
// controllers are SDL's virtual joysticks.
#include <SDL.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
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
#include "tests/HostLines.h"

namespace {

LRESULT QuietProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(SdlDisplayChoice, ABadScaleOrAMissingVideoDriverIsNamed) {
  std::string error;
  EXPECT_EQ(MakeDisplay(false, {0}, error), nullptr);
  EXPECT_NE(error.find("--scale"), std::string::npos);
  ASSERT_NE(MakeDisplay(true, {0}, error), nullptr);
  EXPECT_STREQ(MakeDisplay(true, {0}, error)->name, "headless");

  if (SDL_WasInit(SDL_INIT_VIDEO)) GTEST_SKIP() << "SDL video already started in this process";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  error.clear();
  EXPECT_EQ(MakeDisplay(false, {2}, error), nullptr);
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
  EXPECT_EQ(MakeDisplay(false, {2}, error), nullptr);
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
    backend = MakeDisplay(false, {2}, error);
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
    host_lines::Stop();
  }

  // The window again, as the command line would ask for it.
  void Reopen(WindowOptions options) {
    GXCloseDisplay();
    std::string error;
    backend = MakeDisplay(false, options, error);
    ASSERT_NE(backend, nullptr) << error;
    SetDisplayBackend(backend);
    ASSERT_EQ(GXOpenDisplay(window, GX_FULLSCREEN), 1);
    DrainMessages();
  }

  // What the window shows once the frame buffer holds frame.
  std::vector<std::uint32_t> Shown(const std::vector<std::uint16_t>& frame, int* width, int* height) {
    auto* buffer = static_cast<std::uint16_t*>(GXBeginDraw());
    EXPECT_NE(buffer, nullptr);
    if (buffer) std::copy(frame.begin(), frame.end(), buffer);
    GXEndDraw();
    backend->pump(0);
    std::vector<std::uint32_t> pixels;
    EXPECT_TRUE(ReadSdlWindowPixels(pixels, width, height));
    return pixels;
  }

  void Resize(int width, int height) {
    SDL_SetWindowSize(SdlDisplayWindow(), width, height);
    DrainMessages();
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

// At any size the picture sits where PictureInWindow puts it, everything else black; whole scales
// repeat each pixel exactly.
TEST_F(SdlDisplayTest, ThePictureIsCentredAtTheLargestWholeScaleAtAnySize) {
  struct Size {
    int width, height;
  };
  constexpr Size sizes[] = {{777, 555}, {1001, 333}, {961, 721}, {250, 199}, {333, 200}, {160, 120}};
  constexpr std::uint16_t White = 0xFFFF;
  constexpr std::uint16_t Red = 0xF800;
  std::vector<std::uint16_t> frame(ScreenPixelCount, White);
  frame[LandscapeIndex(0, 0)] = Red;
  frame[LandscapeIndex(319, 239)] = Red;
  frame[LandscapeIndex(100, 50)] = Red;
  for (const Size& size : sizes) {
    Resize(size.width, size.height);
    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = Shown(frame, &width, &height);
    ASSERT_EQ(width, size.width);
    ASSERT_EQ(height, size.height);
    const PictureRect picture = PictureInWindow(width, height);
    int outside = 0, blackInside = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const bool inside = x >= picture.x && x < picture.x + picture.width && y >= picture.y &&
                            y < picture.y + picture.height;
        const std::uint32_t pixel = pixels[y * width + x];
        if (!inside && pixel != 0xFF000000u) ++outside;
        if (inside && pixel == 0xFF000000u) ++blackInside;
      }
    }
    EXPECT_EQ(outside, 0) << "pixels drawn on the bars at " << width << "x" << height;
    EXPECT_EQ(blackInside, 0) << "black pixels in the picture at " << width << "x" << height;
    const int scale = picture.width / LandscapeWidth;
    if (scale * LandscapeWidth != picture.width) continue;  // shrunk: sampled, not repeated
    struct Spot {
      int x, y;
      std::uint32_t argb;
    };
    constexpr Spot spots[] = {{0, 0, 0xFFFF0000}, {319, 239, 0xFFFF0000}, {100, 50, 0xFFFF0000},
                              {101, 50, 0xFFFFFFFF}, {100, 51, 0xFFFFFFFF}, {318, 239, 0xFFFFFFFF}};
    for (const Spot& s : spots) {
      for (int dy = 0; dy < scale; ++dy) {
        for (int dx = 0; dx < scale; ++dx) {
          const int x = picture.x + scale * s.x + dx, y = picture.y + scale * s.y + dy;
          EXPECT_EQ(pixels[y * width + x], s.argb) << s.x << "," << s.y << " at " << width << "x" << height;
        }
      }
    }
  }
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

// In a resized window a click lands on the picture's pixel under it; on the bars it is no tap.
TEST_F(SdlDisplayTest, AClickInAResizedWindowLandsOnThePictureAndNotOnTheBars) {
  struct Case {
    int width, height, windowX, windowY;
    bool tap;
    int x, y;
  };
  constexpr Case cases[] = {
      {777, 555, 693, 50, true, 312, 6},  {777, 555, 60, 50, false, 0, 0},
      {777, 555, 300, 520, false, 0, 0},  {1001, 333, 340, 46, true, 0, 0},
      {1001, 333, 659, 285, true, 319, 239}, {1001, 333, 700, 100, false, 0, 0},
      {250, 199, 125, 99, true, 160, 119}, {250, 199, 125, 2, false, 0, 0},
  };
  for (const Case& c : cases) {
    Resize(c.width, c.height);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    click.button.x = c.windowX;
    click.button.y = c.windowY;
    std::vector<MSG> messages = MessagesOf(click);
    ASSERT_EQ(messages.size(), c.tap ? 1u : 0u) << c.windowX << "," << c.windowY << " in " << c.width << "x" << c.height;
    if (!c.tap) continue;
    EXPECT_EQ(messages[0].message, WM_LBUTTONDOWN);
    EXPECT_EQ(319 - HIWORD(messages[0].lParam), c.x);
    EXPECT_EQ(LOWORD(messages[0].lParam), c.y);
  }
}

// F11 fills the screen and gives the window back; --fullscreen starts so. Neither is a key of
// the program's.
TEST_F(SdlDisplayTest, F11AndTheFullScreenOptionFillTheScreenWithThePictureCentred) {
  auto f11 = [] {
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_F11;
    return key;
  };
  auto shownSize = [this] {
    std::vector<std::uint16_t> frame(ScreenPixelCount, 0xFFFF);
    int width = 0, height = 0;
    const std::vector<std::uint32_t> pixels = Shown(frame, &width, &height);
    // The picture's corners at scale 3 in a 1024x768 screen, and the bar beside it.
    if (width == 1024 && height == 768) {
      EXPECT_EQ(pixels[24 * width + 32], 0xFFFFFFFFu);
      EXPECT_EQ(pixels[743 * width + 991], 0xFFFFFFFFu);
      EXPECT_EQ(pixels[743 * width + 992], 0xFF000000u);
      EXPECT_EQ(pixels[23 * width + 32], 0xFF000000u);
    }
    return std::pair(width, height);
  };
  auto full = [] { return (SDL_GetWindowFlags(SdlDisplayWindow()) & SDL_WINDOW_FULLSCREEN) != 0; };
  // The dummy driver does not give the window its size back when it leaves the full screen (X
  // does: tests/e2e/Window.sh), so only the way there is measured here.
  EXPECT_TRUE(MessagesOf(f11()).empty());
  EXPECT_EQ(shownSize(), std::pair(1024, 768));
  EXPECT_TRUE(full());
  SDL_Event repeated = f11();
  repeated.key.repeat = 1;
  EXPECT_TRUE(MessagesOf(repeated).empty());
  EXPECT_TRUE(full()) << "a held F11 switches once";
  EXPECT_TRUE(MessagesOf(f11()).empty());
  EXPECT_FALSE(full());

  Reopen({2, true});
  EXPECT_EQ(shownSize(), std::pair(1024, 768));
  EXPECT_TRUE(full());
  EXPECT_TRUE(MessagesOf(f11()).empty());
  EXPECT_FALSE(full());

  // Full screen as a window manager makes it, without SDL knowing: F11 leaves it.
  Reopen({2});
  SDL_SetWindowPosition(SdlDisplayWindow(), 0, 0);
  Resize(1024, 768);
  EXPECT_TRUE(MessagesOf(f11()).empty());
  EXPECT_FALSE(full());
}

// A scale whose window would not fit the screen opens at the largest that does, with one line.
TEST_F(SdlDisplayTest, AScaleLargerThanTheScreenIsClampedWithOneLine) {
  struct Case {
    int scale, width, height;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {8, 960, 720, {"--scale 8 does not fit the screen's 1024x768: the window opens at --scale 3"}},
      {4, 960, 720, {"--scale 4 does not fit the screen's 1024x768: the window opens at --scale 3"}},
      {3, 960, 720, {}},
      {1, 320, 240, {}},
  };
  for (const Case& c : cases) {
    host_lines::Start();
    Reopen({c.scale});
    EXPECT_EQ(host_lines::Errors(), c.lines) << c.scale;
    host_lines::Stop();
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    ASSERT_TRUE(ReadSdlWindowPixels(pixels, &width, &height));
    EXPECT_EQ(width, c.width) << c.scale;
    EXPECT_EQ(height, c.height) << c.scale;
  }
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

// A game controller plugged in while the program runs: SDL's virtual joystick, opened by the test
// as well to move its buttons and stick.
class VirtualController {
 public:
  VirtualController() {
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.name = "Virtual pad";
    index_ = SDL_JoystickAttachVirtualEx(&desc);
    if (index_ >= 0) joystick_ = SDL_JoystickOpen(index_);
  }
  ~VirtualController() { Detach(); }
  VirtualController(const VirtualController&) = delete;
  VirtualController& operator=(const VirtualController&) = delete;

  bool Attached() const { return joystick_ != nullptr; }
  void Detach() {
    if (!joystick_) return;
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    SDL_JoystickDetachVirtual(index_);
  }
  void Set(SDL_GameControllerButton button, bool down) {
    SDL_JoystickSetVirtualButton(joystick_, button, down ? SDL_PRESSED : SDL_RELEASED);
  }
  void Set(SDL_GameControllerAxis axis, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, axis, value); }

 private:
  int index_ = -1;
  SDL_Joystick* joystick_ = nullptr;
};

class SdlControllerTest : public SdlDisplayTest {
 protected:
  // SDL hands a controller's input only to a window with the keyboard focus, which the dummy
  // driver never gives.
  void SetUp() override {
    SdlDisplayTest::SetUp();
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  }
  void TearDown() override {
    SDL_ResetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS);
    SdlDisplayTest::TearDown();
  }

  // The keys the program got from what the controller did since the last call.
  std::vector<WPARAM> Keys() {
    std::vector<WPARAM> keys;
    backend->pump(0);
    MSG message;
    while (WaitMessageFor(0)) {
      GetMessageW(&message, nullptr, 0, 0);
      EXPECT_EQ(message.message, WM_KEYDOWN);
      EXPECT_EQ(message.keyState, 0u);
      keys.push_back(message.wParam);
    }
    return keys;
  }
  std::vector<WPARAM> Press(VirtualController& pad, SDL_GameControllerButton button) {
    pad.Set(button, true);
    std::vector<WPARAM> keys = Keys();
    pad.Set(button, false);
    for (WPARAM key : Keys()) keys.push_back(key);
    return keys;
  }
};

// The D-pad, A, B, Start and the right shoulder are the handheld's buttons, one key a press; the
// others are nothing. Unplugged, it gives nothing; plugged in again, it works again.
TEST_F(SdlControllerTest, ButtonsAreTheHandheldsKeysAcrossUnplugAndPlugAgain) {
  struct Case {
    SDL_GameControllerButton button;
    std::vector<WPARAM> keys;
  };
  const Case cases[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, {VK_UP}},         {SDL_CONTROLLER_BUTTON_DPAD_DOWN, {VK_DOWN}},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, {VK_LEFT}},     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, {VK_RIGHT}},
      {SDL_CONTROLLER_BUTTON_A, {VK_APP_A}},            {SDL_CONTROLLER_BUTTON_B, {VK_APP_B}},
      {SDL_CONTROLLER_BUTTON_START, {VK_RETURN}},       {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, {VK_RETURN}},
      {SDL_CONTROLLER_BUTTON_X, {}},                    {SDL_CONTROLLER_BUTTON_BACK, {}},
      {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, {}},
  };
  for (int plugged = 0; plugged < 2; ++plugged) {
    VirtualController pad;
    ASSERT_TRUE(pad.Attached()) << SDL_GetError();
    EXPECT_TRUE(Keys().empty());  // plugging in is no key
    for (const Case& c : cases) EXPECT_EQ(Press(pad, c.button), c.keys) << plugged << " " << c.button;

    pad.Set(SDL_CONTROLLER_BUTTON_A, true);
    EXPECT_EQ(Keys(), std::vector<WPARAM>{VK_APP_A});
    EXPECT_TRUE(Keys().empty()) << "a held button gives one key";
    pad.Set(SDL_CONTROLLER_BUTTON_A, false);
    EXPECT_TRUE(Keys().empty());

    pad.Detach();
    EXPECT_TRUE(Keys().empty());
  }
}

// The left stick pushed past half way is one key; it trembles, is held, comes back to the
// middle without a key; inside the dead zone it is nothing.
TEST_F(SdlControllerTest, TheLeftStickGivesOneKeyAPushPastItsDeadZone) {
  struct Step {
    SDL_GameControllerAxis axis;
    Sint16 value;
    std::vector<WPARAM> keys;
  };
  const Step steps[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 10000, {}},          {SDL_CONTROLLER_AXIS_LEFTX, 16000, {}},
      {SDL_CONTROLLER_AXIS_LEFTX, 20000, {VK_RIGHT}},  {SDL_CONTROLLER_AXIS_LEFTX, 32767, {}},
      {SDL_CONTROLLER_AXIS_LEFTX, 12000, {}},          {SDL_CONTROLLER_AXIS_LEFTX, 20000, {}},
      {SDL_CONTROLLER_AXIS_LEFTX, 5000, {}},           {SDL_CONTROLLER_AXIS_LEFTX, 20000, {VK_RIGHT}},
      {SDL_CONTROLLER_AXIS_LEFTX, -20000, {VK_LEFT}},  {SDL_CONTROLLER_AXIS_LEFTX, -9000, {}},
      {SDL_CONTROLLER_AXIS_LEFTX, 0, {}},              {SDL_CONTROLLER_AXIS_LEFTY, -32768, {VK_UP}},
      {SDL_CONTROLLER_AXIS_LEFTY, 0, {}},              {SDL_CONTROLLER_AXIS_LEFTY, 32767, {VK_DOWN}},
      {SDL_CONTROLLER_AXIS_LEFTY, 0, {}},              {SDL_CONTROLLER_AXIS_RIGHTX, 32767, {}},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, {}},
  };
  VirtualController pad;
  ASSERT_TRUE(pad.Attached()) << SDL_GetError();
  Keys();
  for (const Step& step : steps) {
    pad.Set(step.axis, step.value);
    EXPECT_EQ(Keys(), step.keys) << step.axis << " at " << step.value;
    EXPECT_TRUE(Keys().empty()) << "a stick held gives no more keys";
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
  const DisplayBackend* backend = MakeDisplay(false, {2}, error);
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
