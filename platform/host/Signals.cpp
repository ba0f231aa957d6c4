/*
 * Turns SIGHUP, SIGINT and SIGTERM into an orderly quit. They are blocked and read from a signalfd
 * by a watcher thread, which posts the quit to the program. Stopping wakes that thread through an
 * eventfd, joins it, and only then closes both descriptors. The first signal taken is kept for
 * TakenSignal.
 */
#include "platform/host/Signals.h"

#include <SDL.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/HostNotice.h"
#include "platform/WindowSystem.h"

namespace {

constexpr struct {
  int number;
  const char* name;
} Ending[] = {{SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}};

std::mutex WatchMutex;  // start and stop
std::thread Watcher;
int SignalFd = -1;
int StopFd = -1;
std::atomic<int> Taken{0};

bool Ignored(int signal) {
  struct sigaction current {};
  return sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// A signal already ignored at the start, as SIGHUP is under nohup, is left out and stays ignored.
sigset_t WatchedSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (const auto& signal : Ending)
    if (!Ignored(signal.number)) sigaddset(&set, signal.number);
  return set;
}

const char* NameOf(int signal) {
  for (const auto& known : Ending)
    if (known.number == signal) return known.name;
  return "a signal";
}

// The first signal asks for the shutdown; any later one means the user will not wait for it.
void Take(int signal) {
  int none = 0;
  // Only the first signal finds 0 here: after SIGINT, a SIGTERM fails the exchange and ends the
  // process as SIGTERM.
  if (!Taken.compare_exchange_strong(none, signal)) EndWithSignal(signal);
  HostNotice("%s: saving and ending (a second signal ends at once)", NameOf(signal));
  PostHostQuit();
}

bool ReadSignal(int& signal) {
  signalfd_siginfo info{};
  if (read(SignalFd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return false;
  signal = static_cast<int>(info.ssi_signo);
  return true;
}

void Watch() {
  for (;;) {
    pollfd entries[2] = {{SignalFd, POLLIN, 0}, {StopFd, POLLIN, 0}};
    if (poll(entries, 2, -1) < 0) continue;
    int signal = 0;
    if ((entries[0].revents & POLLIN) && ReadSignal(signal)) {
      Take(signal);
      continue;
    }
    if (entries[1].revents) return;
  }
}

void CloseFds() {
  if (SignalFd >= 0) close(SignalFd);
  if (StopFd >= 0) close(StopFd);
  SignalFd = StopFd = -1;
}

}  // namespace

void StartSignalWatch() {
  std::lock_guard lock(WatchMutex);
  if (Watcher.joinable()) return;
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  std::signal(SIGPIPE, SIG_IGN);
  const sigset_t watched = WatchedSignals();
  // Threads inherit this mask, so the watch has to start before them; a thread with the signal
  // unblocked could receive it and die by the default action.
  pthread_sigmask(SIG_BLOCK, &watched, nullptr);
  SignalFd = signalfd(-1, &watched, SFD_NONBLOCK | SFD_CLOEXEC);
  StopFd = eventfd(0, EFD_CLOEXEC);
  if (SignalFd < 0 || StopFd < 0) {
    // Without a way to take them, the signals keep their default action.
    CloseFds();
    pthread_sigmask(SIG_UNBLOCK, &watched, nullptr);
    HostNotice("cannot watch for signals: %s; a signal ends the program without saving", std::strerror(errno));
    return;
  }
  Watcher = std::thread(Watch);
}

void StopSignalWatch() {
  std::lock_guard lock(WatchMutex);
  if (!Watcher.joinable()) return;
  const std::uint64_t one = 1;
  while (write(StopFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
  Watcher.join();
  // A signal that came after the watcher's last read is still pending; it is recorded but posts no
  // quit. The non-blocking descriptor ends the loop once empty.
  for (int signal = 0; ReadSignal(signal);) {
    int none = 0;
    Taken.compare_exchange_strong(none, signal);
  }
  CloseFds();
}

int TakenSignal() { return Taken.load(); }

void EndWithSignal(int signal) {
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  // While blocked, the raised signal would only stay pending, and the process would not end by it.
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal);
  _exit(128 + signal);  // only if the default action did not end the process
}
