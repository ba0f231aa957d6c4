#include "platform/host/X11Connection.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/HostNotice.h"
#include "platform/host/X11Errors.h"

namespace {

std::atomic<Display*> Watched{nullptr};
std::atomic<void (*)()> Lost{nullptr};

// Xlib calls it first; when it returns, the connection's exit handler runs. Only the watched
// connection has one that returns: for any other (before the window exists, nothing to keep
// yet), Xlib's would end the process from here with exit(), running destructors under threads
// that still run; _exit ends it without them.
int OnIoError(Display* display) {
  if (display && display == Watched.load()) {
    if (void (*lost)() = Lost.load()) lost();
    return 0;
  }
  HostNotice("the display connection was lost");
  std::fflush(nullptr);
  _exit(1);
}

// Returning from here lets the program go on: Xlib has marked the connection dead.
void KeepRunning(Display*, void*) {}

// SDL hands every X event it reads to the watch when asked to, on the thread that pumps.
int NoteSdlEvent(void*, SDL_Event* event) {
  if (event->type == SDL_SYSWMEVENT && event->syswm.msg && event->syswm.msg->subsystem == SDL_SYSWM_X11)
    NoteX11Event(event->syswm.msg->msg.x11.event);
  return 0;
}

void WatchX11Events() {
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_DelEventWatch(NoteSdlEvent, nullptr);
  SDL_AddEventWatch(NoteSdlEvent, nullptr);
}

bool X11InfoOf(SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11 && info.info.x11.display;
}

}  // namespace

void CatchX11Errors(void (*lost)()) {
  Lost = lost;
  XSetIOErrorHandler(OnIoError);
  CatchX11ProtocolErrors();
}

int WatchX11Window(SDL_Window* window, void (*destroyed)()) {
  SDL_SysWMinfo info;
  if (!X11InfoOf(window, info)) return -1;
  Display* display = info.info.x11.display;
  XSetIOErrorExitHandler(display, KeepRunning, nullptr);
  Watched = display;
  // Again: SDL may have put its own in place while it made the window.
  XSetIOErrorHandler(OnIoError);
  CatchX11ProtocolErrors();
  NameX11Extensions(display);
  WatchX11WindowLife(info.info.x11.window, destroyed);
  WatchX11Events();
  return ConnectionNumber(display);
}

void ForgetX11Window() { ForgetX11WindowLife(); }

void NameX11Window(SDL_Window* window, const char* instance, const char* className) {
  SDL_SysWMinfo info;
  if (!X11InfoOf(window, info)) return;
  // XClassHint's members are not const; Xlib only reads them.
  std::string instanceName = instance, classNameText = className;
  XClassHint hint{instanceName.data(), classNameText.data()};
  XSetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}
