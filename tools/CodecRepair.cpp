// lumeko-codec repair: a movie cut off while it was being written gets its header and index
// back, in place or into OUT (IN untouched). A whole movie changes only in its video compression
// code. Bad input: exit 2; an output that cannot be written: exit 1; neither leaves a file, and
// a failed repair in place leaves IN as it was.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "movie/AviRepair.h"
#include "platform/Files.h"
#include "platform/WideString.h"
#include "tools/CodecCommands.h"

namespace fs = std::filesystem;

namespace {

struct RepairOptions {
  std::uint32_t period = 0;  // for a movie of the older writer; 0: from its sound, else 40 ms
  std::string in, out;
};

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "lumeko-codec repair: %s\n", message.c_str());
  return code;
}

std::string ParseOptions(int argc, char** argv, RepairOptions& o) {
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--period") {
      char* end = nullptr;
      const char* value = i + 1 < argc ? argv[++i] : "";
      const long number = std::strtol(value, &end, 10);
      if (!*value || *end || number < 1 || number > 100000) return "--period needs milliseconds from 1 to 100000";
      o.period = static_cast<std::uint32_t>(number);
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty() || files.size() > 2) return "needs IN and, if the movie is not to be repaired in place, OUT";
  o.in = files[0];
  if (files.size() == 2) o.out = files[1];
  if (o.in == "-") return "IN must be a file (a movie is read twice), not -";
  return "";
}

// The device path of a host path: with the root at "/" an absolute host path is one.
bool DevicePath(const std::string& path, std::u16string& device, std::string& error) {
  std::error_code failure;
  const fs::path host = fs::absolute(path, failure).lexically_normal();
  if (failure || host.string().find('\\') != std::string::npos) return error = path + ": not a usable path", false;
  device = Widen(host.string());
  return true;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code failure;
  return fs::equivalent(a, b, failure);
}

int BadInput(const std::string& in, AviRepairResult result, int error) {
  std::string reason = describeRepair(result);
  if (error) reason += std::string(" (") + std::strerror(error) + ")";
  return Fail(2, in + ": " + reason);
}

int RepairInPlace(const RepairOptions& o, const std::u16string& in) {
  int error = 0;
  const AviRepairResult result = repairMovie(in.c_str(), o.period, true, error);
  switch (result) {
    case AviRepairResult::Repaired:
    case AviRepairResult::Updated:
    case AviRepairResult::Unchanged:
      return 0;
    case AviRepairResult::WriteFailed:
      return Fail(1, o.in + " could not be written (" + std::strerror(error ? error : EIO) + "); it is as it was");
    default:
      return BadInput(o.in, result, error);
  }
}

bool WriteStream(void* context, const void* data, std::size_t size) {
  return std::fwrite(data, 1, size, static_cast<std::FILE*>(context)) == size;
}

// OUT, or standard output for "-"; a failure removes what was written of OUT.
int WriteOut(const RepairOptions& o, WFILE* in, const AviRepairPlan& plan) {
  const bool toStandardOutput = o.out == "-";
  std::FILE* out = toStandardOutput ? stdout : std::fopen(o.out.c_str(), "wb");
  if (!out) return Fail(1, "cannot write " + o.out + " (" + std::strerror(errno) + ")");
  bool written = writeRepaired(in, plan, WriteStream, out) && std::fflush(out) == 0;
  if (!toStandardOutput) written = std::fclose(out) == 0 && written;
  if (written) return 0;
  std::error_code failure;
  if (!toStandardOutput && fs::is_regular_file(o.out, failure)) fs::remove(o.out, failure);
  return Fail(1, "cannot write " + o.out);
}

int RepairInto(const RepairOptions& o, const std::u16string& in) {
  errno = 0;
  WFILE* file = _wfopen(in.c_str(), u"rb");
  if (!file) return Fail(2, "cannot read " + o.in + " (" + std::strerror(errno ? errno : ENOENT) + ")");
  if (!LockStream(file)) {
    fclose(file);
    return BadInput(o.in, AviRepairResult::Locked, 0);
  }
  auto plan = std::make_unique<AviRepairPlan>();
  const AviRepairResult result = planRepair(file, o.period, *plan);
  int code = 0;
  if (result != AviRepairResult::Repaired && result != AviRepairResult::Updated &&
      result != AviRepairResult::Unchanged) {
    code = BadInput(o.in, result, result == AviRepairResult::ReadFailed ? StreamError(file) : 0);
  } else {
    code = WriteOut(o, file, *plan);
  }
  fclose(file);
  return code;
}

}  // namespace

int RunRepairCommand(int argc, char** argv) {
  RepairOptions options;
  const std::string bad = ParseOptions(argc, argv, options);
  if (!bad.empty()) return Fail(2, bad);
  std::error_code failure;
  if (!fs::is_regular_file(options.in, failure)) return Fail(2, "cannot read " + options.in + ": not a file");
  std::string error;
  std::u16string in;
  SetDeviceRoot("/");
  if (!DevicePath(options.in, in, error)) return Fail(2, error);
  if (options.out.empty() || SameFile(options.in, options.out)) return RepairInPlace(options, in);
  return RepairInto(options, in);
}
