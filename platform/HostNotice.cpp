/*
 * Formats printf-style lines and hands each to the installed sink or, without one, to a standard
 * stream, flushed at once. The public functions meet in Say and differ in stream and prefix; the
 * out-of-memory one first passes a latch that lets one call through until it is cleared. Sink and
 * latch are atomic, as callers may be on different threads.
 */
#include "platform/HostNotice.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<HostLineSink> Sink{nullptr};
std::atomic<bool> OutOfMemory{false};

void Say(bool error, const char* format, va_list arguments, const char* prefix = "lumeko: ") {
  char text[4096];  // room for a few long paths
  std::vsnprintf(text, sizeof text, format, arguments);
  // Loaded once, so a sink removed meanwhile is not called as null.
  if (HostLineSink sink = Sink.load()) {
    // The sink gets the line without prefix or newline.
    sink(text, error);
    return;
  }
  std::FILE* stream = error ? stderr : stdout;
  std::fprintf(stream, "%s%s\n", prefix, text);
  std::fflush(stream);
}

}  // namespace

void HostNotice(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Say(true, format, arguments);
  va_end(arguments);
}

void HostInfo(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Say(false, format, arguments);
  va_end(arguments);
}

void HostReady(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  Say(false, format, arguments, "Lumeko: ");
  va_end(arguments);
}

void SayNotEnoughMemory(const char* format, ...) {
  // The exchange lets exactly one of several failing threads through.
  if (OutOfMemory.exchange(true)) return;
  char what[1024];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(what, sizeof what, format, arguments);
  va_end(arguments);
  HostNotice("not enough memory: %s", what);
}

bool MemoryRanOut() { return OutOfMemory; }
void ForgetMemoryRanOut() { OutOfMemory = false; }

void SetHostLineSink(HostLineSink sink) { Sink = sink; }
