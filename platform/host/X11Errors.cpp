#include "platform/host/X11Errors.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>

#include "platform/HostNotice.h"
#include "platform/host/X11Tables.h"

namespace {

struct Extension {
  int major = 0;       // 0: the server did not answer for it
  int firstError = 0;  // 0: it has no errors of its own
  char name[32] = {};
};

// Written once by NameX11Extensions before the display is published; only read after.
constexpr int ExtensionsKept = 64;
std::array<Extension, ExtensionsKept> Extensions;
int ExtensionCount = 0;
std::atomic<Display*> NamedDisplay{nullptr};

// Kinds (error, request, minor) already said; 0 is a free slot. Past that many, nothing more is said.
constexpr int KindsKept = 64;
std::array<std::atomic<std::uint32_t>, KindsKept> SaidKinds{};

std::atomic<Window> WatchedWindow{None};
std::atomic<void (*)()> Destroyed{nullptr};
std::atomic<bool> WindowEnded{false};

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using XcbReply = std::unique_ptr<T, FreeReply>;

const char* CoreName(std::span<const X11Name> names, int code) {
  const auto found = std::ranges::find(names, code, &X11Name::code);
  return found == names.end() ? nullptr : found->name;
}

std::span<const Extension> NamedExtensions(Display* display) {
  if (!display || NamedDisplay.load(std::memory_order_acquire) != display) return {};
  return {Extensions.data(), static_cast<std::size_t>(ExtensionCount)};
}

const Extension* ExtensionOfRequest(Display* display, int major) {
  for (const Extension& extension : NamedExtensions(display))
    if (extension.major == major) return &extension;
  return nullptr;
}

// An extension's errors run from its first error to the next extension's.
const Extension* ExtensionOfError(Display* display, int code) {
  const Extension* owner = nullptr;
  for (const Extension& extension : NamedExtensions(display))
    if (extension.firstError && extension.firstError <= code && (!owner || extension.firstError > owner->firstError))
      owner = &extension;
  return owner;
}

// "BadWindow", "XKEYBOARD.0" (an extension's own error), or the bare code.
void NameError(Display* display, int code, char* name, std::size_t size) {
  if (const char* core = CoreName(X11CoreErrors, code))
    std::snprintf(name, size, "%s", core);
  else if (const Extension* extension = code >= FirstExtensionError ? ExtensionOfError(display, code) : nullptr)
    std::snprintf(name, size, "%s.%d", extension->name, code - extension->firstError);
  else
    std::snprintf(name, size, "%d", code);
}

// "MapWindow", "XInputExtension.55" (an extension's request and its minor code), or the codes.
void NameRequest(Display* display, int major, int minor, char* name, std::size_t size) {
  if (const char* core = CoreName(X11CoreRequests, major))
    std::snprintf(name, size, "%s", core);
  else if (const Extension* extension = ExtensionOfRequest(display, major))
    std::snprintf(name, size, "%s.%d", extension->name, minor);
  else
    std::snprintf(name, size, "%d.%d", major, minor);
}

// What the error's resource field holds, as the protocol defines it; nullptr where it is unused.
const char* ResourceWord(int code) {
  switch (code) {
    case BadValue: return "value";
    case BadAtom: return "atom";
    case BadWindow: case BadPixmap: case BadCursor: case BadFont: case BadDrawable:
    case BadColor: case BadGC: case BadIDChoice: return "resource";
    default: return code >= FirstExtensionError ? "resource" : nullptr;
  }
}

void SayError(Display* display, const XErrorEvent& error) {
  char errorName[48], requestName[48];
  NameError(display, error.error_code, errorName, sizeof errorName);
  NameRequest(display, error.request_code, error.minor_code, requestName, sizeof requestName);
  if (const char* word = ResourceWord(error.error_code))
    HostNotice("X error %s (request %s, %s 0x%lx)", errorName, requestName, word, error.resourceid);
  else
    HostNotice("X error %s (request %s)", errorName, requestName);
}

// True the first time an error of this kind is met, on any thread.
bool FirstOfItsKind(const XErrorEvent& error) {
  const std::uint32_t kind = 1u << 24 | std::uint32_t{error.error_code} << 16 |
                             std::uint32_t{error.request_code} << 8 | error.minor_code;
  for (std::atomic<std::uint32_t>& slot : SaidKinds) {
    std::uint32_t seen = slot.load();
    while (seen == 0 && !slot.compare_exchange_weak(seen, kind)) {
    }
    if (seen == 0) return true;  // the slot is now this kind's
    if (seen == kind) return false;
  }
  return false;
}

bool OnWatchedWindow(const XErrorEvent& error) {
  const Window window = WatchedWindow.load();
  return window != None && error.resourceid == window &&
         (error.error_code == BadWindow || error.error_code == BadDrawable);
}

void EndWatchedWindow() {
  if (WindowEnded.exchange(true)) return;
  if (void (*destroyed)() = Destroyed.load()) destroyed();
}

// Returning lets the program go on: Xlib has dropped the failed request.
int OnProtocolError(Display* display, XErrorEvent* error) {
  if (OnWatchedWindow(*error)) EndWatchedWindow();
  else if (FirstOfItsKind(*error)) SayError(display, *error);
  return 0;
}

}  // namespace

void CatchX11ProtocolErrors() { XSetErrorHandler(OnProtocolError); }

// Every query is sent before the first answer is read: two round trips for all the extensions.
void NameX11Extensions(Display* display) {
  if (NamedDisplay.load()) return;
  xcb_connection_t* connection = XGetXCBConnection(display);
  XcbReply<xcb_list_extensions_reply_t> list(
      xcb_list_extensions_reply(connection, xcb_list_extensions(connection), nullptr));
  if (!list) return;
  std::array<xcb_query_extension_cookie_t, ExtensionsKept> asked;
  int count = 0;
  for (xcb_str_iterator_t name = xcb_list_extensions_names_iterator(list.get());
       name.rem && count < ExtensionsKept; xcb_str_next(&name)) {
    const int length = xcb_str_name_length(name.data);
    Extension& extension = Extensions[count];
    extension = Extension{};
    std::snprintf(extension.name, sizeof extension.name, "%.*s", length, xcb_str_name(name.data));
    asked[count++] = xcb_query_extension(connection, length, xcb_str_name(name.data));
  }
  for (int i = 0; i < count; ++i) {
    XcbReply<xcb_query_extension_reply_t> answer(xcb_query_extension_reply(connection, asked[i], nullptr));
    if (!answer || !answer->present) continue;
    Extensions[i].major = answer->major_opcode;
    Extensions[i].firstError = answer->first_error;
  }
  ExtensionCount = count;
  NamedDisplay.store(display, std::memory_order_release);
}

void WatchX11WindowLife(Window window, void (*destroyed)()) {
  WatchedWindow = None;
  Destroyed = destroyed;
  WindowEnded = false;
  WatchedWindow = window;
}

void ForgetX11WindowLife() { WatchedWindow = None; }

void NoteX11Event(const XEvent& event) {
  const Window window = WatchedWindow.load();
  if (event.type == DestroyNotify && window != None && event.xdestroywindow.window == window) EndWatchedWindow();
}

void ResetX11Errors() {
  for (std::atomic<std::uint32_t>& slot : SaidKinds) slot = 0;
  NamedDisplay = nullptr;
}
