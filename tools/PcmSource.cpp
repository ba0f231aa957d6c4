/*
 * Feeds 16-bit sound from a file or standard input to a consumer that pulls it through the
 * callbacks in SoundInput. The callbacks share one record, Pcm, so one source is open at a time.
 * OpenPcm comes first, PcmSoundInput then supplies the buffer, Take fills it on each call, and
 * CheckPcm turns what Take noted into an error line.
 */
#include "tools/PcmSource.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdint>
#include <memory>
#include <new>

#include "tools/CodecContract.h"

namespace {

struct PcmFile {
  std::FILE* file = nullptr;
  std::string name;
  std::unique_ptr<std::uint8_t[]> buffer;
  std::size_t bufferBytes = 0;
  std::uint64_t bytesRead = 0;
  bool ended = false;    // the file has no more
  int readFailure = 0;   // errno of a failed read
};
PcmFile Pcm;

bool Open(void*) { return Pcm.file && Pcm.buffer; }

// A whole buffer, or what is left at the end of the file; none once it has ended.
const std::uint8_t* Take(void*, std::uint32_t& bytes) {
  bytes = 0;
  if (Pcm.ended) return nullptr;
  const std::size_t got = std::fread(Pcm.buffer.get(), 1, Pcm.bufferBytes, Pcm.file);
  // fread comes up short only at the end or on an error, so no further read is tried. With a
  // 1600-byte buffer, 4000 bytes arrive as 1600, 1600 and 800, then null.
  if (got < Pcm.bufferBytes) {
    Pcm.ended = true;
    // EIO stands in for a zero errno, because zero in readFailure means no failure.
    if (std::ferror(Pcm.file)) Pcm.readFailure = errno ? errno : EIO;
  }
  Pcm.bytesRead += got;
  bytes = static_cast<std::uint32_t>(got);
  return got ? Pcm.buffer.get() : nullptr;
}

void Close(void*) {}

}  // namespace

bool OpenPcm(const std::string& path, std::string& error) {
  Pcm.name = InputName(path);
  Pcm.file = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  Pcm.bytesRead = 0;
  Pcm.ended = false;
  Pcm.readFailure = 0;
  if (!Pcm.file) return error = "cannot read " + Pcm.name + ": " + std::strerror(errno), false;
  struct stat status {};
  if (fstat(fileno(Pcm.file), &status) != 0) return error = "cannot read " + Pcm.name + ": " + std::strerror(errno), false;
  if (S_ISDIR(status.st_mode)) return error = "cannot read " + Pcm.name + ": it is a folder", false;
  // A pipe or device has no size to check here; CheckPcm judges it once its end is reached.
  if (!S_ISREG(status.st_mode)) return true;
  const off_t at = ftello(Pcm.file);
  // Counts from the current position, as standard input may be partly read: 1000 bytes at offset
  // 200 leave 800.
  const std::uint64_t known = status.st_size > at && at >= 0 ? static_cast<std::uint64_t>(status.st_size - at) : 0;
  if (known == 0) return error = Pcm.name + " holds no sound", false;
  if (known % 2) return error = Pcm.name + " does not hold whole 16-bit samples", false;
  return true;
}

bool PcmSoundInput(std::size_t bytesPerBuffer, SoundInput& input) {
  Pcm.buffer.reset(new (std::nothrow) std::uint8_t[bytesPerBuffer]);
  Pcm.bufferBytes = Pcm.buffer ? bytesPerBuffer : 0;
  input = {&Pcm, Open, Take, Close};
  return Pcm.buffer != nullptr;
}

bool CheckPcm(std::string& error) {
  if (Pcm.readFailure) return error = "cannot read " + Pcm.name + ": " + std::strerror(Pcm.readFailure), false;
  if (Pcm.ended && Pcm.bytesRead == 0) return error = Pcm.name + " holds no sound", false;
  if (Pcm.ended && Pcm.bytesRead % 2) return error = Pcm.name + " does not hold whole 16-bit samples", false;
  return true;
}

void ClosePcm() {
  if (Pcm.file && Pcm.file != stdin) std::fclose(Pcm.file);
  Pcm.file = nullptr;
  Pcm.buffer.reset();
  Pcm.bufferBytes = 0;
}
