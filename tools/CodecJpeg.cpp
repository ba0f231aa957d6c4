// lumeko-codec jpeg and bmp: one UYVY frame to the file a photo of it would be.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/ImageBuffer.h"
#include "image/JpegEncoder.h"
#include "platform/Files.h"
#include "platform/WideString.h"
#include "tools/CodecCommands.h"
#include "tools/FrameInput.h"

namespace {

struct Options {
  int width = 0, height = 0;
  int decimationX = 1, decimationY = 1;
  int quality = 2;
  std::string in, out;
};

int Fail(const char* command, const std::string& message) {
  std::fprintf(stderr, "lumeko-codec %s: %s\n", command, message.c_str());
  return 2;
}

bool ParseQuality(const char* text, int& quality) {
  if (text[0] < '0' || text[0] > '6' || text[1] != '\0') return false;
  quality = text[0] - '0';
  return true;
}

bool ParseDecimation(const char* text, int& h, int& v) {
  if (std::strlen(text) != 3 || text[1] != 'x') return false;
  if ((text[0] != '1' && text[0] != '2') || (text[2] != '1' && text[2] != '2')) return false;
  h = text[0] - '0';
  v = text[2] - '0';
  return true;
}

// Parses the arguments of jpeg (withJpegOptions) or bmp; false with a reason.
bool ParseOptions(int argc, char** argv, bool withJpegOptions, Options& options,
                  std::string& error) {
  std::vector<std::string> positional;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool takesValue = arg == "--size" || (withJpegOptions && (arg == "--decimate" || arg == "--quality"));
    if (takesValue) {
      if (i + 1 >= argc) return error = arg + " needs a value", false;
      const char* value = argv[++i];
      if (arg == "--size" && !ParseSize(value, options.width, options.height))
        return error = "bad --size '" + std::string(value) + "' (WxH)", false;
      if (arg == "--decimate" && !ParseDecimation(value, options.decimationX, options.decimationY))
        return error = "bad --decimate '" + std::string(value) + "' (1x1, 2x1, 1x2 or 2x2)", false;
      if (arg == "--quality" && !ParseQuality(value, options.quality))
        return error = "bad --quality '" + std::string(value) + "' (0 to 6)", false;
    } else if (arg.size() > 1 && arg[0] == '-') {
      return error = "unknown option " + arg, false;
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return error = "expected IN and OUT", false;
  if (options.width == 0) return error = "--size WxH is required", false;
  options.in = positional[0];
  options.out = positional[1];
  return true;
}

bool ReadOneFrame(const Options& options, std::vector<std::uint8_t>& frame, std::string& error) {
  FrameSource source;
  if (!ReadFrames(options.in, options.width, options.height, 1, source, error)) return false;
  frame = std::move(source.frames.front());
  return true;
}

bool WriteHostFile(const std::string& path, const std::uint8_t* data, std::size_t bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, bytes, file) == bytes;
  const bool closed = std::fclose(file) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}

}  // namespace

int RunJpegCommand(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, true, options, error)) return Fail("jpeg", error);
  if (options.width % options.decimationX || options.height % options.decimationY)
    return Fail("jpeg", "the size is not a multiple of the decimation");
  const int width = options.width / options.decimationX;
  const int height = options.height / options.decimationY;
  if (width % 16 || height % 8)
    return Fail("jpeg", "the picture " + std::to_string(width) + "x" + std::to_string(height) +
                            " is not a whole number of 16x8 blocks");
  std::vector<std::uint8_t> frame;
  if (!ReadOneFrame(options, frame, error)) return Fail("jpeg", error);

  JpegEncoder& encoder = TheJpegEncoder;
  encoder.workspace.decimationX = options.decimationX;
  encoder.workspace.decimationY = options.decimationY;
  setQuality(encoder, options.quality);
  // Room for the largest stream the picture can give, so encoding never runs out.
  const std::size_t mcus = static_cast<std::size_t>(width / 16) * (height / 8);
  std::vector<std::uint8_t> stream(JpegHeaderLength + mcus * JpegWorstCaseMcuBytes + 16);
  writeHeader(encoder, width, height, stream.data());
  if (!encodeFrame(encoder, stream.data(), stream.size(), frame.data()))
    return Fail("jpeg", "the picture could not be encoded");
  if (!WriteHostFile(options.out, stream.data(), static_cast<std::size_t>(encoder.info.totalLength)))
    return Fail("jpeg", "cannot write " + options.out);
  return 0;
}

int RunBmpCommand(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, false, options, error)) return Fail("bmp", error);
  if (options.out.find('\\') != std::string::npos)
    return Fail("bmp", "the output path must not contain a backslash");
  std::vector<std::uint8_t> frame;
  if (!ReadOneFrame(options, frame, error)) return Fail("bmp", error);

  // The writer takes device paths: with the root at "/" an absolute host path is one.
  std::error_code ec;
  const std::filesystem::path host = std::filesystem::absolute(options.out, ec).lexically_normal();
  if (ec) return Fail("bmp", "cannot write " + options.out);
  SetDeviceRoot("/");
  const bool existed = std::filesystem::exists(host, ec);
  const std::u16string device = Widen(host.string());

  ImageBuffer image;
  init(image);
  image.header.width = options.width;
  image.header.height = options.height;
  image.header.sizeImage = static_cast<std::uint32_t>(frame.size());
  image.pixels = frame.data();
  image.external = true;
  flipVertical(image);
  const bool written = writeBmp(image, device.c_str());
  flipVertical(image);
  if (!written) {
    if (!existed && std::filesystem::is_regular_file(host, ec)) std::filesystem::remove(host, ec);
    return Fail("bmp", "cannot write " + options.out);
  }
  return 0;
}
