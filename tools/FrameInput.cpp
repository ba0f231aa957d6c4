#include "tools/FrameInput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace {

constexpr int MaxDimension = 65535;
constexpr std::size_t MaxHeaderLine = 4096;

bool ParseDimension(const char* text, char stop, const char** end, int& value) {
  if (*text < '0' || *text > '9') return false;
  long long number = 0;
  while (*text >= '0' && *text <= '9') {
    number = number * 10 + (*text - '0');
    if (number > MaxDimension) return false;
    ++text;
  }
  if (*text != stop || number < 1) return false;
  value = static_cast<int>(number);
  *end = text;
  return true;
}

bool ReadLine(FILE* in, std::string& line) {
  line.clear();
  for (int c; (c = std::fgetc(in)) != EOF;) {
    if (c == '\n') return true;
    if (line.size() >= MaxHeaderLine) return false;
    line.push_back(static_cast<char>(c));
  }
  return false;
}

// Planar 4:2:2 (Y plane, then half-width U and V planes) to packed U Y0 V Y1.
void PackUyvy(const std::uint8_t* planar, std::size_t pixels, std::uint8_t* packed) {
  const std::uint8_t* y = planar;
  const std::uint8_t* u = y + pixels;
  const std::uint8_t* v = u + pixels / 2;
  for (std::size_t pair = 0; pair < pixels / 2; ++pair) {
    packed[4 * pair] = u[pair];
    packed[4 * pair + 1] = y[2 * pair];
    packed[4 * pair + 2] = v[pair];
    packed[4 * pair + 3] = y[2 * pair + 1];
  }
}

std::string ShorterThanOneFrame(const FrameReader& reader) {
  return reader.path + ": shorter than one frame of " + std::to_string(reader.width) + "x" +
         std::to_string(reader.height);
}

}  // namespace

bool ParseSize(const char* text, int& width, int& height) {
  const char* rest = text;
  int w = 0, h = 0;
  if (!ParseDimension(rest, 'x', &rest, w)) return false;
  if (!ParseDimension(rest + 1, '\0', &rest, h)) return false;
  width = w;
  height = h;
  return true;
}

bool ParseY4mHeader(const std::string& line, int& width, int& height, std::string& error) {
  std::istringstream words(line);
  std::string word;
  if (!(words >> word) || word != "YUV4MPEG2") {
    error = "not a YUV4MPEG2 header";
    return false;
  }
  int w = 0, h = 0;
  std::string chroma = "420jpeg";
  while (words >> word) {
    const char* end = nullptr;
    if (word[0] == 'W') {
      if (!ParseDimension(word.c_str() + 1, '\0', &end, w)) return error = "bad width in YUV4MPEG2 header", false;
    } else if (word[0] == 'H') {
      if (!ParseDimension(word.c_str() + 1, '\0', &end, h)) return error = "bad height in YUV4MPEG2 header", false;
    } else if (word[0] == 'C') {
      chroma = word.substr(1);
    }
  }
  if (w == 0 || h == 0) return error = "YUV4MPEG2 header without width or height", false;
  if (chroma != "422") return error = "YUV4MPEG2 chroma " + chroma + " is not 4:2:2 (C422)", false;
  if (w % 2 != 0) return error = "YUV4MPEG2 width must be even", false;
  width = w;
  height = h;
  return true;
}

FrameReader::~FrameReader() {
  if (file && file != stdin) std::fclose(file);
}

bool OpenFrameReader(const std::string& path, int width, int height, FrameReader& reader,
                     std::string& error) {
  reader.path = path;
  reader.file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!reader.file) return error = "cannot read " + path + ": " + std::strerror(errno), false;
  const int first = std::fgetc(reader.file);
  if (first != EOF) std::ungetc(first, reader.file);
  reader.y4m = first == 'Y';
  if (reader.y4m) {
    std::string line;
    int w = 0, h = 0;
    if (!ReadLine(reader.file, line)) return error = path + ": truncated YUV4MPEG2 header", false;
    if (!ParseY4mHeader(line, w, h, error)) return error = path + ": " + error, false;
    if (width && (w != width || h != height)) return error = path + ": size differs from --size", false;
    width = w;
    height = h;
  }
  if (width < 2 || height < 1 || width % 2 != 0) {
    return error = "the frame size (--size WxH) must be given, with an even width", false;
  }
  reader.width = width;
  reader.height = height;
  reader.frameBytes = static_cast<std::size_t>(width) * height * 2;
  if (reader.y4m) reader.planar.resize(reader.frameBytes);
  return true;
}

int ReadNextFrame(FrameReader& reader, std::vector<std::uint8_t>& frame, std::string& error) {
  frame.resize(reader.frameBytes);
  if (!reader.y4m) return std::fread(frame.data(), 1, reader.frameBytes, reader.file) == reader.frameBytes ? 1 : 0;
  std::string line;
  if (!ReadLine(reader.file, line)) return line.empty() ? 0 : (error = reader.path + ": truncated frame header", -1);
  if (line.rfind("FRAME", 0) != 0) return error = reader.path + ": bad YUV4MPEG2 frame header", -1;
  if (std::fread(reader.planar.data(), 1, reader.frameBytes, reader.file) != reader.frameBytes) {
    return error = ShorterThanOneFrame(reader), -1;
  }
  PackUyvy(reader.planar.data(), static_cast<std::size_t>(reader.width) * reader.height, frame.data());
  return 1;
}

bool ReadFrames(const std::string& path, int width, int height, std::size_t maxFrames,
                FrameSource& source, std::string& error) {
  FrameReader reader;
  if (!OpenFrameReader(path, width, height, reader, error)) return false;
  source.width = reader.width;
  source.height = reader.height;
  source.frames.clear();
  std::vector<std::uint8_t> frame;
  while (maxFrames == 0 || source.frames.size() < maxFrames) {
    const int got = ReadNextFrame(reader, frame, error);
    if (got < 0) return false;
    if (got == 0) break;
    source.frames.push_back(frame);
  }
  if (source.frames.empty()) return error = ShorterThanOneFrame(reader), false;
  return true;
}
