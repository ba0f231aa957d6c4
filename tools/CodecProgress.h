// Progress of a clip on standard error while it is worked on, for someone watching a terminal:
// "lumeko-codec avi: 120 of 5000 frames, 116 frames a second", rewritten in place (a carriage
// return) at most ten times a second and ended with a newline when the work ends or fails.
// Nothing when standard error is not a terminal or --quiet is given.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The line for done frames of total (0 when not known) after elapsedMs milliseconds.
std::string ProgressLine(std::string_view command, std::size_t done, std::size_t total, std::uint64_t elapsedMs);

struct Progress {
  Progress(std::string_view command, std::size_t total, bool quiet);
  ~Progress();  // ends the line
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  std::string command;
  std::size_t total;
  bool shown;                      // standard error is a terminal, and not --quiet
  std::chrono::steady_clock::time_point start, drawn;
  std::size_t done = 0;
  std::size_t width = 0;           // of the line on the terminal; 0 when none is open
};

// One more frame done; the line is drawn again when a tenth of a second has passed.
void CountFrame(Progress& progress);
// Draws the line as it ends and the newline after it.
void EndProgress(Progress& progress);
// Ends an open progress line, so that a failure's line stands on its own.
void BreakProgressLine();
