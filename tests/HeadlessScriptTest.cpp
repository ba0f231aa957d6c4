// The commands of a run without a window, line by line.
#include <gtest/gtest.h>

#include <string>

#include "platform/Window.h"
#include "platform/host/HeadlessScript.h"

namespace {

using Kind = ScriptCommand::Kind;

// A line and the whole command it should give. The zero defaults are expectations too: a command
// without a key, a position or a wait must leave those fields at zero.
struct Good {
  const char* line;
  Kind kind;
  WORD key = 0;
  int x = 0, y = 0;
  DWORD waitMs = 0;
};

TEST(HeadlessScript, CommandsTheyMean) {
  // Blanks and tabs around words and a trailing carriage return are ignored, so a script with
  // Windows line ends works. Both ends of the tap and wait ranges are accepted.
  const Good cases[] = {
      {"up", Kind::Key, VK_UP},
      {"down", Kind::Key, VK_DOWN},
      {"left", Kind::Key, VK_LEFT},
      {"right\r", Kind::Key, VK_RIGHT},
      {"  action  ", Kind::Key, VK_RETURN},
      {"a", Kind::Key, VK_APP_A},
      {"b", Kind::Key, VK_APP_B},
      {"tap 0 0", Kind::Tap, 0, 0, 0},
      {"tap\t319 239", Kind::Tap, 0, 319, 239},
      {"wait 0", Kind::Wait, 0, 0, 0, 0},
      {"wait 86400000", Kind::Wait, 0, 0, 0, 86400000},
      {"quit", Kind::Quit},
      {"", Kind::Skip},
      {"   \r", Kind::Skip},
      {"# wait 5 and then jump", Kind::Skip},
      {"  #indented", Kind::Skip},
  };
  for (const Good& c : cases) {
    SCOPED_TRACE(c.line);
    // A fresh command for each line keeps values of the line before from hiding a field that was
    // not set.
    ScriptCommand command;
    std::string error;
    ASSERT_TRUE(ParseScriptLine(c.line, command, error)) << error;
    EXPECT_EQ(command.kind, c.kind);
    EXPECT_EQ(command.key, c.key);
    EXPECT_EQ(command.x, c.x);
    EXPECT_EQ(command.y, c.y);
    EXPECT_EQ(command.waitMs, c.waitMs);
  }
}

TEST(HeadlessScript, BadLinesSayWhatIsWrong) {
  // The words need only occur somewhere in the error, so the shorter rows pin down just its start.
  // The limits are tried one step outside, as with 320, 240 and 86400001, and the twenty-digit
  // wait does not fit in 64 bits, so it must be refused and not wrapped into range.
  const struct {
    const char* line;
    const char* words;
  } cases[] = {
      {"jump", "unknown command 'jump' (up, down, left, right, action, a, b, tap X Y, wait MS, quit)"},
      {"Action", "unknown command 'Action'"},
      {"action now", "action takes nothing after it"},
      {"quit 0", "quit takes nothing after it"},
      {"tap 320 0", "tap takes X from 0 to 319 and Y from 0 to 239"},
      {"tap 0 240", "tap takes X from 0 to 319"},
      {"tap -1 5", "tap takes X"},
      {"tap 5", "tap takes X"},
      {"tap 1 2 3", "tap takes X"},
      {"wait", "wait takes milliseconds from 0 to 86400000"},
      {"wait 1.5", "wait takes milliseconds"},
      {"wait 86400001", "wait takes milliseconds"},
      {"wait 99999999999999999999", "wait takes milliseconds"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptCommand command;
    std::string error;
    EXPECT_FALSE(ParseScriptLine(c.line, command, error));
    EXPECT_NE(error.find(c.words), std::string::npos) << error;
  }
}

}  // namespace
