// Protocol errors met on a real X server (an Xvfb of the test's own): said once per kind, never
// the end of the process; the watched window destroyed by another client ends once, quietly.
#include <gtest/gtest.h>

#include <X11/XKBlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "platform/host/X11Errors.h"
#include "tests/HostLines.h"

extern char** environ;

namespace {

// Xvfb on a display number it chooses, written to a pipe once it accepts connections.
class OwnXServer {
 public:
  OwnXServer() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      failure = "no pipe for Xvfb";
      return;
    }
    const int childEnd = ends[1] == 3 ? 4 : 3;  // dup2 onto another number clears close-on-exec
    std::string fd = std::to_string(childEnd);
    char program[] = "Xvfb";
    char displayfd[] = "-displayfd", screen[] = "-screen", zero[] = "0", size[] = "640x480x24",
         nolisten[] = "-nolisten", tcp[] = "tcp";
    char* argv[] = {program, displayfd, fd.data(), screen, zero, size, nolisten, tcp, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], childEnd);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int failed = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);
    if (failed) {
      pid = -1;
      failure = "cannot run Xvfb (is it installed? scripts/setup-debian)";
    } else {
      ReadDisplayNumber(ends[0]);
    }
    close(ends[0]);
  }
  ~OwnXServer() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
  }
  OwnXServer(const OwnXServer&) = delete;
  OwnXServer& operator=(const OwnXServer&) = delete;

  std::string name;     // ":N" once it answers
  std::string failure;  // why there is none

 private:
  void ReadDisplayNumber(int fd) {
    std::string number;
    pollfd entry{fd, POLLIN, 0};
    char c = 0;
    while (poll(&entry, 1, 20000) == 1 && read(fd, &c, 1) == 1 && c != '\n') number += c;
    if (number.empty()) failure = "Xvfb gave no display number within 20 s";
    else name = ":" + number;
  }

  pid_t pid = -1;
};

std::atomic<int> Ends{0};
void CountEnd() { ++Ends; }

class X11ErrorsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server = new OwnXServer;
    if (!server->failure.empty()) return;
    display = XOpenDisplay(server->name.c_str());
    other = XOpenDisplay(server->name.c_str());
    if (display && other) CatchX11ProtocolErrors();
  }
  static void TearDownTestSuite() {
    XSetErrorHandler(nullptr);
    if (other) XCloseDisplay(other);
    if (display) XCloseDisplay(display);
    display = other = nullptr;
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(server->failure.empty()) << server->failure;
    ASSERT_NE(display, nullptr) << "cannot open " << server->name;
    ASSERT_NE(other, nullptr) << "cannot open a second connection to " << server->name;
    ResetX11Errors();
    NameX11Extensions(display);
    host_lines::Start();
  }
  void TearDown() override {
    ForgetX11WindowLife();
    host_lines::Stop();
  }

  static Window NewWindow() {
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
    XSelectInput(display, window, StructureNotifyMask);
    XSync(display, False);
    return window;
  }

  // The watched window's DestroyNotify, once the server has sent it.
  static XEvent DestroyNotifyOf(Window window) {
    XSync(display, False);
    XEvent event{};
    XCheckTypedWindowEvent(display, window, DestroyNotify, &event);
    return event;
  }

  static OwnXServer* server;
  static Display* display;
  static Display* other;
};

OwnXServer* X11ErrorsTest::server = nullptr;
Display* X11ErrorsTest::display = nullptr;
Display* X11ErrorsTest::other = nullptr;

std::string Hex(unsigned long value) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%lx", value);
  return text;
}

// Each case makes its failing request on two different resources; the line names the first.
TEST_F(X11ErrorsTest, EachKindOfErrorIsSaidOnceAndTheProcessGoesOn) {
  struct Case {
    const char* what;
    std::function<void(unsigned long)> request;
    std::function<std::string(unsigned long)> line;  // a pattern
  };
  const unsigned long first = 0x5a00001, second = 0x5a00002;
  const Case cases[] = {
      {"a window that does not exist", [](unsigned long id) { XMapWindow(display, id); },
       [](unsigned long id) { return "X error BadWindow \\(request MapWindow, resource " + Hex(id) + "\\)"; }},
      {"the same error from another request",
       [](unsigned long id) {
         XWindowAttributes attributes;
         XGetWindowAttributes(display, id, &attributes);
       },
       [](unsigned long id) { return "X error BadWindow \\(request GetWindowAttributes, resource " + Hex(id) + "\\)"; }},
      {"a pixmap that does not exist", [](unsigned long id) { XFreePixmap(display, id); },
       [](unsigned long id) { return "X error BadPixmap \\(request FreePixmap, resource " + Hex(id) + "\\)"; }},
      {"an atom that does not exist", [](unsigned long id) { XFree(XGetAtomName(display, id)); },
       [](unsigned long id) { return "X error BadAtom \\(request GetAtomName, atom " + Hex(id) + "\\)"; }},
      {"a depth out of range",
       [](unsigned long) { XCreatePixmap(display, DefaultRootWindow(display), 4, 4, 3); },
       [](unsigned long) { return std::string("X error BadValue \\(request CreatePixmap, value 0x3\\)"); }},
      // The extension's request is named, and its error by the extension that defines it.
      {"an extension's request on a keyboard that does not exist",
       [](unsigned long id) { XkbSelectEvents(display, 0xf0 + (id & 0xf), XkbAllEventsMask, XkbAllEventsMask); },
       [](unsigned long) { return std::string("X error [A-Za-z-]+\\.[0-9]+ \\(request XKEYBOARD\\.1, resource 0x[0-9a-f]+\\)"); }},
  };
  for (const Case& c : cases) {
    const std::size_t before = host_lines::Errors().size();
    c.request(first);
    XSync(display, False);
    c.request(second);
    XSync(display, False);
    const std::vector<std::string> lines = host_lines::Errors();
    ASSERT_EQ(lines.size(), before + 1) << c.what << ": " << (lines.empty() ? "" : lines.back());
    EXPECT_TRUE(std::regex_match(lines.back(), std::regex(c.line(first)))) << c.what << ": " << lines.back();
  }
  // Still connected, and the answers are right.
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  EXPECT_NE(XInternAtom(display, "WM_NAME", True), static_cast<Atom>(None));
}

// Another client destroys the watched window; the program finds it by an error on the window or
// by its DestroyNotify. Either way the end is called once and the errors that follow are not said.
TEST_F(X11ErrorsTest, TheWatchedWindowDestroyedByAnotherClientEndsOnceAndQuietly) {
  struct Case {
    const char* how;
    bool byEvent;
  };
  for (const Case c : {Case{"an error on it", false}, Case{"its DestroyNotify", true}}) {
    const Window window = NewWindow();
    Ends = 0;
    WatchX11WindowLife(window, CountEnd);
    XDestroyWindow(other, window);
    XSync(other, False);
    EXPECT_EQ(Ends, 0) << c.how;
    if (c.byEvent) {
      const XEvent event = DestroyNotifyOf(window);
      ASSERT_EQ(event.type, DestroyNotify) << c.how;
      NoteX11Event(event);
      NoteX11Event(event);
      EXPECT_EQ(Ends, 1) << c.how;
    }
    XMapWindow(display, window);
    XClearWindow(display, window);
    XSync(display, False);
    EXPECT_EQ(Ends, 1) << c.how;
    EXPECT_TRUE(host_lines::Errors().empty()) << c.how << ": " << host_lines::Errors().front();
  }
}

// The program destroying its own window forgets it first: that is no end, and an error on the
// dead window is then an ordinary error.
TEST_F(X11ErrorsTest, AWindowForgottenBeforeItIsDestroyedIsNoEnd) {
  const Window window = NewWindow();
  Ends = 0;
  WatchX11WindowLife(window, CountEnd);
  ForgetX11WindowLife();
  XDestroyWindow(display, window);
  const XEvent event = DestroyNotifyOf(window);
  ASSERT_EQ(event.type, DestroyNotify);
  NoteX11Event(event);
  XUnmapWindow(display, window);
  XSync(display, False);
  EXPECT_EQ(Ends, 0);
  const std::vector<std::string> lines = host_lines::Errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "X error BadWindow (request UnmapWindow, resource " + Hex(window) + ")");
}

}  // namespace
