// The start-up line names the folders that photos and movies really go to under the Save To
// settings and the card, and says what cannot be written there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "app/StartupLine.h"
#include "capture/OutputFiles.h"
#include "platform/Files.h"
#include "tests/CaptureTestFixture.h"
#include "ui/Settings.h"
#include "tests/TempDeviceRoot.h"

namespace {

namespace fs = std::filesystem;

class StartupLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSettings(State.Settings);
  }
  void TearDown() override {
    SetStorageCard(std::nullopt);
    ResetSettings(State.Settings);
  }
  TempDeviceRoot deviceRoot{"startup-line"};
  const fs::path root = deviceRoot.path();
};

TEST_F(StartupLine, NamesTheFoldersTheSaveToSettingsAndTheCardPick) {
  struct Case {
    const char* name;
    bool card;
    const char* photoSaveTo;
    const char* videoSaveTo;
    const char* photos;  // under the root
    const char* movies;
  };
  const Case cases[] = {
      {"no card: Storage Card falls to main memory", false, "Storage Card", "Storage Card",
       "My Documents/My Pictures", "My Documents/My Videos"},
      {"a card, the defaults", true, "Storage Card", "Storage Card", "card/My Documents/My Pictures",
       "card/My Documents/My Videos"},
      {"photos to main memory", true, "Main Memory", "Storage Card", "My Documents/My Pictures",
       "card/My Documents/My Videos"},
      {"movies to main memory", true, "Storage Card", "Main Memory", "card/My Documents/My Pictures",
       "My Documents/My Videos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(root / "card");
    SetStorageCard(c.card ? std::optional(root / "card") : std::nullopt);
    SetUpFolders();
    State.Settings.SettingsTable[PhotoSaveTo].current = capture_test::ChoiceIndex(PhotoSaveTo, c.photoSaveTo);
    State.Settings.SettingsTable[VideoSaveTo].current = capture_test::ChoiceIndex(VideoSaveTo, c.videoSaveTo);
    EXPECT_EQ(::StartupLine(), "photos go to " + (root / c.photos).string() + ", movies to " +
                                   (root / c.movies).string());
  }
}

// A file where a folder should be: the folder the photos go to, or the one above both.
TEST_F(StartupLine, SaysWhenAFolderCannotBeWritten) {
  struct Case {
    const char* file;  // made as a plain file before the folders are made
    const char* photosProblem;
    const char* moviesProblem;
  };
  const Case cases[] = {
      {"My Documents/My Pictures", "My Documents/My Pictures", nullptr},
      {"My Documents/My Videos", nullptr, "My Documents/My Videos"},
      {"My Documents", "My Documents", "My Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(root / "My Documents");
    fs::create_directories((root / c.file).parent_path());
    std::ofstream(root / c.file) << "x";
    SetUpFolders();
    auto folder = [&](const char* path, const char* problem) {
      return (root / path).string() +
             (problem ? " (cannot be written: " + (root / problem).string() + " is not a folder)" : "");
    };
    EXPECT_EQ(::StartupLine(), "photos go to " + folder("My Documents/My Pictures", c.photosProblem) +
                                   ", movies to " + folder("My Documents/My Videos", c.moviesProblem));
  }
}

// The line says the settings cannot be saved exactly when a save fails: a folder in the way of
// the settings file or of the spare a save writes into. (A read-only root: tests/e2e/Startup.sh.)
TEST_F(StartupLine, SaysWhenTheSettingsCannotBeSaved) {
  const char* const folders[] = {nullptr, "registry.reg", ".registry.reg.spare"};
  SetUpFolders();
  const std::string where = "photos go to " + (root / "My Documents/My Pictures").string() + ", movies to " +
                            (root / "My Documents/My Videos").string();
  host_lines::Start();
  for (const char* folder : folders) {
    SCOPED_TRACE(folder ? folder : "none in the way");
    if (folder) {
      fs::remove(root / folder);  // the file an earlier save made
      fs::create_directories(root / folder / "inside");
    }
    EXPECT_EQ(::StartupLine(), where + (folder ? "; the settings cannot be saved in " + root.string() + " (" +
                                                     (root / folder).string() + " is a folder)"
                                               : ""));
    EXPECT_EQ(SaveSettings(State.Settings) == 0, folder == nullptr);
    if (folder) fs::remove_all(root / folder);
  }
  host_lines::Stop();
}

TEST_F(StartupLine, AFolderNotYetMadeIsJudgedWhereItWouldBeMade) {
  EXPECT_EQ(WhyNotWritable(root / "a/b/c"), "");
  std::ofstream(root / "a") << "x";
  EXPECT_EQ(WhyNotWritable(root / "a/b/c"), (root / "a").string() + " is not a folder");
}

}  // namespace
