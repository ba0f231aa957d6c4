/*
 * Plays a text script from a file descriptor as key, tap and close input for the window. A thread
 * of its own waits for the window, cuts the incoming bytes into lines, and parses and runs them
 * one at a time. A bad line, quit or the end of the input closes the window, and a bad line also
 * sets the failure flag. Stopping signals an event that each of the thread's waits polls, then
 * joins the thread; it must be stopped before it can be started again.
 */
#include "platform/host/HeadlessScript.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/Screen.h"
#include "platform/Window.h"
#include "platform/WindowSystem.h"

namespace {

struct KeyName {
  std::string_view name;
  WORD key;
};
constexpr KeyName Keys[] = {
    {"up", VK_UP},         {"down", VK_DOWN}, {"left", VK_LEFT}, {"right", VK_RIGHT},
    {"action", VK_RETURN}, {"a", VK_APP_A},   {"b", VK_APP_B},
};
// 86,400,000 ms, which fits a DWORD; the error text for wait repeats the figure.
constexpr DWORD LongestWaitMs = 24 * 60 * 60 * 1000;
constexpr const char* Commands = "up, down, left, right, action, a, b, tap X Y, wait MS, quit";

// The descriptor in fd is only borrowed and never closed here; stopFd is created at start and
// closed at stop.
struct Reader {
  int fd = -1;
  int stopFd = -1;
  std::thread thread;
  std::atomic<bool> failed{false};
};
Reader TheReader;

// The carriage return counts as a blank so that lines ending in CR LF parse.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits line into words at blanks.
int Words(std::string_view line, std::string_view* words, int capacity) {
  int count = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at == line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // One more than capacity means too many words: "tap 1 2 3" gives 4 for a capacity of 3, which
    // the callers' count checks turn down.
    if (count == capacity) return capacity + 1;
    words[count++] = line.substr(at, end - at);
    at = end;
  }
  return count;
}

bool Number(std::string_view text, long long low, long long high, long long& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be the number: "12x" stops before its end, "+5" does not parse, and a
  // value too large for long long is an error.
  return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool Reject(std::string& error, std::string text) {
  error = std::move(text);
  return false;
}

// Waits for fd to be readable or the stop event; false at stop.
bool WaitReadable(int fd, int stopFd, int timeoutMs) {
  pollfd entries[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    const int ready = poll(entries, 2, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    // Stop wins when both are ready. A hang-up on fd also returns true, and the read that follows
    // then finds the end.
    return ready >= 0 && !(entries[1].revents & POLLIN);
  }
}

// Sleeps ms unless stopped; false at stop.
bool Pause(int stopFd, DWORD ms) {
  pollfd entry{stopFd, POLLIN, 0};
  // A fixed end time keeps interrupted or split waits from adding up: 2500 ms is polled as about
  // 1000, 1000 and 500. Rounding up stops a last fraction of a millisecond from becoming a busy
  // loop of zero waits.
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) return true;
    const int ready = poll(&entry, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready > 0) return false;
  }
}

void Carry(const ScriptCommand& command) {
  if (command.kind == ScriptCommand::Kind::Key) PostHostKey(command.key, false);
  if (command.kind == ScriptCommand::Kind::Tap) PostHostTap(command.x, command.y);
}

// Runs one complete line; false when the script ends here.
bool RunLine(Reader& reader, const std::string& line, int number) {
  // False covers a bad line, quit and a stop during a wait; only the bad line marks the script as
  // failed.
  ScriptCommand command;
  std::string error;
  if (!ParseScriptLine(line, command, error)) {
    std::fprintf(stderr, "lumeko: line %d of the script: %s\n", number, error.c_str());
    reader.failed = true;
    return false;
  }
  if (command.kind == ScriptCommand::Kind::Quit) return false;
  if (command.kind == ScriptCommand::Kind::Wait) return Pause(reader.stopFd, command.waitMs);
  Carry(command);
  return true;
}

bool WaitForWindow(int stopFd) {
  while (!InputWindow()) {
    if (!Pause(stopFd, 10)) return false;
  }
  return true;
}

void Read(Reader* reader) {
  if (!WaitForWindow(reader->stopFd)) return;
  std::string pending;
  int number = 0;
  char chunk[4096];
  for (;;) {
    // A stop seen here ends the thread without closing the window.
    if (!WaitReadable(reader->fd, reader->stopFd, -1)) return;
    const ssize_t n = read(reader->fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    // A read error other than the two above is treated like the end of the input.
    if (n <= 0) break;
    pending.append(chunk, static_cast<std::size_t>(n));
    // Chunks need not match lines: after "up\nwa" only "up" runs, and "wa" stays pending until "it
    // 50\n" completes it.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!RunLine(*reader, line, ++number)) {
        PostHostClose();
        return;
      }
    }
  }
  // A last line without a newline still runs.
  if (!pending.empty() && !RunLine(*reader, pending, ++number)) {
    PostHostClose();
    return;
  }
  PostHostClose();
}

}  // namespace

bool ParseScriptLine(std::string_view line, ScriptCommand& command, std::string& error) {
  command = ScriptCommand{};
  std::string_view words[4];
  const int count = Words(line, words, 3);
  // Blank and comment lines succeed with a default command. The '#' must start the first word, so
  // "up # x" is refused. The count is tested first because words[0] is empty without words.
  if (count == 0 || words[0].front() == '#') return true;
  const std::string_view name = words[0];
  for (const KeyName& key : Keys) {
    if (name != key.name) continue;
    if (count != 1) return Reject(error, std::string(name).append(" takes nothing after it"));
    command.kind = ScriptCommand::Kind::Key;
    command.key = key.key;
    return true;
  }
  long long x = 0, y = 0, ms = 0;
  if (name == "tap") {
    // The limits come from the screen size but the message spells them out, so both must change
    // together.
    if (count != 3 || !Number(words[1], 0, LandscapeWidth - 1, x) || !Number(words[2], 0, LandscapeHeight - 1, y))
      return Reject(error, "tap takes X from 0 to 319 and Y from 0 to 239");
    command.kind = ScriptCommand::Kind::Tap;
    command.x = static_cast<int>(x);
    command.y = static_cast<int>(y);
    return true;
  }
  if (name == "wait") {
    if (count != 2 || !Number(words[1], 0, LongestWaitMs, ms))
      return Reject(error, "wait takes milliseconds from 0 to 86400000");
    command.kind = ScriptCommand::Kind::Wait;
    command.waitMs = static_cast<DWORD>(ms);
    return true;
  }
  if (name == "quit") {
    if (count != 1) return Reject(error, "quit takes nothing after it");
    command.kind = ScriptCommand::Kind::Quit;
    return true;
  }
  std::string unknown = "unknown command '";
  unknown.append(name).append("' (").append(Commands).append(")");
  return Reject(error, std::move(unknown));
}

void StartHeadlessScript(int fd) {
  Reader& reader = TheReader;
  // A thread whose script has ended stays joinable, so a new start is ignored until
  // StopHeadlessScript.
  if (reader.thread.joinable()) return;
  reader.fd = fd;
  // The event and the flag are set before the thread exists, because it reads the reader without a
  // lock.
  reader.stopFd = eventfd(0, EFD_CLOEXEC);
  reader.failed = false;
  reader.thread = std::thread(Read, &reader);
}

void StopHeadlessScript() {
  Reader& reader = TheReader;
  if (!reader.thread.joinable()) return;
  // An eventfd takes eight bytes. Nothing reads the count back, so the event stays readable for
  // each later poll.
  const std::uint64_t one = 1;
  if (write(reader.stopFd, &one, sizeof one) != sizeof one) {
    // The thread still ends at the end of the input.
  }
  // The thread may still be polling stopFd, so the join comes before the close.
  reader.thread.join();
  close(reader.stopFd);
  reader.stopFd = -1;
}

bool HeadlessScriptFailed() { return TheReader.failed; }
