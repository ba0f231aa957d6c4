// The registry export text format: keys in brackets, one value a line ("name"=dword:..., hex:,
// hex(N):, quoted strings), names compared without regard to ASCII case. Two pure functions read
// and write it, kept apart from the store for tests and fuzzing.
#pragma once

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

namespace registry {

bool SameName(std::u16string_view a, std::u16string_view b);  // ASCII letters in either case
RegistryKeyData* FindKey(RegistryData& data, std::u16string_view path);  // nullptr when absent
void PutValue(RegistryKeyData& key, RegistryValue value);  // replaces a value of the same name

}  // namespace registry

// Reads the export text (UTF-8, or UTF-16LE with its byte-order mark; either line ending; the
// first line optional). False when the text cannot be parsed; out then holds nothing, and badLine
// (when given) the number of the first line that is neither a key nor a value (from 1).
bool ParseRegistryText(std::string_view text, RegistryData& out, int* badLine = nullptr);
// The export text of data, first line included, UTF-8 with "\n" line ends.
std::string FormatRegistryText(const RegistryData& data);
