#include "tools/PcmSource.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "tools/CodecContract.h"

namespace {

std::mutex Mutex;
std::condition_variable Changed;
std::FILE* File = nullptr;       // read by the device's thread while the main thread waits
std::string Name;
std::uint64_t KnownBytes = 0;
std::uint64_t Allowed = 0;
std::uint64_t BytesRead = 0;
bool Ended = false;
bool Stopped = true;
int ReadFailure = 0;

bool Start() {
  std::lock_guard lock(Mutex);
  Stopped = false;
  return true;
}

std::size_t Read(std::uint8_t* data, std::size_t bytes) {
  std::unique_lock lock(Mutex);
  Changed.wait(lock, [] { return Stopped || Ended || BytesRead < Allowed; });
  if (Stopped || Ended) return 0;
  const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(bytes, Allowed - BytesRead));
  std::FILE* file = File;
  lock.unlock();
  const std::size_t got = std::fread(data, 1, wanted, file);
  const int failure = got < wanted && std::ferror(file) ? errno : 0;
  lock.lock();
  BytesRead += got;
  if (got < wanted) {
    Ended = true;
    ReadFailure = failure;
  }
  Changed.notify_all();
  return got;
}

void Stop() {
  std::lock_guard lock(Mutex);
  Stopped = true;
  Changed.notify_all();
}

constexpr WaveInSource Source{"pcm file", Start, Read, Stop};

}  // namespace

bool OpenPcm(const std::string& path, std::string& error) {
  Name = InputName(path);
  File = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  Allowed = BytesRead = KnownBytes = 0;
  Ended = false;
  Stopped = true;
  ReadFailure = 0;
  if (!File) return error = "cannot read " + Name + ": " + std::strerror(errno), false;
  struct stat status {};
  if (fstat(fileno(File), &status) != 0) return error = "cannot read " + Name + ": " + std::strerror(errno), false;
  if (S_ISDIR(status.st_mode)) return error = "cannot read " + Name + ": it is a folder", false;
  if (!S_ISREG(status.st_mode)) return true;
  const off_t at = ftello(File);
  KnownBytes = status.st_size > at && at >= 0 ? static_cast<std::uint64_t>(status.st_size - at) : 0;
  if (KnownBytes == 0) return error = Name + " holds no sound", false;
  if (KnownBytes % 2) return error = Name + " does not hold whole 16-bit samples", false;
  return true;
}

std::uint64_t PcmKnownBytes() { return KnownBytes; }

const WaveInSource* PcmWaveInSource() { return &Source; }

void AllowPcm(std::uint64_t total) {
  std::lock_guard lock(Mutex);
  Allowed = std::max(Allowed, total);
  Changed.notify_all();
}

bool WaitPcm(PcmProgress& progress, std::string& error) {
  std::unique_lock lock(Mutex);
  Changed.wait(lock, [] { return Stopped || Ended || BytesRead >= Allowed; });
  progress.bytesRead = BytesRead;
  progress.ended = Ended;
  progress.stopped = !Ended && BytesRead < Allowed;
  if (ReadFailure) return error = "cannot read " + Name + ": " + std::strerror(ReadFailure), false;
  if (Ended && BytesRead == 0) return error = Name + " holds no sound", false;
  if (Ended && BytesRead % 2) return error = Name + " does not hold whole 16-bit samples", false;
  if (progress.stopped) return error = "the sound could not be recorded", false;
  return true;
}

void ClosePcm() {
  if (File && File != stdin) std::fclose(File);
  File = nullptr;
}
