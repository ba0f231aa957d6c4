#include "platform/Files.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <system_error>

#include <unistd.h>

#include "platform/WideString.h"

namespace fs = std::filesystem;

struct WFILE {
  std::FILE* file;
};

namespace {

fs::path Root = fs::current_path();
std::optional<fs::path> Card;  // the --card folder

std::mutex FaultMutex;
FileFaultPlan Faults;
long long WritesSincePlan = 0;
long long BytesSincePlan = 0;

// How many of the bytes a write may put down under the fault plan.
std::size_t AllowedBytes(std::size_t bytes) {
  std::lock_guard lock(FaultMutex);
  ++WritesSincePlan;
  if (Faults.failWrite > 0 && WritesSincePlan == Faults.failWrite) return 0;
  std::size_t allowed = bytes;
  if (Faults.diskFullAt >= 0) {
    long long room = Faults.diskFullAt - BytesSincePlan;
    if (room < 0) room = 0;
    if (static_cast<long long>(bytes) > room) allowed = static_cast<std::size_t>(room);
  }
  BytesSincePlan += static_cast<long long>(allowed);
  return allowed;
}

struct FlashCardSearch : KernelObject {};

// The card's folder name under the root, as the device names its first card.
constexpr const WCHAR* CardName = u"Storage Card";

}  // namespace

void SetDeviceRoot(const fs::path& root) { Root = root; }
const fs::path& DeviceRoot() { return Root; }

std::optional<fs::path> MapDevicePath(const WCHAR* devicePath) {
  if (!devicePath || !*devicePath) return std::nullopt;
  fs::path result = Root;
  bool first = true;
  std::u16string part;
  auto takePart = [&]() -> bool {
    if (part == u"..") return false;
    if (!part.empty() && part != u".") {
      // The card's folder is the --card folder when one was given.
      if (first && Card && part == CardName) result = *Card;
      else result /= Narrow(part);
      first = false;
    }
    part.clear();
    return true;
  };
  for (const WCHAR* c = devicePath; *c; ++c) {
    if (*c == u'\\' || *c == u'/') {
      if (!takePart()) return std::nullopt;
    } else {
      part += *c;
    }
  }
  if (!takePart()) return std::nullopt;
  return result;
}

WFILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  auto host = MapDevicePath(path);
  if (!host || !mode) return nullptr;
  std::FILE* file = std::fopen(host->c_str(), Narrow(mode).c_str());
  if (!file) return nullptr;
  return new WFILE{file};
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, WFILE* stream) {
  if (!stream || size == 0 || count == 0) return 0;
  const std::size_t bytes = size * count;
  const std::size_t allowed = AllowedBytes(bytes);
  const std::size_t written = allowed ? std::fwrite(data, 1, allowed, stream->file) : 0;
  return written / size;
}

std::size_t fread(void* data, std::size_t size, std::size_t count, WFILE* stream) {
  return stream ? std::fread(data, size, count, stream->file) : 0;
}

int fseek(WFILE* stream, long offset, int origin) {
  return stream ? std::fseek(stream->file, offset, origin) : -1;
}

long ftell(WFILE* stream) { return stream ? std::ftell(stream->file) : -1; }

int fflush(WFILE* stream) { return stream ? std::fflush(stream->file) : -1; }

int _chsize(WFILE* stream, long size) {
  if (!stream || size < 0 || std::fflush(stream->file) != 0) return -1;
  return ftruncate(fileno(stream->file), size);
}

int fclose(WFILE* stream) {
  if (!stream) return -1;
  int result = std::fclose(stream->file);
  delete stream;
  return result;
}

BOOL DeleteFileW(const WCHAR* path) {
  auto host = MapDevicePath(path);
  std::error_code error;
  return host && fs::is_regular_file(*host, error) && fs::remove(*host, error) ? TRUE : FALSE;
}

BOOL CreateDirectoryW(const WCHAR* path, void*) {
  auto host = MapDevicePath(path);
  std::error_code error;
  return host && fs::create_directory(*host, error) ? TRUE : FALSE;
}

void SetStorageCard(const std::optional<fs::path>& folder) { Card = folder; }

HANDLE FindFirstFlashCard(WIN32_FIND_DATAW* found) {
  std::error_code error;
  if (!found || !fs::is_directory(Card ? *Card : Root / Narrow(CardName), error)) return INVALID_HANDLE_VALUE;
  *found = WIN32_FIND_DATAW{};
  found->dwFileAttributes = 0x10 | 0x100;  // directory, temporary (a card)
  WideCopy(found->cFileName, std::size(found->cFileName), CardName);
  return new FlashCardSearch;
}

BOOL FindClose(HANDLE search) {
  if (!search || search == INVALID_HANDLE_VALUE) return FALSE;
  delete search;
  return TRUE;
}

void SetFileFaultPlan(const FileFaultPlan& plan) {
  std::lock_guard lock(FaultMutex);
  Faults = plan;
  WritesSincePlan = 0;
  BytesSincePlan = 0;
}

long long FileWriteCount() {
  std::lock_guard lock(FaultMutex);
  return WritesSincePlan;
}
