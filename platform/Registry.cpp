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
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_CREATED_NEW_KEY = 1, REG_OPENED_EXISTING_KEY = 2;
constexpr std::string_view FirstLine = "Windows Registry Editor Version 5.00";

// ---- The text form -------------------------------------------------------------------------

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A quoted text with \\ and \" escapes at the start of s; s is left after the closing quote.
std::optional<std::string> TakeQuoted(std::string_view& s) {
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      if (++i == s.size() || (s[i] != '\\' && s[i] != '"')) return std::nullopt;
      c = s[i];
    }
    out += c;
  }
  return std::nullopt;
}

// Hex digits up to eight, then nothing but blanks.
std::optional<DWORD> ParseDword(std::string_view s) {
  s = Trim(s);
  if (s.empty() || s.size() > 8) return std::nullopt;
  DWORD value = 0;
  for (char c : s) {
    int d = HexDigit(c);
    if (d < 0) return std::nullopt;
    value = value << 4 | static_cast<DWORD>(d);
  }
  return value;
}

// Comma-separated two-digit hex bytes; a trailing comma is allowed.
std::optional<std::vector<BYTE>> ParseHexBytes(std::string_view s) {
  std::vector<BYTE> bytes;
  s = Trim(s);
  while (!s.empty()) {
    if (s.size() < 2) return std::nullopt;
    int hi = HexDigit(s[0]), lo = HexDigit(s[1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes.push_back(static_cast<BYTE>(hi << 4 | lo));
    s = Trim(s.substr(2));
    if (s.empty()) break;
    if (s.front() != ',') return std::nullopt;
    s = Trim(s.substr(1));
  }
  return bytes;
}

std::vector<BYTE> TextData(std::u16string_view text) {
  std::vector<BYTE> data;
  data.reserve((text.size() + 1) * 2);
  for (char16_t c : text) {
    data.push_back(static_cast<BYTE>(c & 0xFF));
    data.push_back(static_cast<BYTE>(c >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// One value line (continuations already joined) into value.
bool ParseValue(std::string_view line, RegistryValue& value) {
  if (line.front() == '@') {
    value.name.clear();
    line.remove_prefix(1);
  } else {
    auto name = TakeQuoted(line);
    if (!name) return false;
    value.name = Widen(*name);
  }
  line = Trim(line);
  if (line.empty() || line.front() != '=') return false;
  line = Trim(line.substr(1));
  if (!line.empty() && line.front() == '"') {
    auto text = TakeQuoted(line);
    if (!text || !Trim(line).empty()) return false;
    value.type = REG_SZ;
    value.data = TextData(Widen(*text));
    return true;
  }
  if (line.starts_with("dword:")) {
    auto number = ParseDword(line.substr(6));
    if (!number) return false;
    value.type = REG_DWORD;
    value.data = {static_cast<BYTE>(*number), static_cast<BYTE>(*number >> 8),
                  static_cast<BYTE>(*number >> 16), static_cast<BYTE>(*number >> 24)};
    return true;
  }
  if (line.starts_with("hex:")) {
    value.type = REG_BINARY;
    line.remove_prefix(4);
  } else if (line.starts_with("hex(")) {
    std::size_t close = line.find(')');
    if (close == std::string_view::npos || close + 1 >= line.size() || line[close + 1] != ':')
      return false;
    auto type = ParseDword(line.substr(4, close - 4));
    if (!type) return false;
    value.type = *type;
    line.remove_prefix(close + 2);
  } else {
    return false;
  }
  auto bytes = ParseHexBytes(line);
  if (!bytes) return false;
  value.data = std::move(*bytes);
  return true;
}

RegistryKeyData* FindKeyIn(RegistryData& data, std::u16string_view path) {
  for (auto& key : data.keys)
    if (SameName(key.path, path)) return &key;
  return nullptr;
}

void PutValue(RegistryKeyData& key, RegistryValue value) {
  for (auto& existing : key.values) {
    if (SameName(existing.name, value.name)) {
      existing = std::move(value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

std::string Utf8Text(std::string_view text) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    std::u16string wide;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                    static_cast<unsigned char>(text[i + 1]) << 8);
    return Narrow(wide);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::string(text);
}

// Splits into lines on "\n" or "\r\n", joining hex continuations (a line ending in "\").
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string pending;
  bool continued = false;
  std::size_t at = 0;
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (continued) line = Trim(line);
    pending += line;
    continued = !pending.empty() && pending.back() == '\\';
    if (continued) pending.pop_back();
    else lines.push_back(std::move(pending)), pending.clear();
    at = end + 1;
  }
  if (continued) lines.push_back(std::move(pending));
  return lines;
}

// ---- Writing the text form ----------------------------------------------------------------

std::string Quoted(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Narrow(text)) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + '"';
}

// The text of REG_SZ data when it is exactly one line of text with its terminating zero.
std::optional<std::u16string> PlainText(const std::vector<BYTE>& data) {
  if (data.size() < 2 || data.size() % 2 != 0) return std::nullopt;
  std::u16string text;
  for (std::size_t i = 0; i + 2 < data.size(); i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (c == 0 || c == u'\r' || c == u'\n') return std::nullopt;
    text += c;
  }
  if (data[data.size() - 2] != 0 || data.back() != 0) return std::nullopt;
  if (Widen(Narrow(text)) != text) return std::nullopt;  // unpaired surrogates
  return text;
}

std::string HexBytes(const std::vector<BYTE>& data) {
  std::string out;
  char digits[4];
  for (std::size_t i = 0; i < data.size(); ++i) {
    std::snprintf(digits, sizeof digits, "%02x", data[i]);
    if (i) out += ',';
    out += digits;
  }
  return out;
}

std::string ValueLine(const RegistryValue& value) {
  std::string line = value.name.empty() ? "@" : Quoted(value.name);
  line += '=';
  if (value.type == REG_SZ) {
    if (auto text = PlainText(value.data)) return line + Quoted(*text);
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char number[16];
    DWORD v = value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
              static_cast<DWORD>(value.data[3]) << 24;
    std::snprintf(number, sizeof number, "dword:%08x", v);
    return line + number;
  }
  if (value.type == REG_BINARY) return line + "hex:" + HexBytes(value.data);
  char prefix[24];
  std::snprintf(prefix, sizeof prefix, "hex(%x):", value.type);
  return line + prefix + HexBytes(value.data);
}

// ---- The store ------------------------------------------------------------------------------

std::mutex StoreMutex;
RegistryData Store;      // as last read or written
bool StoreUnreadable;    // the file exists but could not be parsed: kept aside before a rewrite

void ReadStore() {
  Store.keys.clear();
  StoreUnreadable = false;
  std::ifstream in(RegistryFilePath(), std::ios::binary);
  if (!in) return;
  std::ostringstream text;
  text << in.rdbuf();
  if (!ParseRegistryText(text.str(), Store)) StoreUnreadable = true;
}

// The next save writes into a spare file beside the store and renames it over the store, so a
// save overwrites blocks the file system gave out before and needs no new space on a full disk.
// The spare holds the text's size and room to grow, filled up to whole blocks: a file system
// hands out whole blocks, and the rest of the last one costs nothing.
constexpr std::size_t SpareRoom = 1024;
constexpr std::size_t SpareBlock = 4096;
bool SaveFailing;  // a failed save was reported: the next failure in a row says nothing more

std::filesystem::path SparePath() { return RegistryFilePath().parent_path() / ".registry.reg.spare"; }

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
    std::filesystem::rename(file, file.string() + ".bad", ignored);
    StoreUnreadable = false;
  }
  const std::filesystem::path spare = SparePath();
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
    if (SameName(key.path, path)) return true;
    if (key.path.size() > path.size() && key.path[path.size()] == u'\\' &&
        SameName(std::u16string_view(key.path).substr(0, path.size()), path))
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
  if (SameName(keyPath, path)) return true;
  return keyPath.size() > path.size() && keyPath[path.size()] == u'\\' &&
         SameName(keyPath.substr(0, path.size()), path);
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

std::filesystem::path RegistryFilePath() { return DeviceRoot() / "registry.reg"; }

bool ParseRegistryText(std::string_view input, RegistryData& out) {
  out.keys.clear();
  const std::vector<std::string> lines = Lines(Utf8Text(input));
  RegistryKeyData* key = nullptr;
  bool first = true;
  for (const std::string& raw : lines) {
    std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';') continue;
    if (first && (line == FirstLine || line == "REGEDIT4")) {
      first = false;
      continue;
    }
    first = false;
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return out.keys.clear(), false;
      std::u16string path = Widen(line.substr(1, line.size() - 2));
      key = FindKeyIn(out, path);
      if (!key) key = &out.keys.emplace_back(RegistryKeyData{std::move(path), {}});
      continue;
    }
    RegistryValue value{};
    if (!key || !ParseValue(line, value)) return out.keys.clear(), false;
    PutValue(*key, std::move(value));
  }
  return true;
}

std::string FormatRegistryText(const RegistryData& data) {
  std::string text(FirstLine);
  text += "\n";
  for (const auto& key : data.keys) {
    text += "\n[" + Narrow(key.path) + "]\n";
    for (const auto& value : key.values) text += ValueLine(value) + "\n";
  }
  return text;
}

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
  RegistryKeyData* found = FindKeyIn(Store, key->path);
  if (!found) return ERROR_FILE_NOT_FOUND;
  const std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
  for (const auto& value : found->values) {
    if (!SameName(value.name, wanted)) continue;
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
  RegistryKeyData* found = FindKeyIn(Store, key->path);
  if (!found) found = &Store.keys.emplace_back(RegistryKeyData{key->path, {}});
  RegistryValue value{name ? std::u16string(name) : std::u16string(), type,
                      std::vector<BYTE>(data, data + dataSize)};
  PutValue(*found, std::move(value));
  return WriteStore() ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
}

LSTATUS RegDeleteValueW(HKEY key, const WCHAR* name) {
  if (!key) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(StoreMutex);
  RegistryKeyData* found = FindKeyIn(Store, key->path);
  if (!found) return ERROR_FILE_NOT_FOUND;
  const std::u16string_view wanted = name ? std::u16string_view(name) : std::u16string_view();
  const auto value = std::find_if(found->values.begin(), found->values.end(),
                                  [&](const RegistryValue& v) { return SameName(v.name, wanted); });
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
