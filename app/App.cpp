/*
 * Opens the main window and display, prepares the shared State, starts the capture, pumps messages
 * until quit, then shuts everything down in turn. MainWndProc translates window messages into
 * OnKey, OnTap and camera calls, while WinMain's loop feeds it. Both work on the global State
 * under State.StateLock: OnActivate and OnDeviceLost expect the caller to hold that lock, whereas
 * AwaitPendingPhoto and ShutDown take it themselves. The display is opened inside
 * CreateMainWindow, so a later failure in WinMain has to close it.
 */
#include "app/App.h"

#include <cstring>
#include <mutex>

#include "app/StartupLine.h"
#include "camera/CameraControl.h"
#include "capture/CaptureSession.h"
#include "capture/CaptureState.h"
#include "capture/Display.h"
#include "capture/FramePipeline.h"
#include "capture/Input.h"
#include "capture/MovieRecovery.h"
#include "capture/OutputFiles.h"
#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "movie/AviWriter.h"
#include "platform/Gapi.h"
#include "platform/HostNotice.h"
#include "platform/Threads.h"
#include "platform/Window.h"
#include "ui/Font.h"
#include "ui/Menus.h"
#include "ui/Overlay.h"
#include "ui/Settings.h"

namespace {

constexpr int TextCapacity = 100;
constexpr int ExitNotEnoughMemory = 1;
constexpr DWORD FullScreenFlags = SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON | SHFS_HIDESTARTICON;
static_assert(FullScreenFlags == 0x2A);

HACCEL Accelerators = nullptr;
SHACTIVATEINFO ActivateInfo{};

void DrawAboutScreen() {
  std::memset(State.ScreenBuffer.pixels, 0, ScreenBytes);
  State.AppState = AppStateValue::About;
  void* frameBuffer = GXBeginDraw();
  DrawCaptureOverlay(State.ScreenBuffer);
  // A null frameBuffer skips only the copy; the picture stays in State.ScreenBuffer, and GXEndDraw
  // still pairs with GXBeginDraw.
  if (frameBuffer) std::memcpy(frameBuffer, State.ScreenBuffer.pixels, ScreenBytes);
  GXEndDraw();
}

void RunMessageLoop(int& exitCode) {
  MSG message{};
  while (GetMessageW(&message, nullptr, 0, 0)) {
    // A translated accelerator has already been delivered as WM_COMMAND, so dispatching the key as
    // well would handle it twice.
    if (!TranslateAcceleratorW(message.hwnd, Accelerators, &message)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
  // The loop ends on WM_QUIT, whose wParam is the value given to PostQuitMessage; both calls here
  // give 0.
  exitCode = static_cast<int>(message.wParam);
}

// Stops the camera and releases what the run held; also the path when the camera never started.
void ShutDown() {
  std::lock_guard lock(State.StateLock);
  // A movie still open when the program ends is finished and kept, as "Save movie" would.
  if (avi::isRecording(State.TheAviWriter)) {
    avi::finish(State.TheAviWriter);
    State.AppState = AppStateValue::Live;
  }
  StopCapture();
}

void OnActivate(HWND window, WPARAM wParam, LPARAM lParam) {
  const WORD state = LOWORD(wParam);
  if (state == WA_INACTIVE) {
    // Acts as a press of the start key, so a running capture is ended through the same code as the
    // user's own press.
    if (State.AppState == AppStateValue::Capturing) OnKey(State.SavedKeys.vkStart);
    // Must be read before StopCamera. It is only ever set here, so a second deactivation with the
    // camera already stopped does not lose the wish to restart.
    if (State.CameraControl.streaming) State.RestartOnActivate = true;
    StopCamera(State.CameraControl);
  } else if ((state == WA_ACTIVE || state == WA_CLICKACTIVE) && !State.QuitPending) {
    if (State.RestartOnActivate) StartCameraStreaming();
    SHHandleWMActivate(window, wParam, lParam, &ActivateInfo, 0);
  }
  State.DisplayOwned = false;
  EnterFullScreen(window);
}

// A photo asked for just before the window closes is stored by the next frame, not dropped.
void AwaitPendingPhoto() {
  // Bounds the wait: 200 checks 10 ms apart give up after about 2 seconds, so a stalled camera
  // cannot keep the window open.
  constexpr int Attempts = 200, StepMs = 10;
  for (int i = 0; i < Attempts; ++i) {
    {
      // The inner scope drops the lock before Sleep, so other threads can take it between checks.
      std::lock_guard lock(State.StateLock);
      // Stops waiting as soon as no photo is pending or no camera picture can be expected to
      // complete it.
      if (State.AppState != AppStateValue::Capturing ||
          CaptureMode(State.Settings) != CaptureModeValue::Photo || !State.CameraControl.streaming ||
          State.CameraPicture == CameraPictureValue::None || State.CameraPicture == CameraPictureValue::Gone)
        return;
    }
    Sleep(StepMs);
  }
}

void RequestQuit() {
  // Keeps a late WM_ACTIVATE from restarting the camera while the program is on its way out.
  State.QuitPending = true;
  PostQuitMessage(0);
}

// The microphone went away while a capture ran: as after a failed write, a movie is paused with
// its "Choose action" menu and kept; an Interval series ends. The camera: see OnCameraLost.
void OnDeviceLost(WPARAM event, LPARAM device) {
  if (event != DBT_DEVICEREMOVECOMPLETE) return;
  // lParam carries a HostDevice value here, not the pointer to a broadcast header that desktop
  // Windows passes.
  if (static_cast<HostDevice>(device) == HostDevice::Camera) OnCameraLost();
  else if (State.AppState == AppStateValue::Capturing) OnKey(State.SavedKeys.vkStart);
}

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, const WCHAR*, int showCommand) {
  // False also covers a second start that handed over to the running window, hence exit code 0
  // unless memory ran out.
  if (!CreateMainWindow(instance, showCommand)) return MemoryRanOut() ? ExitNotEnoughMemory : 0;
  Accelerators = LoadAcceleratorsW(instance, IDR_ACCELERATORS);
  InstallCameraOps(State.CameraControl.ops);
  if (!SetUpScreenBuffer()) {
    GXCloseDisplay();
    return ExitNotEnoughMemory;
  }
  LoadFont(State.TheFontRenderer, FontResourceId);
  SetFontGeometry(State.TheFontRenderer, ScreenPixels());
  GXOpenInput();
  State.SavedKeys = GXGetDefaultKeys(GX_LANDSCAPEKEYS);
  {
    std::lock_guard lock(State.StateLock);
    DrawAboutScreen();
    State.CameraControl.request.frameCallback = FrameCallbackToken(OnFrame);
    avi::setUp(State.TheAviWriter, State.TheJpegEncoder, nullptr, 0);
    State.TheAviWriter.sound = audio::microphoneInput(State.TheAudioCapture);
  }
  SetUpFolders();

  int exitCode = 0;
  bool started;
  {
    // The scope ends before AnnounceStartup, which takes StateLock itself.
    std::lock_guard lock(State.StateLock);
    started = !MemoryRanOut() && StartCapture();
  }
  RepairUnfinishedMovies();
  if (started) {
    AnnounceStartup();
    RunMessageLoop(exitCode);
  }
  // Runs whether or not the capture started, and before the display closes.
  ShutDown();
  GXCloseInput();
  GXCloseDisplay();
  return MemoryRanOut() ? ExitNotEnoughMemory : exitCode;
}

bool CreateMainWindow(HINSTANCE instance, int showCommand) {
  SHInitExtraControls();
  WCHAR title[TextCapacity];
  WCHAR className[TextCapacity];
  LoadStringW(instance, IDS_TITLE, title, TextCapacity);
  LoadStringW(instance, IDS_CLASS, className, TextCapacity);

  if (HWND running = FindWindowW(className, title)) {
    // Setting the lowest bit of the handle is the Windows CE convention for also bringing forward
    // the windows that the main window owns.
    SetForegroundWindow(reinterpret_cast<HWND>(reinterpret_cast<std::uintptr_t>(running) | 1));
    return false;
  }

  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = MainWndProc;
  windowClass.hInstance = instance;
  windowClass.hbrBackground = GetStockObject(WHITE_BRUSH);
  windowClass.lpszClassName = className;
  if (!RegisterClassW(&windowClass)) return false;

  State.MainWindow = CreateWindowExW(0, className, title, WS_VISIBLE, CW_USEDEFAULT, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
  if (!State.MainWindow) return false;
  ShowWindow(State.MainWindow, showCommand);
  UpdateWindow(State.MainWindow);
  // The display needs an existing window, so it opens last; true means both are ready.
  return GXOpenDisplay(State.MainWindow, GX_FULLSCREEN) != 0;
}

// Handlers that touch the shared state run under StateLock (see capture/CaptureState.h).
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE:
      ActivateInfo = SHACTIVATEINFO{};
      // WM_CREATE arrives inside CreateWindowExW, so the size is set before an activation message
      // hands this structure to the shell.
      ActivateInfo.cbSize = sizeof(SHACTIVATEINFO);
      return 0;
    case WM_CLOSE:
      // Called without StateLock, because it takes the lock itself; DefWindowProcW then destroys
      // the window, which sends further messages back into this procedure.
      AwaitPendingPhoto();
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE: {
      std::lock_guard lock(State.StateLock);
      OnActivate(window, wParam, lParam);
      return 0;
    }
    case WM_SETFOCUS:
      GXResume();
      return 0;
    case WM_KILLFOCUS:
      GXSuspend();
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      // Nothing is drawn, but the pair marks the window as painted; without it WM_PAINT would keep
      // coming.
      BeginPaint(window, &paint);
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      // Bypassing DefWindowProcW keeps the class's white brush off the screen.
      return 0;
    case WM_SETTINGCHANGE:
      SHHandleWMSettingChange(window, wParam, lParam, &ActivateInfo);
      return 0;
    case WM_DEVICECHANGE: {
      std::lock_guard lock(State.StateLock);
      OnDeviceLost(wParam, lParam);
      return 0;
    }
    case WM_KEYDOWN: {
      std::unique_lock lock(State.StateLock);
      if (!OnKey(static_cast<std::int16_t>(LOWORD(wParam)))) RequestQuit();
      ShowScreenWithoutCamera();
      return 0;
    }
    case WM_COMMAND:
      if (LOWORD(wParam) == IDM_QUIT) {
        // Goes through WM_CLOSE rather than quitting directly, so the menu command also waits for
        // a pending photo.
        PostMessageW(window, WM_CLOSE, 0, 0);
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_LBUTTONDOWN: {
      std::unique_lock lock(State.StateLock);
      // Turns the portrait window's coordinates into landscape ones: a tap on window row 0 gives x
      // = LandscapeWidth - 1, one on row LandscapeWidth - 1 gives x = 0, and the window column
      // becomes y.
      const std::uint32_t x = LandscapeWidth - 1 - HIWORD(static_cast<std::uintptr_t>(lParam));
      const std::uint32_t y = LOWORD(static_cast<std::uintptr_t>(lParam));
      if (!OnTap(x, y)) RequestQuit();
      else ShowScreenWithoutCamera();
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}
