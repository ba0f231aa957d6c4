/*
 * Counts finished frames and redraws one status line on standard error, overwriting the previous
 * text from the start of the line. Counting triggers a draw, which records the line's width and
 * time for the next one. A file-wide pointer remembers which progress has its line open, so that
 * code without access to it can end the line before printing a message.
 */
#include "tools/CodecProgress.h"

#include <unistd.h>

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto RedrawEvery = std::chrono::milliseconds(100);

Progress* Open = nullptr;  // the progress whose line is on the terminal

std::string Frames(std::size_t count) { return std::to_string(count) + (count == 1 ? " frame" : " frames"); }

// Frames a second: whole above 10, else to a tenth.
std::string Rate(std::size_t done, std::uint64_t elapsedMs) {
  // Elapsed time must not be 0, which ProgressLine ensures. 5 frames in 2000 ms give 25 tenths,
  // shown as 2.5.
  const std::uint64_t tenths = std::uint64_t{done} * 10000 / elapsedMs;
  if (tenths >= 100) return std::to_string(tenths / 10);
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

std::uint64_t Milliseconds(const Progress& progress) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - progress.start).count());
}

void Draw(Progress& progress) {
  const std::string line = ProgressLine(progress.command, progress.done, progress.total, Milliseconds(progress));
  std::string text = "\r" + line;
  // Spaces cover what a longer earlier line would leave behind.
  if (line.size() < progress.width) text.append(progress.width - line.size(), ' ');
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  progress.width = line.size();
  progress.drawn = Clock::now();
  Open = &progress;
}

}  // namespace

std::string ProgressLine(std::string_view command, std::size_t done, std::size_t total, std::uint64_t elapsedMs) {
  std::string line = "lumeko-codec " + std::string(command) + ": ";
  line += total ? std::to_string(done) + " of " + Frames(total) : Frames(done);
  if (elapsedMs > 0) line += ", " + Rate(done, elapsedMs) + " frames a second";
  return line;
}

Progress::Progress(std::string_view name, std::size_t frames, bool quiet)
    : command(name), total(frames), shown(!quiet && isatty(STDERR_FILENO)), start(Clock::now()), drawn(start) {}

Progress::~Progress() {
  EndProgress(*this);
}

void CountFrame(Progress& progress) {
  ++progress.done;
  // A width of 0 means nothing is drawn yet, so the first frame shows at once.
  if (progress.shown && (progress.width == 0 || Clock::now() - progress.drawn >= RedrawEvery)) Draw(progress);
}

void EndProgress(Progress& progress) {
  const bool open = progress.shown && progress.width > 0;
  // Clearing this makes a second call do nothing, as when the destructor follows an explicit end.
  progress.shown = false;
  if (!open) return;
  Draw(progress);
  std::fputc('\n', stderr);
  Open = nullptr;
}

void BreakProgressLine() {
  if (Open) EndProgress(*Open);
}
