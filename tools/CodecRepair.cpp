// lumeko-codec repair: a movie cut off while it was being written, or a finished one whose index
// is missing or does not match its chunks, gets its header and index back, in place or into OUT
// (IN untouched), and one line says so. A whole movie changes only in its video compression code.
// A failed repair in place leaves IN as it was; a locked movie (one being written) is left alone.
// The movie is read twice, so an IN that is not a regular file (standard input, a pipe) is first
// copied into the draft of OUT, which is then repaired in place.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "movie/AviRepair.h"
#include "platform/Files.h"
#include "platform/WideString.h"
#include "tools/CodecCommands.h"
#include "tools/CodecContract.h"
#include "tools/OutputDraft.h"

namespace fs = std::filesystem;

namespace {

constexpr char Command[] = "repair";
constexpr std::size_t CopyBlock = 1 << 16;
// A stream's first bytes tell whether it can be a movie at all: the header and a chunk's head.
constexpr std::uint64_t FirstLook = AviHeaderSize + 8;

struct RepairOptions {
  std::uint32_t period = 0;  // for a movie of the older writer; 0: from its sound, else 40 ms
  bool quiet = false;
  InOut files;
};

bool ParseOptions(int argc, char** argv, RepairOptions& o, std::string& error) {
  Arguments arguments;
  if (!ScanArguments(argc, argv, {"--period"}, arguments, error)) return false;
  o.quiet = arguments.quiet;
  return TakeInOut(arguments, true, o.files, error) && TakePeriod(arguments, o.period, error);
}

// IN as the command reads it: a regular file where it is, anything else as a stream to copy.
struct Input {
  Input() = default;
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;
  ~Input() {
    if (stream && stream != stdin) std::fclose(stream);
  }
  std::string path;
  std::string name;  // as messages name it
  bool regular = false;
  std::FILE* stream = nullptr;  // when not regular
};

std::string Reason(int error) { return std::strerror(error ? error : EIO); }

bool OpenInput(const std::string& path, Input& in, std::string& error) {
  in.path = path;
  in.name = InputName(path);
  struct stat status {};
  const bool found = path == "-" ? fstat(STDIN_FILENO, &status) == 0 : stat(path.c_str(), &status) == 0;
  if (!found) return error = "cannot read " + in.name + ": " + Reason(errno), false;
  if (S_ISDIR(status.st_mode)) return error = "cannot read " + in.name + ": it is a folder", false;
  in.regular = path != "-" && S_ISREG(status.st_mode);
  if (in.regular) return true;
  in.stream = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!in.stream) return error = "cannot read " + in.name + ": " + Reason(errno), false;
  return true;
}

// A regular IN as a device path: its folder becomes the device root.
bool DevicePathOf(const Input& in, std::u16string& device, std::string& error) {
  std::error_code failure;
  const fs::path host = fs::absolute(in.path, failure);
  const std::string name = host.filename().string();
  if (failure || name.empty() || name.find('\\') != std::string::npos || Narrow(Widen(name)) != name) {
    return error = "cannot read " + in.name + ": a file of that name cannot be repaired", false;
  }
  SetDeviceRoot(host.parent_path());
  device = u"\\" + Widen(name);
  return true;
}

bool Planned(AviRepairResult result) {
  return result == AviRepairResult::Repaired || result == AviRepairResult::Updated ||
         result == AviRepairResult::Unchanged;
}

// Why IN is not repaired when the fault is in IN itself.
std::string Refusal(const Input& in, AviRepairResult result) {
  if (result == AviRepairResult::Locked) return in.name + " is locked: " + describeRepair(result);
  return in.name + ": " + describeRepair(result);
}

std::string Count(std::uint32_t number, const std::string& thing) {
  return std::to_string(number) + " " + thing + (number == 1 ? "" : "s");
}

// Why a movie needed its header and index rebuilt.
const char* WhyRebuilt(AviFileState state) {
  return state == AviFileState::Broken ? "its index was missing or did not match its chunks"
                                       : "it was cut off while it was recorded";
}

// The line that says what was done to IN (into OUT, "" when in place); "" when nothing was.
std::string WhatWasDone(const Input& in, const std::string& out, AviRepairResult result,
                        const AviRepairSummary& summary) {
  const std::string into = out.empty() ? "" : " into " + OutputName(out);
  if (result == AviRepairResult::Updated) return in.name + into + ": " + describeRepair(result);
  if (result != AviRepairResult::Repaired) return "";
  std::string kept = Count(summary.videoChunks, "whole frame");
  if (summary.audioChunks) kept += " and " + Count(summary.audioChunks, "sound chunk");
  return "repaired " + in.name + into + " (" + WhyRebuilt(summary.state) + "): header and index rebuilt for its " + kept;
}

// Says what was done on one line: on standard output, or on standard error when the movie goes
// there.
void Tell(const RepairOptions& o, const std::string& what, const std::string& out) {
  if (!o.quiet && !what.empty()) Say(out == "-" ? stderr : stdout, Command, what);
}

int RepairInPlace(const RepairOptions& o, const Input& in) {
  std::u16string device;
  std::string error;
  if (!DevicePathOf(in, device, error)) return Fail(Command, ExitBadInput, error);
  AviRepairSummary summary;
  const AviRepairResult result = repairMovie(device.c_str(), o.period, AviRepairScope::All, summary);
  if (Planned(result)) {
    Tell(o, WhatWasDone(in, "", result, summary), "");
    return ExitOk;
  }
  if (result == AviRepairResult::WriteFailed) {
    return Fail(Command, ExitCannotWrite, "cannot write " + in.name + ": " + Reason(summary.error) + "; it is as it was");
  }
  if (result == AviRepairResult::ReadFailed) {
    return Fail(Command, ExitBadInput, "cannot read " + in.name + ": " + Reason(summary.error));
  }
  return Fail(Command, ExitBadInput, Refusal(in, result));
}

struct DraftSink {
  std::FILE* file;
  int error = 0;  // of the first write that failed
};

bool WriteToDraft(void* context, const void* data, std::size_t size) {
  auto& sink = *static_cast<DraftSink*>(context);
  errno = 0;
  if (std::fwrite(data, 1, size, sink.file) == size) return true;
  sink.error = errno ? errno : EIO;
  return false;
}

// The repaired movie into the draft, its chunks read from in. Returns the exit code.
int WriteRepairedDraft(WFILE* file, const Input& in, const AviRepairPlan& plan, const OutputDraft& draft,
                       std::string& error) {
  DraftSink sink{std::fopen(draft.Path().c_str(), "wb")};
  if (!sink.file) return error = CannotWrite(draft, Reason(errno)), ExitCannotWrite;
  const bool written = writeRepaired(file, plan, WriteToDraft, &sink);
  const bool readFailed = !written && sink.error == 0;
  errno = 0;
  if (std::fclose(sink.file) != 0 && sink.error == 0) sink.error = errno ? errno : EIO;
  if (readFailed) return error = "cannot read " + in.name + ": " + Reason(StreamError(file)), ExitBadInput;
  if (sink.error) return error = CannotWrite(draft, Reason(sink.error)), ExitCannotWrite;
  return ExitOk;
}

// A regular IN into another OUT. Returns the exit code.
int RepairInto(const RepairOptions& o, const Input& in) {
  std::u16string device;
  std::string error;
  if (!DevicePathOf(in, device, error)) return Fail(Command, ExitBadInput, error);
  errno = 0;
  const std::unique_ptr<WFILE, int (*)(WFILE*)> file(_wfopen(device.c_str(), u"rb"), fclose);
  if (!file) return Fail(Command, ExitBadInput, "cannot read " + in.name + ": " + Reason(errno));
  if (!LockStream(file.get())) return Fail(Command, ExitBadInput, Refusal(in, AviRepairResult::Locked));
  auto plan = std::make_unique<AviRepairPlan>();
  const AviRepairResult result = planRepair(file.get(), o.period, AviRepairScope::All, *plan);
  if (result == AviRepairResult::ReadFailed) {
    return Fail(Command, ExitBadInput, "cannot read " + in.name + ": " + Reason(StreamError(file.get())));
  }
  if (!Planned(result)) return Fail(Command, ExitBadInput, Refusal(in, result));
  OutputDraft draft;
  if (!OpenDraft(o.files.out, draft, error)) return Fail(Command, ExitCannotWrite, error);
  const int code = WriteRepairedDraft(file.get(), in, *plan, draft, error);
  if (code != ExitOk) return Fail(Command, code, error);
  if (!CommitDraft(draft, error)) return Fail(Command, ExitCannotWrite, error);
  Tell(o, WhatWasDone(in, o.files.out, result, summarize(*plan)), o.files.out);
  return ExitOk;
}

// What the draft holds so far cannot be the start of a movie: no more of IN need be copied.
bool NotAMovieAlready(const OutputDraft& draft) {
  const std::unique_ptr<WFILE, int (*)(WFILE*)> file(_wfopen(DraftDevicePath(draft).c_str(), u"rb"), fclose);
  auto plan = std::make_unique<AviRepairPlan>();
  return file && planRepair(file.get(), 0, AviRepairScope::Unfinished, *plan) == AviRepairResult::NotAMovie;
}

// Copies a stream IN into the draft: no more than the largest movie, and no further than its
// first bytes when they cannot be a movie's. Returns the exit code.
int CopyInput(Input& in, const OutputDraft& draft, std::string& error) {
  std::FILE* out = std::fopen(draft.Path().c_str(), "wb");
  if (!out) return error = CannotWrite(draft, Reason(errno)), ExitCannotWrite;
  static std::uint8_t block[CopyBlock];
  std::uint64_t total = 0;
  int code = ExitOk;
  while (code == ExitOk) {
    errno = 0;
    const std::size_t got = std::fread(block, 1, sizeof block, in.stream);
    if (got == 0) {
      if (std::ferror(in.stream)) error = "cannot read " + in.name + ": " + Reason(errno), code = ExitBadInput;
      break;
    }
    const bool firstLook = total < FirstLook && total + got >= FirstLook;
    total += got;
    if (total > AviSizeLimit) {
      error = in.name + " holds more than " + std::to_string(AviSizeLimit) + " bytes, more than any movie";
      code = ExitBadInput;
    } else if (std::fwrite(block, 1, got, out) != got || (firstLook && std::fflush(out) != 0)) {
      error = CannotWrite(draft, Reason(errno));
      code = ExitCannotWrite;
    } else if (firstLook && NotAMovieAlready(draft)) {
      error = Refusal(in, AviRepairResult::NotAMovie);
      code = ExitBadInput;
    }
  }
  errno = 0;
  if (std::fclose(out) != 0 && code == ExitOk) {
    error = CannotWrite(draft, Reason(errno));
    code = ExitCannotWrite;
  }
  return code;
}

// A stream IN, copied into the draft of OUT (standard output when not given) and repaired there.
int RepairCopy(const RepairOptions& o, Input& in) {
  OutputDraft draft;
  std::string error;
  if (!OpenDraft(o.files.out.empty() ? "-" : o.files.out, draft, error)) return Fail(Command, ExitCannotWrite, error);
  const int copied = CopyInput(in, draft, error);
  if (copied != ExitOk) return Fail(Command, copied, error);
  AviRepairSummary summary;
  const AviRepairResult result = repairMovie(DraftDevicePath(draft).c_str(), o.period, AviRepairScope::All, summary);
  switch (result) {
    case AviRepairResult::Repaired:
    case AviRepairResult::Updated:
    case AviRepairResult::Unchanged:
      break;
    case AviRepairResult::CutInHeader:
    case AviRepairResult::NoFrame:
    case AviRepairResult::NotAMovie:
      return Fail(Command, ExitBadInput, Refusal(in, result));
    default:  // the draft could not be read back or written
      return Fail(Command, ExitCannotWrite, CannotWrite(draft, Reason(summary.error)));
  }
  if (!CommitDraft(draft, error)) return Fail(Command, ExitCannotWrite, error);
  const std::string out = o.files.out.empty() ? "-" : o.files.out;
  Tell(o, WhatWasDone(in, out, result, summary), out);
  return ExitOk;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code failure;
  return fs::equivalent(a, b, failure);
}

}  // namespace

int RunRepairCommand(int argc, char** argv) {
  const MovieLinesSilenced silenced;
  RepairOptions o;
  std::string error;
  Input in;
  if (!ParseOptions(argc, argv, o, error) || !OpenInput(o.files.in, in, error)) return Fail(Command, ExitBadInput, error);
  if (!in.regular) {
    if (o.files.out.empty() && o.files.in != "-") {
      return Fail(Command, ExitBadInput, "cannot repair " + in.name + " in place: it is not a regular file (give OUT)");
    }
    return RepairCopy(o, in);
  }
  if (o.files.out.empty() || (o.files.out != "-" && SameFile(o.files.in, o.files.out))) return RepairInPlace(o, in);
  return RepairInto(o, in);
}
