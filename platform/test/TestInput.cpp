/*
 * Passes injected input straight to the window system's posting functions, and keeps a
 * mutex-guarded queue of steps that ScriptIdleSteps replaces whole and RunNextIdleStep takes from
 * the front.
 */
#include "platform/test/TestInput.h"

#include <deque>
#include <mutex>

namespace {

std::mutex ScriptMutex;
std::deque<std::function<void()>> Script;

}  // namespace

void InjectKey(WORD virtualKey, bool control) { PostHostKey(virtualKey, control); }
void InjectTap(int landscapeX, int landscapeY) { PostHostTap(landscapeX, landscapeY); }
void InjectActivation(bool active) { PostHostActivation(active); }
void InjectClose() { PostHostClose(); }

void ScriptIdleSteps(std::vector<std::function<void()>> steps) {
  std::lock_guard lock(ScriptMutex);
  Script.assign(std::make_move_iterator(steps.begin()), std::make_move_iterator(steps.end()));
}

bool RunNextIdleStep() {
  std::function<void()> step;
  {
    std::lock_guard lock(ScriptMutex);
    if (Script.empty()) return false;
    step = std::move(Script.front());
    Script.pop_front();
  }
  // Runs after the lock is released, so a step may itself call ScriptIdleSteps.
  step();
  return true;
}
