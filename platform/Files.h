// Wide-character file streams, folders and the storage card, on device paths.
// A device path such as \My Documents\My Pictures\x.jpg names <root>/My Documents/My Pictures/x.jpg:
// runs of backslashes are one separator, and no path can leave the device root.
#pragma once

#include <filesystem>
#include <optional>

#include "platform/Types.h"

void SetDeviceRoot(const std::filesystem::path& root);
const std::filesystem::path& DeviceRoot();
// The host path of a device path; none when it would leave the root (a ".." part) or is empty.
std::optional<std::filesystem::path> MapDevicePath(const WCHAR* devicePath);

// A stream of the core library. Overloads of the C names on this type keep the program's calls.
struct WFILE;
WFILE* _wfopen(const WCHAR* path, const WCHAR* mode);  // modes "w+b", "wb", "rb", "r+b"
std::size_t fwrite(const void* data, std::size_t size, std::size_t count, WFILE* stream);
std::size_t fread(void* data, std::size_t size, std::size_t count, WFILE* stream);
int fseek(WFILE* stream, long offset, int origin);
long ftell(WFILE* stream);
int fflush(WFILE* stream);
int fclose(WFILE* stream);
// Cuts the file to size bytes (the core library's _chsize, on a stream); 0 on success.
int _chsize(WFILE* stream, long size);

BOOL DeleteFileW(const WCHAR* path);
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

// Fault injection for tests: every fwrite passes the plan first. A write fails (writes nothing,
// returns 0) when it is the failWrite-th write since the plan was set (counting from 1), or when
// it would take the total written bytes past diskFullAt (the bytes before that point are written).
struct FileFaultPlan {
  long long failWrite = 0;                   // 0: never
  long long diskFullAt = -1;                 // -1: never
};
void SetFileFaultPlan(const FileFaultPlan& plan);
long long FileWriteCount();  // writes attempted since the plan was set
