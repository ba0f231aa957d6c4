// The peer of `lumeko-codec jpeg` for whole-process comparisons: packed U Y0 V Y1 frames to JPEGs
// with libjpeg-turbo, 4:2:2 from planes, fast integer transform, our quantization tables. With a
// frame number in OUT (one %d or %0Nd) every frame of IN gets its own file, numbered from 1, in one
// process and with one compressor; otherwise the first frame is written to OUT. With --floor it does
// all but the encoding: the first frame is encoded once, in memory, and every frame read is written
// as that stream, so that the run costs what a process pays around its encoder. With --durable each
// file is written as lumeko-codec writes it: into a new file beside it, synced, renamed into place,
// the folder synced at the end.
// Usage: turbo-jpeg-frame WIDTHxHEIGHT QUALITY IN OUT [--floor] [--durable]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/peer/TurboJpegPeer.h"
#include "image/JpegEncoder.h"

// clang-format off
#include <jpeglib.h>
// clang-format on

namespace {

// OUT with one %d or %0Nd and no other '%': the number's place, or npos for a plain name.
bool FindNumber(const std::string& out, std::size_t& at, std::size_t& length, int& digits) {
  at = std::string::npos;
  for (std::size_t i = out.find('%'); i != std::string::npos; i = out.find('%', i + 1)) {
    std::size_t end = i + 1;
    digits = 0;
    if (end + 1 < out.size() && out[end] == '0' && out[end + 1] >= '1' && out[end + 1] <= '9') {
      digits = out[end + 1] - '0';
      end += 2;
    }
    if (at != std::string::npos || end >= out.size() || out[end] != 'd') return false;
    at = i;
    length = end + 1 - i;
  }
  return true;
}

std::string FrameName(const std::string& out, std::size_t at, std::size_t length, int digits, int number) {
  std::string text = std::to_string(number);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return out.substr(0, at) + text + out.substr(at + length);
}

// The file for one frame: name itself, or with durable a new file beside it (tmp) that Close
// syncs and renames to name.
struct Output {
  std::FILE* file = nullptr;
  std::string tmp;
};

bool Open(const std::string& name, bool durable, Output& o) {
  if (!durable) return (o.file = std::fopen(name.c_str(), "wb")) != nullptr;
  o.tmp = name + ".XXXXXX";
  const int fd = mkostemp(o.tmp.data(), O_CLOEXEC);
  return fd >= 0 && (o.file = fdopen(fd, "wb")) != nullptr;
}

bool Close(const std::string& name, const Output& o) {
  if (o.tmp.empty()) return std::fclose(o.file) == 0;
  const mode_t mask = umask(0);
  umask(mask);
  const bool synced = std::fflush(o.file) == 0 && fchmod(fileno(o.file), 0666 & ~mask) == 0 && fsync(fileno(o.file)) == 0;
  return std::fclose(o.file) == 0 && synced && std::rename(o.tmp.c_str(), name.c_str()) == 0;
}

void SyncFolderOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int width = 0, height = 0;
  bool floor = false, durable = false, known = true;
  for (int i = 5; i < argc; ++i) {
    floor |= std::strcmp(argv[i], "--floor") == 0;
    durable |= std::strcmp(argv[i], "--durable") == 0;
    known &= std::strcmp(argv[i], "--floor") == 0 || std::strcmp(argv[i], "--durable") == 0;
  }
  if (argc < 5 || !known || std::sscanf(argv[1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0 ||
      width % 16 || height % 8) {
    std::fprintf(stderr, "usage: turbo-jpeg-frame WIDTHxHEIGHT QUALITY IN OUT [--floor] [--durable] (width a multiple of 16, height of 8)\n");
    return 2;
  }
  const std::string out = argv[4];
  std::size_t at = 0, length = 0;
  int digits = 0;
  if (!FindNumber(out, at, length, digits)) {
    std::fprintf(stderr, "turbo-jpeg-frame: a '%%' in OUT must be one %%d or %%0Nd\n");
    return 2;
  }
  const bool clip = at != std::string::npos;
  const std::size_t pixels = static_cast<std::size_t>(width) * height;
  std::vector<std::uint8_t> frame(pixels * 2);
  std::FILE* in = std::fopen(argv[3], "rb");
  if (!in) {
    std::fprintf(stderr, "turbo-jpeg-frame: cannot read %s\n", argv[3]);
    return 1;
  }
  static JpegEncoder tables{};
  jpeg::setQuality(tables, std::atoi(argv[2]));
  unsigned int luma[64], chroma[64];
  for (int i = 0; i < 64; ++i) {
    luma[i] = tables.tables.lumaQuantization[i];
    chroma[i] = tables.tables.chromaQuantization[i];
  }
  std::vector<std::uint8_t> yPlane(pixels), uPlane(pixels / 2), vPlane(pixels / 2);
  jpeg_compress_struct cinfo;
  jpeg_error_mgr errors;
  cinfo.err = jpeg_std_error(&errors);
  jpeg_create_compress(&cinfo);

  auto toPlanes = [&] {
    for (std::size_t pair = 0; pair < uPlane.size(); ++pair) {
      uPlane[pair] = frame[4 * pair];
      yPlane[2 * pair] = frame[4 * pair + 1];
      vPlane[pair] = frame[4 * pair + 2];
      yPlane[2 * pair + 1] = frame[4 * pair + 3];
    }
  };
  unsigned char* stream = nullptr;
  unsigned long streamBytes = 0;
  int number = 0;
  while (std::fread(frame.data(), 1, frame.size(), in) == frame.size()) {
    ++number;
    if (floor && !stream) {
      toPlanes();
      jpeg_mem_dest(&cinfo, &stream, &streamBytes);
      peer::SetUpCompressor(cinfo, width, height, luma, chroma);
      jpeg_start_compress(&cinfo, TRUE);
      peer::WritePlanes(cinfo, yPlane.data(), uPlane.data(), vPlane.data(), width, height);
      jpeg_finish_compress(&cinfo);
    }
    const std::string name = clip ? FrameName(out, at, length, digits, number) : out;
    Output output;
    if (!Open(name, durable, output)) {
      std::fprintf(stderr, "turbo-jpeg-frame: cannot write %s\n", name.c_str());
      return 1;
    }
    if (floor) {
      std::fwrite(stream, 1, streamBytes, output.file);
    } else {
      toPlanes();
      jpeg_stdio_dest(&cinfo, output.file);
      peer::SetUpCompressor(cinfo, width, height, luma, chroma);
      jpeg_start_compress(&cinfo, TRUE);
      peer::WritePlanes(cinfo, yPlane.data(), uPlane.data(), vPlane.data(), width, height);
      jpeg_finish_compress(&cinfo);
    }
    if (!Close(name, output)) {
      std::fprintf(stderr, "turbo-jpeg-frame: cannot write %s\n", name.c_str());
      return 1;
    }
    if (!clip) break;
  }
  if (durable && number > 0) SyncFolderOf(clip ? FrameName(out, at, length, digits, number) : out);
  jpeg_destroy_compress(&cinfo);
  std::free(stream);
  std::fclose(in);
  if (number == 0) {
    std::fprintf(stderr, "turbo-jpeg-frame: no %dx%d frame in %s\n", width, height, argv[3]);
    return 1;
  }
  return 0;
}
