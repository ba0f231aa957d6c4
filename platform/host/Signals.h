// SIGHUP, SIGTERM and SIGINT end the program through its own quit path (the message queue, as
// its close button does), so that every end runs the full shutdown; once it has run the process
// ends with that signal, so the sender sees the usual status. A second one during the shutdown
// ends the process at once. SIGPIPE is ignored: a write to a closed pipe fails with EPIPE.
#pragma once

#include <cstdio>

// Blocks the three signals in the calling thread and starts the one thread that takes them.
// Call it first in main, before any other thread exists: threads inherit the blocked set, so no
// other thread is ever interrupted. A signal already ignored at start (nohup, a background job
// of a shell) stays ignored. SDL is told to leave the signals alone.
void StartSignalWatch();
// Ends the watching thread and waits for it; a signal that came in the meantime counts as taken.
void StopSignalWatch();
// The signal that asked the program to end, or 0.
int TakenSignal();
// Ends the process by signal's default action, as if the program had never caught it.
[[noreturn]] void EndWithSignal(int signal);

// The watch for the whole of main: started at its first line, ended after its last, and then a
// taken signal ends the process (a return code from main would hide it from the parent).
struct SignalWatch {
  SignalWatch() { StartSignalWatch(); }
  ~SignalWatch() {
    StopSignalWatch();
    if (const int signal = TakenSignal()) {
      std::fflush(nullptr);
      EndWithSignal(signal);
    }
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;
};
