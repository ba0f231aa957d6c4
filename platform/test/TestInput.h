// Input a test injects: exactly the messages a host window posts for the same action.
#pragma once

#include <functional>
#include <vector>

#include "platform/Types.h"
#include "platform/WindowSystem.h"

void InjectKey(WORD virtualKey, bool control = false);
void InjectTap(int landscapeX, int landscapeY);  // a tap on landscape point (X, Y)
void InjectActivation(bool active);              // the window gains or loses activation
void InjectClose();                              // the window's close button

// A script for a message loop the test runs on its own thread (WinMain): each time the loop has
// emptied the queue and the test display's pump is asked to wait, the next step runs there, on
// the loop's thread. A step injects input, may first wait for the capture thread (for example
// WaitForTestDisplayCopies), or checks state between messages. Replaces any earlier script.
void ScriptIdleSteps(std::vector<std::function<void()>> steps);
// Runs the next step if there is one; true when it ran. The test display's pump calls it.
bool RunNextIdleStep();
