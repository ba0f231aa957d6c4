// The host window: SDL2 shows the landscape picture turned back from the portrait frame buffer
// and turns keys, clicks and window changes into the device's messages. Everything that calls
// SDL's video runs on the main thread; the capture thread only fills the back buffer, and other
// threads only leave requests (a wake-up, the screensaver) for the main thread's next pump.
//
// Drawn through X, the main thread waits on the X connection and an eventfd together rather
// than in SDL_WaitEventTimeout, whose wake-up is an X request on a second connection made from
// the waking thread: then no thread but the main one talks to the X server, and the loss of the
// connection (the server ended) is always found there. After that no SDL video call is made.
//
// The window may take any size: the picture is drawn at the largest whole scale that fits, in the
// middle, and clicks are mapped back through the same rule (PictureInWindow).
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/HostNotice.h"
#include "platform/Screen.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Displays.h"
#include "platform/host/WindowIcon.h"
#include "platform/host/X11Connection.h"

namespace {

constexpr int FramePixels = ScreenPixelCount;

// The class the desktop ties the window to its entry and icon by: the desktop id.
constexpr const char* WindowClass = "example.norvane.lumeko";
constexpr const char* WindowInstance = "lumeko";
// Smaller than this, the picture is too small to tap.
constexpr int MinimumWidth = LandscapeWidth / 2;
constexpr int MinimumHeight = LandscapeHeight / 2;

// A left stick counts as pushed past half way and as let go once back inside a quarter: one key
// a push, however it trembles around the threshold.
constexpr int StickPushedAt = 16384;
constexpr int StickReleasedAt = 8192;
// SDL gives no descriptor to wait on for controllers: while one is there, the wait on the X
// connection is cut to this, so that a button is seen within a frame.
constexpr DWORD ControllerPollMs = 16;

struct ControllerCloser {
  void operator()(SDL_GameController* controller) const { SDL_GameControllerClose(controller); }
};

struct Controller {
  SDL_JoystickID id = -1;
  std::unique_ptr<SDL_GameController, ControllerCloser> handle;
  int stickX = 0, stickY = 0;  // the way the left stick is pushed on each axis: -1, 0 or 1
};

struct SdlDisplay {
  WindowOptions options;
  std::atomic<bool> videoReady{false};
  std::atomic<bool> lost{false};  // the window or the window system went away: no more video calls
  std::atomic<bool> connectionLost{false};
  std::atomic<bool> wakePending{false};
  std::atomic<bool> waitsOnConnection{false};  // the main thread waits in poll, woken by wakeFd
  Uint32 wakeEvent = 0;
  int wakeFd = -1;
  std::atomic<bool> screenOnWanted{false};

  // Main thread only.
  int connectionFd = -1;
  bool screenKeptOn = false;
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  SDL_Cursor* waitCursor = nullptr;
  bool active = false;
  std::vector<Controller> controllers;
  std::array<std::uint16_t, FramePixels> front{};
  std::array<std::uint32_t, FramePixels> landscape{};

  std::atomic<bool> open{false};
  std::mutex frameMutex;  // held by the capture thread from beginDraw to endDraw
  std::array<std::uint16_t, FramePixels> back{};
  bool frameReady = false;  // guarded by frameMutex
};

SdlDisplay& Display() {
  static SdlDisplay display;
  return display;
}

// An RGB565 pixel as 0xFFRRGGBB, each channel widened by repeating its top bits (0x1F is 0xFF).
// Done here rather than by SDL, whose conversion differs between a plain copy and a scaled one:
// the picture has the same colours at every size.
constexpr std::uint32_t Rgb888Of(std::uint16_t pixel) {
  const std::uint32_t r = pixel >> 11, g = (pixel >> 5) & 0x3F, b = pixel & 0x1F;
  return 0xFF000000u | (r << 3 | r >> 2) << 16 | (g << 2 | g >> 4) << 8 | (b << 3 | b >> 2);
}

void TurnToLandscape(const std::uint16_t* portrait, std::uint32_t* landscape) {
  for (int y = 0; y < LandscapeHeight; ++y) {
    std::uint32_t* row = landscape + y * LandscapeWidth;
    for (int x = 0; x < LandscapeWidth; ++x) row[x] = Rgb888Of(portrait[LandscapeIndex(x, y)]);
  }
}

void Render(SdlDisplay& display) {
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(display.renderer, &width, &height);
  const PictureRect picture = PictureInWindow(width, height);
  const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
  SDL_RenderClear(display.renderer);
  SDL_RenderCopy(display.renderer, display.texture, nullptr, &target);
  SDL_RenderPresent(display.renderer);
}

void PresentNewFrame(SdlDisplay& display) {
  {
    std::lock_guard lock(display.frameMutex);
    if (!display.frameReady) return;
    display.front = display.back;
    display.frameReady = false;
  }
  TurnToLandscape(display.front.data(), display.landscape.data());
  SDL_UpdateTexture(display.texture, nullptr, display.landscape.data(), LandscapeWidth * 4);
  Render(display);
}

void SetActive(SdlDisplay& display, bool active) {
  if (display.active == active) return;
  display.active = active;
  PostHostActivation(active);
}

// Arrows and the action key repeat while held, like the device's buttons; the rest do not.
bool Repeats(WORD virtualKey) {
  return virtualKey == VK_UP || virtualKey == VK_DOWN || virtualKey == VK_LEFT || virtualKey == VK_RIGHT;
}

bool CoversItsScreen(SDL_Window* window) {
  SDL_Rect screen{};
  if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &screen) != 0) return false;
  SDL_Rect place{};
  SDL_GetWindowPosition(window, &place.x, &place.y);
  SDL_GetWindowSize(window, &place.w, &place.h);
  return SDL_RectEquals(&place, &screen);
}

// SDL does not learn of a full screen the window manager made, and leaves only one it knows of:
// it is told first.
void ToggleFullScreen(SdlDisplay& display) {
  const bool known = SDL_GetWindowFlags(display.window) & SDL_WINDOW_FULLSCREEN;
  if (!known && !CoversItsScreen(display.window)) {
    SDL_SetWindowFullscreen(display.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return;
  }
  if (!known) SDL_SetWindowFullscreen(display.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
  SDL_SetWindowFullscreen(display.window, 0);
}

void HandleKey(SdlDisplay& display, const SDL_KeyboardEvent& key) {
  if (key.keysym.sym == SDLK_F11) {
    if (!key.repeat) ToggleFullScreen(display);
    return;
  }
  WORD virtualKey = SdlKeyToVirtualKey(key.keysym.sym);
  if (!virtualKey || (key.repeat && !Repeats(virtualKey))) return;
  PostHostKey(virtualKey, (key.keysym.mod & KMOD_CTRL) != 0);
}

// A click on the bars around the picture is no tap.
void HandleClick(SdlDisplay& display, const SDL_MouseButtonEvent& button) {
  if (button.button != SDL_BUTTON_LEFT) return;
  int windowWidth = 0, windowHeight = 0, width = 0, height = 0;
  SDL_GetWindowSize(display.window, &windowWidth, &windowHeight);
  SDL_GetRendererOutputSize(display.renderer, &width, &height);
  if (windowWidth <= 0 || windowHeight <= 0) return;
  // Clicks come in window points, the picture is placed in the renderer's pixels.
  const std::int64_t x = static_cast<std::int64_t>(button.x) * width / windowWidth;
  const std::int64_t y = static_cast<std::int64_t>(button.y) * height / windowHeight;
  if (const auto point = LandscapeOfWindowPoint(static_cast<int>(x), static_cast<int>(y), width, height)) {
    PostHostTap(point->x, point->y);
  }
}

// The device's key of a controller button, or 0.
WORD ControllerKey(Uint8 button) {
  constexpr struct {
    SDL_GameControllerButton button;
    WORD virtualKey;
  } Buttons[] = {
      {SDL_CONTROLLER_BUTTON_DPAD_UP, VK_UP},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, VK_DOWN},
      {SDL_CONTROLLER_BUTTON_DPAD_LEFT, VK_LEFT},   {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, VK_RIGHT},
      {SDL_CONTROLLER_BUTTON_A, VK_APP_A},          {SDL_CONTROLLER_BUTTON_B, VK_APP_B},
      {SDL_CONTROLLER_BUTTON_START, VK_RETURN},     {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, VK_RETURN},
  };
  for (const auto& entry : Buttons) {
    if (entry.button == button) return entry.virtualKey;
  }
  return 0;
}

Controller* FindController(SdlDisplay& display, SDL_JoystickID id) {
  auto found = std::find_if(display.controllers.begin(), display.controllers.end(),
                            [id](const Controller& controller) { return controller.id == id; });
  return found == display.controllers.end() ? nullptr : &*found;
}

void AddController(SdlDisplay& display, int deviceIndex) {
  std::unique_ptr<SDL_GameController, ControllerCloser> handle(SDL_GameControllerOpen(deviceIndex));
  if (!handle) return;
  const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(handle.get()));
  if (FindController(display, id)) return;  // already open; SDL counted this open, the handle closes it
  display.controllers.push_back({id, std::move(handle)});
}

void RemoveController(SdlDisplay& display, SDL_JoystickID id) {
  std::erase_if(display.controllers, [id](const Controller& controller) { return controller.id == id; });
}

// The way the stick is pushed on one axis now, given the way it was.
int StickDirection(Sint16 value, int held) {
  if (value <= -StickPushedAt) return -1;
  if (value >= StickPushedAt) return 1;
  if (held != 0 && value * held > StickReleasedAt) return held;
  return 0;
}

void HandleStick(SdlDisplay& display, const SDL_ControllerAxisEvent& motion) {
  Controller* controller = FindController(display, motion.which);
  const bool across = motion.axis == SDL_CONTROLLER_AXIS_LEFTX;
  if (!controller || (!across && motion.axis != SDL_CONTROLLER_AXIS_LEFTY)) return;
  int& held = across ? controller->stickX : controller->stickY;
  const int direction = StickDirection(motion.value, held);
  if (direction == held) return;
  held = direction;
  if (direction == 0) return;
  if (across) {
    PostHostKey(direction < 0 ? VK_LEFT : VK_RIGHT, false);
  } else {
    PostHostKey(direction < 0 ? VK_UP : VK_DOWN, false);
  }
}

void HandleControllerButton(const SDL_ControllerButtonEvent& button) {
  if (const WORD virtualKey = ControllerKey(button.button)) PostHostKey(virtualKey, false);
}

// Controllers come and go whether or not the window is there.
bool HandleControllerDevice(SdlDisplay& display, const SDL_Event& event) {
  switch (event.type) {
    case SDL_CONTROLLERDEVICEADDED: AddController(display, event.cdevice.which); return true;
    case SDL_CONTROLLERDEVICEREMOVED: RemoveController(display, event.cdevice.which); return true;
    default: return false;
  }
}

void HandleWindowEvent(SdlDisplay& display, const SDL_WindowEvent& event) {
  switch (event.event) {
    // Activation follows visibility: a desktop camera keeps recording while another window has
    // the keyboard, and stops when nobody can see it.
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED: SetActive(display, true); break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED: SetActive(display, false); break;
    case SDL_WINDOWEVENT_CLOSE: PostHostClose(); break;
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED: Render(display); break;
    default: break;
  }
}

void Handle(SdlDisplay& display, const SDL_Event& event) {
  if (event.type == display.wakeEvent) {
    display.wakePending = false;
    return;
  }
  if (display.lost || HandleControllerDevice(display, event) || !display.window) return;
  switch (event.type) {
    case SDL_KEYDOWN: HandleKey(display, event.key); break;
    case SDL_MOUSEBUTTONDOWN: HandleClick(display, event.button); break;
    case SDL_CONTROLLERBUTTONDOWN: HandleControllerButton(event.cbutton); break;
    case SDL_CONTROLLERAXISMOTION: HandleStick(display, event.caxis); break;
    case SDL_WINDOWEVENT: HandleWindowEvent(display, event.window); break;
    case SDL_QUIT: PostHostClose(); break;
    default: break;
  }
}

// The project's icon, as _NET_WM_ICON on X.
void SetIcon(SDL_Window* window) {
  std::vector<std::uint32_t> pixels(window_icon::Pixels.begin(), window_icon::Pixels.end());
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), window_icon::Size, window_icon::Size,
                                                         32, window_icon::Size * 4, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) return;
  SDL_SetWindowIcon(window, icon);
  SDL_FreeSurface(icon);
}

// Made hidden, so that the class and the icon are there before a window manager first sees it.
bool MakeWindow(SdlDisplay& display) {
  Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
  if (display.options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  display.window = SDL_CreateWindow("Lumeko", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    LandscapeWidth * display.options.scale,
                                    LandscapeHeight * display.options.scale, flags);
  if (!display.window) return false;
  SDL_SetWindowMinimumSize(display.window, MinimumWidth, MinimumHeight);
  // A GL renderer makes the X window anew: the class and icon go on the window it leaves.
  display.renderer = SDL_CreateRenderer(display.window, -1, 0);
  if (!display.renderer) display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
  if (!display.renderer) return false;
  // SDL names the class after the program unless the user names it.
  if (!SDL_getenv("SDL_VIDEO_X11_WMCLASS")) NameX11Window(display.window, WindowInstance, WindowClass);
  SetIcon(display.window);
  SDL_ShowWindow(display.window);
  SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
  display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB888,
                                      SDL_TEXTUREACCESS_STREAMING, LandscapeWidth, LandscapeHeight);
  // Whole scales repeat each pixel; only a window smaller than the picture samples it.
  return display.texture && SDL_SetTextureScaleMode(display.texture, SDL_ScaleModeNearest) == 0;
}

void DropWindow(SdlDisplay& display) {
  ForgetX11Window();
  if (display.texture) SDL_DestroyTexture(display.texture);
  if (display.renderer) SDL_DestroyRenderer(display.renderer);
  if (display.window) SDL_DestroyWindow(display.window);
  display.texture = nullptr;
  display.renderer = nullptr;
  display.window = nullptr;
}

// Any thread; makes no SDL or X call.
void EndWithoutVideo(const char* why) {
  if (Display().lost.exchange(true)) return;
  HostNotice("%s: saving and ending", why);
  PostHostQuit();
}

void WindowDestroyed() { EndWithoutVideo("the window was destroyed by another program"); }

bool Open(HWND) {
  SdlDisplay& display = Display();
  if (!display.videoReady || display.lost || display.window) return false;
  if (!MakeWindow(display)) {
    std::fprintf(stderr, "lumeko: cannot open the window: %s\n", SDL_GetError());
    DropWindow(display);
    return false;
  }
  display.connectionFd = display.wakeFd >= 0 ? WatchX11Window(display.window, WindowDestroyed) : -1;
  display.waitsOnConnection = display.connectionFd >= 0;
  display.landscape.fill(0);
  SDL_UpdateTexture(display.texture, nullptr, display.landscape.data(), LandscapeWidth * 4);
  Render(display);
  display.active = true;  // the window system has already delivered the first activation
  display.open = true;
  return true;
}

void Close() {
  SdlDisplay& display = Display();
  display.open = false;
  {
    std::lock_guard lock(display.frameMutex);  // a copy under way ends first
    display.frameReady = false;
  }
  if (!display.lost) DropWindow(display);
}

void* BeginDraw() {
  SdlDisplay& display = Display();
  if (!display.open) return nullptr;
  display.frameMutex.lock();
  return display.back.data();
}

void Wake() {
  SdlDisplay& display = Display();
  if (!display.videoReady || display.lost || display.wakePending.exchange(true)) return;
  if (display.waitsOnConnection) {
    const std::uint64_t one = 1;
    if (write(display.wakeFd, &one, sizeof one) != static_cast<ssize_t>(sizeof one)) display.wakePending = false;
    return;
  }
  SDL_Event event{};
  event.type = display.wakeEvent;
  if (SDL_PushEvent(&event) != 1) display.wakePending = false;
}

void EndDraw() {
  SdlDisplay& display = Display();
  display.frameReady = true;
  display.frameMutex.unlock();
  Wake();
}

void Suspend(bool) {}

// The keep-on asked for by any thread, applied here on the main thread.
void ApplyScreenSaver(SdlDisplay& display) {
  const bool wanted = display.screenOnWanted;
  if (wanted == display.screenKeptOn) return;
  display.screenKeptOn = wanted;
  if (wanted) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

// Handles every event SDL has; false when there was none.
bool HandlePending(SdlDisplay& display) {
  SDL_Event event;
  bool any = false;
  while (!display.lost && SDL_PollEvent(&event)) {
    Handle(display, event);
    any = true;
  }
  return any;
}

void WaitOnConnection(SdlDisplay& display, DWORD waitMs) {
  if (!display.controllers.empty()) waitMs = std::min(waitMs, ControllerPollMs);
  pollfd entries[2] = {{display.connectionFd, POLLIN, 0}, {display.wakeFd, POLLIN, 0}};
  if (poll(entries, 2, waitMs == INFINITE ? -1 : static_cast<int>(waitMs)) <= 0) return;
  if (entries[1].revents & POLLIN) {
    std::uint64_t count = 0;
    if (read(display.wakeFd, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) display.wakePending = false;
  }
}

void WaitInSdl(SdlDisplay& display, DWORD waitMs) {
  SDL_Event event;
  const int timeout = waitMs == INFINITE ? -1 : static_cast<int>(waitMs);
  if (SDL_WaitEventTimeout(&event, timeout)) {
    Handle(display, event);
    HandlePending(display);
  }
}

void Pump(DWORD waitMs) {
  SdlDisplay& display = Display();
  if (!display.videoReady || display.lost) {
    WaitForPostedMessage(waitMs);
    return;
  }
  ApplyScreenSaver(display);
  if (display.connectionFd < 0) {
    WaitInSdl(display, waitMs);
  } else if (!HandlePending(display) && !display.lost) {
    // Xlib has no event read ahead now: whatever comes next makes the connection readable.
    WaitOnConnection(display, waitMs);
    HandlePending(display);
  }
  if (display.window && !display.lost) PresentNewFrame(display);
}

void FullScreen(HWND) {}  // the host keeps an ordinary window; there is no taskbar to hide

void Raise() {
  SdlDisplay& display = Display();
  if (!display.window || display.lost) return;
  if (SDL_GetWindowFlags(display.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(display.window);
  SDL_RaiseWindow(display.window);
}

// Called by the backlight watcher's thread: the main thread applies it at its next pump.
void KeepScreenOn(bool on) {
  SdlDisplay& display = Display();
  if (!display.videoReady) return;
  display.screenOnWanted = on;
  Wake();
}

void WaitCursor(bool on) {
  SdlDisplay& display = Display();
  if (!display.videoReady || display.lost) return;
  if (on && !display.waitCursor) display.waitCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SDL_SetCursor(on && display.waitCursor ? display.waitCursor : SDL_GetDefaultCursor());
}

const DisplayBackend Backend = {
    "sdl", Open, Close, BeginDraw, EndDraw, Suspend, Pump, Wake, FullScreen, Raise, KeepScreenOn,
    WaitCursor,
};

// Whatever thread's X call found the connection gone; makes no SDL or X call.
void ConnectionLost() {
  Display().connectionLost = true;
  EndWithoutVideo("the display went away (its connection was lost)");
}

// The scale asked for, or the largest below it whose window fits the screen's usable area.
int FittingScale(int scale) {
  SDL_Rect usable{};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return scale;
  const int fits = std::max(1, std::min(usable.w / LandscapeWidth, usable.h / LandscapeHeight));
  if (scale <= fits) return scale;
  HostNotice("--scale %d does not fit the screen's %dx%d: the window opens at --scale %d", scale,
             usable.w, usable.h, fits);
  return fits;
}

// A controller stands for the handheld's buttons; without the subsystem the keyboard still does.
void StartControllers() {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    HostNotice("game controllers cannot be used: %s", SDL_GetError());
  }
}

}  // namespace

const DisplayBackend* SdlDisplayBackend(WindowOptions options, std::string& error) {
  SdlDisplay& display = Display();
  if (!display.videoReady) {
    // The screensaver stays allowed until the program asks to keep the screen on.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
      error = std::string("cannot open the display: ") + SDL_GetError();
      return nullptr;
    }
    // Without a window system SDL falls back to drivers that show nothing; a window nobody can
    // see or close is no display, unless that driver was asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!SDL_getenv("SDL_VIDEODRIVER") && driver &&
        (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0)) {
      error = "cannot open the display: no window system answered (is DISPLAY set?); "
              "--headless runs without a window";
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
    display.wakeEvent = SDL_RegisterEvents(1);
    if (display.wakeEvent == static_cast<Uint32>(-1)) {
      error = "cannot open the display: no SDL event left for waking the window";
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
    display.wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    CatchX11Errors(ConnectionLost);
    StartControllers();
    display.videoReady = true;
  }
  options.scale = FittingScale(options.scale);
  display.options = options;
  return &Backend;
}

WORD SdlKeyToVirtualKey(std::int32_t keycode) {
  switch (keycode) {
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_RETURN:
    case SDLK_RETURN2:
    case SDLK_KP_ENTER:
    case SDLK_SPACE: return VK_RETURN;
    case SDLK_a: return VK_APP_A;
    case SDLK_b: return VK_APP_B;
    default: break;
  }
  if (keycode >= SDLK_c && keycode <= SDLK_z) return static_cast<WORD>('A' + (keycode - SDLK_a));
  if (keycode >= SDLK_0 && keycode <= SDLK_9) return static_cast<WORD>('0' + (keycode - SDLK_0));
  return 0;
}

bool ReadSdlWindowPixels(std::vector<std::uint32_t>& pixels, int* width, int* height) {
  SdlDisplay& display = Display();
  if (!display.renderer || SDL_GetRendererOutputSize(display.renderer, width, height) != 0) return false;
  pixels.assign(static_cast<std::size_t>(*width) * *height, 0);
  return SDL_RenderReadPixels(display.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(),
                              *width * 4) == 0;
}

bool DisplayConnectionLost() { return Display().connectionLost; }

SDL_Window* SdlDisplayWindow() { return Display().window; }

void SdlDisplayConnectionLost() { ConnectionLost(); }
