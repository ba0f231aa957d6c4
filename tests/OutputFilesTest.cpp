// Output folders, the storage card and time-stamped names.
#include "tests/CaptureTestFixture.h"

using namespace capture_test;

namespace {

class OutputFiles : public CaptureWorld {};

struct NameCase {
  const char* name;
  CaptureModeValue mode;
  const char* saveTo;  // the Save To choice of the mode's menu
  SYSTEMTIME time;
  const WCHAR* extension;
  const char16_t* expected;
};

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
    Choose(c.mode == CaptureModeValue::Video ? VideoSaveTo : PhotoSaveTo, c.saveTo);
    SetTime(c.time);
    MakeFileName(c.extension);
    EXPECT_EQ(std::u16string(CurrentFileName), c.expected);
  }
}

TEST_F(OutputFiles, WithoutACardTheDoubleBackslashStillLeadsIntoTheDeviceRoot) {
  EXPECT_EQ(std::u16string(FolderTable[CardPictures]), u"\\\\My Documents\\My Pictures");
  EXPECT_EQ(std::u16string(FolderTable[MainPictures]), u"\\My Documents\\My Pictures");
  EXPECT_EQ(std::u16string(FolderTable[CardVideos]), u"\\\\My Documents\\My Videos");
  EXPECT_EQ(std::u16string(FolderTable[MainVideos]), u"\\My Documents\\My Videos");
  EXPECT_EQ(Host(FolderTable[CardPictures]), root / "My Documents" / "My Pictures");
  EXPECT_TRUE(std::filesystem::is_directory(root / "My Documents" / "My Pictures"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "My Documents" / "My Videos"));

  // A photo to the absent card lands in main memory's folder.
  auto frame = FlatFrame(100);
  ASSERT_TRUE(OnKey(Action));
  Frame(frame);
  ASSERT_EQ(AppState, AppStateValue::Held);
  EXPECT_EQ(std::u16string(CurrentFileName), u"\\\\My Documents\\My Pictures\\60311-210808.jpg");
  EXPECT_TRUE(std::filesystem::exists(root / "My Documents" / "My Pictures" / "60311-210808.jpg"));
}

TEST_F(OutputFiles, TheCardFoundAtStartUpHoldsItsOwnFolders) {
  const auto card = root / "card";
  std::filesystem::create_directories(card);
  SetStorageCard(card);
  SetUpFolders();
  EXPECT_EQ(std::u16string(FolderTable[CardPictures]), u"\\Storage Card\\My Documents\\My Pictures");
  EXPECT_EQ(std::u16string(FolderTable[CardVideos]), u"\\Storage Card\\My Documents\\My Videos");
  EXPECT_TRUE(std::filesystem::is_directory(card / "My Documents" / "My Pictures"));
  EXPECT_TRUE(std::filesystem::is_directory(card / "My Documents" / "My Videos"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "My Documents" / "My Pictures"));
  MakeFileName(u"jpg");
  EXPECT_EQ(CurrentFile(), card / "My Documents" / "My Pictures" / "60311-210808.jpg");
  SetStorageCard(std::nullopt);
}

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
    WIN32_FIND_DATAW found{};
    for (std::size_t i = 0; i < c.length; ++i) found.cFileName[i] = u'a' + static_cast<WCHAR>(i % 26);
    if (!c.terminated) {
      ASSERT_EQ(c.length, std::size(found.cFileName));
    }
    FillFolderTable(&found);
    const std::u16string pictures(FolderTable[CardPictures]);
    if (c.used) {
      std::u16string expected = u"\\";
      expected += std::u16string(found.cFileName, c.length);
      expected += u"\\My Documents\\My Pictures";
      EXPECT_EQ(pictures, expected);
      // The longest name still fits whole.
      SetTime(Time(2099, 12, 31, 23, 59, 59));
      MakeFileName(u"jpg");
      const std::u16string name(CurrentFileName);
      EXPECT_EQ(name, pictures + u"\\991231-235959.jpg");
    } else {
      EXPECT_EQ(pictures, u"\\\\My Documents\\My Pictures");
    }
  }
}

TEST_F(OutputFiles, TwoPhotosInOneSecondReplaceEachOther) {
  Choose(PhotoSaveTo, "Main Memory");
  for (std::uint8_t y : {40, 220}) {
    auto frame = FlatFrame(y);
    ASSERT_TRUE(OnKey(Action));
    Frame(frame);
    ASSERT_EQ(AppState, AppStateValue::Held);
    ASSERT_TRUE(OnKey(Action));  // Save Photo
  }
  const auto files = FilesWritten();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NEAR(DecodeJpeg(files[0]).Mean(), 220, 3);
}

}  // namespace
