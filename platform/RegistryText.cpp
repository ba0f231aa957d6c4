/*
 * Turns registry export text into keys and values and back. Reading runs in stages: the bytes
 * become UTF-8, continued lines are joined, and each line is then a key header or a value filed
 * under the last header seen. Writing uses the quoted or dword form only for data that form can
 * hold exactly and otherwise falls back to hex bytes. Every function works on its arguments alone,
 * so no state passes from one call to the next.
 */
#include "platform/RegistryText.h"

#include <cstdio>
#include <optional>

#include "platform/Registry.h"
#include "platform/WideString.h"

namespace {

constexpr DWORD REG_BINARY = 3;
constexpr std::string_view FirstLine = "Windows Registry Editor Version 5.00";

// Only A to Z are folded, so names that differ in the case of an accented or other non-ASCII
// letter count as different names.
char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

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
  // s moves forward only on success; a missing closing quote leaves it as it was.
  if (s.empty() || s.front() != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\') {
      // Steps onto the escaped character, so an escaped quote does not end the text. A backslash
      // before anything else, or at the very end, makes the whole text invalid.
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
  // Eight digits fill 32 bits exactly, so the shifts below cannot push a digit out. "1f" gives 1,
  // then 1 << 4 | 15 = 31.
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
  // Text with nothing in it gives an empty list, not a failure, since a value may hold no data.
  // "0a,ff," gives 10 and 255, and the last comma simply leaves nothing to read.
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

// String data is stored as UTF-16 with the low byte first and a two-byte zero at the end: "A"
// becomes 41 00 00 00.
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
  // The line must not be empty, as front() is read unchecked; ParseRegistryText skips blank lines
  // before it calls this.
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
    // The lowest byte comes first: dword:12345678 is stored as 78 56 34 12. ValueLine puts the
    // number together in the same order.
    value.data = {static_cast<BYTE>(*number), static_cast<BYTE>(*number >> 8),
                  static_cast<BYTE>(*number >> 16), static_cast<BYTE>(*number >> 24)};
    return true;
  }
  if (line.starts_with("hex:")) {
    value.type = REG_BINARY;
    line.remove_prefix(4);
  } else if (line.starts_with("hex(")) {
    // The type between the brackets is itself hexadecimal, so hex(10): means type 16. The colon
    // has to follow the bracket directly, and removing close + 2 characters leaves just the bytes.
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

std::string Utf8Text(std::string_view text) {
  if (text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0xFF &&
      static_cast<unsigned char>(text[1]) == 0xFE) {
    std::u16string wide;
    // Starts after the byte-order mark and takes two bytes at a time, low byte first; an odd byte
    // at the end is dropped.
    for (std::size_t i = 2; i + 1 < text.size(); i += 2)
      wide += static_cast<char16_t>(static_cast<unsigned char>(text[i]) |
                                    static_cast<unsigned char>(text[i + 1]) << 8);
    return Narrow(wide);
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  return std::string(text);
}

// A line of the text, continuations joined, and the number of the line it starts on (from 1).
struct TextLine {
  int number;
  std::string text;
};

// Splits into lines on "\n" or "\r\n", joining hex continuations (a line ending in "\").
std::vector<TextLine> Lines(const std::string& text) {
  std::vector<TextLine> lines;
  std::string pending;
  bool continued = false;
  int number = 0, start = 1;
  std::size_t at = 0;
  // The test is <= so that the piece after the last line break is also a line. Text ending in a
  // line break thus yields a final empty line, which the parser skips.
  while (at <= text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!continued) start = number + 1;
    ++number;
    // Drops the indent of a continuation line, which would otherwise end up in the middle of the
    // joined bytes.
    if (continued) line = Trim(line);
    pending += line;
    continued = !pending.empty() && pending.back() == '\\';
    if (continued) pending.pop_back();
    else lines.push_back({start, std::move(pending)}), pending.clear();
    at = end + 1;
  }
  // Text that stops in the middle of a continuation still hands over what was gathered, and the
  // parser judges it.
  if (continued) lines.push_back({start, std::move(pending)});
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
    // The quoted form has no escape for a zero or a line break, so data holding one has to be
    // written as hex.
    if (c == 0 || c == u'\r' || c == u'\n') return std::nullopt;
    text += c;
  }
  // Reading a quoted text adds the ending zero, so data without one goes to hex, or it would come
  // back two bytes longer.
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

// Data that does not fit its type's usual form is written as hex(N): with its type kept; a
// REG_DWORD of only two bytes 01 02 becomes hex(4):01,02.
std::string ValueLine(const RegistryValue& value) {
  std::string line = value.name.empty() ? "@" : Quoted(value.name);
  line += '=';
  if (value.type == REG_SZ) {
    if (auto text = PlainText(value.data)) return line + Quoted(*text);
  }
  if (value.type == REG_DWORD && value.data.size() == 4) {
    char number[16];
    // The top byte is cast before its shift because a BYTE is promoted to int, and 0x80 << 24 does
    // not fit a signed int.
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

}  // namespace

namespace registry {

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// The pointer leads into data.keys, so adding or removing keys can invalidate it.
RegistryKeyData* FindKey(RegistryData& data, std::u16string_view path) {
  for (auto& key : data.keys)
    if (SameName(key.path, path)) return &key;
  return nullptr;
}

// A replaced value keeps its place in the list but takes the new spelling of the name, so the
// later of two duplicates in a file wins.
void PutValue(RegistryKeyData& key, RegistryValue value) {
  for (auto& existing : key.values) {
    if (SameName(existing.name, value.name)) {
      existing = std::move(value);
      return;
    }
  }
  key.values.push_back(std::move(value));
}

}  // namespace registry

bool ParseRegistryText(std::string_view input, RegistryData& out, int* badLine) {
  out.keys.clear();
  const std::vector<TextLine> lines = Lines(Utf8Text(input));
  RegistryKeyData* key = nullptr;
  bool first = true;
  for (const TextLine& raw : lines) {
    // Set before the line is examined, so each failing return below leaves the right number;
    // success resets it to 0.
    if (badLine) *badLine = raw.number;
    std::string_view line = Trim(raw.text);
    if (line.empty() || line.front() == ';') continue;
    // The header counts only as the first line that is neither blank nor a comment. Further down
    // it is parsed as a value and fails.
    if (first && (line == FirstLine || line == "REGEDIT4")) {
      first = false;
      continue;
    }
    first = false;
    if (line.front() == '[') {
      // Refuses an empty "[]" and the "[-key]" form that asks for a key's deletion.
      if (line.back() != ']' || line.size() < 3 || line[1] == '-') return out.keys.clear(), false;
      std::u16string path = Widen(line.substr(1, line.size() - 2));
      // A key header that appears twice continues the first key, so values from both places are
      // merged.
      key = registry::FindKey(out, path);
      if (!key) key = &out.keys.emplace_back(RegistryKeyData{std::move(path), {}});
      continue;
    }
    RegistryValue value{};
    // A value ahead of any key header has nowhere to go and fails the whole text.
    if (!key || !ParseValue(line, value)) return out.keys.clear(), false;
    registry::PutValue(*key, std::move(value));
  }
  if (badLine) *badLine = 0;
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

