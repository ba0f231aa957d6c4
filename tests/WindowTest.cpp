/*
 * Exercises the window layer through its Windows-style calls, with injected input, posts from a
 * second thread and a test display. Messages that reach the window procedure are logged in
 * Received and handed on to the default procedure, so many tests compare that log with an expected
 * list. The fixture resets the layer and registers the window class before a test runs, and
 * MakeShownWindow empties the log once its window is up. The PictureInWindow tests use none of
 * that state and check the mapping between window size, picture and pixel by worked numbers.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Backends.h"
#include "platform/Files.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/WindowSystemInstance.h"
#include "platform/test/TestDisplay.h"
#include "platform/test/TestInput.h"
#include "tests/TempDeviceRoot.h"

namespace {

// One logged message without its window handle; the defaulted comparison lets whole vectors be
// checked with EXPECT_EQ.
struct Seen {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const Seen&) const = default;
};

// Global because the window procedure has no access to the fixture, so it outlives a test and has
// to be cleared in SetUp.
std::vector<Seen> Received;
// Read when WM_DESTROY arrives, so a test must set it before its window is destroyed.
int QuitCode = 0;

// Logs before calling the default procedure: handling WM_CLOSE there destroys the window and calls
// back in here, and the log must show WM_CLOSE ahead of the nested WM_DESTROY.
LRESULT RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Received.push_back({message, wParam, lParam});
  if (message == WM_DESTROY) PostQuitMessage(QuitCode);
  return DefWindowProcW(window, message, wParam, lParam);
}

constexpr WCHAR ClassName[] = u"WINDOWTEST";
constexpr WCHAR Title[] = u"Window test";

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reset comes before RegisterClassW below, since a name that is still registered would
    // make it return 0 and fail the setup.
    ResetWindowSystem();
    ResetTestDisplay();
    SetDisplayBackend(TestDisplayBackend());
    Received.clear();
    QuitCode = 0;
    WNDCLASSW windowClass{};
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.hbrBackground = GetStockObject(WHITE_BRUSH);
    windowClass.lpszClassName = ClassName;
    ASSERT_NE(RegisterClassW(&windowClass), 0);
  }
  void TearDown() override {
    ResetWindowSystem();
    SetDisplayBackend(nullptr);
  }

  // Creating and showing send messages of their own, so the log is cleared last and a test sees
  // only what it causes itself.
  HWND MakeShownWindow() {
    HWND window = CreateWindowExW(0, ClassName, Title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, 1);
    Received.clear();
    return window;
  }

  // Fetches the next message, which must already be queued.
  MSG Next() {
    MSG message{};
    // A zero wait reports a missing message as a failure here, before GetMessageW is asked for it.
    EXPECT_TRUE(WaitMessageFor(0));
    GetMessageW(&message, nullptr, 0, 0);
    return message;
  }

  // Must stay declared above root, which is initialised from it; members are built in declaration
  // order.
  TempDeviceRoot deviceRoot{"window"};
  const std::filesystem::path root = deviceRoot.path();
};

TEST_F(WindowTest, CreationAndShowingSendTheirMessagesAtOnceInOrder) {
  HWND window = CreateWindowExW(0, ClassName, Title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                                CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  // WS_VISIBLE alone does not activate the window: the activation and focus messages come only
  // after ShowWindow.
  EXPECT_EQ(Received, (std::vector<Seen>{{WM_CREATE, 0, 0}}));

  ShowWindow(window, 1);
  UpdateWindow(window);
  ShowWindow(window, 1);  // already active: nothing more
  DestroyWindow(window);
  // No message loop runs in this test, so all five messages must have reached the procedure
  // directly from the calls above.
  EXPECT_EQ(Received, (std::vector<Seen>{{WM_CREATE, 0, 0},
                                         {WM_ACTIVATE, WA_ACTIVE, 0},
                                         {WM_SETFOCUS, 0, 0},
                                         {WM_PAINT, 0, 0},
                                         {WM_DESTROY, 0, 0}}));
}

TEST_F(WindowTest, ClassesAndWindowsNeedARegisteredName) {
  WNDCLASSW again{};
  again.lpfnWndProc = RecordingProc;
  again.lpszClassName = ClassName;
  // SetUp has already registered this name, and a second registration is refused with 0.
  EXPECT_EQ(RegisterClassW(&again), 0);
  EXPECT_EQ(CreateWindowExW(0, u"NOSUCHCLASS", Title, 0, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
}

TEST_F(WindowTest, CloseThroughTheDefaultProcedureEndsTheLoopWithTheQuitCode) {
  QuitCode = 7;
  HWND window = MakeShownWindow();
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  MSG message{};
  int dispatched = 0;
  // WM_CLOSE is the one message dispatched. Its default handling destroys the window, WM_DESTROY
  // reaches the procedure directly, and the quit posted from there makes GetMessageW return 0,
  // leaving WM_QUIT with code 7 in message.
  while (GetMessageW(&message, nullptr, 0, 0)) {
    DispatchMessageW(&message);
    ++dispatched;
  }
  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(message.message, WM_QUIT);
  EXPECT_EQ(message.wParam, 7u);
  EXPECT_EQ(Received, (std::vector<Seen>{{WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}}));
  EXPECT_FALSE(PostMessageW(window, WM_CLOSE, 0, 0));  // the window is gone
}

// A signal or a lost display may come at any moment of the program's life: the loop must end
// either way, through the window's own close when it has one.
TEST_F(WindowTest, AQuitFromTheHostEndsTheLoopBeforeDuringOrAfterTheWindow) {
  enum Moment { NoWindowYet, WindowShown, WindowDestroyed };
  const struct {
    Moment moment;
    std::vector<Seen> received;
  } cases[] = {
      {NoWindowYet, {}},
      {WindowShown, {{WM_CLOSE, 0, 0}, {WM_DESTROY, 0, 0}}},
      {WindowDestroyed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.moment);
    // The fixture's setup runs once per test, so each case repeats it by hand to start without the
    // previous case's window, queue and log.
    TearDown();
    SetUp();
    if (c.moment != NoWindowYet) {
      HWND window = MakeShownWindow();
      if (c.moment == WindowDestroyed) {
        DestroyWindow(window);
        MSG quit{};
        // RecordingProc posts a quit when the window is destroyed. It is taken off the queue here
        // so that it cannot pass for the host's quit below.
        ASSERT_FALSE(GetMessageW(&quit, nullptr, 0, 0));  // the destroy's own quit
        Received.clear();
      }
    }
    PostHostQuit();
    MSG message{};
    int loops = 0;
    // The bound of 10 turns a quit that never arrives amid a stream of messages into a failed
    // check instead of an endless loop.
    while (GetMessageW(&message, nullptr, 0, 0) && loops < 10) {
      DispatchMessageW(&message);
      ++loops;
    }
    EXPECT_EQ(message.message, WM_QUIT);
    EXPECT_EQ(Received, c.received);
    // With a window shown, the host's quit becomes a close that leads to RecordingProc's own quit;
    // a second one left in the queue would end a later loop at once.
    EXPECT_FALSE(WaitMessageFor(0));  // nothing left behind
  }
}

TEST_F(WindowTest, ALostDeviceIsToldToTheInputWindowOnly) {
  PostHostDeviceLost(HostDevice::Camera);  // no window yet: nobody to tell
  EXPECT_FALSE(WaitMessageFor(0));
  HWND window = MakeShownWindow();
  PostHostDeviceLost(HostDevice::Camera);
  const MSG message = Next();
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_DEVICECHANGE);
  EXPECT_EQ(message.wParam, DBT_DEVICEREMOVECOMPLETE);
  // The lost device travels as the enum's number in lParam.
  EXPECT_EQ(static_cast<HostDevice>(message.lParam), HostDevice::Camera);
}

// A display whose pump tells when it starts waiting and whether the wait ended by a message.
std::atomic<bool> PumpWaiting{false};
// Counts waits that ended without a message; staying at 0 shows that the post itself ended the
// wait.
std::atomic<int> PumpTimeouts{0};
// The flag goes up before the wait starts, so the post may land just before or during the wait;
// the loop must get it either way.
void SignallingPump(DWORD waitMs) {
  PumpWaiting = true;
  if (!WaitForPostedMessage(waitMs)) ++PumpTimeouts;
}

TEST_F(WindowTest, APostFromAnotherThreadWakesTheWaitingLoop) {
  // A copy of the test backend with only its pump replaced, so the rest of the display behaves as
  // in the other tests.
  DisplayBackend signalling = *TestDisplayBackend();
  signalling.pump = SignallingPump;
  SetDisplayBackend(&signalling);
  PumpWaiting = false;
  PumpTimeouts = 0;
  HWND window = MakeShownWindow();
  // Holds the post back until the loop has entered the pump; a message posted earlier could be
  // fetched without any wait, proving nothing.
  std::thread poster([window] {
    while (!PumpWaiting) std::this_thread::yield();
    PostMessageW(window, WM_KEYDOWN, VK_UP, 0);
  });
  MSG message{};
  ASSERT_TRUE(GetMessageW(&message, nullptr, 0, 0));
  poster.join();
  EXPECT_EQ(message.hwnd, window);
  EXPECT_EQ(message.message, WM_KEYDOWN);
  EXPECT_EQ(message.wParam, VK_UP);
  EXPECT_EQ(PumpTimeouts, 0);
}

TEST_F(WindowTest, AScriptedLoopGetsEachStepsInputOnceTheQueueIsEmpty) {
  HWND window = MakeShownWindow();
  std::vector<std::size_t> seenBeforeStep;
  auto step = [&](std::function<void()> inject) {
    // inject is captured by value because the returned step runs long after step() has returned;
    // the vector is shared by reference so all steps write to the same one.
    return [&seenBeforeStep, inject] {
      seenBeforeStep.push_back(Received.size());
      inject();
    };
  };
  ScriptIdleSteps({step([] { InjectKey(VK_UP); }), step([] { InjectTap(10, 20); }),
                   step([] { InjectClose(); })});
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0)) {
    EXPECT_EQ(message.hwnd, window);
    DispatchMessageW(&message);
  }
  // Sizes 0, 1 and 2 mean that each step ran only after the previous step's message had been
  // dispatched and logged; running them together would give 0, 0, 0.
  EXPECT_EQ(seenBeforeStep, (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(Received, (std::vector<Seen>{{WM_KEYDOWN, VK_UP, 1},
                                         {WM_LBUTTONDOWN, 1, StylusPointOfLandscape(10, 20)},
                                         {WM_CLOSE, 0, 0},
                                         {WM_DESTROY, 0, 0}}));
}

TEST_F(WindowTest, WaitMessageForTimesOutOnAnEmptyQueue) {
  MakeShownWindow();
  EXPECT_FALSE(WaitMessageFor(0));
  PostQuitMessage(3);
  // A pending quit counts as a message for the wait, although GetMessageW then returns 0 for it.
  EXPECT_TRUE(WaitMessageFor(0));
  MSG message{};
  EXPECT_FALSE(GetMessageW(&message, nullptr, 0, 0));
  EXPECT_EQ(message.wParam, 3u);
}

TEST_F(WindowTest, CtrlQIsTheQuitAcceleratorAndNothingElseIs) {
  struct Case {
    WORD key;
    bool control;
    bool command;
  };
  // Q fails without control, and control fails with other keys, so neither half of the combination
  // is enough alone.
  constexpr Case cases[] = {
      {'Q', true, true}, {'Q', false, false}, {'W', true, false}, {VK_RETURN, true, false}};
  HWND window = MakeShownWindow();
  HACCEL accelerators = LoadAcceleratorsW(nullptr, 2);
  ASSERT_NE(accelerators, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << (c.control ? " with control" : ""));
    Received.clear();
    InjectKey(c.key, c.control);
    MSG message = Next();
    ASSERT_EQ(message.message, WM_KEYDOWN);
    EXPECT_EQ(TranslateAcceleratorW(message.hwnd, accelerators, &message) != 0, c.command);
    std::vector<Seen> expected;
    // The high word 1 marks a command that came from an accelerator, and the low word is the
    // command id. It is in the log without a dispatch, so TranslateAcceleratorW sends it directly.
    if (c.command) expected.push_back({WM_COMMAND, (WPARAM{1} << 16) | 40000, 0});
    EXPECT_EQ(Received, expected);
  }
  // The right key with control held, so only its being a release rather than a press can rule it
  // out.
  MSG keyUp{window, WM_KEYUP, 'Q', 0, 0, MK_CONTROL};
  EXPECT_EQ(TranslateAcceleratorW(window, accelerators, &keyUp), 0);
}

TEST_F(WindowTest, LoadStringCopiesWithinTheBuffer) {
  struct Case {
    UINT id;
    int capacity;
    std::u16string text;
  };
  // The capacity includes the terminator: 4 leaves room for "Lum" and a returned length of 3. An
  // unknown id gives an empty string and length 0.
  const Case cases[] = {{1, 100, u"Lumeko"}, {2, 100, u"LUMEKO"}, {1, 4, u"Lum"}, {99, 100, u""}};
  for (const Case& c : cases) {
    WCHAR buffer[100];
    // Filler that differs from the terminator makes a string that was not ended in the right place
    // show trailing # characters.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    int length = LoadStringW(nullptr, c.id, buffer, c.capacity);
    EXPECT_EQ(length, static_cast<int>(c.text.size()));
    EXPECT_EQ(std::u16string(buffer), c.text);
  }
}

TEST_F(WindowTest, ATapReachesTheProgramAsItsLandscapePoint) {
  struct Point {
    int x, y;
  };
  // The corners catch a mapping that is off by one or mirrored. The point (100, 50) must arrive
  // with low word 50 and high word 219, since 319 - 219 = 100.
  constexpr Point points[] = {{0, 0}, {319, 0}, {0, 239}, {319, 239}, {100, 50}};
  HWND window = MakeShownWindow();
  for (const Point& p : points) {
    InjectTap(p.x, p.y);
    MSG message = Next();
    ASSERT_EQ(message.hwnd, window);
    ASSERT_EQ(message.message, WM_LBUTTONDOWN);
    // The program's mapping of the portrait stylus point.
    EXPECT_EQ(319 - HIWORD(message.lParam), p.x);
    EXPECT_EQ(LOWORD(message.lParam), p.y);
  }
}

// The largest whole scale that fits, centred; shrunk with its shape kept only below 320x240.
TEST(PictureInWindow, TheLargestWholeScaleCentredElseShrunkToFit) {
  struct Case {
    int width, height;
    PictureRect picture;
  };
  // For 777x555 both sides hold the picture twice, so it is 640x480 at ((777 - 640) / 2, (555 -
  // 480) / 2) = (68, 37), rounded down. At 250x199 the width limits: 250 * 240 / 320 gives 187
  // rows, with (199 - 187) / 2 = 6 above. At 1x1 the height stays 1 rather than rounding to 0, and
  // a side of zero or less gives an empty rectangle.
  constexpr Case cases[] = {
      {320, 240, {0, 0, 320, 240}},      {640, 480, {0, 0, 640, 480}},
      {777, 555, {68, 37, 640, 480}},    {1001, 333, {340, 46, 320, 240}},
      {1024, 768, {32, 24, 960, 720}},   {1920, 1080, {320, 60, 1280, 960}},
      {639, 2000, {159, 880, 320, 240}}, {250, 199, {0, 6, 250, 187}},
      {333, 200, {33, 0, 266, 200}},     {319, 1000, {0, 380, 319, 239}},
      {1, 1, {0, 0, 1, 1}},              {0, 240, {}},
      {320, -1, {}},
  };
  for (const Case& c : cases) {
    const PictureRect got = PictureInWindow(c.width, c.height);
    EXPECT_EQ(got, c.picture) << c.width << "x" << c.height << ": " << got.x << "," << got.y << " "
                              << got.width << "x" << got.height;
  }
}

// A point on the picture is its landscape pixel at any window size; a point on the bars is none.
TEST(PictureInWindow, AWindowPointIsThePixelUnderItOrNoneOnTheBars) {
  struct Case {
    int windowX, windowY, width, height;
    std::optional<LandscapePoint> point;
  };
  // The bar offset is taken off before scaling: (693, 50) in 777x555 is ((693 - 68) / 2, (50 - 37)
  // / 2) = (312, 6). The right and bottom edges are exclusive, so x = 707 is pixel 319 and 708 =
  // 68 + 640 is bar. In a shrunk picture some pixels have no window point: the last column of 250
  // maps to 249 * 320 / 250 = 318, not 319.
  const Case cases[] = {
      {0, 0, 640, 480, LandscapePoint{0, 0}},        {639, 479, 640, 480, LandscapePoint{319, 239}},
      {201, 101, 640, 480, LandscapePoint{100, 50}}, {5, 7, 320, 240, LandscapePoint{5, 7}},
      {640, 0, 640, 480, std::nullopt},              {-3, 200, 640, 480, std::nullopt},
      // 777x555: scale 2 at (68, 37).
      {68, 37, 777, 555, LandscapePoint{0, 0}},      {693, 50, 777, 555, LandscapePoint{312, 6}},
      {707, 516, 777, 555, LandscapePoint{319, 239}}, {67, 300, 777, 555, std::nullopt},
      {708, 300, 777, 555, std::nullopt},            {300, 36, 777, 555, std::nullopt},
      {300, 517, 777, 555, std::nullopt},
      // 1001x333: scale 1 at (340, 46).
      {340, 46, 1001, 333, LandscapePoint{0, 0}},    {659, 285, 1001, 333, LandscapePoint{319, 239}},
      {660, 100, 1001, 333, std::nullopt},           {339, 100, 1001, 333, std::nullopt},
      {500, 286, 1001, 333, std::nullopt},
      // Full screen at 1024x768: scale 3 at (32, 24).
      {970, 42, 1024, 768, LandscapePoint{312, 6}},  {991, 743, 1024, 768, LandscapePoint{319, 239}},
      {992, 42, 1024, 768, std::nullopt},            {31, 42, 1024, 768, std::nullopt},
      // Smaller than the picture: 250x187 at (0, 6), 266x200 at (33, 0).
      {0, 6, 250, 199, LandscapePoint{0, 0}},        {249, 192, 250, 199, LandscapePoint{318, 238}},
      {125, 5, 250, 199, std::nullopt},              {125, 193, 250, 199, std::nullopt},
      {33, 0, 333, 200, LandscapePoint{0, 0}},       {298, 199, 333, 200, LandscapePoint{318, 238}},
      {32, 100, 333, 200, std::nullopt},             {299, 100, 333, 200, std::nullopt},
      {0, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto point = LandscapeOfWindowPoint(c.windowX, c.windowY, c.width, c.height);
    EXPECT_EQ(point, c.point) << c.windowX << "," << c.windowY << " in " << c.width << "x" << c.height
                              << ": got " << (point ? std::to_string(point->x) + "," + std::to_string(point->y) : "none");
  }
}

TEST_F(WindowTest, HostActivationAndCloseArriveAsTheDeviceDeliversThem) {
  HWND window = MakeShownWindow();
  InjectActivation(false);
  InjectActivation(true);
  InjectClose();
  std::vector<Seen> got;
  // The messages are fetched but not dispatched, so this checks the queue's own order. Each
  // activation change gives two messages, which with the close makes five.
  for (int i = 0; i < 5; ++i) {
    MSG message = Next();
    EXPECT_EQ(message.hwnd, window);
    got.push_back({message.message, message.wParam, message.lParam});
  }
  EXPECT_EQ(got, (std::vector<Seen>{{WM_ACTIVATE, WA_INACTIVE, 0},
                                    {WM_KILLFOCUS, 0, 0},
                                    {WM_ACTIVATE, WA_ACTIVE, 0},
                                    {WM_SETFOCUS, 0, 0},
                                    {WM_CLOSE, 0, 0}}));
}

TEST_F(WindowTest, ShellAndCursorCallsReachTheDisplay) {
  HWND window = MakeShownWindow();
  SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON);
  EXPECT_EQ(TestDisplayState().fullScreens, 1);
  EXPECT_EQ(TestDisplayState().fullScreenWindow, window);
  // The program is told of a portrait screen, 240 wide and 320 high, although the picture is
  // handled as 320x240 landscape.
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);

  HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  EXPECT_TRUE(TestDisplayState().waitCursor);
  // SetCursor returns the cursor it replaced, and putting that one back must end the wait cursor.
  SetCursor(previous);
  EXPECT_FALSE(TestDisplayState().waitCursor);
}

TEST_F(WindowTest, FindWindowFindsTheLiveWindowAndBringsItForward) {
  HWND window = MakeShownWindow();
  EXPECT_EQ(FindWindowW(ClassName, Title), window);
  // A null title matches on the class name alone.
  EXPECT_EQ(FindWindowW(ClassName, nullptr), window);
  EXPECT_EQ(FindWindowW(ClassName, u"Other"), nullptr);
  // A handle with its lowest bit set must still be recognised as this window, and refused once the
  // window is destroyed, without another raise being counted.
  auto marked = reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(window) | 1);
  EXPECT_TRUE(SetForegroundWindow(marked));
  EXPECT_EQ(TestDisplayState().raises, 1);

  DestroyWindow(window);
  EXPECT_EQ(FindWindowW(ClassName, Title), nullptr);
  EXPECT_FALSE(SetForegroundWindow(marked));
  EXPECT_EQ(TestDisplayState().raises, 1);
}

TEST_F(WindowTest, TheInstanceSocketLivesAsLongAsTheWindowOnItsDeviceRoot) {
  // The name depends on the class, the title and the current device root, so it is taken before
  // the root is changed below.
  const std::string name = InstanceName(ClassName, Title);
  EXPECT_FALSE(InstanceAnswers(name));
  HWND window = MakeShownWindow();
  EXPECT_TRUE(InstanceAnswers(name));
  EXPECT_FALSE(InstanceAnswers(InstanceName(ClassName, u"Other")));

  SetDeviceRoot(root / "elsewhere");
  EXPECT_NE(InstanceName(ClassName, Title), name);
  // The root goes back to the fixture's own before the socket is used again.
  SetDeviceRoot(root);

  // A request through the socket is posted, and dispatching it raises the window.
  ASSERT_TRUE(AskInstanceToRaise(name));
  MSG message = Next();
  EXPECT_EQ(message.hwnd, window);
  DispatchMessageW(&message);
  EXPECT_EQ(TestDisplayState().raises, 1);
  // The raise request is handled during dispatch without reaching the window procedure, so the
  // program never sees it.
  EXPECT_TRUE(Received.empty());

  DestroyWindow(window);
  EXPECT_FALSE(InstanceAnswers(name));
}

}  // namespace
