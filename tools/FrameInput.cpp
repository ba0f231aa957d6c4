#include "tools/FrameInput.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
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

using File = std::unique_ptr<FILE, int (*)(FILE*)>;

int CloseUnlessStdin(FILE* f) { return f == stdin ? 0 : std::fclose(f); }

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
void PackUyvy(const std::vector<std::uint8_t>& planar, int width, int height,
              std::vector<std::uint8_t>& packed) {
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  const std::uint8_t* y = planar.data();
  const std::uint8_t* u = y + pixels;
  const std::uint8_t* v = u + pixels / 2;
  packed.resize(pixels * 2);
  for (std::size_t pair = 0; pair < pixels / 2; ++pair) {
    packed[4 * pair] = u[pair];
    packed[4 * pair + 1] = y[2 * pair];
    packed[4 * pair + 2] = v[pair];
    packed[4 * pair + 3] = y[2 * pair + 1];
  }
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

bool ReadFrames(const std::string& path, int width, int height, std::size_t maxFrames,
                FrameSource& source, std::string& error) {
  FILE* raw = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (!raw) return error = "cannot read " + path + ": " + std::strerror(errno), false;
  File in(raw, CloseUnlessStdin);

  int first = std::fgetc(in.get());
  if (first != EOF) std::ungetc(first, in.get());
  const bool y4m = first == 'Y';
  std::string line;
  if (y4m) {
    int w = 0, h = 0;
    if (!ReadLine(in.get(), line)) return error = path + ": truncated YUV4MPEG2 header", false;
    if (!ParseY4mHeader(line, w, h, error)) return error = path + ": " + error, false;
    if (width && (w != width || h != height)) return error = path + ": size differs from --size", false;
    width = w;
    height = h;
  }
  if (width < 2 || height < 1 || width % 2 != 0) return error = "the frame width must be even", false;

  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 2;
  std::vector<std::uint8_t> data(frameBytes);
  source.width = width;
  source.height = height;
  source.frames.clear();
  while (maxFrames == 0 || source.frames.size() < maxFrames) {
    if (y4m) {
      if (!ReadLine(in.get(), line)) break;
      if (line.rfind("FRAME", 0) != 0) return error = path + ": bad YUV4MPEG2 frame header", false;
    }
    std::size_t got = std::fread(data.data(), 1, frameBytes, in.get());
    if (got == 0 && !y4m) break;
    if (got != frameBytes) {
      if (!source.frames.empty() && !y4m) break;  // a partial trailing frame is dropped
      return error = path + ": shorter than one frame of " + std::to_string(width) + "x" +
                     std::to_string(height),
             false;
    }
    if (y4m) {
      std::vector<std::uint8_t> packed;
      PackUyvy(data, width, height, packed);
      source.frames.push_back(std::move(packed));
    } else {
      source.frames.push_back(data);
    }
  }
  if (source.frames.empty()) {
    return error = path + ": shorter than one frame of " + std::to_string(width) + "x" +
                   std::to_string(height),
           false;
  }
  return true;
}
