// The lines the program says at the host, caught while a test runs instead of printed.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/HostNotice.h"

namespace host_lines {

struct Line {
  std::string text;
  bool error;  // meant for standard error
};

inline std::mutex Mutex;
inline std::vector<Line> Caught;

inline void Catch(const std::string& text, bool error) {
  std::lock_guard lock(Mutex);
  Caught.push_back({text, error});
}

// Catches every line from now on, forgetting those caught before.
inline void Start() {
  {
    std::lock_guard lock(Mutex);
    Caught.clear();
  }
  SetHostLineSink(Catch);
}

inline void Stop() { SetHostLineSink(nullptr); }

// The lines for standard error caught so far.
inline std::vector<std::string> Errors() {
  std::lock_guard lock(Mutex);
  std::vector<std::string> lines;
  for (const Line& line : Caught)
    if (line.error) lines.push_back(line.text);
  return lines;
}

}  // namespace host_lines
