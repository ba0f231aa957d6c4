// Runs lumeko-codec as a real process: standard input from a file or through a real pipe,
// standard output into a pipe (or a pipe whose reader has gone), standard error kept (or given to
// a descriptor of the caller's, a terminal), and optional limits on its address space and on the
// size of files it writes.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace codectest {

enum class Stdout { Pipe, ReaderGone, Closed };

struct CodecCall {
  std::vector<std::string> args;   // after the program's name
  std::string cwd;                 // where it runs
  std::string stdinFile = "/dev/null";
  int stdinFd = -1;                // used instead of stdinFile when set (and left open)
  const std::string* stdinBytes = nullptr;  // given through a pipe instead of stdinFile
  Stdout stdoutMode = Stdout::Pipe;    // a pipe that is read, one nobody reads, or no standard output
  rlim_t addressSpace = 0;         // bytes; 0 for no limit
  rlim_t fileSize = 0;             // bytes; 0 for no limit
  std::vector<std::string> env;    // added to the environment ("NAME=value")
  int stderrFd = -1;               // standard error, when not a pipe that is kept (left open)
};

struct CodecResult {
  int code = -1;                   // the exit code, -1 when a signal ended it
  int signal = 0;
  std::string out, err;
};

inline std::string CodecProgram() { return std::string(LUMEKO_BIN_DIR) + "/lumeko-codec"; }

// Splits on spaces; the word <empty> stands for an empty argument.
inline std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t end = std::min(text.find(' ', start), text.size());
    if (end > start) words.push_back(text.substr(start, end - start));
    if (!words.empty() && words.back() == "<empty>") words.back().clear();
    start = end + 1;
  }
  return words;
}

// Reads fd to its end.
inline std::string Drain(int fd) {
  std::string text;
  char block[65536];
  for (ssize_t got; (got = read(fd, block, sizeof block)) != 0;) {
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;
    text.append(block, static_cast<std::size_t>(got));
  }
  return text;
}

// Starts the process; the caller gets its pid and the parent's ends of its pipes (-1 where none).
struct CodecChild {
  pid_t pid = -1;
  int in = -1, out = -1, err = -1;
};

inline CodecChild StartCodec(const CodecCall& call) {
  const std::string program = CodecProgram();
  std::vector<std::string> words = {program};
  words.insert(words.end(), call.args.begin(), call.args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> envText(call.env);
  for (char** e = environ; *e; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& entry : envText) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int inPipe[2] = {-1, -1}, outPipe[2], errPipe[2] = {-1, -1};
  if (call.stdinBytes && pipe2(inPipe, O_CLOEXEC) != 0) return {};
  if (pipe2(outPipe, O_CLOEXEC) != 0 || (call.stderrFd < 0 && pipe2(errPipe, O_CLOEXEC) != 0)) return {};
  const bool ownStdin = !call.stdinBytes && call.stdinFd < 0;
  const int stdinFd = call.stdinBytes ? -1 : ownStdin ? open(call.stdinFile.c_str(), O_RDONLY | O_CLOEXEC) : call.stdinFd;
  const pid_t pid = fork();
  if (pid == 0) {  // only calls that are safe after fork in a threaded process
    if (!call.cwd.empty() && chdir(call.cwd.c_str()) != 0) _exit(126);
    if (call.addressSpace) {
      const rlimit limit{call.addressSpace, call.addressSpace};
      setrlimit(RLIMIT_AS, &limit);
    }
    if (call.fileSize) {
      const rlimit limit{call.fileSize, call.fileSize};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    dup2(call.stdinBytes ? inPipe[0] : stdinFd, 0);
    dup2(outPipe[1], 1);
    if (call.stdoutMode == Stdout::Closed) close(1);
    dup2(call.stderrFd >= 0 ? call.stderrFd : errPipe[1], 2);
    execve(program.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  if (ownStdin && stdinFd >= 0) close(stdinFd);
  if (call.stdinBytes) close(inPipe[0]);
  close(outPipe[1]);
  if (errPipe[1] >= 0) close(errPipe[1]);
  if (call.stdoutMode == Stdout::ReaderGone) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  return {pid, call.stdinBytes ? inPipe[1] : -1, outPipe[0], errPipe[0]};
}

// Writes bytes to fd and closes it; a reader that has gone is no failure of the test process.
inline void Feed(int fd, const std::string& bytes) {
  sigset_t pipeSignal;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // this thread's writes then fail with EPIPE
  for (std::size_t at = 0; at < bytes.size();) {
    const ssize_t written = write(fd, bytes.data() + at, bytes.size() - at);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    at += static_cast<std::size_t>(written);
  }
  close(fd);
}

inline int Wait(pid_t pid, CodecResult& result) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result.code;
}

inline CodecResult RunCodec(const CodecCall& call) {
  CodecResult result;
  const CodecChild child = StartCodec(call);
  if (child.pid < 0) return result;
  std::thread feeder;
  if (child.in >= 0) feeder = std::thread(Feed, child.in, *call.stdinBytes);
  std::thread errors([&] {
    if (child.err >= 0) result.err = Drain(child.err);
  });
  if (child.out >= 0) result.out = Drain(child.out);
  errors.join();
  if (feeder.joinable()) feeder.join();
  if (child.out >= 0) close(child.out);
  if (child.err >= 0) close(child.err);
  Wait(child.pid, result);
  return result;
}

}  // namespace codectest
