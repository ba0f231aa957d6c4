// Input a test injects: exactly the messages a host window posts for the same action.
#pragma once

#include "platform/Types.h"
#include "platform/WindowSystem.h"

void InjectKey(WORD virtualKey, bool control = false);
void InjectTap(int landscapeX, int landscapeY);  // a tap on landscape point (X, Y)
void InjectActivation(bool active);              // the window gains or loses activation
void InjectClose();                              // the window's close button
