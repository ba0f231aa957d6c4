// The host window: SDL2 shows the landscape picture turned back from the portrait frame buffer
// and turns keys, clicks and window changes into the device's messages. Everything that calls
// SDL's video runs on the main thread; the capture thread only fills the back buffer.
#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/Threads.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Displays.h"

namespace {

constexpr int PortraitWidth = 240, PortraitHeight = 320;
constexpr int LandscapeWidth = 320, LandscapeHeight = 240;
constexpr int FramePixels = PortraitWidth * PortraitHeight;

struct SdlDisplay {
  int scale = 2;
  std::atomic<bool> videoReady{false};
  std::atomic<bool> wakePending{false};
  Uint32 wakeEvent = 0;

  // Main thread only.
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

// Landscape pixel (X, Y) sits at portrait index (319 - X) * 240 + Y.
void TurnToLandscape(const std::uint16_t* portrait, std::uint16_t* landscape) {
  for (int y = 0; y < LandscapeHeight; ++y) {
    std::uint16_t* row = landscape + y * LandscapeWidth;
    for (int x = 0; x < LandscapeWidth; ++x) row[x] = portrait[(LandscapeWidth - 1 - x) * PortraitWidth + y];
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
  if (!display.window) return;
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
  if (display.texture) SDL_DestroyTexture(display.texture);
  if (display.renderer) SDL_DestroyRenderer(display.renderer);
  if (display.window) SDL_DestroyWindow(display.window);
  display.texture = nullptr;
  display.renderer = nullptr;
  display.window = nullptr;
}

bool Open(HWND) {
  SdlDisplay& display = Display();
  if (!display.videoReady || display.window) return false;
  if (!MakeWindow(display)) {
    std::fprintf(stderr, "lumeko: cannot open the window: %s\n", SDL_GetError());
    DropWindow(display);
    return false;
  }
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
  DropWindow(display);
}

void* BeginDraw() {
  SdlDisplay& display = Display();
  if (!display.open) return nullptr;
  display.frameMutex.lock();
  return display.back.data();
}

void Wake() {
  SdlDisplay& display = Display();
  if (!display.videoReady || display.wakePending.exchange(true)) return;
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

void Pump(DWORD waitMs) {
  SdlDisplay& display = Display();
  if (!display.videoReady) {
    WaitForPostedMessage(waitMs);
    return;
  }
  SDL_Event event;
  int timeout = waitMs == INFINITE ? -1 : static_cast<int>(waitMs);
  if (SDL_WaitEventTimeout(&event, timeout)) {
    Handle(display, event);
    while (SDL_PollEvent(&event)) Handle(display, event);
  }
  if (display.window) PresentNewFrame(display);
}

void FullScreen(HWND) {}  // the host keeps an ordinary window; there is no taskbar to hide

void Raise() {
  SdlDisplay& display = Display();
  if (!display.window) return;
  if (SDL_GetWindowFlags(display.window) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(display.window);
  SDL_RaiseWindow(display.window);
}

void KeepScreenOn(bool on) {
  if (!Display().videoReady) return;
  if (on) {
    SDL_DisableScreenSaver();
  } else {
    SDL_EnableScreenSaver();
  }
}

void WaitCursor(bool on) {
  SdlDisplay& display = Display();
  if (!display.videoReady) return;
  if (on && !display.waitCursor) display.waitCursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_WAIT);
  SDL_SetCursor(on && display.waitCursor ? display.waitCursor : SDL_GetDefaultCursor());
}

const DisplayBackend Backend = {
    "sdl", Open, Close, BeginDraw, EndDraw, Suspend, Pump, Wake, FullScreen, Raise, KeepScreenOn,
    WaitCursor,
};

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
