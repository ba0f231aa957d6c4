#include "platform/Registry.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/RegistryStore.h"
#include "platform/WideString.h"

struct RegistryKey {
  std::u16string path;
  bool predefined;
};

namespace {

RegistryKey LocalMachine{u"HKEY_LOCAL_MACHINE", true};
RegistryKey CurrentUser{u"HKEY_CURRENT_USER", true};

constexpr LSTATUS ERROR_INVALID_HANDLE = 6;
constexpr LSTATUS ERROR_WRITE_FAULT = 29;
constexpr LSTATUS ERROR_INVALID_PARAMETER = 87;
constexpr DWORD REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2;

std::mutex StoreMutex;
RegistryData Store;      // as last read or written
bool StoreUnreadable;    // the file exists but could not be parsed: kept aside before a rewrite
bool UnreadableSaid;     // the line about it was said while it stays where it is

std::filesystem::path BadPath(const std::filesystem::path& file) { return file.string() + ".bad"; }

// A file that cannot be parsed is moved aside at once, and the user hears where it went; where
// it cannot be moved, it stays, and the next write tries again before it writes anything.
void SetAsideUnreadable(const std::filesystem::path& file, int badLine) {
  const std::string why = "line " + std::to_string(badLine) + " is neither a key nor a value";
  if (FileSystem().rename(file.c_str(), BadPath(file).c_str()) == 0) {
    HostNotice("the settings in %s cannot be read (%s): the defaults are used, and the file is kept as %s",
               file.c_str(), why.c_str(), BadPath(file).c_str());
    UnreadableSaid = false;
    return;
  }
  StoreUnreadable = true;
  if (!UnreadableSaid)
    HostNotice("the settings in %s cannot be read (%s): the defaults are used", file.c_str(), why.c_str());
  UnreadableSaid = true;
}

void ReadStore() {
  Store.keys.clear();
  StoreUnreadable = false;
  const std::filesystem::path file = RegistryFilePath();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  int badLine = 0;
  if (!in || ParseRegistryText(text.str(), Store, &badLine)) UnreadableSaid = false;
  else SetAsideUnreadable(file, badLine);
}

// The next save writes into a spare file beside the store and renames it over the store, so a
// save overwrites blocks the file system gave out before and needs no new space on a full disk.
// The spare holds the text's size and room to grow, filled up to whole blocks: a file system
// hands out whole blocks, and the rest of the last one costs nothing.
constexpr std::size_t SpareRoom = 1024;
constexpr std::size_t SpareBlock = 4096;
bool SaveFailing;  // a failed save was reported: the next failure in a row says nothing more

// Writes all of [data, data + bytes); errno of the failure, 0 when it is all written.
int WriteAll(int fd, const char* data, std::size_t bytes) {
  const FileSystemBackend& system = FileSystem();
  while (bytes > 0) {
    const long n = system.write(fd, data, bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : EIO;
    data += n;
    bytes -= static_cast<std::size_t>(n);
  }
  return 0;
}

// The text into the file at path from its start, cut to the text and synced; errno of the
// failure, 0 when it is on the disk.
int WriteText(const std::filesystem::path& path, const std::string& text) {
  const FileSystemBackend& system = FileSystem();
  const int fd = system.open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return errno;
  int error = WriteAll(fd, text.data(), text.size());
  if (!error && system.truncate(fd, static_cast<long long>(text.size())) != 0) error = errno;
  if (!error && system.sync(fd) != 0) error = errno;
  if (system.close(fd) != 0 && !error) error = errno;
  return error;
}

// A new spare for a text of textBytes. On a full disk it keeps what it got: a smaller spare still
// serves a text that fits it, and a larger text needs new space only for its excess.
void MakeSpare(const std::filesystem::path& path, std::size_t textBytes) {
  static constexpr char Zeros[SpareBlock] = {};
  const std::size_t size = (textBytes + SpareRoom + SpareBlock - 1) / SpareBlock * SpareBlock;
  const FileSystemBackend& system = FileSystem();
  const int fd = system.open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  for (std::size_t done = 0; done < size && WriteAll(fd, Zeros, SpareBlock) == 0;) done += SpareBlock;
  system.close(fd);
}

void SyncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void SayNotSaved(const std::filesystem::path& file, int error) {
  if (!SaveFailing)
    HostNotice("settings not saved to %s: %s", file.c_str(), std::generic_category().message(error).c_str());
  SaveFailing = true;
}

// The text goes into the spare, which is synced and renamed over the store: a crash leaves the old
// or the new store, and a full disk fails nothing while the spare holds the text.
bool WriteStore() {
  const std::filesystem::path file = RegistryFilePath();
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  if (StoreUnreadable) {
    if (FileSystem().rename(file.c_str(), BadPath(file).c_str()) != 0) {
      SayNotSaved(file, errno);  // never over a file that is kept
      return false;
    }
    HostNotice("the settings in %s are kept as %s", file.c_str(), BadPath(file).c_str());
    StoreUnreadable = UnreadableSaid = false;
  }
  const std::filesystem::path spare = RegistrySparePath();
  const std::string text = FormatRegistryText(Store);
  int error = WriteText(spare, text);
  if (!error && FileSystem().rename(spare.c_str(), file.c_str()) != 0) error = errno;
  if (error) {
    SayNotSaved(file, error);
    return false;
  }
  SaveFailing = false;
  SyncFolder(file.parent_path());
  MakeSpare(spare, text.size());
  return true;
}

// A key exists when it or a key below it is in the store.
bool KeyExists(std::u16string_view path) {
  for (const auto& key : Store.keys) {
    if (registry::SameName(key.path, path)) return true;
    if (key.path.size() > path.size() && key.path[path.size()] == u'\\' &&
        registry::SameName(std::u16string_view(key.path).substr(0, path.size()), path))
      return true;
  }
  return false;
}

// parent's path and subKey joined; runs of backslashes are one separator.
std::u16string JoinPath(const RegistryKey& parent, const WCHAR* subKey) {
  std::u16string path = parent.path;
  std::u16string part;
  auto flush = [&] {
    if (!part.empty()) path += u'\\' + part;
    part.clear();
  };
  for (const WCHAR* c = subKey; c && *c; ++c) {
    if (*c == u'\\') flush();
    else part += *c;
  }
  flush();
  return path;
}

// Whether keyPath is path itself or a key below it.
bool IsKeyOrBelow(std::u16string_view keyPath, std::u16string_view path) {
  if (registry::SameName(keyPath, path)) return true;
  return keyPath.size() > path.size() && keyPath[path.size()] == u'\\' &&
         registry::SameName(keyPath.substr(0, path.size()), path);
}

LSTATUS OpenKey(HKEY parent, const WCHAR* subKey, HKEY* result, bool create, DWORD* disposition) {
  if (!parent) return ERROR_INVALID_HANDLE;
  if (!result) return ERROR_INVALID_PARAMETER;
  *result = nullptr;
  std::lock_guard lock(StoreMutex);
  ReadStore();
  std::u16string path = JoinPath(*parent, subKey);
  bool exists = parent == &LocalMachine || parent == &CurrentUser
                    ? path == parent->path || KeyExists(path)
                    : KeyExists(path);
  if (!exists && !create) return ERROR_FILE_NOT_FOUND;
  if (!exists) {
    Store.keys.push_back({path, {}});
    if (!WriteStore()) return ERROR_WRITE_FAULT;
  }
  if (disposition) *disposition = exists ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *result = new RegistryKey{std::move(path), false};
  return ERROR_SUCCESS;
}

}  // namespace

const HKEY HKEY_LOCAL_MACHINE = &LocalMachine;
const HKEY HKEY_CURRENT_USER = &CurrentUser;

std::filesystem::path RegistryFilePath() { return SettingsFolder() / "registry.reg"; }
std::filesystem::path RegistrySparePath() { return SettingsFolder() / ".registry.reg.spare"; }

LSTATUS RegOpenKeyExW(HKEY parent, const WCHAR* subKey, DWORD, DWORD, HKEY* result) {
  return OpenKey(parent, subKey, result, false, nullptr);
}

LSTATUS RegCreateKeyExW(HKEY parent, const WCHAR* subKey, DWORD, WCHAR*, DWORD, DWORD, void*,
                        HKEY* result, DWORD* disposition) {
  return OpenKey(parent, subKey, result, true, disposition);
}

LSTATUS RegQueryValueExW(HKEY key, const WCHAR* name, DWORD*, DWORD* type, BYTE* data,
                         DWORD* dataSize) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (data && !dataSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(StoreMutex);
  RegistryKeyData* found = registry::FindKey(Store, key->path);
  if (!found) return ERROR_FILE_NOT_FOUND;
  const std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
  for (const auto& value : found->values) {
    if (!registry::SameName(value.name, wanted)) continue;
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (type) *type = value.type;
    if (data && *dataSize < size) {
      *dataSize = size;
      return ERROR_MORE_DATA;
    }
    if (data) std::copy(value.data.begin(), value.data.end(), data);
    if (dataSize) *dataSize = size;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueExW(HKEY key, const WCHAR* name, DWORD, DWORD type, const BYTE* data,
                       DWORD dataSize) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (!data && dataSize) return ERROR_INVALID_PARAMETER;
  std::lock_guard lock(StoreMutex);
  RegistryKeyData* found = registry::FindKey(Store, key->path);
  if (!found) found = &Store.keys.emplace_back(RegistryKeyData{key->path, {}});
  RegistryValue value{name ? std::u16string(name) : std::u16string(), type,
                      std::vector<BYTE>(data, data + dataSize)};
  registry::PutValue(*found, std::move(value));
  return WriteStore() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name) {
  if (!key) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(StoreMutex);
  RegistryKeyData* found = registry::FindKey(Store, key->path);
  if (!found) return ERROR_FILE_NOT_FOUND;
  const std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
  const auto value = std::find_if(found->values.begin(), found->values.end(),
                                  [&](const RegistryValue& v) { return registry::SameName(v.name, wanted); });
  if (value == found->values.end()) return ERROR_FILE_NOT_FOUND;
  found->values.erase(value);
  return WriteStore() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegDeleteKeyW(HKEY parent, const WCHAR* subKey) {
  if (!parent) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(StoreMutex);
  ReadStore();
  const std::u16string path = JoinPath(*parent, subKey);
  if ((parent == &LocalMachine || parent == &CurrentUser) && path == parent->path)
    return ERROR_INVALID_PARAMETER;
  if (!KeyExists(path)) return ERROR_FILE_NOT_FOUND;
  std::erase_if(Store.keys, [&](const RegistryKeyData& key) { return IsKeyOrBelow(key.path, path); });
  return WriteStore() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  if (!key->predefined) delete key;
  return ERROR_SUCCESS;
}
