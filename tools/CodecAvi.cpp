// lumeko-codec avi: a movie from frames, written by the program's own AVI writer. Frame i
// arrives at time Ti. The sound, if any, fills the movie's slots from its first on, as if it had
// all been recorded before the first frame arrived; it is read only as far as the movie uses it.
// Input that turns out bad only part-way (too many or too few frames for --times, a cut frame)
// still gives exit 2 and no OUT.

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/JpegEncoder.h"
#include "movie/AviWriter.h"
#include "platform/Files.h"
#include "tools/CodecCommands.h"
#include "tools/CodecContract.h"
#include "tools/CodecProgress.h"
#include "tools/FrameInput.h"
#include "tools/OutputDraft.h"
#include "tools/PcmSource.h"

namespace {

constexpr std::uint32_t FirstFrameTime = 1000;
constexpr std::size_t SoundBytesPerMs = 16;  // 8 kHz, 16 bits, one channel

struct AviOptions {
  int width = 0, height = 0;
  int decimationX = 1, decimationY = 1;
  int quality = 2;  // the "JPG Medium" choice
  std::uint32_t period = 0;
  std::vector<std::uint32_t> times;
  int fps = 0;
  std::string audio;
  bool quiet = false;
  InOut files;
};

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

bool ParseOptions(int argc, char** argv, AviOptions& o, std::string& error) {
  Arguments arguments;
  if (!ScanArguments(argc, argv, {"--size", "--decimate", "--quality", "--period", "--times", "--fps", "--audio"},
                     arguments, error) ||
      !TakeInOut(arguments, false, o.files, error) || !TakeSize(arguments, o.width, o.height, error) ||
      !TakeDecimation(arguments, o.decimationX, o.decimationY, error) || !TakeQuality(arguments, o.quality, error)) {
    return false;
  }
  o.quiet = arguments.quiet;
  if (!OptionValue(arguments, "--period")) return error = "needs --period MS", false;
  if (!TakePeriod(arguments, o.period, error)) return false;
  long long number = 0;
  const char* times = OptionValue(arguments, "--times");
  if (times && !ParseTimes(times, o.times)) return error = "--times needs non-decreasing milliseconds T1,T2,...", false;
  if (const char* fps = OptionValue(arguments, "--fps")) {
    if (!ParseNumber(fps, 1, 1000, number)) return error = "--fps needs 1 to 1000", false;
    o.fps = static_cast<int>(number);
  }
  if (o.times.empty() == (o.fps == 0)) return error = "needs either --times or --fps", false;
  if (const char* audio = OptionValue(arguments, "--audio")) {
    o.audio = audio;
    if (o.audio.empty()) return error = "--audio is an empty name", false;
    if (o.audio == "-" && o.files.in == "-") return error = "IN and --audio cannot both be standard input", false;
  }
  return o.width == 0 || CheckPicture(o.width, o.height, o.decimationX, o.decimationY, error);
}

std::uint32_t FrameTime(const AviOptions& o, std::size_t i) {
  if (!o.times.empty()) return o.times[i];
  return FirstFrameTime + static_cast<std::uint32_t>(i * 1000 / static_cast<std::size_t>(o.fps));
}

std::string TimesMismatch(const std::string& in, std::size_t frames, std::size_t times) {
  return in + " has " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " but --times gives " +
         std::to_string(times);
}

// Ends the movie on every path: a movie not finished is discarded, and the sound file is closed.
struct MovieSession {
  AviWriter& writer;
  MovieLinesSilenced silenced;  // the writer's own lines, until the movie has ended
  explicit MovieSession(AviWriter& movieWriter) : writer(movieWriter) {}
  MovieSession(const MovieSession&) = delete;
  MovieSession& operator=(const MovieSession&) = delete;
  ~MovieSession() {
    avi::discardMovie(writer);
    avi::tearDown(writer);
    writer.sound = {};
    ClosePcm();
  }
};

// Why a frame could not be added.
std::string FrameNotAdded(const AviWriter& writer, const OutputDraft& draft, std::size_t frame) {
  if (writer.error) return CannotWrite(draft, std::strerror(writer.error));
  if (writer.encoder->info.totalLength == 0) return "frame " + std::to_string(frame) + " could not be encoded";
  return CannotWrite(draft, "the movie would pass " + std::to_string(writer.sizeLimit) + " bytes at frame " +
                                std::to_string(frame));
}

// Finishes the movie: it counts only with every frame in it and its index and header written.
bool FinishMovie(AviWriter& writer, const OutputDraft& draft, std::string& error) {
  if (avi::finish(writer) && writer.framesDropped == 0 && writer.error == 0) return true;
  const int failure = writer.error ? writer.error : writer.framesDropped ? ENOSPC : EIO;
  return error = CannotWrite(draft, std::strerror(failure)), false;
}

// Writes the movie into the draft, the first frame already read. Returns the exit code.
int Record(const AviOptions& o, FrameReader& frames, std::vector<std::uint8_t>& frame, OutputDraft& draft,
           std::string& error) {
  auto encoder = std::make_unique<JpegEncoder>();
  std::vector<std::uint8_t> output(frames.frameBytes * 2 + 65536);
  jpeg::setQuality(*encoder, o.quality);
  encoder->workspace.decimationX = o.decimationX;
  encoder->workspace.decimationY = o.decimationY;
  jpeg::writeHeader(*encoder, frames.width / o.decimationX, frames.height / o.decimationY, output.data());

  auto ownWriter = std::make_unique<AviWriter>();
  AviWriter& writer = *ownWriter;
  MovieSession session{writer};
  avi::setUp(writer, *encoder, output.data(), output.size());
  writer.period = o.period;
  const bool soundOn = !o.audio.empty();
  if (soundOn && !PcmSoundInput(SoundBytesPerMs * o.period, writer.sound)) {
    return error = "no memory for the sound buffers", ExitCannotWrite;
  }
  FreeDraftName(draft);
  errno = 0;
  if (!avi::start(writer, DraftDevicePath(draft).c_str(), soundOn)) {
    return error = CannotWrite(draft, errno ? std::strerror(errno) : "the movie could not be started"), ExitCannotWrite;
  }
  if (soundOn && !writer.soundOn) return error = "the sound could not be recorded", ExitCannotWrite;

  Progress progress("avi", o.times.empty() ? frames.knownFrames : o.times.size(), o.quiet);
  for (int more = 1; more > 0;) {  // the first frame is read
    const std::size_t index = frames.frames - 1;
    if (!o.times.empty() && index == o.times.size()) {
      std::size_t rest = 0;
      if (!SkipRemainingFrames(frames, rest, error)) return ExitBadInput;
      return error = TimesMismatch(frames.name, frames.frames, o.times.size()), ExitBadInput;
    }
    const bool added = avi::addFrame(writer, frame.data(), FrameTime(o, index));
    // The writer read the sound of the slots this frame filled.
    if (soundOn && !CheckPcm(error)) return ExitBadInput;
    if (!added) return error = FrameNotAdded(writer, draft, index + 1), ExitCannotWrite;
    CountFrame(progress);
    more = ReadNextFrame(frames, frame, error);
    if (more < 0) return ExitBadInput;
  }
  if (!o.times.empty() && frames.frames != o.times.size()) {
    return error = TimesMismatch(frames.name, frames.frames, o.times.size()), ExitBadInput;
  }
  if (!FinishMovie(writer, draft, error) || !CommitDraft(draft, error)) return ExitCannotWrite;
  return ExitOk;
}

}  // namespace

int RunAviCommand(int argc, char** argv) {
  AviOptions o;
  std::string error;
  FrameReader frames;
  std::vector<std::uint8_t> frame;
  if (!ParseOptions(argc, argv, o, error) || !OpenFrameReader(o.files.in, o.width, o.height, frames, error) ||
      !CheckPicture(frames.width, frames.height, o.decimationX, o.decimationY, error)) {
    return Fail("avi", ExitBadInput, error);
  }
  if (!o.times.empty() && frames.knownFrames && frames.knownFrames != o.times.size()) {
    return Fail("avi", ExitBadInput, TimesMismatch(frames.name, frames.knownFrames, o.times.size()));
  }
  if (ReadNextFrame(frames, frame, error) <= 0) return Fail("avi", ExitBadInput, error);
  if (!o.audio.empty() && !OpenPcm(o.audio, error)) {
    ClosePcm();
    return Fail("avi", ExitBadInput, error);
  }
  OutputDraft draft;
  if (!OpenDraft(o.files.out, draft, error)) {
    ClosePcm();
    return Fail("avi", ExitCannotWrite, error);
  }
  const int code = Record(o, frames, frame, draft, error);
  return code == ExitOk ? ExitOk : Fail("avi", code, error);
}
