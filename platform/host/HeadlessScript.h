// Input of a run without a window: commands read from standard input, one a line, turned into
// the host input a window would give (keys and taps posted to the program's window).
//   up, down, left, right, action, a, b   the device's keys
//   tap X Y                              a tap on point (X, Y) of the 320x240 landscape screen
//   wait MS                              nothing for MS milliseconds
//   quit                                 the end, as the end of the input is
// Blank lines and lines starting with '#' are skipped. At the end the window is closed, as its
// close button does; a bad line says so on standard error and closes it too.
#pragma once

#include <string>
#include <string_view>

#include "platform/Types.h"

struct ScriptCommand {
  enum class Kind { Skip, Key, Tap, Wait, Quit };
  Kind kind = Kind::Skip;
  WORD key = 0;        // Key: the virtual key
  int x = 0, y = 0;    // Tap: the landscape point
  DWORD waitMs = 0;    // Wait
};

// One line (without its line end; a trailing '\r' is allowed). False with the reason in error.
bool ParseScriptLine(std::string_view line, ScriptCommand& command, std::string& error);

// Starts reading fd on a thread of its own; it waits until the program has a window.
void StartHeadlessScript(int fd);
// Ends the reading (if still running) and waits for the thread.
void StopHeadlessScript();
// True when a bad line ended the script.
bool HeadlessScriptFailed();
