/*
 * Maps device paths to host folders and carries out the device's file calls there. Stream
 * operations and removals go through the backend that SetFileSystemBackend selects, while
 * questions about what a path is go straight to the host. Written bytes gather in the stream's
 * buffer, and reading, seeking, committing, truncating and closing drain it first, so the system's
 * file position agrees with the caller's. The folder layout and the card are plain globals that
 * every path lookup reads, so they are to be set before other threads use paths.
 */
#include "platform/Files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "platform/WideString.h"

namespace fs = std::filesystem;

// Only writes are buffered. The buffered bytes belong just after the descriptor's own position, so
// the caller's position is that offset plus used.
struct WFILE {
  int fd;
  // Stays set through later successes; only a successful _chsize clears it.
  int error = 0;                          // errno of the last failure
  std::unique_ptr<std::uint8_t[]> buffer;  // bytes written but not yet handed to the system
  std::size_t used = 0;
};

namespace {

constexpr std::size_t BufferBytes = 64 * 1024;

HostFolders Folders{fs::current_path(), std::nullopt, std::nullopt, fs::current_path(), true, std::nullopt};
std::optional<fs::path> Card;  // the --card folder

int SystemOpen(const char* path, int flags, int mode) { return ::open(path, flags, mode); }
long SystemWrite(int fd, const void* data, std::size_t bytes) { return ::write(fd, data, bytes); }
long SystemRead(int fd, void* data, std::size_t bytes) { return ::read(fd, data, bytes); }
long long SystemSeek(int fd, long long offset, int whence) { return ::lseek(fd, offset, whence); }
int SystemTruncate(int fd, long long size) { return ::ftruncate(fd, size); }
int SystemSync(int fd) { return ::fsync(fd); }
int SystemClose(int fd) { return ::close(fd); }
int SystemRename(const char* from, const char* to) { return ::rename(from, to); }
int SystemRemove(const char* path) { return ::unlink(path); }
// LOCK_NB makes a lock held elsewhere fail at once instead of waiting.
int SystemLock(int fd) { return ::flock(fd, LOCK_EX | LOCK_NB); }

constexpr FileSystemBackend SystemCalls{
    "system",     SystemOpen,  SystemWrite,  SystemRead,   SystemSeek, SystemTruncate,
    SystemSync,   SystemClose, SystemRename, SystemRemove, SystemLock,
};

std::atomic<const FileSystemBackend*> Backend{&SystemCalls};

// The open flags of a core-library mode; -1 for a mode it does not know.
int OpenFlags(const std::string& mode) {
  if (mode.empty()) return -1;
  const bool update = mode.find('+') != std::string::npos;
  const bool exclusive = mode.find('x') != std::string::npos;
  int flags = O_CLOEXEC;
  switch (mode[0]) {
    case 'r':
      if (exclusive) return -1;
      return flags | (update ? O_RDWR : O_RDONLY);
    // With 'x' the open fails when the file exists, so O_TRUNC cannot empty an existing file:
    // "w+x" gives O_RDWR, O_CREAT, O_TRUNC and O_EXCL.
    case 'w':
      flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC;
      return exclusive ? flags | O_EXCL : flags;
    default:
      return -1;
  }
}

// An error of 0 becomes EIO, so a failure cannot leave the stream looking sound. The result is
// false so that callers can return it directly.
bool Fail(WFILE* stream, int error) {
  stream->error = error ? error : EIO;
  return false;
}

// Writes all of [data, data + bytes) with as many system calls as it takes.
bool WriteThrough(WFILE* stream, const std::uint8_t* data, std::size_t bytes) {
  const FileSystemBackend& system = FileSystem();
  while (bytes > 0) {
    const long n = system.write(stream->fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes 0 bytes counts as EIO; trying again could loop for ever.
    if (n <= 0) return Fail(stream, n < 0 ? errno : EIO);
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return true;
}

// Hands the buffer to the system; on a failure its bytes are dropped.
bool Drain(WFILE* stream) {
  const std::size_t used = stream->used;
  // Emptied before the write: after a failure part of the bytes may already be in the file, and a
  // later drain would write them twice.
  stream->used = 0;
  return used == 0 || WriteThrough(stream, stream->buffer.get(), used);
}

struct FlashCardSearch : KernelObject {};

// The card's folder name under the root, as the device names its first card.
constexpr const WCHAR* CardName = u"Storage Card";

}  // namespace

void SetHostFolders(const HostFolders& folders) { Folders = folders; }
const HostFolders& HostFolderLayout() { return Folders; }
// Without folders of their own, photos and movies fall under the root's "My Documents". The card
// set by SetStorageCard stays as it is.
void SetDeviceRoot(const fs::path& root) { Folders = {root, std::nullopt, std::nullopt, root, true, std::nullopt}; }
const fs::path& DeviceRoot() { return Folders.root; }
const fs::path& SettingsFolder() { return Folders.settings; }

namespace {

// The parts of a device path, runs of separators and "." dropped; none when a part is "..".
std::optional<std::vector<std::u16string>> DeviceParts(const WCHAR* devicePath) {
  std::vector<std::u16string> parts(1);
  for (const WCHAR* c = devicePath; *c; ++c) {
    if (*c != u'\\' && *c != u'/') parts.back() += *c;
    else if (!parts.back().empty()) parts.emplace_back();
  }
  std::erase_if(parts, [](const std::u16string& part) { return part.empty() || part == u"."; });
  // ".." is refused rather than resolved, since appending it to a host folder would lead out of
  // that folder.
  if (std::find(parts.begin(), parts.end(), u"..") != parts.end()) return std::nullopt;
  return parts;
}

// The host folder that the leading parts of a device path name, and how many parts it takes.
std::pair<fs::path, std::size_t> HostBase(const std::vector<std::u16string>& parts) {
  // Names are compared with their case. Whatever matches no special folder stays under the root:
  // "\My Documents\My Pictures\a.jpg" takes two parts and leaves "a.jpg", but "\My
  // Documents\a.txt" takes none.
  if (!parts.empty() && Card && parts[0] == CardName) return {*Card, 1};
  if (!parts.empty() && Folders.earlier && u"\\" + parts[0] == EarlierStorage) return {*Folders.earlier, 1};
  if (parts.size() >= 2 && parts[0] == u"My Documents") {
    if (Folders.pictures && parts[1] == u"My Pictures") return {*Folders.pictures, 2};
    if (Folders.videos && parts[1] == u"My Videos") return {*Folders.videos, 2};
  }
  return {Folders.root, 0};
}

}  // namespace

// Works on the text alone, so the result need not exist. A path of separators only, such as "\",
// gives the root itself.
std::optional<fs::path> MapDevicePath(const WCHAR* devicePath) {
  if (!devicePath || !*devicePath) return std::nullopt;
  const auto parts = DeviceParts(devicePath);
  if (!parts) return std::nullopt;
  auto [result, taken] = HostBase(*parts);
  for (std::size_t i = taken; i < parts->size(); ++i) result /= Narrow((*parts)[i]);
  return result;
}

WFILE* _wfopen(const WCHAR* path, const WCHAR* mode) {
  auto host = MapDevicePath(path);
  const int flags = mode ? OpenFlags(Narrow(mode)) : -1;
  if (!host || flags < 0) {
    errno = !host ? ENOENT : EINVAL;
    return nullptr;
  }
  // Allocated before the open, so that running out of memory neither leaks a descriptor nor
  // truncates a file opened with "w".
  auto buffer = std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[BufferBytes]);
  if (!buffer) {
    errno = ENOMEM;
    return nullptr;
  }
  const int fd = FileSystem().open(host->c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  return new WFILE{fd, 0, std::move(buffer), 0};
}

std::size_t fwrite(const void* data, std::size_t size, std::size_t count, WFILE* stream) {
  if (!stream || size == 0 || count == 0) return 0;
  const std::size_t bytes = size * count;
  const auto* from = static_cast<const std::uint8_t*>(data);
  // With 60000 bytes waiting, 10000 more would pass 65536, so the 60000 are written out and the
  // 10000 buffered; a block of 70000 skips the buffer. A full count may thus mean only buffered,
  // and a disk error shows up in a later call.
  if (stream->used + bytes <= BufferBytes) {
    std::memcpy(stream->buffer.get() + stream->used, from, bytes);
    stream->used += bytes;
    return count;
  }
  if (!Drain(stream)) return 0;
  if (bytes < BufferBytes) {
    std::memcpy(stream->buffer.get(), from, bytes);
    stream->used = bytes;
    return count;
  }
  return WriteThrough(stream, from, bytes) ? count : 0;
}

std::size_t fread(void* data, std::size_t size, std::size_t count, WFILE* stream) {
  if (!stream || size == 0 || count == 0 || !Drain(stream)) return 0;
  auto* to = static_cast<std::uint8_t*>(data);
  const std::size_t bytes = size * count;
  std::size_t done = 0;
  while (done < bytes) {
    const long n = FileSystem().read(stream->fd, to + done, bytes - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail(stream, errno);
    // The end of the file leaves the stream's error alone, so StreamError tells a short read at
    // the end from a failed one.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  // Only whole items count: 10 bytes read as items of 4 give 2, though the position has moved past
  // all 10.
  return done / size;
}

int fseek(WFILE* stream, long offset, int origin) {
  // Without the drain, the waiting bytes would land at the new position instead of the old one.
  if (!stream || !Drain(stream)) return -1;
  if (FileSystem().seek(stream->fd, offset, origin) < 0) return Fail(stream, errno), -1;
  return 0;
}

long ftell(WFILE* stream) {
  if (!stream) return -1;
  // Does not drain: at system offset 65536 with 100 bytes waiting the answer is 65636.
  const long long at = FileSystem().seek(stream->fd, 0, SEEK_CUR);
  return at < 0 ? -1 : static_cast<long>(at + static_cast<long long>(stream->used));
}

int fflush(WFILE* stream) { return stream && Drain(stream) ? 0 : -1; }

int _commit(WFILE* stream) {
  // The sync covers only what the system has been given, so the buffer must go out first.
  if (!stream || !Drain(stream)) return -1;
  if (FileSystem().sync(stream->fd) != 0) return Fail(stream, errno), -1;
  return 0;
}

// Truncating does not move the file position; after a cut the caller must seek, or the next write
// leaves a gap of zeros.
int _chsize(WFILE* stream, long size) {
  if (!stream || size < 0) return -1;
  Drain(stream);  // a failure drops the bytes: the cut settles what the file holds
  if (FileSystem().truncate(stream->fd, size) != 0) return Fail(stream, errno), -1;
  stream->error = 0;
  return 0;
}

// The stream is freed even when closing fails, so it must not be used or closed again. The result
// covers the last drain and the close; ask StreamError beforehand about earlier failures.
int fclose(WFILE* stream) {
  if (!stream) return -1;
  bool ok = Drain(stream);
  if (FileSystem().close(stream->fd) != 0 && ok) ok = Fail(stream, errno);
  // Saved before the delete, and put into errno only after it, so that freeing the stream cannot
  // disturb the value.
  const int error = stream->error;
  delete stream;
  if (ok) return 0;
  errno = error;
  return -1;
}

int StreamError(const WFILE* stream) { return stream ? stream->error : EBADF; }

bool LockStream(WFILE* stream) { return stream && FileSystem().lock(stream->fd) == 0; }

BOOL DeleteFileW(const WCHAR* path) {
  auto host = MapDevicePath(path);
  std::error_code error;
  return host && fs::is_regular_file(*host, error) && FileSystem().remove(host->c_str()) == 0 ? TRUE : FALSE;
}

FileIdentity StreamIdentity(const WFILE* stream) {
  struct stat status {};
  if (!stream || ::fstat(stream->fd, &status) != 0) return {};
  return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
}

std::string DeleteOwnFileW(const WCHAR* path, const FileIdentity& identity) {
  const auto host = MapDevicePath(path);
  struct stat status {};
  // lstat looks at the name itself, so a link that has taken the file's place is not mistaken for
  // its target.
  if (!host || ::lstat(host->c_str(), &status) != 0) return "it is no longer there";
  const FileIdentity found{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
  // Inode 0 stands for no identity and matches nothing. Device and inode are compared together, as
  // inode numbers repeat across file systems.
  if (identity.inode == 0 || found != identity || !S_ISREG(status.st_mode)) return "another file has its name now";
  if (FileSystem().remove(host->c_str()) != 0) return std::generic_category().message(errno);
  return "";
}

DWORD GetFileAttributesW(const WCHAR* path) {
  auto host = MapDevicePath(path);
  std::error_code error;
  if (!host) return INVALID_FILE_ATTRIBUTES;
  const fs::file_status status = fs::symlink_status(*host, error);
  // Links are not followed: a dangling link exists, and a link to a folder is reported as a normal
  // file.
  if (!fs::exists(status)) return INVALID_FILE_ATTRIBUTES;
  return fs::is_directory(status) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

BOOL CreateDirectoryW(const WCHAR* path, void*) {
  auto host = MapDevicePath(path);
  std::error_code error;
  // FALSE also when the folder already exists; a missing parent is not created.
  return host && fs::create_directory(*host, error) ? TRUE : FALSE;
}

void SetStorageCard(const std::optional<fs::path>& folder) { Card = folder; }

HANDLE FindFirstFlashCard(WIN32_FIND_DATAW* found) {
  std::error_code error;
  // A card set by SetStorageCard wins; otherwise the root's own card folder counts, but only if
  // the layout allows it.
  if (!found || !(Card || Folders.cardInRoot) || !fs::is_directory(Card ? *Card : Folders.root / Narrow(CardName), error))
    return INVALID_HANDLE_VALUE;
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

// The table is kept by pointer and must outlive its use. Streams hold only a descriptor, so those
// already open go over to the new backend at once.
void SetFileSystemBackend(const FileSystemBackend* backend) { Backend = backend ? backend : &SystemCalls; }
const FileSystemBackend& FileSystem() { return *Backend.load(); }
const FileSystemBackend& SystemFileCalls() { return SystemCalls; }
