// lumeko-codec jpeg and bmp: one UYVY frame to the file a photo of it would be.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/BmpWriter.h"
#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "tools/CodecCommands.h"
#include "tools/CodecContract.h"
#include "tools/FrameInput.h"
#include "tools/OutputDraft.h"

namespace {

struct Options {
  int width = 0, height = 0;
  int decimationX = 1, decimationY = 1;
  int quality = 2;
  InOut files;
};

bool ParseJpegOptions(int argc, char** argv, Options& o, std::string& error) {
  Arguments arguments;
  return ScanArguments(argc, argv, {"--size", "--decimate", "--quality"}, arguments, error) &&
         TakeInOut(arguments, false, o.files, error) && TakeSize(arguments, o.width, o.height, error) &&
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

// The JPEG stream of the frame. A buffer twice the frame's size holds it unless the picture is
// noise; then it is encoded again into room for the largest stream it can give.
bool Encode(const Options& o, const FrameReader& reader, const std::vector<std::uint8_t>& frame,
            std::vector<std::uint8_t>& stream) {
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
  for (std::size_t capacity : {usual, largest}) {
    // Left uninitialised: the pages the stream does not reach are never touched.
    const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[capacity]);
    jpeg::writeHeader(encoder, width, height, buffer.get());
    if (jpeg::encodeFrame(encoder, buffer.get(), capacity, frame.data())) {
      stream.assign(buffer.get(), buffer.get() + encoder.info.totalLength);
      return true;
    }
  }
  return false;
}

}  // namespace

int RunJpegCommand(int argc, char** argv) {
  Options o;
  std::string error;
  FrameReader reader;
  std::vector<std::uint8_t> frame;
  if (!ParseJpegOptions(argc, argv, o, error) || !OpenFrameReader(o.files.in, o.width, o.height, reader, error) ||
      !CheckPicture(reader.width, reader.height, o.decimationX, o.decimationY, error) ||
      !ReadFirstFrame(reader, frame, error)) {
    return Fail("jpeg", ExitBadInput, error);
  }
  std::vector<std::uint8_t> stream;
  if (!Encode(o, reader, frame, stream)) return Fail("jpeg", ExitCannotWrite, "the picture could not be encoded");
  OutputDraft draft;
  if (!OpenDraft(o.files.out, draft, error) || !WriteDraft(draft, stream.data(), stream.size(), error) ||
      !CommitDraft(draft, error)) {
    return Fail("jpeg", ExitCannotWrite, error);
  }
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
  image::flipVertical(image);
  FreeDraftName(draft);
  errno = 0;
  const bool written = image::writeBmp(image, DraftDevicePath(draft).c_str());
  const int failure = errno;
  if (!written) {
    return Fail("bmp", ExitCannotWrite,
                CannotWrite(draft, failure ? std::strerror(failure) : "the picture could not be written"));
  }
  if (!CommitDraft(draft, error)) return Fail("bmp", ExitCannotWrite, error);
  return ExitOk;
}
