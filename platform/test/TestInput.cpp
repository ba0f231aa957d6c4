#include "platform/test/TestInput.h"

void InjectKey(WORD virtualKey, bool control) { PostHostKey(virtualKey, control); }
void InjectTap(int landscapeX, int landscapeY) { PostHostTap(landscapeX, landscapeY); }
void InjectActivation(bool active) { PostHostActivation(active); }
void InjectClose() { PostHostClose(); }
