#include "tools/OutputDraft.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Files.h"
#include "platform/WideString.h"
#include "tools/CodecContract.h"

namespace fs = std::filesystem;

namespace {

constexpr char DraftPattern[] = ".lumeko-codec-XXXXXX";
constexpr int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The draft that a signal handler removes before the process ends ("" for none).
char SignalDraft[4096];

void RemoveDraftAndEnd(int signal) {
  if (SignalDraft[0]) unlink(SignalDraft);
  raise(signal);  // the handler was reset: the signal ends the process once this returns
}

void InstallCleanup() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_handler = RemoveDraftAndEnd;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (int signal : CleanupSignals) {
    struct sigaction old {};
    if (sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;  // nohup
    sigaction(signal, &action, nullptr);
  }
}

// Creates the draft from pattern with no moment in which a signal could leave it unremoved.
int CreateWatchedDraft(std::string& pattern) {
  InstallCleanup();
  sigset_t blocked, previous;
  sigemptyset(&blocked);
  for (int signal : CleanupSignals) sigaddset(&blocked, signal);
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  const int fd = mkostemp(pattern.data(), O_CLOEXEC);
  const int failure = errno;
  if (fd >= 0 && pattern.size() < sizeof SignalDraft) std::memcpy(SignalDraft, pattern.c_str(), pattern.size() + 1);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  errno = failure;
  return fd;
}

void ForgetDraft() { SignalDraft[0] = '\0'; }

void CloseDraftFd(OutputDraft& draft) {
  if (draft.fd >= 0) close(draft.fd);
  draft.fd = -1;
}

fs::path TemporaryFolder() {
  const char* folder = std::getenv("TMPDIR");
  return folder && *folder ? fs::path(folder) : fs::path("/tmp");
}

std::string Reason(int error) { return std::strerror(error); }

// What OUT is, through a link if it is one (link says so): one look for a plain file.
bool StatOut(const std::string& out, struct stat& existing, bool& link) {
  if (lstat(out.c_str(), &existing) != 0) return false;
  link = S_ISLNK(existing.st_mode);
  return !link || stat(out.c_str(), &existing) == 0;
}

// Where an OUT that is a link to a regular file goes: the file it links to (the link stays).
fs::path ResolvedTarget(const std::string& out) {
  char* resolved = realpath(out.c_str(), nullptr);
  if (!resolved) return out;
  fs::path target(resolved);
  std::free(resolved);
  return target;
}

fs::path FolderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

mode_t NewFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool WriteAll(int fd, const std::uint8_t* data, std::size_t bytes) {
  while (bytes > 0) {
    const ssize_t written = write(fd, data, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

bool CopyOut(const OutputDraft& draft, std::string& error) {
  const int in = open(draft.Path().c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return error = CannotWrite(draft, Reason(errno)), false;
  static std::uint8_t block[1 << 16];
  bool ok = true;
  for (;;) {
    const ssize_t got = read(in, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = CannotWrite(draft, Reason(errno));
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!WriteAll(draft.streamFd, block, static_cast<std::size_t>(got))) {
      error = "cannot write " + OutputName(draft.out) + ": " + Reason(errno);
      ok = false;
      break;
    }
  }
  close(in);
  return ok;
}

}  // namespace

OutputDraft::~OutputDraft() {
  if (!name.empty()) {
    ForgetDraft();
    unlink(Path().c_str());
  }
  if (fd >= 0) close(fd);
  if (streamFd > STDERR_FILENO) close(streamFd);
}

bool OpenDraft(const std::string& out, OutputDraft& draft, std::string& error) {
  draft.out = out;
  struct stat existing {};
  bool link = false;
  if (out == "-") {
    draft.streamFd = STDOUT_FILENO;
    draft.folder = TemporaryFolder();
  } else if (!StatOut(out, existing, link)) {
    if (errno != ENOENT) return error = "cannot write " + out + ": " + Reason(errno), false;
    draft.target = out;
    draft.folder = FolderOf(draft.target);
    draft.mode = NewFileMode();
  } else if (S_ISDIR(existing.st_mode)) {
    return error = "cannot write " + out + ": it is a folder", false;
  } else if (S_ISREG(existing.st_mode)) {
    draft.target = link ? ResolvedTarget(out) : fs::path(out);
    draft.folder = FolderOf(draft.target);
    draft.mode = existing.st_mode & 07777;
  } else {
    // A device or a pipe: written in place, never replaced.
    draft.streamFd = open(out.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (draft.streamFd < 0) return error = "cannot write " + out + ": " + Reason(errno), false;
    draft.folder = TemporaryFolder();
  }
  std::string pattern = (draft.folder / DraftPattern).string();
  draft.fd = CreateWatchedDraft(pattern);
  if (draft.fd < 0) return error = CannotWrite(draft, Reason(errno)), false;
  draft.name = fs::path(pattern).filename().string();
  return true;
}

void FreeDraftName(OutputDraft& draft) {
  CloseDraftFd(draft);
  unlink(draft.Path().c_str());
}

// Written through the descriptor the draft was made with: reopening it by name, and truncating
// it, would make the file system write it out at that close and again at the commit's sync.
bool WriteDraft(OutputDraft& draft, const std::uint8_t* data, std::size_t bytes, std::string& error) {
  if (draft.fd < 0 || !WriteAll(draft.fd, data, bytes)) {
    return error = CannotWrite(draft, Reason(draft.fd < 0 ? EBADF : errno)), false;
  }
  draft.writtenByFd = true;
  return true;
}

std::u16string DraftDevicePath(const OutputDraft& draft) {
  SetDeviceRoot(draft.folder);
  std::u16string path(1, u'\\');
  return path.append(Widen(draft.name));
}

std::string CannotWrite(const OutputDraft& draft, const std::string& reason) {
  std::string message = "cannot write " + OutputName(draft.out) + ": ";
  if (draft.streamFd >= 0) message += "a temporary file in " + draft.folder.string() + ": ";
  return message + reason;
}

bool CommitDraft(OutputDraft& draft, std::string& error, bool syncFolder) {
  if (draft.streamFd >= 0) {
    CloseDraftFd(draft);
    if (!CopyOut(draft, error)) return false;
    ForgetDraft();
    unlink(draft.Path().c_str());
    draft.name.clear();
    if (draft.streamFd > STDERR_FILENO) {
      const int fd = draft.streamFd;
      draft.streamFd = -1;
      if (close(fd) != 0) return error = "cannot write " + draft.out + ": " + Reason(errno), false;
    }
    return true;
  }
  // A draft that a writer filled by its name may be a new file by now: it is opened again.
  if (!draft.writtenByFd) CloseDraftFd(draft);
  const int fd = draft.fd >= 0 ? draft.fd : open(draft.Path().c_str(), O_RDONLY | O_CLOEXEC);
  draft.fd = -1;
  if (fd < 0) return error = CannotWrite(draft, Reason(errno)), false;
  const bool synced = fchmod(fd, draft.mode) == 0 && fsync(fd) == 0;
  const int failure = errno;
  const bool closed = close(fd) == 0;
  if (!synced || !closed) return error = CannotWrite(draft, Reason(synced ? errno : failure)), false;
  if (std::rename(draft.Path().c_str(), draft.target.c_str()) != 0) {
    return error = CannotWrite(draft, Reason(errno)), false;
  }
  ForgetDraft();
  draft.name.clear();
  if (syncFolder) SyncFolder(draft.folder);
  return true;
}

void SyncFolder(const fs::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    fsync(fd);
    close(fd);
  }
}
