// The host window: SDL2 shows the landscape picture turned back from the portrait frame buffer
// and turns keys, clicks and window changes into the device's messages. Everything that calls
// SDL's video runs on the main thread; the capture thread only fills the back buffer, and other
// threads only leave requests (a wake-up, the screensaver) for the main thread's next pump.
//
// Drawn through X, the main thread waits on the X connection and an eventfd together rather
// than in SDL_WaitEventTimeout, whose wake-up is an X request on a second connection made from
// the waking thread: then no thread but the main one talks to the X server, and the loss of the
// connection (the server ended) is always found there. After that no SDL video call is made.
#include <SDL.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/HostNotice.h"
#include "platform/Screen.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Displays.h"
#include "platform/host/X11Connection.h"

namespace {

constexpr int FramePixels = ScreenPixelCount;

struct SdlDisplay {
  int scale = 2;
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
  std::array<std::uint16_t, FramePixels> front{};
  std::array<std::uint16_t, FramePixels> landscape{};

  std::atomic<bool> open{false};
  std::mutex frameMutex;  // held by the capture thread from beginDraw to endDraw
  std::array<std::uint16_t, FramePixels> back{};
  bool frameReady = false;  // guarded by frameMutex
};

SdlDisplay& Display() {
  static SdlDisplay display;
  return display;
}

void TurnToLandscape(const std::uint16_t* portrait, std::uint16_t* landscape) {
  for (int y = 0; y < LandscapeHeight; ++y) {
    std::uint16_t* row = landscape + y * LandscapeWidth;
    for (int x = 0; x < LandscapeWidth; ++x) row[x] = portrait[LandscapeIndex(x, y)];
  }
}

void Render(SdlDisplay& display) {
  SDL_RenderClear(display.renderer);
  SDL_RenderCopy(display.renderer, display.texture, nullptr, nullptr);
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
  SDL_UpdateTexture(display.texture, nullptr, display.landscape.data(), LandscapeWidth * 2);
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

void HandleKey(const SDL_KeyboardEvent& key) {
  WORD virtualKey = SdlKeyToVirtualKey(key.keysym.sym);
  if (!virtualKey || (key.repeat && !Repeats(virtualKey))) return;
  PostHostKey(virtualKey, (key.keysym.mod & KMOD_CTRL) != 0);
}

void HandleClick(SdlDisplay& display, const SDL_MouseButtonEvent& button) {
  if (button.button != SDL_BUTTON_LEFT) return;
  int width = 0, height = 0, x = 0, y = 0;
  SDL_GetWindowSize(display.window, &width, &height);
  LandscapeOfWindowPoint(button.x, button.y, width, height, &x, &y);
  PostHostTap(x, y);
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
  if (!display.window || display.lost) return;
  switch (event.type) {
    case SDL_KEYDOWN: HandleKey(event.key); break;
    case SDL_MOUSEBUTTONDOWN: HandleClick(display, event.button); break;
    case SDL_WINDOWEVENT: HandleWindowEvent(display, event.window); break;
    case SDL_QUIT: PostHostClose(); break;
    default: break;
  }
}

bool MakeWindow(SdlDisplay& display) {
  display.window = SDL_CreateWindow("Lumeko", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    LandscapeWidth * display.scale, LandscapeHeight * display.scale,
                                    SDL_WINDOW_SHOWN);
  if (!display.window) return false;
  display.renderer = SDL_CreateRenderer(display.window, -1, 0);
  if (!display.renderer) display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_SOFTWARE);
  if (!display.renderer) return false;
  SDL_SetRenderDrawColor(display.renderer, 0, 0, 0, 255);
  display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_RGB565,
                                      SDL_TEXTUREACCESS_STREAMING, LandscapeWidth, LandscapeHeight);
  return display.texture != nullptr;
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
  SDL_UpdateTexture(display.texture, nullptr, display.landscape.data(), LandscapeWidth * 2);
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

}  // namespace

const DisplayBackend* SdlDisplayBackend(int scale, std::string& error) {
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
    display.videoReady = true;
  }
  display.scale = scale;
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

void SdlDisplayConnectionLost() { ConnectionLost(); }
