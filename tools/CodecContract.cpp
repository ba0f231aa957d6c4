/*
 * Turns a command line into checked values, and failures into one printed line and an exit code.
 * ScanArguments has to run first: it sorts the raw arguments into options, file names and the
 * quiet flag, and the Take functions then draw on that result, parsing values and checking their
 * ranges. These functions and ParseFramePattern put a reason into the error string when they
 * refuse something; the caller hands it to Fail, which prints it through Say and returns the code
 * to exit with. The results live in objects the caller owns.
 */
#include "tools/CodecContract.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/HostNotice.h"
#include "tools/CodecProgress.h"

namespace {

constexpr long long MaxDimension = 65535;

std::string Printable(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // The cast matters where char is signed: without it, bytes from 0x80 up, as in UTF-8 file
    // names, would compare below 0x20 and become '?'.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return out;
}

// A number from 1 to 65535 followed by stop; *end is left at stop.
bool ParseDimension(const char* text, char stop, const char** end, int& value) {
  if (*text < '0' || *text > '9') return false;
  long long number = 0;
  while (*text >= '0' && *text <= '9') {
    number = number * 10 + (*text - '0');
    // Tested after each digit, so number cannot pass 655359 however long the text is. Leading
    // zeros do no harm: "0016" gives 16.
    if (number > MaxDimension) return false;
    ++text;
  }
  if (*text != stop || number < 1) return false;
  value = static_cast<int>(number);
  *end = text;
  return true;
}

bool ParseDecimation(const char* text, int& x, int& y) {
  // The length is tested first, which keeps the indexing after it inside the text. "2x1" gives x =
  // 2 and y = 1, while "2x10" fails on its length.
  if (std::strlen(text) != 3 || text[1] != 'x') return false;
  if ((text[0] != '1' && text[0] != '2') || (text[2] != '1' && text[2] != '2')) return false;
  x = text[0] - '0';
  y = text[2] - '0';
  return true;
}

void DropLine(const std::string&, bool) {}

}  // namespace

int Fail(std::string_view command, int code, std::string_view message) {
  Say(stderr, command, message);
  return code;
}

void Say(std::FILE* stream, std::string_view command, std::string_view message) {
  const std::string name = command.empty() ? "lumeko-codec" : "lumeko-codec " + Printable(command);
  BreakProgressLine();
  // The message is an argument and not the format, so a '%' in a file name prints as it is.
  std::fprintf(stream, "%s: %s\n", name.c_str(), Printable(message).c_str());
  std::fflush(stream);
}

std::string InputName(const std::string& path) { return path == "-" ? "standard input" : path; }
std::string OutputName(const std::string& path) { return path == "-" ? "standard output" : path; }

namespace {

constexpr std::string_view QuietOption = "--quiet";

// The size test lets "-" through as a file name; "--" does count as an option here, and
// ScanArguments picks it out before it looks at names.
bool IsOption(std::string_view arg) { return arg.size() > 1 && arg[0] == '-'; }

bool Known(std::initializer_list<std::string_view> names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// "--quiet" alone; false with a reason for a value given to it, or a second one.
bool TakeQuiet(std::string_view arg, Arguments& arguments, std::string& error) {
  // arg is the whole argument, so "--quiet=1" differs here although its name part matched. The
  // comma stores the reason and then yields false, a form used for failures throughout the file.
  if (arg != QuietOption) return error = std::string(QuietOption) + " takes no value", false;
  if (arguments.quiet) return error = std::string(QuietOption) + " is given twice", false;
  return arguments.quiet = true;
}

}  // namespace

// An option without '=' takes the next argument whatever it looks like: "--audio -" works, and
// "--size --quiet" gives --size the value "--quiet". Values are not judged here, so "--size="
// stores an empty string that TakeSize refuses later. After a failure, arguments still holds what
// was read before it.
bool ScanArguments(int argc, char** argv, std::initializer_list<std::string_view> names,
                   Arguments& arguments, std::string& error) {
  bool optionsEnded = false;
  for (int i = 0; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (optionsEnded || !IsOption(arg)) {
      arguments.files.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    // "--name=VALUE" is "--name VALUE" in one argument.
    const std::size_t equals = arg.find('=');
    // Only the first '=' splits, so a value may hold more of them. Without one, equals is npos and
    // the name is the whole argument.
    const std::string name(arg.substr(0, equals));
    if (name == QuietOption) {
      if (!TakeQuiet(arg, arguments, error)) return false;
      continue;
    }
    if (!Known(names, name)) return error = "unknown option " + std::string(arg), false;
    // An empty value still gives a non-null pointer, so "--size= --size=16x8" is caught as a
    // repeat.
    if (OptionValue(arguments, name)) return error = name + " is given twice", false;
    if (equals != std::string_view::npos) {
      arguments.options.emplace_back(name, arg.substr(equals + 1));
    } else if (i + 1 < argc) {
      arguments.options.emplace_back(name, argv[++i]);
    } else {
      return error = name + " needs a value", false;
    }
  }
  return true;
}

// The pointer leads into the stored string: it is good only while arguments lives and its options
// are not changed.
const char* OptionValue(const Arguments& arguments, std::string_view name) {
  for (const auto& [option, value] : arguments.options) {
    if (option == name) return value.c_str();
  }
  return nullptr;
}

bool TakeInOut(const Arguments& arguments, bool outOptional, InOut& files, std::string& error) {
  const std::size_t count = arguments.files.size();
  if (count != 2 && !(outOptional && count == 1)) {
    error = outOptional ? "expects IN and optionally OUT" : "expects IN and OUT";
    return error += ", not " + std::to_string(count) + " file names", false;
  }
  files.in = arguments.files[0];
  files.out = count == 2 ? arguments.files[1] : "";
  if (files.in.empty()) return error = "IN is an empty name", false;
  // An empty OUT is refused only when it was given. With a single file name, the empty string is
  // how the caller sees that OUT was left out.
  if (count == 2 && files.out.empty()) return error = "OUT is an empty name", false;
  return true;
}

bool TakeSize(const Arguments& arguments, int& width, int& height, std::string& error) {
  const char* value = OptionValue(arguments, "--size");
  if (value && !ParseSize(value, width, height)) {
    return error = "bad --size '" + std::string(value) + "' (WxH, each from 1 to 65535)", false;
  }
  return true;
}

bool TakeDecimation(const Arguments& arguments, int& x, int& y, std::string& error) {
  const char* value = OptionValue(arguments, "--decimate");
  if (value && !ParseDecimation(value, x, y)) {
    return error = "bad --decimate '" + std::string(value) + "' (1x1, 2x1, 1x2 or 2x2)", false;
  }
  return true;
}

bool TakeQuality(const Arguments& arguments, int& quality, std::string& error) {
  const char* value = OptionValue(arguments, "--quality");
  long long number = 0;
  if (value && !ParseNumber(value, 0, 6, number)) {
    return error = "bad --quality '" + std::string(value) + "' (0 to 6)", false;
  }
  // The cast loses nothing, since ParseNumber has already held number to 0 to 6.
  if (value) quality = static_cast<int>(number);
  return true;
}

bool TakePeriod(const Arguments& arguments, std::uint32_t& period, std::string& error) {
  const char* value = OptionValue(arguments, "--period");
  long long number = 0;
  if (value && !ParseNumber(value, 1, 100000, number)) return error = "--period needs milliseconds from 1 to 100000", false;
  if (value) period = static_cast<std::uint32_t>(number);
  return true;
}

// Collects text into head until the frame number is read, then into tail. "shot%03d.jpg" gives
// head "shot", digits 3 and tail ".jpg", from which FrameFileName makes "shot007.jpg" for frame 7.
// "100%%.jpg" returns -1, as its only '%' is a literal one.
int ParseFramePattern(const std::string& out, FramePattern& pattern, std::string& error) {
  if (out.find('%') == std::string::npos) return 0;
  pattern = FramePattern{};
  bool found = false;
  std::string* text = &pattern.head;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '%') {
      *text += out[i];
      continue;
    }
    if (i + 1 < out.size() && out[i + 1] == '%') {
      *text += '%';
      ++i;
      continue;
    }
    std::size_t end = i + 1;
    int digits = 0;
    // Padding is '0' and one digit from 1 to 9. For "%3d" or "%00d" end stays where it is, and the
    // test for 'd' then fails.
    if (end + 1 < out.size() && out[end] == '0' && out[end + 1] >= '1' && out[end + 1] <= '9') {
      digits = out[end + 1] - '0';
      end += 2;
    }
    if (end >= out.size() || out[end] != 'd') {
      error = OutputName(out) + ": a '%' in OUT must start %d or %0Nd (N from 1 to 9), or be %%";
      return -1;
    }
    if (found) return error = OutputName(out) + ": OUT holds more than one frame number", -1;
    found = true;
    pattern.digits = digits;
    text = &pattern.tail;
    // Leaves i on the 'd'; the loop's own step moves past it.
    i = end;
  }
  if (!found) return error = OutputName(out) + ": OUT holds '%' but no frame number (%d or %0Nd)", -1;
  return 1;
}

std::string FrameFileName(const FramePattern& pattern, std::size_t number) {
  std::string digits = std::to_string(number);
  // Compared before subtracting because the sizes are unsigned: a number longer than the padding
  // would wrap to a huge count. With digits 3, frame 1234 stays "1234".
  if (digits.size() < static_cast<std::size_t>(pattern.digits)) digits.insert(0, pattern.digits - digits.size(), '0');
  return pattern.head + digits + pattern.tail;
}

bool ParseSize(const char* text, int& width, int& height) {
  const char* rest = text;
  // Held back until both numbers parse, so "640x" leaves the caller's width untouched.
  int w = 0, h = 0;
  if (!ParseDimension(rest, 'x', &rest, w)) return false;
  // rest is on the 'x', so the height starts one further on; the '\0' stop refuses trailing text.
  if (!ParseDimension(rest + 1, '\0', &rest, h)) return false;
  width = w;
  height = h;
  return true;
}

bool ParseNumber(const char* text, long long low, long long high, long long& value) {
  // strtoll would skip leading spaces and accept a sign; asking for a digit first shuts both out.
  if (!text || *text < '0' || *text > '9') return false;
  // strtoll sets errno on overflow but does not clear it, so an older error would fail a good
  // number.
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (errno || *end || number < low || number > high) return false;
  value = number;
  return true;
}

// Neither decimation may be 0; TakeDecimation accepts only 1 and 2. The first test makes the
// divisions exact. 1280x720 with 2x2 gives 640x360 and passes; 1920x1080 with 2x2 gives 960x540,
// refused because 540 leaves 4 when divided by 8.
bool CheckPicture(int width, int height, int decimationX, int decimationY, std::string& error) {
  const std::string frame = std::to_string(width) + "x" + std::to_string(height);
  if (width % decimationX || height % decimationY) {
    return error = "the frame size " + frame + " is not a multiple of --decimate " +
                   std::to_string(decimationX) + "x" + std::to_string(decimationY), false;
  }
  const int pictureWidth = width / decimationX, pictureHeight = height / decimationY;
  if (pictureWidth % 16 || pictureHeight % 8) {
    return error = "the picture " + std::to_string(pictureWidth) + "x" + std::to_string(pictureHeight) +
                   " (the frame size divided by --decimate) is not a whole number of 16x8 blocks", false;
  }
  return true;
}

MovieLinesSilenced::MovieLinesSilenced() { SetHostLineSink(DropLine); }
// Sets nullptr, not the sink that was there before, so two lifetimes must not overlap: the first
// to end would take DropLine away from the other.
MovieLinesSilenced::~MovieLinesSilenced() { SetHostLineSink(nullptr); }
