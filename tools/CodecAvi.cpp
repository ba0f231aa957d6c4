// lumeko-codec avi: a movie from raw frames, written by the program's own AVI writer. Frame i
// arrives at time Ti; the sound, if any, is all recorded before the first frame arrives.
// Input that turns out bad only part-way (too many or too few frames for --times, a truncated
// frame) still gives exit 2 and no output file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "image/JpegEncoder.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/WideString.h"
#include "platform/test/TestWaveIn.h"
#include "tools/CodecCommands.h"
#include "tools/FrameInput.h"

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t FirstFrameTime = 1000;
constexpr DWORD SoundWaitMs = 30000;

struct AviOptions {
  int width = 0, height = 0;
  int decimationX = 1, decimationY = 1;
  int quality = 2;  // the "JPG Medium" choice
  std::uint32_t period = 0;
  std::vector<std::uint32_t> times;
  int fps = 0;
  std::string audio;
  std::string in, out;
};

int Fail(const std::string& message) {
  std::fprintf(stderr, "lumeko-codec avi: %s\n", message.c_str());
  return 2;
}

bool ParseNumber(const char* text, long long low, long long high, long long& value) {
  if (!text || *text < '0' || *text > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long long number = std::strtoll(text, &end, 10);
  if (errno || *end || number < low || number > high) return false;
  value = number;
  return true;
}

bool ParseTimes(const std::string& text, std::vector<std::uint32_t>& times) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    long long value = 0;
    if (!ParseNumber(text.substr(start, comma - start).c_str(), 0, 0xFFFFFFFFLL, value)) return false;
    if (!times.empty() && value < times.back()) return false;
    times.push_back(static_cast<std::uint32_t>(value));
    start = comma + 1;
  }
  return !times.empty();
}

bool ParseDecimation(const char* text, int& x, int& y) {
  if (!text || std::strlen(text) != 3 || text[1] != 'x') return false;
  if ((text[0] != '1' && text[0] != '2') || (text[2] != '1' && text[2] != '2')) return false;
  x = text[0] - '0';
  y = text[2] - '0';
  return true;
}

// Parses the options; "" when they are good, else the reason.
std::string ParseOptions(int argc, char** argv, AviOptions& o) {
  std::vector<std::string> files;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    long long number = 0;
    if (arg == "--size") {
      if (!value || !ParseSize(value, o.width, o.height)) return "--size needs WxH";
    } else if (arg == "--decimate") {
      if (!ParseDecimation(value, o.decimationX, o.decimationY)) return "--decimate needs HxV, each 1 or 2";
    } else if (arg == "--quality") {
      if (!ParseNumber(value, 0, 6, number)) return "--quality needs 0 to 6";
      o.quality = static_cast<int>(number);
    } else if (arg == "--period") {
      if (!ParseNumber(value, 1, 100000, number)) return "--period needs milliseconds from 1 to 100000";
      o.period = static_cast<std::uint32_t>(number);
    } else if (arg == "--times") {
      if (!value || !ParseTimes(value, o.times)) return "--times needs non-decreasing milliseconds T1,T2,...";
    } else if (arg == "--fps") {
      if (!ParseNumber(value, 1, 1000, number)) return "--fps needs 1 to 1000";
      o.fps = static_cast<int>(number);
    } else if (arg == "--audio") {
      if (!value) return "--audio needs a file of 8 kHz 16-bit mono PCM";
      o.audio = value;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return "unknown option " + arg;
    } else {
      files.push_back(arg);
      continue;
    }
    ++i;
  }
  if (files.size() != 2) return "needs IN and OUT";
  if (o.period == 0) return "needs --period MS";
  if (o.times.empty() == (o.fps == 0)) return "needs either --times or --fps";
  o.in = files[0];
  o.out = files[1];
  return "";
}

std::string CheckGeometry(const AviOptions& o, const FrameReader& frames) {
  const int width = frames.width / o.decimationX, height = frames.height / o.decimationY;
  if (frames.width % o.decimationX || frames.height % o.decimationY || width % 16 || height % 8) {
    return "the picture (size / decimation) must be a multiple of 16 x 8";
  }
  return "";
}

std::uint32_t FrameTime(const AviOptions& o, std::size_t i) {
  if (!o.times.empty()) return o.times[i];
  return FirstFrameTime + static_cast<std::uint32_t>(i * 1000 / static_cast<std::size_t>(o.fps));
}

std::string TimesMismatch(std::size_t frames, std::size_t times) {
  return "IN has " + std::string(frames > times ? "more than " : "") + std::to_string(frames) +
         " frames but --times gives " + std::to_string(times);
}

bool ReadPcm(const std::string& path, std::vector<std::uint8_t>& pcm, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return error = "cannot read " + path, false;
  pcm.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (pcm.empty()) return error = path + " holds no sound", false;
  if (pcm.size() % 2) return error = path + " does not hold whole 16-bit samples", false;
  return true;
}

// OUT as a device path: its folder becomes the device root, so the writer opens it by name.
bool MapOutput(const std::string& out, std::u16string& devicePath, std::string& error) {
  const fs::path path(out);
  const std::string name = path.filename().string();
  if (name.empty() || name == "." || name == ".." || name.find('\\') != std::string::npos) {
    return error = "OUT must name a file (without backslashes)", false;
  }
  std::error_code failure;
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  if (!fs::is_directory(folder, failure)) return error = "no folder for " + out, false;
  SetDeviceRoot(folder);
  devicePath = u"\\" + Widen(name);
  return true;
}

// The sound, cut into buffers of one frame period, all recorded before the movie starts.
bool RecordSound(AviWriter& writer, const std::vector<std::uint8_t>& pcm) {
  const std::size_t bytesPerBuffer = 16 * writer.period;
  const auto count = static_cast<std::uint32_t>((pcm.size() + bytesPerBuffer - 1) / bytesPerBuffer);
  SetWaveInSource(TestWaveInSource());
  ResetTestWave();
  FeedTestWave(pcm.data(), pcm.size());
  EndTestWave();
  makeBuffers(writer.audio, count, static_cast<std::int32_t>(writer.period));
  return writer.audio.bufferCount == count;
}

struct Movie {
  JpegEncoder encoder{};
  std::vector<std::uint8_t> output;
};

// What the writer would say on the host, said by this command instead.
std::string WriterLine;
void KeepWriterLine(const std::string& line, bool) { WriterLine = line; }

// Ends the movie; a failed one is deleted. Returns the exit code.
int Close(AviWriter& writer, int code, std::string message) {
  if (code) {
    discardMovie(writer);
  } else if (!finish(writer)) {
    code = 1;
    message = WriterLine;
  }
  tearDown(writer);
  SetWaveInSource(nullptr);
  if (code) std::fprintf(stderr, "lumeko-codec avi: %s\n", message.c_str());
  return code;
}

int Record(const AviOptions& o, FrameReader& frames, std::vector<std::uint8_t>& frame,
           const std::vector<std::uint8_t>& pcm,
           const std::u16string& devicePath) {
  auto movie = std::make_unique<Movie>();
  JpegEncoder& encoder = movie->encoder;
  movie->output.resize(frames.frameBytes * 2 + 65536);
  setQuality(encoder, o.quality);
  encoder.workspace.decimationX = o.decimationX;
  encoder.workspace.decimationY = o.decimationY;
  writeHeader(encoder, frames.width / o.decimationX, frames.height / o.decimationY, movie->output.data());

  AviWriter& writer = TheAviWriter;
  setUp(writer, encoder, movie->output.data(), movie->output.size());
  writer.period = o.period;
  const bool sound = !pcm.empty();
  if (sound && !RecordSound(writer, pcm)) {
    tearDown(writer);
    std::fprintf(stderr, "lumeko-codec avi: no memory for the sound buffers\n");
    return 1;
  }
  const std::uint64_t delivered = WaveInBuffersDelivered();
  SetHostLineSink(KeepWriterLine);
  DeleteFileW(devicePath.c_str());  // OUT is replaced, as by the other commands
  if (!start(writer, devicePath.c_str(), sound)) {
    tearDown(writer);
    std::fprintf(stderr, "lumeko-codec avi: cannot create %s\n", o.out.c_str());
    return 1;
  }
  if (sound && (!writer.soundOn ||
                !WaitWaveInBuffersDelivered(delivered + writer.audio.bufferCount, SoundWaitMs))) {
    return Close(writer, 1, "the sound could not be recorded");
  }

  std::string error;
  std::size_t count = 0;
  for (int more = 1; more > 0; more = ReadNextFrame(frames, frame, error)) {  // the first frame is read
    if (!o.times.empty() && count == o.times.size()) {
      return Close(writer, 2, TimesMismatch(count + 1, o.times.size()));
    }
    if (!addFrame(writer, frame.data(), FrameTime(o, count))) {
      return Close(writer, 1, "frame " + std::to_string(count + 1) + " could not be encoded or written");
    }
    ++count;
  }
  if (!error.empty()) return Close(writer, 2, error);
  if (!o.times.empty() && count != o.times.size()) {
    return Close(writer, 2, TimesMismatch(count, o.times.size()));
  }
  return Close(writer, 0, "");
}

}  // namespace

int RunAviCommand(int argc, char** argv) {
  AviOptions options;
  const std::string bad = ParseOptions(argc, argv, options);
  if (!bad.empty()) return Fail(bad);
  FrameReader frames;
  std::vector<std::uint8_t> frame;
  std::string error;
  if (!OpenFrameReader(options.in, options.width, options.height, frames, error)) return Fail(error);
  const int first = ReadNextFrame(frames, frame, error);
  if (first <= 0) return Fail(first < 0 ? error : options.in + ": shorter than one frame");
  const std::string geometry = CheckGeometry(options, frames);
  if (!geometry.empty()) return Fail(geometry);
  std::vector<std::uint8_t> pcm;
  if (!options.audio.empty() && !ReadPcm(options.audio, pcm, error)) return Fail(error);
  std::u16string devicePath;
  if (!MapOutput(options.out, devicePath, error)) return Fail(error);
  return Record(options, frames, frame, pcm, devicePath);
}
