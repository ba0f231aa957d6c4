// The time one process takes, for the whole-process comparisons in bench/: runs COMMAND with its
// output discarded and prints "WALL USER SYSTEM" in milliseconds (three decimals). The child is
// spawned without a copy of the caller's memory and its times are read as it is reaped, so they
// count the command from its start to its end and nothing of a shell around it; a shell's `time`
// adds the fork of the shell itself, several milliseconds here.
// Usage: process-time COMMAND [ARG...]   (exit status: the command's, or 127 when it cannot run)
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace {

double Milliseconds(const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: process-time COMMAND [ARG...]\n");
    return 2;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child = 0;
  const int failure = posix_spawnp(&child, argv[1], &actions, nullptr, argv + 1, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failure != 0) {
    std::fprintf(stderr, "process-time: cannot run %s: %s\n", argv[1], std::strerror(failure));
    return 127;
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "process-time: cannot wait for %s: %s\n", argv[1], std::strerror(errno));
      return 127;
    }
  }
  const std::chrono::duration<double, std::milli> wall = std::chrono::steady_clock::now() - start;
  std::printf("%.3f %.3f %.3f\n", wall.count(), Milliseconds(usage.ru_utime), Milliseconds(usage.ru_stime));
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 127;
}
