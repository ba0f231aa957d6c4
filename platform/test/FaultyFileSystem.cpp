/*
 * Stands between the program and the system's file calls and makes chosen calls fail as the plan
 * says. SetFileFaultPlan stores the plan, resets the counters and installs the table of functions
 * below; each call that can fail by plan takes the lock, checks the plan, and otherwise goes on to
 * the real call. The room left is carried from call to call: growing a file uses it up, while
 * cutting, replacing or removing one gives it back.
 */
#include "platform/test/FaultyFileSystem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

namespace {

// Guards the plan, the room and the counters, and keeps measuring a file and changing it one step.
// It is not recursive, so code holding it calls Real() and not the locking functions here.
std::mutex Mutex;
FileFaultPlan Plan;
long long Room = -1;  // bytes left on the disk, -1: no limit
long long Writes = 0, Syncs = 0, Closes = 0, ExclusiveCreates = 0;

const FileSystemBackend& Real() { return SystemFileCalls(); }

long long SizeOf(int fd) {
  struct stat info {};
  return fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : 0;
}

// A missing path or one that is not a regular file counts as 0, so replacing or removing it gives
// no room back.
long long SizeOf(const char* path) {
  struct stat info {};
  return stat(path, &info) == 0 && S_ISREG(info.st_mode) ? static_cast<long long>(info.st_size) : 0;
}

void GiveBack(long long bytes) {
  if (Room >= 0 && bytes > 0) Room += bytes;
}

long Write(int fd, const void* data, std::size_t bytes) {
  std::lock_guard lock(Mutex);
  ++Writes;
  if (Plan.failWrite > 0 && Writes == Plan.failWrite) {
    errno = ENOSPC;
    return -1;
  }
  const long long at = Real().seek(fd, 0, SEEK_CUR);
  const long long size = SizeOf(fd);
  long long allowed = static_cast<long long>(bytes);
  int refusal = 0;
  if (Plan.fileSizeLimit >= 0 && at + allowed > Plan.fileSizeLimit) {
    allowed = std::max(0LL, Plan.fileSizeLimit - at);
    refusal = EFBIG;
  }
  const long long growth = std::max(0LL, at + allowed - size);
  // Overwritten bytes cost nothing. With Room 100, a 50-byte file and 200 bytes written at 40,
  // growth is 190, so allowed falls by 90 to 110: 10 overwrite and 100 grow the file. The next
  // write at its end gets ENOSPC.
  if (Room >= 0 && growth > Room) {
    allowed -= growth - Room;
    refusal = ENOSPC;
  }
  if (allowed <= 0 && bytes > 0) {
    errno = refusal;
    return -1;
  }
  const long written = Real().write(fd, data, static_cast<std::size_t>(allowed));
  if (written > 0 && Room >= 0) Room -= std::max(0LL, at + written - size);
  return written;
}

bool RefuseChange() {
  if (!Plan.readOnly) return false;
  errno = EROFS;
  return true;
}

int Truncate(int fd, long long size) {
  std::lock_guard lock(Mutex);
  if (RefuseChange()) return -1;
  const long long before = SizeOf(fd);
  if (Room >= 0 && size > before && size - before > Room) {
    errno = ENOSPC;
    return -1;
  }
  const int result = Real().truncate(fd, size);
  // When the file was cut, size - before is negative and the subtraction adds room.
  if (result == 0 && Room >= 0) Room -= size - before;
  return result;
}

int Sync(int fd) {
  std::lock_guard lock(Mutex);
  ++Syncs;
  if (Plan.failSync > 0 && Syncs == Plan.failSync) {
    errno = EIO;
    return -1;
  }
  return Real().sync(fd);
}

int Close(int fd) {
  std::lock_guard lock(Mutex);
  ++Closes;
  // The real close comes first, so the descriptor is gone even when EIO is reported.
  const int result = Real().close(fd);
  if (result == 0 && Plan.failClose > 0 && Closes == Plan.failClose) {
    errno = EIO;
    return -1;
  }
  return result;
}

int Rename(const char* from, const char* to) {
  std::lock_guard lock(Mutex);
  if (RefuseChange()) return -1;
  const long long replaced = SizeOf(to);
  const int result = Real().rename(from, to);
  if (result == 0) GiveBack(replaced);
  return result;
}

int Remove(const char* path) {
  std::lock_guard lock(Mutex);
  if (RefuseChange()) return -1;
  const long long size = SizeOf(path);
  const int result = Real().remove(path);
  if (result == 0) GiveBack(size);
  return result;
}

// Another process makes the file that an exclusive create is about to make.
void TakeName(const char* path, int flags, int mode) {
  // Counts the names taken so far, up to the plan's number. The caller's own exclusive open then
  // meets the existing file and fails with EEXIST.
  if (!(flags & O_EXCL) || ExclusiveCreates >= Plan.namesTaken) return;
  ++ExclusiveCreates;
  const int fd = Real().open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd >= 0) Real().close(fd);
}

int Open(const char* path, int flags, int mode) {
  std::lock_guard lock(Mutex);
  if ((flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC)) && RefuseChange()) return -1;
  TakeName(path, flags, mode);
  // Measured before the open, which empties the file.
  const long long size = (flags & O_TRUNC) ? SizeOf(path) : 0;
  const int fd = Real().open(path, flags, mode);
  if (fd >= 0) GiveBack(size);
  return fd;
}

long Read(int fd, void* data, std::size_t bytes) { return Real().read(fd, data, bytes); }
long long Seek(int fd, long long offset, int whence) { return Real().seek(fd, offset, whence); }
int Lock(int fd) { return Real().lock(fd); }

constexpr FileSystemBackend Faulty{
    "faulty", Open, Write, Read, Seek, Truncate, Sync, Close, Rename, Remove, Lock,
};

}  // namespace

void SetFileFaultPlan(const FileFaultPlan& plan) {
  {
    std::lock_guard lock(Mutex);
    Plan = plan;
    Room = plan.diskFullAt;
    Writes = Syncs = Closes = ExclusiveCreates = 0;
  }
  SetFileSystemBackend(&Faulty);
}

void ClearFileFaultPlan() {
  SetFileSystemBackend(nullptr);
  std::lock_guard lock(Mutex);
  Plan = {};
  Room = -1;
  Writes = Syncs = Closes = ExclusiveCreates = 0;
}

long long FileWriteCount() {
  std::lock_guard lock(Mutex);
  return Writes;
}

long long FileSyncCount() {
  std::lock_guard lock(Mutex);
  return Syncs;
}
