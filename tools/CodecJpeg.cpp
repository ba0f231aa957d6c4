// lumeko-codec jpeg and bmp: one UYVY frame to the file a photo of it would be; jpeg also writes
// every frame of a clip, one file each, when OUT holds a frame number.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "image/BmpWriter.h"
#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "platform/Files.h"
#include "tools/CodecCommands.h"
#include "tools/CodecContract.h"
#include "tools/CodecProgress.h"
#include "tools/FrameInput.h"
#include "tools/OutputDraft.h"

namespace {

struct Options {
  int width = 0, height = 0;
  int decimationX = 1, decimationY = 1;
  int quality = 2;
  bool quiet = false;
  InOut files;
};

bool ParseJpegOptions(int argc, char** argv, Options& o, std::string& error) {
  Arguments arguments;
  if (!ScanArguments(argc, argv, {"--size", "--decimate", "--quality"}, arguments, error)) return false;
  o.quiet = arguments.quiet;
  return TakeInOut(arguments, false, o.files, error) && TakeSize(arguments, o.width, o.height, error) &&
         TakeDecimation(arguments, o.decimationX, o.decimationY, error) &&
         TakeQuality(arguments, o.quality, error) &&
         (o.width == 0 || CheckPicture(o.width, o.height, o.decimationX, o.decimationY, error));
}

bool ParseBmpOptions(int argc, char** argv, Options& o, std::string& error) {
  Arguments arguments;
  return ScanArguments(argc, argv, {"--size"}, arguments, error) &&
         TakeInOut(arguments, false, o.files, error) && TakeSize(arguments, o.width, o.height, error);
}

// A BMP file states its size in 32 bits: the 54-byte header and rows of 3-byte pixels padded to
// 4 bytes must stay under 4 GB.
bool CheckBmpSize(int width, int height, std::string& error) {
  const std::uint64_t rowBytes = (static_cast<std::uint64_t>(width) * 3 + 3) & ~std::uint64_t{3};
  if (54 + rowBytes * static_cast<std::uint64_t>(height) <= 0xFFFFFFFF) return true;
  error = "a " + std::to_string(width) + "x" + std::to_string(height) + " picture does not fit a BMP file (4 GB at most)";
  return false;
}

// The JPEG stream of the frame into buffer, which is kept for the next frame: its length, or 0.
// Room for twice the frame holds the stream unless the picture is noise; then it is encoded again
// into room for the largest stream it can give.
std::size_t Encode(const Options& o, const FrameReader& reader, const std::vector<std::uint8_t>& frame,
                   std::unique_ptr<std::uint8_t[]>& buffer, std::size_t& capacity) {
  auto ownEncoder = std::make_unique<JpegEncoder>();
  JpegEncoder& encoder = *ownEncoder;
  encoder.workspace.decimationX = o.decimationX;
  encoder.workspace.decimationY = o.decimationY;
  jpeg::setQuality(encoder, o.quality);
  const int width = reader.width / o.decimationX;
  const int height = reader.height / o.decimationY;
  const std::size_t mcus = static_cast<std::size_t>(width / 16) * (height / 8);
  const std::size_t largest = JpegHeaderLength + mcus * JpegWorstCaseMcuBytes + 16;
  const std::size_t usual = std::min(largest, JpegHeaderLength + 2 * frame.size() + 65536);
  for (std::size_t room : {usual, largest}) {
    if (capacity < room) {
      // Left uninitialised: the pages the stream does not reach are never touched.
      buffer.reset(new std::uint8_t[room]);
      capacity = room;
    }
    jpeg::writeHeader(encoder, width, height, buffer.get());
    if (jpeg::encodeFrame(encoder, buffer.get(), room, frame.data())) return encoder.info.totalLength;
  }
  return 0;
}

// Writes stream as out. For a frame of a clip the folder is synced only when the next frame goes
// elsewhere or the clip ends: unsynced is then the folder of the last frame written.
bool WriteStream(const std::string& out, const std::uint8_t* stream, std::size_t bytes, std::string& error,
                 std::filesystem::path* unsynced = nullptr) {
  OutputDraft draft;
  if (!OpenDraft(out, draft, error) || !WriteDraft(draft, stream, bytes, error)) return false;
  if (!unsynced) return CommitDraft(draft, error);
  if (!unsynced->empty() && *unsynced != draft.folder) SyncFolder(*unsynced);
  *unsynced = draft.folder;
  return CommitDraft(draft, error, false);
}

// Fails the clip at frame number (from 1): says so and removes the frames written before it.
int FailClip(int code, std::size_t number, const std::string& error, const FramePattern& pattern) {
  for (std::size_t written = 1; written < number; ++written) unlink(FrameFileName(pattern, written).c_str());
  return Fail("jpeg", code, "frame " + std::to_string(number) + ": " + error);
}

// Every frame of IN to its own file, read and written one at a time.
int EncodeClip(const Options& o, const FramePattern& pattern, FrameReader& reader) {
  std::vector<std::uint8_t> frame;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  std::filesystem::path unsynced;
  std::string error;
  Progress progress("jpeg", reader.knownFrames, o.quiet);
  for (std::size_t number = 1;; ++number) {
    const int got = ReadNextFrame(reader, frame, error);
    if (got == 0) {
      SyncFolder(unsynced);
      return ExitOk;
    }
    if (got < 0) return FailClip(ExitBadInput, number, error, pattern);
    const std::size_t bytes = Encode(o, reader, frame, buffer, capacity);
    if (bytes == 0) return FailClip(ExitCannotWrite, number, "the picture could not be encoded", pattern);
    const std::string name = FrameFileName(pattern, number);
    if (!WriteStream(name, buffer.get(), bytes, error, &unsynced)) return FailClip(ExitCannotWrite, number, error, pattern);
    CountFrame(progress);
  }
}

}  // namespace

int RunJpegCommand(int argc, char** argv) {
  Options o;
  std::string error;
  FrameReader reader;
  FramePattern pattern;
  if (!ParseJpegOptions(argc, argv, o, error)) return Fail("jpeg", ExitBadInput, error);
  const int clip = ParseFramePattern(o.files.out, pattern, error);
  if (clip < 0 || !OpenFrameReader(o.files.in, o.width, o.height, reader, error) ||
      !CheckPicture(reader.width, reader.height, o.decimationX, o.decimationY, error)) {
    return Fail("jpeg", ExitBadInput, error);
  }
  if (clip) return EncodeClip(o, pattern, reader);
  std::vector<std::uint8_t> frame;
  if (!ReadFirstFrame(reader, frame, error)) return Fail("jpeg", ExitBadInput, error);
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t capacity = 0;
  const std::size_t bytes = Encode(o, reader, frame, buffer, capacity);
  if (bytes == 0) return Fail("jpeg", ExitCannotWrite, "the picture could not be encoded");
  if (!WriteStream(o.files.out, buffer.get(), bytes, error)) return Fail("jpeg", ExitCannotWrite, error);
  return ExitOk;
}

int RunBmpCommand(int argc, char** argv) {
  Options o;
  std::string error;
  FrameReader reader;
  std::vector<std::uint8_t> frame;
  if (!ParseBmpOptions(argc, argv, o, error) || !OpenFrameReader(o.files.in, o.width, o.height, reader, error) ||
      !CheckBmpSize(reader.width, reader.height, error) || !ReadFirstFrame(reader, frame, error)) {
    return Fail("bmp", ExitBadInput, error);
  }
  OutputDraft draft;
  if (!OpenDraft(o.files.out, draft, error)) return Fail("bmp", ExitCannotWrite, error);

  ImageBuffer image;
  image::init(image);
  image.header.width = reader.width;
  image.header.height = reader.height;
  image.header.sizeImage = static_cast<std::uint32_t>(frame.size());
  image.pixels = frame.data();
  image.external = true;
  FreeDraftName(draft);
  errno = 0;
  // The frame's rows are read bottom-up as they come: the frame is never turned.
  bool written = false;
  if (WFILE* file = _wfopen(DraftDevicePath(draft).c_str(), u"w+b")) {
    written = image::writeFrameAsBmp(image, file);
    written = fclose(file) == 0 && written;
  }
  const int failure = errno;
  if (!written) {
    return Fail("bmp", ExitCannotWrite,
                CannotWrite(draft, failure ? std::strerror(failure) : "the picture could not be written"));
  }
  if (!CommitDraft(draft, error)) return Fail("bmp", ExitCannotWrite, error);
  return ExitOk;
}
