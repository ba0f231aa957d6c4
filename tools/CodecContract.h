// The rules every lumeko-codec command follows: how arguments, IN and OUT ("-" for standard input
// and standard output) are read, and how a command fails (one line on standard error, an exit
// code). Writing OUT safely is in tools/OutputDraft.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int ExitOk = 0;
inline constexpr int ExitCannotWrite = 1;  // OUT could not be written (or the work found no memory)
inline constexpr int ExitBadInput = 2;     // bad arguments or bad input

// Prints "lumeko-codec COMMAND: MESSAGE" as one line on standard error and returns code (for no
// command, "lumeko-codec: MESSAGE"). Control
// characters in the message (a file name may hold a newline) are printed as '?'.
int Fail(std::string_view command, int code, std::string_view message);
// Prints "lumeko-codec COMMAND: MESSAGE" as one line on stream, as Fail does: what a command did.
void Say(std::FILE* stream, std::string_view command, std::string_view message);

// IN and OUT as messages name them: "standard input" and "standard output" for "-".
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);

// A command's arguments: options "--name VALUE" or "--name=VALUE" in any order among the file
// names, and "--quiet", which every command takes. After "--" every argument is a file name; "-"
// is one anywhere.
struct Arguments {
  std::vector<std::pair<std::string, std::string>> options;
  std::vector<std::string> files;
  bool quiet = false;  // nothing said but failures
};

// False with a one-line reason for an option not among names, an option without its value, a
// value given to --quiet, or an option given twice.
bool ScanArguments(int argc, char** argv, std::initializer_list<std::string_view> names,
                   Arguments& arguments, std::string& error);

// The value of an option, or nullptr when it was not given.
const char* OptionValue(const Arguments& arguments, std::string_view name);

// IN and OUT: two file names, or with outOptional one or two (out is then "" when not given).
struct InOut {
  std::string in, out;
};
bool TakeInOut(const Arguments& arguments, bool outOptional, InOut& files, std::string& error);

// The options that several commands share; each leaves its value as it is when the option was
// not given, and returns false with a reason when the value is bad.
bool TakeSize(const Arguments& arguments, int& width, int& height, std::string& error);
bool TakeDecimation(const Arguments& arguments, int& x, int& y, std::string& error);
bool TakeQuality(const Arguments& arguments, int& quality, std::string& error);
// --period MS: milliseconds from 1 to 100000.
bool TakePeriod(const Arguments& arguments, std::uint32_t& period, std::string& error);

// OUT naming one file per frame: the text around one "%d" or "%0Nd" (N from 1 to 9, the digits the
// number is padded to with zeros); "%%" is a literal "%". Frames are numbered from 1.
struct FramePattern {
  std::string head, tail;
  int digits = 0;
};
// 0 when out holds no '%' (one file), 1 when it is a frame pattern, -1 with a reason when a '%' in
// it is anything else (another conversion, a second number, a lone '%').
int ParseFramePattern(const std::string& out, FramePattern& pattern, std::string& error);
// The file name of frame number (from 1).
std::string FrameFileName(const FramePattern& pattern, std::size_t number);

// "WxH" with both numbers from 1 to 65535.
bool ParseSize(const char* text, int& width, int& height);
// A decimal number from low to high, nothing else.
bool ParseNumber(const char* text, long long low, long long high, long long& value);

// A JPEG picture is the frame divided by the decimation, in whole 16x8 blocks: false with a reason
// when the frame size does not give one.
bool CheckPicture(int width, int height, int decimationX, int decimationY, std::string& error);

// While one lives, the lines the movie layer says to the program's user (platform/HostNotice.h)
// are dropped: a command says what went wrong itself, in its one line.
struct MovieLinesSilenced {
  MovieLinesSilenced();
  ~MovieLinesSilenced();
  MovieLinesSilenced(const MovieLinesSilenced&) = delete;
  MovieLinesSilenced& operator=(const MovieLinesSilenced&) = delete;
};
