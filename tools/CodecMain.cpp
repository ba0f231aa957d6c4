// lumeko-codec: the encoders and the preview converter on raw UYVY frames, and movie repair, offline.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "tools/CodecCommands.h"
#include "tools/CodecContract.h"

namespace {

// usage starts with the command's name, because both help texts print only the program's name
// before it.
struct Command {
  const char* name;
  int (*run)(int argc, char** argv);
  const char* usage;
};

// The order here is the order in the help and in the message for a missing command. main finds
// commands through this table alone, so a new row is enough to make one reachable.
constexpr Command Commands[] = {
    {"jpeg", RunJpegCommand, "jpeg [--size WxH] [--decimate HxV] [--quality Q] IN OUT"},
    {"bmp", RunBmpCommand, "bmp [--size WxH] IN OUT"},
    {"preview", RunPreviewCommand, "preview [--size WxH] IN OUT"},
    {"avi", RunAviCommand,
     "avi [--size WxH] [--decimate HxV] [--quality Q] --period MS (--times T1,T2,...|--fps N) "
     "[--audio PCM] IN OUT"},
    {"repair", RunRepairCommand, "repair [--period MS] IN [OUT]"},
};

constexpr const char* UsageNotes[] = {
    "IN is raw UYVY frames (then --size WxH is needed) or a YUV4MPEG2 stream of 4:2:2 frames",
    "(which gives its size; a --size given as well must match it). jpeg, bmp and preview take the",
    "first frame; IN must be whole frames. preview writes a picture when OUT ends in .ppm.",
    "PCM is 8 kHz 16-bit mono; the movie reads as much of it as it holds.",
    "--decimate HxV (jpeg, avi) divides the picture's width by H and its height by V; the JPEG stays 4:2:2.",
    "repair: IN is a movie cut off while it was recorded, or a finished one whose index is missing or",
    "does not match its chunks; without OUT it is repaired in place (IN - goes to standard output), and",
    "one line says what was done. --period MS is the frame period of a movie of an older version (a",
    "header of zeros) whose sound does not tell it; 40 when not given.",
    "- as IN (or PCM) is standard input, as OUT standard output. --opt=VALUE is --opt VALUE; after --",
    "every argument is a file name. On a terminal, jpeg (one file a frame) and avi show their progress",
    "on standard error; --quiet (every command) says nothing but failures.",
    "Exit status: 0 done, 1 OUT could not be written, 2 bad arguments or input; on failure one",
    "line on standard error, and OUT is neither made nor changed.",
};

// Help that was asked for is a success: it goes to standard output with exit code 0, whereas a
// missing command fails on standard error with 2.
int Usage() {
  std::printf("usage: lumeko-codec COMMAND [--quiet] ...\n");
  for (const Command& command : Commands) std::printf("  lumeko-codec %s\n", command.usage);
  for (const char* line : UsageNotes) std::printf("%s\n", line);
  return ExitOk;
}

int Run(const Command& command, int argc, char** argv) {
  // The count is tested first: with no arguments left, argv[0] is the null pointer that ends
  // main's argv and must not reach strcmp. Help is given only when it is the sole argument;
  // otherwise the command gets it like any other.
  if (argc == 1 && (!std::strcmp(argv[0], "--help") || !std::strcmp(argv[0], "-h"))) {
    std::printf("usage: lumeko-codec %s\n", command.usage);
    return ExitOk;
  }
  // Exceptions that leave a command end here as one line and exit code 1. bad_alloc derives from
  // std::exception, so its handler has to come first or it would not be reached.
  try {
    return command.run(argc, argv);
  } catch (const std::bad_alloc&) {
    return Fail(command.name, ExitCannotWrite, "not enough memory");
  } catch (const std::exception& failure) {
    return Fail(command.name, ExitCannotWrite, failure.what());
  }
}

// A closed standard stream is held by /dev/null (not writable in standard output's place), so no
// file the tool opens takes its number: a closed standard output then fails as one.
void HoldClosedStandardStreams() {
  // The order must be upward: open returns the lowest free number. With 0 and 1 both closed, the
  // first open fills 0 and the second 1; counting down, the open meant for 1 would land on 0.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) open("/dev/null", fd == STDERR_FILENO ? O_WRONLY : O_RDONLY);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before anything that may open a file, or that file could already have taken a
  // standard stream's number.
  HoldClosedStandardStreams();
  // A reader that goes away and a file size limit show as write errors, each one line.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  if (argc < 2) {
    std::string names;
    // The names come from the table, joined with ", " before each one but the first.
    for (const Command& command : Commands) names += std::string(names.empty() ? "" : ", ") + command.name;
    return Fail("", ExitBadInput, "needs a command: " + names + " (try --help)");
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) return Usage();
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("lumeko-codec %s\n", LUMEKO_VERSION);
    return ExitOk;
  }
  for (const Command& command : Commands) {
    // Skips the program's and the command's names, so the command sees its own arguments from
    // index 0, possibly none. What it returns becomes the exit status.
    if (!std::strcmp(argv[1], command.name)) return Run(command, argc - 2, argv + 2);
  }
  return Fail("", ExitBadInput, std::string("unknown command '") + argv[1] + "' (try --help)");
}
