// lumeko-codec's progress line: what it says, and that the real process writes it on a terminal
// (a pseudo-terminal here), rewritten in place, and nowhere else.
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/CodecProcess.h"
#include "tools/CodecProgress.h"

namespace {

namespace fs = std::filesystem;
using namespace codectest;

TEST(CodecProgress, TheLineTellsFramesDoneOfAllAndFramesASecond) {
  const struct {
    const char* command;
    std::size_t done, total;
    std::uint64_t elapsedMs;
    const char* line;
  } cases[] = {
      {"avi", 120, 5000, 1034, "lumeko-codec avi: 120 of 5000 frames, 116 frames a second"},
      {"avi", 5000, 5000, 43000, "lumeko-codec avi: 5000 of 5000 frames, 116 frames a second"},
      {"jpeg", 1, 1, 0, "lumeko-codec jpeg: 1 of 1 frame"},
      {"jpeg", 1, 0, 0, "lumeko-codec jpeg: 1 frame"},
      {"jpeg", 250, 0, 2000, "lumeko-codec jpeg: 250 frames, 125 frames a second"},
      {"avi", 7, 0, 2000, "lumeko-codec avi: 7 frames, 3.5 frames a second"},
      {"avi", 1, 3, 1500, "lumeko-codec avi: 1 of 3 frames, 0.6 frames a second"},
      {"avi", 0, 3, 10, "lumeko-codec avi: 0 of 3 frames, 0.0 frames a second"},
      {"avi", 10, 20, 1000, "lumeko-codec avi: 10 of 20 frames, 10 frames a second"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProgressLine(c.command, c.done, c.total, c.elapsedMs), c.line);
  }
}

// A pseudo-terminal whose other end the test reads, as raw bytes (no newline translation).
struct Terminal {
  Terminal() {
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&master, &slave, nullptr, &raw, nullptr) != 0) master = slave = -1;
    for (int fd : {master, slave}) {
      if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
  }
  ~Terminal() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
  // Everything written to the terminal, up to when the last writer has closed it.
  std::string ReadAll() const {
    std::string text;
    char block[4096];
    for (ssize_t got; (got = read(master, block, sizeof block)) != 0;) {
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;  // EIO: no writer is left
      text.append(block, static_cast<std::size_t>(got));
    }
    return text;
  }
  int master = -1, slave = -1;
};

class CodecProgressProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/lumeko-codec-progress-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "tmp");
    std::string frames(3 * FrameBytes, '\0');
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<char>(i * 13 % 251);
    Write("three.uyvy", frames);
  }
  void TearDown() override { fs::remove_all(dir_); }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(dir_ / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  CodecCall Call(const std::string& args) const {
    CodecCall call;
    call.args = Words(args);
    call.cwd = dir_.string();
    call.env = {"TMPDIR=" + (dir_ / "tmp").string()};
    return call;
  }
  // Runs the tool with standard error on a terminal: the exit code, and what the terminal got.
  std::pair<int, std::string> OnTerminal(CodecCall call) const {
    Terminal terminal;
    if (terminal.master < 0) return {-1, "no pseudo-terminal: " + std::string(std::strerror(errno))};
    call.stderrFd = terminal.slave;
    std::string shown;
    const CodecChild child = StartCodec(call);
    close(terminal.slave);  // the tool holds the only writing end now
    terminal.slave = -1;
    std::thread reader([&] { shown = terminal.ReadAll(); });
    std::thread feeder;
    if (child.in >= 0) feeder = std::thread(feed, child.in);
    const std::string out = child.out >= 0 ? Drain(child.out) : "";
    if (feeder.joinable()) feeder.join();
    if (child.out >= 0) close(child.out);
    CodecResult result;
    Wait(child.pid, result);
    reader.join();
    return {result.code, shown};
  }

  static constexpr std::size_t FrameBytes = 64 * 16 * 2;
  fs::path dir_;
  void (*feed)(int fd) = nullptr;  // writes standard input through its pipe, then closes it
};

// The lines drawn, each after its carriage return; the text must end with one newline.
std::vector<std::string> Draws(const std::string& shown) {
  std::vector<std::string> draws;
  if (shown.empty() || shown.back() != '\n') return draws;
  for (std::size_t at = 0; at < shown.size() - 1;) {
    if (shown[at] != '\r') return {};
    std::size_t next = shown.find('\r', at + 1);
    if (next == std::string::npos) next = shown.size() - 1;
    std::string line = shown.substr(at + 1, next - at - 1);
    while (!line.empty() && line.back() == ' ') line.pop_back();  // what covers a longer line
    draws.push_back(line);
    at = next;
  }
  return draws;
}

TEST_F(CodecProgressProcess, ATerminalSeesTheLineRewrittenInPlaceAPipeNothing) {
  const std::regex drawn(R"(lumeko-codec (avi|jpeg): [0-3] of 3 frames?(, [0-9.]+ frames a second)?)");
  for (const char* args : {"avi --size 64x16 --period 40 --fps 25 three.uyvy out.avi",
                           "avi --size=64x16 --period=40 --times=1000,1040,1200 three.uyvy out.avi",
                           "jpeg --size 64x16 three.uyvy f%d.jpg"}) {
    SCOPED_TRACE(args);
    const auto [code, shown] = OnTerminal(Call(args));
    EXPECT_EQ(code, 0) << shown;
    const std::vector<std::string> draws = Draws(shown);
    ASSERT_FALSE(draws.empty()) << "not carriage-return lines ending in one newline: " << shown;
    for (const std::string& line : draws) EXPECT_TRUE(std::regex_match(line, drawn)) << line;
    EXPECT_EQ(draws.back().find(": 3 of 3 frames"), draws.back().find(':')) << draws.back();

    const auto [quietCode, quiet] = OnTerminal(Call(std::string(args) + " --quiet"));
    EXPECT_EQ(quietCode, 0);
    EXPECT_EQ(quiet, "");
    const CodecResult piped = RunCodec(Call(args));
    EXPECT_EQ(piped.code, 0);
    EXPECT_EQ(piped.err, "");
  }
}

// Frames that come slowly through a pipe, whose count nobody knows: the line is drawn again as
// they come, a tenth of a second apart at most once. Real time is the point here.
TEST_F(CodecProgressProcess, FramesThatComeSlowlyRedrawTheLine) {
  CodecCall call = Call("avi --period 40 --fps 25 - out.avi");
  const std::string noBytes;
  call.stdinBytes = &noBytes;
  feed = [](int fd) {
    const std::string header = "YUV4MPEG2 W64 H16 C422\n";
    const std::string frame = "FRAME\n" + std::string(FrameBytes, '\x80');
    std::string bytes = header + frame;
    for (int i = 0; i < 3; ++i) {
      if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      bytes = frame;
    }
    close(fd);
  };
  const auto [code, shown] = OnTerminal(call);
  EXPECT_EQ(code, 0) << shown;
  const std::vector<std::string> draws = Draws(shown);
  ASSERT_GE(draws.size(), 3u) << shown;
  EXPECT_EQ(draws[0].rfind("lumeko-codec avi: 1 frame", 0), 0u) << draws[0];
  EXPECT_EQ(draws[1].rfind("lumeko-codec avi: 2 frames, ", 0), 0u) << draws[1];
  EXPECT_EQ(draws.back().rfind("lumeko-codec avi: 3 frames, ", 0), 0u) << draws.back();
}

// A failure ends the progress line first: its own line stands alone on the terminal.
TEST_F(CodecProgressProcess, AFailureLineStandsOnItsOwnLine) {
  fs::create_directory(dir_ / "f2.jpg");  // where the second frame goes
  const auto [code, shown] = OnTerminal(Call("jpeg --size 64x16 three.uyvy f%d.jpg"));
  EXPECT_EQ(code, 1);
  const std::size_t newline = shown.find('\n');
  ASSERT_NE(newline, std::string::npos) << shown;
  const std::vector<std::string> draws = Draws(shown.substr(0, newline + 1));
  ASSERT_FALSE(draws.empty()) << shown;
  EXPECT_EQ(draws.back().rfind("lumeko-codec jpeg: 1 of 3 frames", 0), 0u) << draws.back();
  EXPECT_EQ(shown.substr(newline + 1), "lumeko-codec jpeg: frame 2: cannot write f2.jpg: it is a folder\n");
}

}  // namespace
