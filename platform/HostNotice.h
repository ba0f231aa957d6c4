// Lines for the person at the host. The device's program shows no error text, so what went
// wrong (a photo not saved, a full card) is said on standard error, and what the program did on
// its own (a movie repaired) on standard output: one line each, starting "lumeko: ".
#pragma once

#include <string>

void HostNotice(const char* format, ...) __attribute__((format(printf, 1, 2)));  // standard error
void HostInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));    // standard output
// The start-up line, "Lumeko: ..." on standard output, said once the program is ready for input:
// scripts wait for it.
void HostReady(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Memory ran out for what the format names ("the capture buffer of 2457664 bytes"): the line
// "not enough memory: ..." on standard error, once however much fails after it, and the run ends
// with exit code 1 (MemoryRanOut). Any thread.
void SayNotEnoughMemory(const char* format, ...) __attribute__((format(printf, 1, 2)));
bool MemoryRanOut();
void ForgetMemoryRanOut();  // tests

// Tests: every line goes to sink instead while one is set (error tells which stream it was for);
// nullptr puts the streams back. Called from whichever thread writes the line.
using HostLineSink = void (*)(const std::string& line, bool error);
void SetHostLineSink(HostLineSink sink);
