// The signal watch in a child process of its own (a death test), sent real signals: the first
// one reaches the message queue as the program's quit, the process then ends with it; a second
// one ends it at once, whatever the main thread is doing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cerrno>
#include <cstdio>

#include "platform/Window.h"
#include "platform/WindowSystem.h"
#include "platform/host/Signals.h"

namespace {

class Signals : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The state a program starts in from a terminal, whatever the test runner left.
void DefaultDispositions() {
  for (int signal : {SIGHUP, SIGINT, SIGTERM}) std::signal(signal, SIG_DFL);
}

// The message loop's view, as in WinMain: true once the quit arrives (within 5 s).
bool LoopEnds() {
  MSG message{};
  while (WaitMessageFor(5000)) {
    if (!GetMessageW(&message, nullptr, 0, 0)) return true;
  }
  return false;
}

TEST_P(Signals, TheFirstAsksForTheQuitAndTheProcessEndsWithItAfterTheShutdown) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        DefaultDispositions();
        ResetWindowSystem();
        {
          const SignalWatch watch;
          kill(getpid(), signal);
          if (LoopEnds()) std::fputs("the shutdown ran\n", stderr);
        }
        _exit(0);  // not reached: the watch ends the process with the signal
      },
      testing::KilledBySignal(signal), "saving and ending(.|\n)*the shutdown ran");
}

TEST_P(Signals, OneAfterTheLoopEndedStillEndsTheProcessWithIt) {
  const int signal = GetParam();
  EXPECT_EXIT(
      {
        DefaultDispositions();
        ResetWindowSystem();
        {
          const SignalWatch watch;
          PostQuitMessage(0);  // Ctrl+Q
          LoopEnds();
          kill(getpid(), signal);  // during the shutdown that follows
          std::fputs("the shutdown ran\n", stderr);
        }
        _exit(0);
      },
      testing::KilledBySignal(signal), "the shutdown ran");
}

// The shutdown here never ends (a camera that hangs on close): the second signal must.
TEST_P(Signals, ASecondOneDuringTheShutdownEndsTheProcessAtOnce) {
  const int first = GetParam();
  const int second = first == SIGTERM ? SIGINT : SIGTERM;
  EXPECT_EXIT(
      {
        DefaultDispositions();
        ResetWindowSystem();
        const SignalWatch watch;
        kill(getpid(), first);
        if (LoopEnds()) std::fputs("the shutdown started\n", stderr);
        kill(getpid(), second);
        sleep(10);
        _exit(0);
      },
      testing::KilledBySignal(second), "the shutdown started");
}

INSTANTIATE_TEST_SUITE_P(EndingSignals, Signals, ::testing::Values(SIGHUP, SIGINT, SIGTERM),
                         [](const auto& info) {
                           return info.param == SIGHUP ? "SIGHUP" : info.param == SIGINT ? "SIGINT" : "SIGTERM";
                         });

// nohup, or a background job of a shell, starts the program with the signal ignored: it stays so.
TEST(SignalWatch, ASignalIgnoredAtStartStaysIgnored) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        DefaultDispositions();
        std::signal(SIGHUP, SIG_IGN);
        ResetWindowSystem();
        {
          const SignalWatch watch;
          kill(getpid(), SIGHUP);
          kill(getpid(), SIGTERM);
          LoopEnds();
        }
        _exit(0);
      },
      testing::KilledBySignal(SIGTERM), "SIGTERM: saving");
}

TEST(SignalWatch, AWriteToAClosedPipeFailsInsteadOfEndingTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        int error = 0;
        {
          const SignalWatch watch;
          int ends[2];
          if (pipe(ends) != 0) _exit(2);
          close(ends[0]);
          if (write(ends[1], "x", 1) < 0) error = errno;
        }
        _exit(error == EPIPE ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
