// Wide-character file streams, folders and the storage card, on device paths.
// A device path such as \My Documents\My Pictures\x.jpg names <root>/My Documents/My Pictures/x.jpg:
// runs of backslashes are one separator, and no path can leave the device root.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/Types.h"

// Where the device's storage is on the host. With only a root (--root DIR, and tests) every
// device path leads under it, the settings file lies in it and <root>/Storage Card is the card
// when it exists. On the desktop the main memory's picture and video folders
// (\My Documents\My Pictures, \My Documents\My Videos) are folders of the user's own, the
// settings lie in a folder of their own and a card is only the --card folder.
struct HostFolders {
  std::filesystem::path root;
  std::optional<std::filesystem::path> pictures, videos;
  std::filesystem::path settings;
  bool cardInRoot = true;
  // The storage of an earlier version, which kept everything in one root: reached through device
  // paths under EarlierStorage (its unfinished movies are still repaired).
  std::optional<std::filesystem::path> earlier;
};
inline constexpr const WCHAR* EarlierStorage = u"\\Earlier Storage";
void SetHostFolders(const HostFolders& folders);
const HostFolders& HostFolderLayout();
// A layout of the root alone.
void SetDeviceRoot(const std::filesystem::path& root);
const std::filesystem::path& DeviceRoot();
// The folder of the settings file, which also tells one run's storage from another's.
const std::filesystem::path& SettingsFolder();
// The host path of a device path; none when it would leave the root (a ".." part) or is empty.
std::optional<std::filesystem::path> MapDevicePath(const WCHAR* devicePath);

// A stream of the core library. Overloads of the C names on this type keep the program's calls.
//
// Writes are buffered in the stream, as the core library does: a failure of the system (a full
// disk, a file too large) shows at the fwrite that hands the bytes on, or at a later fwrite,
// fflush, fseek, _chsize, _commit or fclose, with part of the data possibly on disk. The bytes
// still buffered at a failure are dropped; later calls try the system again (a cut may have made
// room). StreamError tells why the last call failed.
struct WFILE;
// Modes: "rb", "r+b", "wb" and "w+b" (create or truncate). With "x" added ("w+bx") the file is
// created only when no file of that name exists. nullptr on failure, errno telling why (EEXIST:
// the name is taken).
WFILE* _wfopen(const WCHAR* path, const WCHAR* mode);
std::size_t fwrite(const void* data, std::size_t size, std::size_t count, WFILE* stream);
std::size_t fread(void* data, std::size_t size, std::size_t count, WFILE* stream);
int fseek(WFILE* stream, long offset, int origin);
long ftell(WFILE* stream);
// Hands the buffered bytes to the system; 0 when all of them were taken.
int fflush(WFILE* stream);
// fflush, then waits until the system has the file's data on the disk; 0 on success.
int _commit(WFILE* stream);
// Cuts the file to size bytes (the core library's _chsize, on a stream); 0 on success. Bytes still
// buffered are handed on first; if that fails they are dropped, and the file is cut all the same.
int _chsize(WFILE* stream, long size);
// Hands on the buffered bytes and closes; -1 with errno set when either failed.
int fclose(WFILE* stream);
// The system's error number of the stream's last failure, 0 while none.
int StreamError(const WFILE* stream);
// An advisory lock on the whole file, held until the stream closes: false when another process
// holds one (a movie being written).
bool LockStream(WFILE* stream);

BOOL DeleteFileW(const WCHAR* path);

// Which file a stream is: its device and inode number (inode 0: it cannot be told).
struct FileIdentity {
  std::uint64_t device = 0, inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
FileIdentity StreamIdentity(const WFILE* stream);
// Removes the file at path only while the name still leads to the file of identity: the file may
// have been moved away, and another may have taken its name. Empty when it was removed; else why
// the name was left alone, as the end of a sentence ("another file has its name now", "it is no
// longer there", or the system's reason).
std::string DeleteOwnFileW(const WCHAR* path, const FileIdentity& identity);
inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10, FILE_ATTRIBUTE_NORMAL = 0x80;
// FILE_ATTRIBUTE_DIRECTORY or FILE_ATTRIBUTE_NORMAL for whatever has that name (a link too, even
// one that leads nowhere); INVALID_FILE_ATTRIBUTES when nothing does.
DWORD GetFileAttributesW(const WCHAR* path);
BOOL CreateDirectoryW(const WCHAR* path, void* security);

struct WIN32_FIND_DATAW {  // 560 bytes, as the platform lays it out
  DWORD dwFileAttributes;
  std::uint64_t ftCreationTime, ftLastAccessTime, ftLastWriteTime;
  DWORD nFileSizeHigh, nFileSizeLow;
  DWORD dwOID;
  WCHAR cFileName[260];
};
// The first storage card, whose folder name under the root ("Storage Card") goes to cFileName.
// On the host the card is the --card folder (SetStorageCard), to which device paths under
// \Storage Card then lead, else <root>/Storage Card when it exists.
HANDLE FindFirstFlashCard(WIN32_FIND_DATAW* found);
BOOL FindClose(HANDLE search);
void SetStorageCard(const std::optional<std::filesystem::path>& folder);

// The system's file calls that every stream, the registry store and the file functions above go
// through, with the POSIX meanings (a result of -1 sets errno). Tests put a model of a failing
// file system in their place (platform/test/FaultyFileSystem.h).
struct FileSystemBackend {
  const char* name;
  int (*open)(const char* path, int flags, int mode);
  long (*write)(int fd, const void* data, std::size_t bytes);  // may take fewer bytes
  long (*read)(int fd, void* data, std::size_t bytes);
  long long (*seek)(int fd, long long offset, int whence);
  int (*truncate)(int fd, long long size);
  int (*sync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
  int (*remove)(const char* path);
  int (*lock)(int fd);  // an exclusive advisory lock, not waiting; -1 (EWOULDBLOCK) when held
};
// nullptr puts the system's own calls back.
void SetFileSystemBackend(const FileSystemBackend* backend);
const FileSystemBackend& FileSystem();
const FileSystemBackend& SystemFileCalls();  // the system's own, for a model to pass calls on to
