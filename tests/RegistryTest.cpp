/*
 * Checks the registry calls against the text file that backs them, registry.reg under a temporary
 * device root. Tests put text into that file or make changes through the Reg calls, then compare
 * the whole file text, the values read back, or both. The parser and formatter are also driven
 * directly with text in memory, without the file. Settings are loaded and saved through the same
 * store, so one shared record is set up before a test and reset after it. The last group gives the
 * file system planned faults and checks that a failed save leaves the stored text alone and
 * reports one line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/Files.h"
#include "platform/Registry.h"
#include "platform/RegistryStore.h"
#include "platform/test/FaultyFileSystem.h"
#include "tests/HostLines.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

// The paths hold no root name: the root goes separately as the HKEY argument, and in the file it
// becomes the first part of the bracketed key line.
constexpr WCHAR LumekoKey[] = u"Software\\Norvane\\Lumeko";
constexpr WCHAR BacklightKey[] = u"ControlPanel\\Backlight";

// The settings these tests load and save.
SettingsRecord Settings;

// GoogleTest builds a new fixture object for each test, so a test starts with its own root. The
// Settings record, the fault plan and the captured host lines live outside the object and have to
// be put back by hand.
class RegistryTest : public ::testing::Test {
 protected:
  // The members are constructed before SetUp runs, so the device root already exists when the
  // settings are set up.
  void SetUp() override {
    settings::setUp(Settings);
  }
  // This also runs after a failed ASSERT has left a test early, so a fault plan or line capture
  // set in the middle of a loop does not leak into the next test.
  void TearDown() override {
    ClearFileFaultPlan();
    host_lines::Stop();
    ResetSettings(Settings);
  }

  // Replaces the whole file. Binary mode keeps line ends and marks byte for byte, and the
  // temporary stream is closed at the end of the statement, so the text is on disk before the next
  // registry call.
  void WriteFile(const std::string& text) {
    std::ofstream(root_ / "registry.reg", std::ios::binary) << text;
  }
  // A file that is missing reads as an empty string, the same as an empty file, so tests that care
  // about the difference ask fs::exists as well.
  std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  std::string StoreText() { return ReadFile(root_ / "registry.reg"); }

  // Must stay declared before root_, which is initialised from it; members are constructed in the
  // order of declaration.
  TempDeviceRoot deviceRoot_{"registry"};
  const fs::path root_ = deviceRoot_.path();
};

// Opens, reads and closes in one go, so the answer comes from the store and not from a handle a
// test still holds. A missing key or value returns 0, which a stored 0 also does; pass status to
// tell them apart.
DWORD QueryDword(HKEY parent, const WCHAR* subKey, const WCHAR* name, LSTATUS* status = nullptr) {
  HKEY key = nullptr;
  DWORD value = 0, size = 4, type = 0;
  LSTATUS result = RegOpenKeyExW(parent, subKey, 0, KEY_ALL_ACCESS, &key);
  if (result == ERROR_SUCCESS) {
    result = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    // A value that reads but is not a four-byte REG_DWORD becomes -1, so a wrong type does not
    // pass as success.
    if (result == ERROR_SUCCESS && (type != REG_DWORD || size != 4)) result = -1;
  }
  if (status) *status = result;
  return value;
}

// Failures come back as marker texts in angle brackets, so a failed comparison shows which step
// went wrong: the open, the read or the type.
std::u16string QueryText(HKEY parent, const WCHAR* subKey, const WCHAR* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, subKey, 0, 0, &key) != ERROR_SUCCESS) return u"<no key>";
  char16_t text[300] = {};
  // Offers 598 of the 600 bytes. The last unit stays zero from the initialiser, so the returned
  // text ends even if the stored data has no terminator.
  DWORD size = sizeof text - 2, type = 0;
  LSTATUS status = RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return u"<no value>";
  if (type != REG_SZ) return u"<not text>";
  return text;
}

TEST_F(RegistryTest, ValuesRoundTripThroughTheFile) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, LumekoKey, 0, nullptr, 0, 0, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, 1u);  // created
  // Five letters and the zero make 12 bytes. The backslash and the quote are the two characters
  // that need escaping in the file.
  const char16_t text[] = u"a\\b\"c";
  ASSERT_EQ(RegSetValueExW(key, u"Settings", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text),
            ERROR_SUCCESS);
  const DWORD number = 300;
  ASSERT_EQ(RegSetValueExW(key, u"ACTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), 4),
            ERROR_SUCCESS);
  const BYTE blob[] = {0x00, 0xff, 0x10};
  // Type 3 is REG_BINARY, which is written as plain "hex:", while other types stored as bytes
  // carry their number, as in "hex(1):".
  ASSERT_EQ(RegSetValueExW(key, u"Blob", 0, 3, blob, sizeof blob), ERROR_SUCCESS);
  const BYTE unterminated[] = {'h', 0, 'i', 0};  // text without its zero is kept as bytes
  ASSERT_EQ(RegSetValueExW(key, u"Raw", 0, REG_SZ, unterminated, sizeof unterminated), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  // Values appear in the order they were set. 300 is 0x12c, padded to eight digits, and the
  // unterminated text falls back to hex(1), since a quoted string could not show that its zero is
  // absent.
  EXPECT_EQ(StoreText(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"
            "\"Settings\"=\"a\\\\b\\\"c\"\n"
            "\"ACTimeout\"=dword:0000012c\n"
            "\"Blob\"=hex:00,ff,10\n"
            "\"Raw\"=hex(1):68,00,69,00\n");

  EXPECT_EQ(QueryText(HKEY_LOCAL_MACHINE, LumekoKey, u"Settings"), u"a\\b\"c");
  EXPECT_EQ(QueryDword(HKEY_LOCAL_MACHINE, LumekoKey, u"actimeout"), 300u);  // names ignore case
  // The same key in other letter case, with a doubled separator and one at the end: the path must
  // be normalised before it is compared.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\norvane\\\\Lumeko\\", 0, 0, &key), ERROR_SUCCESS);
  BYTE data[8] = {};
  DWORD type = 0, size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, u"Raw", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  // Still four bytes: reading back must not add the missing terminator.
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(std::vector<BYTE>(data, data + 4), std::vector<BYTE>(unterminated, unterminated + 4));
  size = sizeof data;
  ASSERT_EQ(RegQueryValueExW(key, u"Blob", nullptr, &type, data, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, 3u);
  EXPECT_EQ(std::vector<BYTE>(data, data + size), std::vector<BYTE>(blob, blob + 3));
  RegCloseKey(key);
}

// "12345" takes six units with its zero, 12 bytes in all, so the 11-byte buffer below is one byte
// short.
TEST_F(RegistryTest, QueryReportsSizesAndShortBuffers) {
  WriteFile("[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n\"Settings\"=\"12345\"\n");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, LumekoKey, 0, 0, &key), ERROR_SUCCESS);
  DWORD size = 0, type = 0;
  // A null data pointer asks for the size alone and succeeds.
  EXPECT_EQ(RegQueryValueExW(key, u"Settings", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 12u);
  BYTE small[11] = {};
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"Settings", nullptr, &type, small, &size), ERROR_MORE_DATA);
  // On ERROR_MORE_DATA the size is the one needed, not the one offered, so a caller can allocate
  // and ask again.
  EXPECT_EQ(size, 12u);
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExW(key, u"Missing", nullptr, &type, small, &size), ERROR_FILE_NOT_FOUND);
  // A buffer without a size pointer must be refused, since its length is unknown.
  EXPECT_NE(RegQueryValueExW(key, u"Settings", nullptr, &type, small, nullptr), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_NE(RegOpenKeyExW(nullptr, LumekoKey, 0, 0, &key), ERROR_SUCCESS);
  EXPECT_NE(RegCloseKey(nullptr), ERROR_SUCCESS);
}

// Saving settings rewrites the whole file from the parsed data. Other keys and values survive in
// their order, but the form is made regular: CRLF becomes LF, the comment goes, the continued hex
// is joined on one line, and one blank line stands before each key.
TEST_F(RegistryTest, RewriteKeepsKeysAndValuesItDoesNotUse) {
  WriteFile(
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\r\n"
      "\"BatteryTimeout\"=dword:0000003c\r\n"
      "\"ACTimeout\"=dword:0000012c\r\n"
      "\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\r\n"
      "\"Settings\"=\"0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,\"\r\n"
      "\"Other\"=\"kept\"\r\n"
      "@=hex(2):25,00,41,00,\\\r\n"
      "  00,00\r\n"
      "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\r\n"
      "\"Name\"=hex:01,02\r\n");
  ASSERT_TRUE(LoadSettings(Settings));
  EXPECT_EQ(Settings.SettingsTable[MaxFpsSetting].current, 0u);
  // Back to the defaults, so that the save has to replace the row of zeros that was just loaded;
  // the expected text below holds the default numbers.
  ResetSettings(Settings);
  ASSERT_EQ(SaveSettings(Settings), ERROR_SUCCESS);

  EXPECT_EQ(StoreText(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n"
            "\"BatteryTimeout\"=dword:0000003c\n"
            "\"ACTimeout\"=dword:0000012c\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"
            "\"Settings\"=\"4,4,3,4,0,0,0,0,0,0,0,5,4,0,5,2,0,0,1,0,9,\"\n"
            "\"Other\"=\"kept\"\n"
            "@=hex(2):25,00,41,00,00,00\n\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Elsewhere]\n"
            "\"Name\"=hex:01,02\n");
  // No temporary file may be left beside the store after a good save.
  EXPECT_FALSE(fs::exists(root_ / "registry.reg.tmp"));
}

TEST_F(RegistryTest, FileFormsReadTheSame) {
  // "dword:12c" has fewer than eight digits and must still read as 300. The second value has
  // quotes and backslashes in its name, which are escaped as they are in text.
  const std::string body =
      "[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n"
      "\"ACTimeout\"=dword:12c\n"
      "\"Name \\\"quoted\\\" \\\\ back\"=\"x\"\n";
  auto crlf = [](std::string text) {
    std::string out;
    for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
  };
  // The mark is one 16-bit unit in the machine's own byte order, and the units after it are in the
  // same order, so the bytes form consistent UTF-16.
  std::u16string wide = u"\xFEFF";
  // Widening one char at a time is right only because the text is plain ASCII; a UTF-8 sequence
  // would be split into wrong units.
  for (char c : "Windows Registry Editor Version 5.00\r\n" + crlf(body)) wide += static_cast<char16_t>(c);
  std::string utf16(reinterpret_cast<const char*>(wide.data()), wide.size() * 2);
  const std::string forms[] = {
      "Windows Registry Editor Version 5.00\n\n" + body,
      body,                                            // no first line
      crlf("Windows Registry Editor Version 5.00\n" + body),
      crlf(body),
      "\xEF\xBB\xBF" + body,                           // UTF-8 mark
      utf16,                                           // UTF-16 with its mark
      body.substr(0, body.size() - 1),                 // no final line end
  };
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    RegistryData data;
    ASSERT_TRUE(ParseRegistryText(form, data));
    ASSERT_EQ(data.keys.size(), 1u);
    EXPECT_EQ(data.keys[0].path, u"HKEY_CURRENT_USER\\ControlPanel\\Backlight");
    ASSERT_EQ(data.keys[0].values.size(), 2u);
    // 300 is 0x0000012c, held with its low byte first.
    EXPECT_EQ(data.keys[0].values[0].data, (std::vector<BYTE>{0x2c, 0x01, 0, 0}));
    EXPECT_EQ(data.keys[0].values[1].name, u"Name \"quoted\" \\ back");
    // The same form again through the file and the Reg calls, so reading from disk is covered as
    // well as the parser.
    WriteFile(form);
    EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, BacklightKey, u"ACTimeout"), 300u);
  }
}

TEST_F(RegistryTest, TextThatCannotBeParsedIsRefused) {
  // Each text has one fault. Among them are nine digits in a dword where eight is the most, a byte
  // with a single hex digit, a type number whose bracket is not closed, a key line asking for
  // deletion, and the first line given twice.
  const char* cases[] = {
      "\"Settings\"=\"value before any key\"\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"Settings\"=\"unterminated\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"Settings\"=\"bad \\n escape\"\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"Settings\"=\"text\" trailing\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:123456789\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=dword:12g4\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=hex:1,02\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=hex(7:00\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"A\"=something\n",
      "[HKEY_LOCAL_MACHINE\\Software]\n\"A\"\n",
      "[HKEY_LOCAL_MACHINE\\Software\n",
      "[-HKEY_LOCAL_MACHINE\\Software]\n",
      "Windows Registry Editor Version 5.00\nWindows Registry Editor Version 5.00\n",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    RegistryData data;
    EXPECT_FALSE(ParseRegistryText(text, data));
    // Several of the cases have a good key line before the bad one. A refused text must hand back
    // nothing at all, or callers could act on half a registry.
    EXPECT_TRUE(data.keys.empty());
  }
}

TEST_F(RegistryTest, MissingOrUnparsableFileActsAsAnEmptyRegistry) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, LumekoKey, 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, KEY_ALL_ACCESS, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(LoadSettings(Settings));

  // The key and its Settings value are well formed and only the third line is bad. The whole file
  // is refused all the same: the key is not found and the settings do not load.
  const std::string broken =
      "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n"
      "\"Settings\"=\"0,0,0,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0,0,0,0,\"\n"
      "\"Broken\"=what\n";
  WriteFile(broken);
  EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, LumekoKey, 0, 0, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(LoadSettings(Settings));
  EXPECT_EQ(Settings.SettingsTable[ModeSetting].current, 0u);

  // The next write starts afresh and keeps the unreadable file aside.
  EXPECT_EQ(SaveSettings(Settings), ERROR_SUCCESS);
  EXPECT_EQ(ReadFile(root_ / "registry.reg.bad"), broken);
  // The save has written a new file that parses, so loading works again.
  EXPECT_TRUE(LoadSettings(Settings));
}

// A settings file that cannot be read is moved aside as soon as it is read, and one line says
// where it went and why; the defaults are used. On a read-only root it stays where it is, whole,
// and the line says the defaults are used.
TEST_F(RegistryTest, AnUnreadableSettingsFileIsKeptAsideWithOneLine) {
  struct Case {
    const char* name;
    std::string text;
    int badLine;
    bool readOnly;
  };
  const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n";
  const std::string settings = "\"Settings\"=\"0,0,0,0,0,0,0,0,0,0,2,0,0,0,0,0,0,0,0,0,0,\"\n";
  const Case cases[] = {
      {"a value that is not one", key + settings + "\"Broken\"=what\n", 3, false},
      {"a key not closed", "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\r\n" + settings, 3, false},
      {"a value before any key", "\n; a comment\n" + settings + key, 3, false},
      {"continued hex gone wrong", key + "\"Data\"=hex:01,02,\\\n  03,zz\n" + settings, 2, false},
      {"on a read-only root", key + settings + "\"Broken\"=what\n", 3, true},
  };
  const fs::path file = root_ / "registry.reg";
  const fs::path bad = root_ / "registry.reg.bad";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.text);
    host_lines::Start();
    if (c.readOnly) {
      FileFaultPlan readOnly;
      readOnly.readOnly = true;
      SetFileFaultPlan(readOnly);
    }
    EXPECT_FALSE(LoadSettings(Settings));
    EXPECT_FALSE(LoadSettings(Settings));  // read again: no second line
    EXPECT_EQ(Settings.SettingsTable[ModeSetting].current, 0u);
    // Shared start of both messages; when the file could be moved, the place it went to is added
    // at the end.
    const std::string why = "the settings in " + file.string() + " cannot be read (line " +
                            std::to_string(c.badLine) + " is neither a key nor a value): the defaults are used";
    if (c.readOnly) {
      EXPECT_EQ(host_lines::Errors(), std::vector<std::string>{why});
      EXPECT_EQ(StoreText(), c.text);
      EXPECT_FALSE(fs::exists(bad));
      EXPECT_NE(SaveSettings(Settings), ERROR_SUCCESS);  // never over the file kept
      EXPECT_EQ(StoreText(), c.text);
      // Cleared here so that the next case does not start on a read-only root.
      ClearFileFaultPlan();
    } else {
      EXPECT_EQ(host_lines::Errors(), std::vector<std::string>{why + ", and the file is kept as " + bad.string()});
      EXPECT_EQ(ReadFile(bad), c.text);
      EXPECT_FALSE(fs::exists(file));
    }
    host_lines::Stop();
    // Only one of the two files exists at this point. Removing a missing file is no error, so both
    // calls serve both outcomes, and the next case starts with neither.
    fs::remove(file);
    fs::remove(bad);
  }
}

TEST_F(RegistryTest, ParentKeysOpenAndCreatedKeysPersist) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, 1u);
  RegCloseKey(key);
  EXPECT_EQ(StoreText(), "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n");
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, nullptr, 0, 0, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, 2u);  // opened
  RegCloseKey(key);
  // The file has no line for ControlPanel itself, only for the key below it; a parent that exists
  // just as part of a longer path must still open.
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"ControlPanel", 0, 0, &key), ERROR_SUCCESS);
  HKEY child = nullptr;
  // Opened relative to a handle that is not a root, so the handle has to carry its full path for
  // the write below to reach the right key.
  ASSERT_EQ(RegOpenKeyExW(key, u"Backlight", 0, 0, &child), ERROR_SUCCESS);
  const DWORD keepOn = 0x7FFFFFFF;
  EXPECT_EQ(RegSetValueExW(child, u"BatteryTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&keepOn), 4),
            ERROR_SUCCESS);
  RegCloseKey(child);
  RegCloseKey(key);
  EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, BacklightKey, u"BatteryTimeout"), 0x7FFFFFFFu);
  EXPECT_NE(StoreText().find("\"BatteryTimeout\"=dword:7fffffff\n"), std::string::npos);
  LSTATUS status = 0;
  QueryDword(HKEY_LOCAL_MACHINE, BacklightKey, u"BatteryTimeout", &status);
  EXPECT_EQ(status, ERROR_FILE_NOT_FOUND) << "another root";
}

// Removing a key takes its values and every key below it, and nothing else: not a sibling whose
// name starts the same, not the parent. Removing a value leaves the rest of its key.
TEST_F(RegistryTest, DeletedKeysAndValuesLeaveTheFile) {
  // The header ends with one line end, and each key block begins with its own blank line. A
  // deleted block therefore takes its blank line along, and the expected text is just the
  // remaining blocks joined.
  const std::string header = "Windows Registry Editor Version 5.00\n";
  const std::string parent = "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko]\n\"Settings\"=\"1,\"\n";
  const std::string savedKey =
      "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko\\Backlight]\n\"ACTimeout\"=dword:0000003c\n";
  const std::string below = "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko\\Backlight\\Below]\n";
  const std::string saved = savedKey + below;
  const std::string sibling = "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko\\BacklightOld]\n\"A\"=dword:00000001\n";
  struct Case {
    const WCHAR* subKey;
    LSTATUS status;
    std::string after;
  };
  // "Back" is only the start of a name and must match nothing. Software\Norvane has no line of its
  // own, yet deleting it succeeds and empties the file, since all the keys lie below it. An empty
  // name is refused, so a whole root cannot be wiped that way.
  const Case cases[] = {
      {u"Software\\Norvane\\Lumeko\\Backlight", ERROR_SUCCESS, header + parent + sibling},
      {u"software\\\\NORVANE\\Lumeko\\backlight\\", ERROR_SUCCESS, header + parent + sibling},
      {u"Software\\Norvane\\Lumeko\\Backlight\\Below", ERROR_SUCCESS,
       header + parent + savedKey + sibling},
      {u"Software\\Norvane\\Lumeko\\Back", ERROR_FILE_NOT_FOUND, header + parent + saved + sibling},
      {u"Software\\Norvane", ERROR_SUCCESS, header},
      {u"", 87 /* ERROR_INVALID_PARAMETER */, header + parent + saved + sibling},
  };
  for (const Case& c : cases) {
    // Narrows the path unit by unit for the trace, which works because these paths are ASCII.
    SCOPED_TRACE(testing::Message() << std::string(c.subKey, c.subKey + std::char_traits<char16_t>::length(c.subKey)));
    WriteFile(header + parent + saved + sibling);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, c.subKey), c.status);
    EXPECT_EQ(StoreText(), c.after);
  }

  WriteFile(header + parent + sibling);
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Norvane\\Lumeko\\BacklightOld", 0, 0, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"B"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(StoreText(), header + parent + sibling);
  // The stored name is "A": deletion ignores case just as reading does.
  EXPECT_EQ(RegDeleteValueW(key, u"a"), ERROR_SUCCESS);
  RegCloseKey(key);
  // The key line stays although its last value is gone.
  EXPECT_EQ(StoreText(), header + parent + "\n[HKEY_LOCAL_MACHINE\\Software\\Norvane\\Lumeko\\BacklightOld]\n");
}

// Random edits of a valid file: whatever parses must write out and parse back to the same data.
TEST_F(RegistryTest, ParsedTextWritesBackToTheSameData) {
  const std::string seed =
      "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\A\\B]\n\"S\"=\"x\\\\y\\\"z\"\n"
      "\"D\"=dword:0000012c\n@=hex(2):41,00,00,00\n[HKEY_CURRENT_USER\\C]\n\"B\"=hex:01,\\\n 02\n";
  const std::string alphabet = "[]\"\\=@:,;\r\n hexdword(0123456789abcdefABCDEF)-x\xC3\xA9";
  // The fixed seed gives the same edits on each run, so a failure can be repeated. The numbers are
  // reduced with % because library distributions may differ between implementations.
  std::mt19937 random(7);
  int parsed = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      // May equal the length, which is a valid place to insert at the end; erasing and replacing
      // have no character there and skip it.
      const std::size_t at = random() % (text.size() + 1);
      switch (random() % 3) {
        case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1: if (at < text.size()) text.erase(at, 1); break;
        default: if (at < text.size()) text[at] = alphabet[random() % alphabet.size()]; break;
      }
    }
    RegistryData first;
    // Text the parser refuses is no failure here; only what it accepts has to survive the trip out
    // and back.
    if (!ParseRegistryText(text, first)) continue;
    ++parsed;
    RegistryData second;
    const std::string written = FormatRegistryText(first);
    ASSERT_TRUE(ParseRegistryText(written, second)) << text << "\n---\n" << written;
    ASSERT_EQ(first.keys.size(), second.keys.size()) << text;
    for (std::size_t k = 0; k < first.keys.size(); ++k) {
      EXPECT_TRUE(first.keys[k].path == second.keys[k].path) << text;
      ASSERT_EQ(first.keys[k].values.size(), second.keys[k].values.size()) << text;
      for (std::size_t v = 0; v < first.keys[k].values.size(); ++v) {
        const RegistryValue& a = first.keys[k].values[v];
        const RegistryValue& b = second.keys[k].values[v];
        EXPECT_TRUE(a.name == b.name && a.type == b.type && a.data == b.data) << text << "\n---\n" << written;
      }
    }
  }
  // Keeps the test from passing on nothing: if nearly all edited texts were refused, the
  // comparisons above would hardly run.
  EXPECT_GT(parsed, 100);
}

// Two threads set different values under one key, and both values live in the same file. If one
// thread wrote back data it had read before the other's change, that change would be lost.
TEST_F(RegistryTest, ConcurrentWritersAndReadersKeepTheFileWhole) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, nullptr, 0, 0, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  auto writer = [](const WCHAR* name) {
    for (DWORD i = 0; i < 8; ++i) {
      HKEY k = nullptr;
      if (RegOpenKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, KEY_ALL_ACCESS, &k) != ERROR_SUCCESS) continue;
      RegSetValueExW(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&i), 4);
      DWORD value = 0, size = 4;
      RegQueryValueExW(k, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
      RegCloseKey(k);
    }
  };
  std::thread a(writer, u"ACTimeout"), b(writer, u"BatteryTimeout");
  a.join();
  b.join();
  // The loops end at 7, so any other number means a last write was lost or overwritten with older
  // data.
  EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, BacklightKey, u"ACTimeout"), 7u);
  EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, BacklightKey, u"BatteryTimeout"), 7u);
}

// ---- Saving on a full or failing disk ------------------------------------------------------

class RegistryStoreOnDisk : public RegistryTest {
 protected:
  fs::path Spare() const { return root_ / ".registry.reg.spare"; }
  // Sets a text value of n letters under the program's key.
  LSTATUS SetNote(std::size_t n) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, LumekoKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    const std::u16string note(n, u'n');
    // The size counts the terminating zero: 100 letters are 202 bytes. StoredNoteLength reverses
    // this, 202 / 2 - 1 = 100.
    status = RegSetValueExW(key, u"Note", 0, REG_SZ, reinterpret_cast<const BYTE*>(note.c_str()),
                            static_cast<DWORD>((n + 1) * 2));
    RegCloseKey(key);
    return status;
  }
  LSTATUS SetTimeout(DWORD value) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, BacklightKey, 0, nullptr, 0, 0, nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return status;
    status = RegSetValueExW(key, u"ACTimeout", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
    RegCloseKey(key);
    return status;
  }
  // The length of the note in the file, -1 when the file does not hold one that reads.
  long StoredNoteLength() {
    // Parses the file text directly, without the Reg calls, so it shows what is really on disk and
    // not what the store may hold in memory.
    RegistryData data;
    if (!ParseRegistryText(StoreText(), data)) return -1;
    for (const auto& key : data.keys)
      for (const auto& value : key.values)
        if (value.name == u"Note") return static_cast<long>(value.data.size() / 2) - 1;
    return -1;
  }
  std::string Line(const char* reason) const {
    return "settings not saved to " + (root_ / "registry.reg").string() + ": " + reason;
  }
};

// After a good save the spare beside the store holds the room the next save needs: on a disk with
// no room at all the settings, the backlight values and a text that grows and shrinks again are
// all saved, and each reads back.
TEST_F(RegistryStoreOnDisk, WithNoRoomLeftEverySaveGoesIntoTheSpare) {
  host_lines::Start();
  ASSERT_EQ(SaveSettings(Settings), ERROR_SUCCESS);
  ASSERT_TRUE(fs::exists(Spare()));
  // The spare comes in whole blocks of 4096 bytes and has at least 1024 bytes more than the store,
  // which leaves room for the text to grow.
  EXPECT_EQ(fs::file_size(Spare()) % 4096, 0u);
  EXPECT_GE(fs::file_size(Spare()), fs::file_size(root_ / "registry.reg") + 1024);
  FileFaultPlan full;
  full.diskFullAt = 0;
  SetFileFaultPlan(full);
  const std::size_t notes[] = {0, 100, 300, 600, 900, 1400, 200, 0, 1400};
  DWORD timeout = 0x7FFFFFFF;
  for (std::size_t n : notes) {
    SCOPED_TRACE(n);
    Settings.SettingsTable[MaxFpsSetting].current = static_cast<std::uint32_t>(n % 3);
    ASSERT_EQ(SaveSettings(Settings), ERROR_SUCCESS);
    ASSERT_EQ(SetNote(n), ERROR_SUCCESS);
    // The exclusive or flips the value between 0x7FFFFFFF and 0xFF, so each round stores a number
    // different from the one before, and an old value cannot pass as a new one.
    ASSERT_EQ(SetTimeout(timeout ^= 0x7FFFFF00), ERROR_SUCCESS);
    EXPECT_EQ(StoredNoteLength(), static_cast<long>(n));
    EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, BacklightKey, u"ACTimeout"), timeout);
    // Without the reset the record would still hold the number set above, and the check would pass
    // even if nothing was loaded.
    ResetSettings(Settings);
    ASSERT_TRUE(LoadSettings(Settings));
    EXPECT_EQ(Settings.SettingsTable[MaxFpsSetting].current, n % 3);
  }
  EXPECT_TRUE(host_lines::Errors().empty());
}

// A spare that a crash left full of other bytes, longer than the text: the store gets the text alone.
TEST_F(RegistryStoreOnDisk, WhatTheSpareHeldBeforeNeverReachesTheStore) {
  std::ofstream(Spare(), std::ios::binary) << std::string(10000, 'Z');
  ASSERT_EQ(SetTimeout(300), ERROR_SUCCESS);
  // The whole text is compared, so even one leftover Z after the last line would fail the test.
  EXPECT_EQ(StoreText(),
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_CURRENT_USER\\ControlPanel\\Backlight]\n"
            "\"ACTimeout\"=dword:0000012c\n");
}

struct SaveFailure {
  const char* name;
  FileFaultPlan plan;
  long spareBytes;  // the spare cut to this size first; -1: removed; -2: as it is
  const char* reason;
  bool lasting;     // else only one call fails
};

// A save that cannot be made leaves the store as it was, and says so once; the next good save
// ends the failure, and a failure after it is told again.
TEST_F(RegistryStoreOnDisk, ASaveThatFailsKeepsTheStoreAndSaysSoOnce) {
  // Builds a plan with a single field changed from its defaults, so that a table row can hold it
  // as an expression.
  auto plan = [](auto set) {
    FileFaultPlan p;
    set(p);
    return p;
  };
  const FileFaultPlan full = plan([](FileFaultPlan& p) { p.diskFullAt = 0; });
  // The rows with no room must also remove or shrink the spare, since a save would otherwise fit
  // into it. The other rows leave it whole, because there the write, sync, close, size limit or
  // read-only state is what fails.
  const SaveFailure failures[] = {
      {"no room and no spare", full, -1, "No space left on device", true},
      {"no room and a spare too small", full, 10, "No space left on device", true},
      {"write refused", plan([](FileFaultPlan& p) { p.failWrite = 1; }), -2, "No space left on device", false},
      {"late error at the sync", plan([](FileFaultPlan& p) { p.failSync = 1; }), -2, "Input/output error", false},
      {"late error at the close", plan([](FileFaultPlan& p) { p.failClose = 1; }), -2, "Input/output error", false},
      {"file size limit", plan([](FileFaultPlan& p) { p.fileSizeLimit = 50; }), -2, "File too large", true},
      {"read-only", plan([](FileFaultPlan& p) { p.readOnly = true; }), -2, "Read-only file system", true},
  };
  DWORD value = 1;
  for (const SaveFailure& f : failures) {
    SCOPED_TRACE(f.name);
    // A good save first: it makes the spare that the row may then cut, and gives the store known
    // content to compare with.
    ASSERT_EQ(SetTimeout(value), ERROR_SUCCESS);
    const std::string before = StoreText();
    // A size of -2 matches neither condition, so the spare stays as the good save left it.
    if (f.spareBytes == -1) fs::remove(Spare());
    if (f.spareBytes >= 0) fs::resize_file(Spare(), static_cast<std::uintmax_t>(f.spareBytes));
    host_lines::Start();
    SetFileFaultPlan(f.plan);
    // 1000 more than the stored number, so a save that slipped through would change the text.
    EXPECT_NE(SetTimeout(value + 1000), ERROR_SUCCESS);
    EXPECT_EQ(StoreText(), before);
    EXPECT_EQ(host_lines::Errors(), std::vector<std::string>{Line(f.reason)});
    // A plan that fails only one call is used up by now, and a second save would succeed, so only
    // lasting faults can show that the line is not repeated.
    if (f.lasting) {
      EXPECT_NE(SetTimeout(value + 2000), ERROR_SUCCESS);  // failing again: no second line
      EXPECT_EQ(StoreText(), before);
      EXPECT_EQ(host_lines::Errors().size(), 1u);
    }
    ClearFileFaultPlan();
    // The first round stores 1, fails with 1001 and 2001, then stores 2 here. This success ends
    // the failure, which is why the next row gets a line of its own.
    ASSERT_EQ(SetTimeout(++value), ERROR_SUCCESS);
    EXPECT_EQ(QueryDword(HKEY_CURRENT_USER, BacklightKey, u"ACTimeout"), value);
    // Recovery is silent: the count stays at the one line of the failure.
    EXPECT_EQ(host_lines::Errors().size(), 1u);
  }
}

}  // namespace
