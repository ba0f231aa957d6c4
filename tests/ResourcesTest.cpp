// The platform's resource look-ups read the table the program registers at start-up.
#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/Resources.h"
#include "platform/Window.h"
#include "resources/ResourceTable.h"

namespace {

// Registers a table for one test and gives the program's back afterwards.
struct RegisteredTable {
  explicit RegisteredTable(const ResourceTable* table) { SetResourceTable(table); }
  ~RegisteredTable() { SetResourceTable(&ProgramResources); }
};

std::u16string LoadedString(UINT id) {
  WCHAR buffer[32] = {};
  LoadStringW(nullptr, id, buffer, 32);
  return buffer;
}

constexpr char16_t Greeting[] = u"Hello";
constexpr std::int16_t Samples[] = {1, -1, 2};
constexpr SoundClip Beep{Samples, std::size(Samples), 8000};
constexpr std::uint16_t NotAClip = 7;
const ResourceEntry OwnEntries[] = {
    {RT_STRING, 1, nullptr, nullptr, Greeting, sizeof Greeting},
    {0, 0, SoundResourceType, "Beep.wav", &Beep, sizeof Beep},
    {0, 0, SoundResourceType, "Short.wav", &NotAClip, sizeof NotAClip},
};
const ResourceTable OwnTable{OwnEntries, std::size(OwnEntries)};

TEST(Resources, NothingIsFoundBeforeATableIsRegistered) {
  RegisteredTable none(nullptr);
  EXPECT_EQ(LoadedString(1), u"");
  EXPECT_EQ(LoadAcceleratorsW(nullptr, 2), nullptr);
  EXPECT_EQ(FindSoundClip(u"MenuPop.wav"), nullptr);
}

TEST(Resources, TheLookUpsReadTheRegisteredTable) {
  RegisteredTable own(&OwnTable);
  EXPECT_EQ(LoadedString(1), u"Hello");
  EXPECT_EQ(LoadedString(2), u"");
  EXPECT_EQ(FindSoundClip(u"Beep.wav"), &Beep);
  EXPECT_EQ(FindSoundClip(u"MenuPop.wav"), nullptr);
  // A sound resource of the wrong size, and names no resource can have.
  EXPECT_EQ(FindSoundClip(u"Short.wav"), nullptr);
  EXPECT_EQ(FindSoundClip(u"Beep\u00e9.wav"), nullptr);
  EXPECT_EQ(FindSoundClip(std::u16string(100, u'B').c_str()), nullptr);
  EXPECT_EQ(FindSoundClip(nullptr), nullptr);
}

}  // namespace
