// The registry's store: keys and values kept in <root>/registry.reg in the registry export text
// format. The file is read when a key is opened or created and rewritten atomically on every
// change. The text form is parsed and written by two pure functions, kept apart for tests and
// fuzzing.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Types.h"

struct RegistryValue {
  std::u16string name;  // empty for the default value "@"
  DWORD type;
  std::vector<BYTE> data;
  bool operator==(const RegistryValue&) const = default;
};

struct RegistryKeyData {
  std::u16string path;  // full path from the root key, e.g. HKEY_CURRENT_USER\ControlPanel\Backlight
  std::vector<RegistryValue> values;
  bool operator==(const RegistryKeyData&) const = default;
};

struct RegistryData {
  std::vector<RegistryKeyData> keys;
  bool operator==(const RegistryData&) const = default;
};

// Reads the export text (UTF-8, or UTF-16LE with its byte-order mark; either line ending; the
// first line optional). False when the text cannot be parsed; out then holds nothing.
bool ParseRegistryText(std::string_view text, RegistryData& out);
// The export text of data, first line included, UTF-8 with "\n" line ends.
std::string FormatRegistryText(const RegistryData& data);

std::filesystem::path RegistryFilePath();  // <root>/registry.reg
