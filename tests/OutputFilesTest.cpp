// Output folders, the storage card and time-stamped names.
#include "tests/CaptureTestFixture.h"

#include <fstream>
#include <string>
#include <vector>

using namespace capture_test;

namespace {

// Checks which device path a photo or movie gets and which files under root are written, kept or
// removed along the way. The tests set a mode, a Save To choice, a time or a card, then either
// call MakeFileName directly or press Action and deliver a frame, so that the shot names and
// writes its own file. Results are read from the shared State (FolderTable, CurrentFileName,
// AppState), from the host folders and from the error lines. Where a test sets no time the clock
// stands at 11 March 2006, 21:08:08, hence the many names with 60311-210808. The folder table has
// to be filled before a name is made, since the name begins with one of its entries.
class OutputFiles : public CaptureWorld {};

// One name to make. expected is the whole device path with backslashes, compared as text and not
// as a host path, so a doubled leading backslash counts as a difference.
struct NameCase {
  const char* name;
  CaptureModeValue mode;
  const char* saveTo;  // the Save To choice of the mode's menu
  SYSTEMTIME time;
  const WCHAR* extension;
  const char16_t* expected;
};

// The year is its last two digits without a leading zero, while the other fields have two digits
// each: 2 January 2000, 03:04:05 gives 0, 01, 02 and so 00102-030405, whereas 2010 gives 100311.
// No case creates a file, so no name here gets a suffix.
TEST_F(OutputFiles, NamesFollowTheLocalTime) {
  const NameCase cases[] = {
      {"2006 photo", CaptureModeValue::Photo, "Main Memory", Time(2006, 3, 11, 21, 8, 8), u"jpg",
       u"\\My Documents\\My Pictures\\60311-210808.jpg"},
      {"2010 photo", CaptureModeValue::Photo, "Main Memory", Time(2010, 3, 11, 21, 8, 8), u"jpg",
       u"\\My Documents\\My Pictures\\100311-210808.jpg"},
      {"2000 interval", CaptureModeValue::Interval, "Main Memory", Time(2000, 1, 2, 3, 4, 5), u"bmp",
       u"\\My Documents\\My Pictures\\00102-030405.bmp"},
      {"movie", CaptureModeValue::Video, "Main Memory", Time(2026, 12, 31, 23, 59, 59), u"avi",
       u"\\My Documents\\My Videos\\261231-235959.avi"},
      {"no card, photo", CaptureModeValue::Photo, "Storage Card", Time(2006, 3, 11, 21, 8, 8), u"jpg",
       u"\\\\My Documents\\My Pictures\\60311-210808.jpg"},
      {"no card, movie", CaptureModeValue::Video, "Storage Card", Time(2006, 3, 11, 21, 8, 8), u"avi",
       u"\\\\My Documents\\My Videos\\60311-210808.avi"},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetMode(c.mode);
    // Photo and video keep separate Save To settings; setting the wrong one would leave the folder
    // at whatever was chosen before. Interval shots use the photo setting.
    Choose(c.mode == CaptureModeValue::Video ? VideoSaveTo : PhotoSaveTo, c.saveTo);
    SetTime(c.time);
    MakeFileName(c.extension);
    EXPECT_EQ(std::u16string(State.CurrentFileName), c.expected);
  }
}

TEST_F(OutputFiles, WithoutACardTheDoubleBackslashStillLeadsIntoTheDeviceRoot) {
  EXPECT_EQ(std::u16string(State.FolderTable[CardPictures]), u"\\\\My Documents\\My Pictures");
  EXPECT_EQ(std::u16string(State.FolderTable[MainPictures]), u"\\My Documents\\My Pictures");
  EXPECT_EQ(std::u16string(State.FolderTable[CardVideos]), u"\\\\My Documents\\My Videos");
  EXPECT_EQ(std::u16string(State.FolderTable[MainVideos]), u"\\My Documents\\My Videos");
  EXPECT_EQ(Host(State.FolderTable[CardPictures]), root / "My Documents" / "My Pictures");
  EXPECT_TRUE(std::filesystem::is_directory(root / "My Documents" / "My Pictures"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "My Documents" / "My Videos"));

  // A photo to the absent card lands in main memory's folder.
  auto frame = FlatFrame(100);
  // No Save To is chosen first: the name expected below shows that the fixture starts out with
  // photos going to the card.
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  ASSERT_EQ(State.AppState, AppStateValue::Held);
  EXPECT_EQ(std::u16string(State.CurrentFileName), u"\\\\My Documents\\My Pictures\\60311-210808.jpg");
  EXPECT_TRUE(std::filesystem::exists(root / "My Documents" / "My Pictures" / "60311-210808.jpg"));
}

TEST_F(OutputFiles, TheCardFoundAtStartUpHoldsItsOwnFolders) {
  const auto card = root / "card";
  std::filesystem::create_directories(card);
  // The card has to be in place before SetUpFolders runs, because the table is filled and the
  // folders are created from what that call finds.
  SetStorageCard(card);
  SetUpFolders();
  EXPECT_EQ(std::u16string(State.FolderTable[CardPictures]), u"\\Storage Card\\My Documents\\My Pictures");
  EXPECT_EQ(std::u16string(State.FolderTable[CardVideos]), u"\\Storage Card\\My Documents\\My Videos");
  EXPECT_TRUE(std::filesystem::is_directory(card / "My Documents" / "My Pictures"));
  EXPECT_TRUE(std::filesystem::is_directory(card / "My Documents" / "My Videos"));
  // Main memory's folders exist alongside the card's; finding a card does not replace them.
  EXPECT_TRUE(std::filesystem::is_directory(root / "My Documents" / "My Pictures"));
  MakeFileName(u"jpg");
  EXPECT_EQ(CurrentFile(), card / "My Documents" / "My Pictures" / "60311-210808.jpg");
  // Takes the card away again so that it does not outlast this test. The checks above are EXPECT
  // and not ASSERT, so this line is reached even when one of them fails.
  SetStorageCard(std::nullopt);
}

// A card name by its length. terminated tells whether a zero follows the name inside the find
// record, used whether the name may appear in the card paths.
struct CardNameCase {
  const char* name;
  std::size_t length;
  bool terminated;
  bool used;
};

TEST_F(OutputFiles, ACardNameTooLongForThePathsIsNotUsed) {
  const CardNameCase cases[] = {
      {"short", 12, true, true},
      {"longest that fits", LongestCardNameLength, true, true},
      {"one too long", LongestCardNameLength + 1, true, false},
      {"fills the record, unterminated", 260, false, false},
      {"empty", 0, true, false},
  };
  for (const CardNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Zeroed first, so a name shorter than the array is terminated by the zeros left behind it.
    WIN32_FIND_DATAW found{};
    for (std::size_t i = 0; i < c.length; ++i) found.cFileName[i] = u'a' + static_cast<WCHAR>(i % 26);
    if (!c.terminated) {
      // A name can lack its terminator only by filling the whole array; this guards the case
      // table, not the program.
      ASSERT_EQ(c.length, std::size(found.cFileName));
    }
    FillFolderTable(&found);
    const std::u16string pictures(State.FolderTable[CardPictures]);
    if (c.used) {
      std::u16string expected = u"\\";
      // Takes the length from the case and not from a terminator, so the expected path does not
      // depend on how the program finds the end of the name.
      expected += std::u16string(found.cFileName, c.length);
      expected += u"\\My Documents\\My Pictures";
      EXPECT_EQ(pictures, expected);
      // The longest name still fits whole.
      SetTime(Time(2099, 12, 31, 23, 59, 59));
      // A year such as 2099 makes the longest stamp: 991231-235959 has 13 characters, 60311-210808
      // only 12. Together with the longest card name it would show a path that gets cut.
      MakeFileName(u"jpg");
      const std::u16string name(State.CurrentFileName);
      EXPECT_EQ(name, pictures + u"\\991231-235959.jpg");
    } else {
      // A refused name leaves the same path as no card at all, never a shortened name that would
      // point to some other folder.
      EXPECT_EQ(pictures, u"\\\\My Documents\\My Pictures");
    }
  }
}

// Names present before a name is made, and the file name that must come out.
struct TakenCase {
  const char* name;
  std::vector<const char*> taken;  // in My Pictures; a name ending in "/" is a folder
  const char* expected;
};

// The plain name counts as the first, so suffixes begin at -2 and the lowest free one wins: with
// the plain name and -3 taken, the result is -2. The whole name with its extension is compared, so
// a .bmp does not block a .jpg, and a folder blocks a name just as a file does.
TEST_F(OutputFiles, ATakenNameGetsTheFirstFreeSuffix) {
  const TakenCase cases[] = {
      {"free", {}, "60311-210808.jpg"},
      {"taken", {"60311-210808.jpg"}, "60311-210808-2.jpg"},
      {"taken twice", {"60311-210808.jpg", "60311-210808-2.jpg"}, "60311-210808-3.jpg"},
      {"a gap", {"60311-210808.jpg", "60311-210808-3.jpg"}, "60311-210808-2.jpg"},
      {"only a suffixed one", {"60311-210808-2.jpg"}, "60311-210808.jpg"},
      {"another extension", {"60311-210808.bmp"}, "60311-210808.jpg"},
      {"a folder", {"60311-210808.jpg/"}, "60311-210808-2.jpg"},
      {"another second", {"60311-210807.jpg"}, "60311-210808.jpg"},
  };
  Choose(PhotoSaveTo, "Main Memory");
  const auto pictures = root / "My Documents" / "My Pictures";
  for (const TakenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from an empty folder; files left by the case before would shift the suffix.
    std::filesystem::remove_all(pictures);
    std::filesystem::create_directories(pictures);
    for (const char* name : c.taken) {
      const std::string file(name);
      // The slash only marks a folder in the table and is cut off here. In the other branch the
      // temporary stream closes at the end of its statement, so the file is there before the name
      // is made.
      if (file.back() == '/') std::filesystem::create_directory(pictures / file.substr(0, file.size() - 1));
      else std::ofstream(pictures / file) << "taken";
    }
    ASSERT_TRUE(MakeFileName(u"jpg"));
    EXPECT_EQ(CurrentFile(), pictures / c.expected);
  }
  // A link that leads nowhere takes its name as well: an exclusive create would fail on it.
  std::filesystem::remove_all(pictures);
  std::filesystem::create_directories(pictures);
  // A check that follows the link finds nothing at its target and would call the name free; the
  // link itself has to be looked at.
  std::filesystem::create_symlink(root / "nowhere", pictures / "60311-210808.jpg");
  ASSERT_TRUE(MakeFileName(u"jpg"));
  EXPECT_EQ(CurrentFile().filename(), "60311-210808-2.jpg");
}

// The longest card name, the longest stamp and the last suffix still make a whole path; past the
// last suffix there is no name, and a photo then fails with its line.
TEST_F(OutputFiles, TheLastSuffixFitsAndPastItThePhotoFails) {
  WIN32_FIND_DATAW found{};
  std::string card;
  // The name is kept twice, as bytes for the host path and as wide characters for the find record;
  // both must spell the same letters.
  for (int i = 0; i < LongestCardNameLength; ++i) card += static_cast<char>('a' + i % 26);
  for (std::size_t i = 0; i < card.size(); ++i) found.cFileName[i] = static_cast<WCHAR>(card[i]);
  FillFolderTable(&found);
  Choose(PhotoSaveTo, "Storage Card");
  SetTime(Time(2099, 12, 31, 23, 59, 59));
  const auto pictures = root / card / "My Documents" / "My Pictures";
  // The card here is a plain folder under root, named like the card, and the test makes it itself.
  std::filesystem::create_directories(pictures);
  std::ofstream(pictures / "991231-235959.jpg") << "taken";
  // Takes -2 up to the suffix before the last. With the plain name that leaves just -999 free.
  for (int n = 2; n < LastNameSuffix; ++n)
    std::ofstream(pictures / ("991231-235959-" + std::to_string(n) + ".jpg")) << "taken";
  ASSERT_TRUE(MakeFileName(u"jpg"));
  const std::u16string name(State.CurrentFileName);
  EXPECT_EQ(name, std::u16string(State.FolderTable[CardPictures]) + u"\\991231-235959-999.jpg");
  // The capacity includes the terminating zero, so a full buffer holds one character less. A
  // longer stamp, suffix or card name would no longer fit.
  EXPECT_EQ(name.size(), static_cast<std::size_t>(FileNameCapacity - 1));  // exactly full
  EXPECT_EQ(CurrentFile(), pictures / "991231-235959-999.jpg");

  std::ofstream(pictures / "991231-235959-999.jpg") << "taken";
  // Plain name and -2 to -999 are now all taken, so MakeFileName returns false. It leaves the name
  // without a suffix in CurrentFileName, and that is the name the error line below gives.
  EXPECT_FALSE(MakeFileName(u"jpg"));
  EXPECT_EQ(CurrentFile(), pictures / "991231-235959.jpg");
  auto frame = FlatFrame(100);
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  // With no file there is nothing to keep or drop, so the shot ends in Live and not in Held with
  // its menu.
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  const auto lines = host_lines::Errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "photo " + (pictures / "991231-235959.jpg").string() +
                          " not saved: every name of this second is taken");
  for (const auto& file : std::filesystem::directory_iterator(pictures)) {
    std::ifstream in(file.path());
    std::string text;
    in >> text;
    // The files were filled with this one word, so a photo written over one of them would show
    // here. ASSERT stops at the first such file instead of reporting up to 999.
    ASSERT_EQ(text, "taken") << file.path();  // no file replaced
  }
}

// Three photos kept and a fourth dropped, all within one second: three files, each its own picture.
TEST_F(OutputFiles, PhotosInOneSecondKeepTheirOwnFilesAndDontSaveRemovesOnlyItsOwn) {
  Choose(PhotoSaveTo, "Main Memory");
  // The brightnesses lie 60 apart and are compared within 3, so the mean of a decoded file tells
  // which shot it holds, even after JPEG loss.
  const std::uint8_t lumas[] = {40, 100, 160, 220};
  for (int i = 0; i < 4; ++i) {
    auto frame = FlatFrame(lumas[i]);
    ASSERT_TRUE(OnKey(Action));
    Frame(frame);
    ASSERT_EQ(State.AppState, AppStateValue::Held);
    // The menu opens on its first item, so one step down reaches the second.
    if (i == 3) OnKey(Down);     // Don't save photo
    ASSERT_TRUE(OnKey(Action));  // Save Photo
    ASSERT_EQ(State.AppState, AppStateValue::Live);
  }
  const auto pictures = root / "My Documents" / "My Pictures";
  const char* kept[] = {"60311-210808.jpg", "60311-210808-2.jpg", "60311-210808-3.jpg"};
  EXPECT_EQ(FilesWritten().size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(DecodeJpeg(pictures / kept[i]).Mean(), lumas[i], 3) << kept[i];
  // The first three names were taken when the fourth shot was made, so it was written as -4 and
  // then removed.
  EXPECT_FALSE(std::filesystem::exists(pictures / "60311-210808-4.jpg"));
  EXPECT_TRUE(host_lines::Errors().empty());
}

// A file of the photo's name from before (another program's, or a photo kept earlier) is never
// replaced, and a photo that fails removes only what it wrote itself.
TEST_F(OutputFiles, AFailedPhotoLeavesTheFileThatHadItsNameAlone) {
  Choose(PhotoSaveTo, "Main Memory");
  const auto pictures = root / "My Documents" / "My Pictures";
  std::ofstream(pictures / "60311-210808.jpg") << "someone else's";
  FileFaultPlan full;
  // The disk takes 2000 bytes and then reports that it is full, so the photo fails partway through
  // its file and not at the creation.
  full.diskFullAt = 2000;
  SetFileFaultPlan(full);
  auto frame = FlatFrame(100);
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  // Cleared right after the frame, so the fault applies to the photo alone.
  SetFileFaultPlan({});
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  // The photo had moved on to the -2 name, as the error line below shows; its partial file must be
  // gone and the earlier file must be the only one left.
  EXPECT_EQ(FilesWritten(), std::vector<std::filesystem::path>{pictures / "60311-210808.jpg"});
  std::ifstream in(pictures / "60311-210808.jpg");
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "someone else's");
  const auto lines = host_lines::Errors();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "photo " + (pictures / "60311-210808-2.jpg").string() +
                          " not saved: No space left on device");
}

// Another process takes the chosen name just before the photo creates it: the photo is named
// again, and the other process's file stays.
TEST_F(OutputFiles, ANameTakenBetweenTheChoiceAndTheCreationIsChosenAgain) {
  Choose(PhotoSaveTo, "Main Memory");
  const auto pictures = root / "My Documents" / "My Pictures";
  struct Case {
    // How many chosen names in a row are taken before the photo can create its file.
    long long namesTaken;
    bool stored;
  };
  // With NameAttempts names lost in a row the photo gives up, so the number of retries is bounded.
  for (const Case c : {Case{1, true}, Case{2, true}, Case{NameAttempts, false}}) {
    SCOPED_TRACE(c.namesTaken);
    std::filesystem::remove_all(pictures);
    std::filesystem::create_directories(pictures);
    // Starts the error lines afresh, so the count below covers this round alone.
    host_lines::Start();
    FileFaultPlan plan;
    plan.namesTaken = c.namesTaken;
    SetFileFaultPlan(plan);
    auto frame = FlatFrame(100);
    ASSERT_TRUE(OnKey(Action));
    Frame(frame);
    SetFileFaultPlan({});
    EXPECT_EQ(State.AppState, c.stored ? AppStateValue::Held : AppStateValue::Live);
    // One lost name uses up the plain one and gives -2; two lost names give -3. In the last round
    // this is the name that a further attempt would have used, and it must not exist.
    const auto ours = pictures / ("60311-210808-" + std::to_string(c.namesTaken + 1) + ".jpg");
    EXPECT_EQ(std::filesystem::exists(ours), c.stored);
    if (c.stored) {
      EXPECT_EQ(CurrentFile(), ours);
      EXPECT_GT(DecodeJpeg(ours).width, 0);
      OnKey(Down);
      OnKey(Action);  // Don't save photo: only ours goes
      EXPECT_FALSE(std::filesystem::exists(ours));
    } else {
      EXPECT_EQ(host_lines::Errors().size(), 1u);
    }
    // The names the other process took keep its (empty) files.
    EXPECT_EQ(FilesWritten().size(), static_cast<std::size_t>(c.namesTaken));
    // A size of zero shows that no photo data went into a file the other process had created.
    for (const auto& file : FilesWritten()) EXPECT_EQ(std::filesystem::file_size(file), 0u) << file;
  }
}

// "Don't save" removes the photo or movie this shot wrote, and only that: moved away while the
// menu was up, it stays where it went, and a file that took its name stays too, with one line.
TEST_F(OutputFiles, DontSaveRemovesOnlyTheFileTheShotWrote) {
  struct Case {
    const char* name;
    CaptureModeValue mode;
    bool movedAway, nameTaken;
    const char* why;  // the end of the line said; none: removed without a word
  };
  const Case cases[] = {
      {"photo", CaptureModeValue::Photo, false, false, nullptr},
      {"photo moved away, another file under its name", CaptureModeValue::Photo, true, true,
       "another file has its name now"},
      {"photo moved away", CaptureModeValue::Photo, true, false, "it is no longer there"},
      {"movie", CaptureModeValue::Video, false, false, nullptr},
      {"movie moved away, another file under its name", CaptureModeValue::Video, true, true,
       "another file has its name now"},
      {"movie moved away", CaptureModeValue::Video, true, false, "it is no longer there"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host_lines::Start();
    SetMode(c.mode);
    const bool movie = c.mode == CaptureModeValue::Video;
    auto frame = FlatFrame(100);
    ASSERT_TRUE(OnKey(Action));
    FrameAt(2000, frame);
    // A photo reaches Held by itself after its frame; a movie goes on recording until a second
    // Action pauses it and opens its menu.
    if (movie) {
      FrameAt(2040, frame);
      ASSERT_TRUE(OnKey(Action));  // the pause
    }
    ASSERT_EQ(State.AppState, AppStateValue::Held);
    const std::filesystem::path file = CurrentFile();
    const std::filesystem::path away = root / "away";
    ASSERT_TRUE(std::filesystem::exists(file));
    // A rename changes only the name, so the shot's file lives on as away. This must come before
    // the other file is written: otherwise that write would empty the shot's own file instead of
    // making a new one.
    if (c.movedAway) std::filesystem::rename(file, away);
    if (c.nameTaken) std::ofstream(file) << "another program's";
    // Don't save is the third item of the movie menu and the second of the photo menu.
    for (int down = movie ? 2 : 1; down > 0; --down) OnKey(Down);
    ASSERT_TRUE(OnKey(Action));  // Don't save
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    // The shot's file is gone from its name in each case, removed or moved; a file is found there
    // only if another program put one.
    EXPECT_EQ(std::filesystem::exists(file), c.nameTaken);
    if (c.nameTaken) {
      std::ifstream in(file);
      std::string text;
      std::getline(in, text);
      EXPECT_EQ(text, "another program's");
    }
    if (c.movedAway) {
      EXPECT_GT(std::filesystem::file_size(away), 0u);
    }
    const std::vector<std::string> expected =
        c.why ? std::vector<std::string>{(movie ? "movie " : "photo ") + file.string() + " not removed: " + c.why}
              : std::vector<std::string>{};
    EXPECT_EQ(host_lines::Errors(), expected);
    // The clock does not move between cases, so a leftover file would push the next shot to a
    // suffix. Removing a file that is not there is no error.
    std::filesystem::remove(file);
    std::filesystem::remove(away);
  }
}

}  // namespace
