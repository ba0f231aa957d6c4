// The movie files of the capture control: names that never replace a file, "Don't save" that
// removes only its own movie, movies without a frame, a full disk while recording, and the
// repair of unfinished movies at start-up.
#include "tests/CaptureTestFixture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "capture/MovieRecovery.h"
#include "platform/HostNotice.h"
#include "tests/AviTestFixtures.h"

using namespace capture_test;
namespace fs = std::filesystem;

namespace {

std::mutex LinesMutex;
std::vector<std::string> Lines;
void KeepLine(const std::string& line, bool error) {
  std::lock_guard lock(LinesMutex);
  Lines.push_back((error ? "E " : "I ") + line);
}
std::vector<std::string> TakeLines() {
  std::lock_guard lock(LinesMutex);
  auto lines = std::exchange(Lines, {});
  std::sort(lines.begin(), lines.end());
  return lines;
}

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class MovieFiles : public CaptureWorld {
 protected:
  void SetUp() override {
    CaptureWorld::SetUp();
    SetMode(CaptureModeValue::Video);
    TakeLines();
    SetHostLineSink(KeepLine);
  }
  void TearDown() override {
    SetHostLineSink(nullptr);
    CaptureWorld::TearDown();
  }

  fs::path Videos() const { return root / "My Documents" / "My Videos"; }

  // Starts a movie and gives it frames 40 ms apart from time on; true while it records.
  bool Record(int frames, DWORD time = 2000) {
    OnKey(Action);
    if (State.AppState != AppStateValue::Capturing) return false;
    auto frame = FlatFrame(90);
    for (int i = 0; i < frames && State.AppState == AppStateValue::Capturing; ++i) {
      frame[1] = static_cast<std::uint8_t>(i);
      FrameAt(time + 40 * static_cast<DWORD>(i), frame);
    }
    return State.AppState == AppStateValue::Capturing;
  }
  void Pause() {
    if (State.AppState == AppStateValue::Capturing) OnKey(Action);
    ASSERT_EQ(State.Menus.CurrentMenu, &State.Menus.MovieActionMenu);
  }
  void PickAction(int item) {
    for (int i = 0; i < item; ++i) OnKey(Down);
    OnKey(Action);
    EXPECT_EQ(State.AppState, AppStateValue::Live);
  }
  void Save() { PickAction(1); }
  void Discard() { PickAction(2); }
};

TEST_F(MovieFiles, AMovieNeverReplacesAFileAndDontSaveRemovesOnlyItsOwn) {
  ASSERT_TRUE(Record(3));
  const fs::path first = CurrentFile();
  Pause();
  Save();
  const std::vector<std::uint8_t> kept = ReadFile(first);
  ASSERT_GT(kept.size(), 348u);

  // The clock gives the same name again: the movie goes elsewhere, or does not start and says
  // so; either way the earlier movie is untouched, and "Don't save" removes only the new one.
  if (Record(3)) {
    EXPECT_NE(CurrentFile(), first);
    Pause();
    Discard();
  } else {
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    const auto lines = TakeLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "E cannot start a movie in " + first.string() + ": File exists");
  }
  EXPECT_EQ(ReadFile(first), kept);
  EXPECT_EQ(FilesWritten(), std::vector<fs::path>{first});

  // A second later: a movie of its own, thrown away.
  SetTime(Time(2006, 3, 11, 21, 8, 9));
  ASSERT_TRUE(Record(3));
  const fs::path second = CurrentFile();
  EXPECT_NE(second, first);
  EXPECT_TRUE(fs::exists(second));
  Pause();
  Discard();
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(ReadFile(first), kept);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{});
}

TEST_F(MovieFiles, AMovieSavedWithoutAFrameIsNotKept) {
  OnKey(Action);
  ASSERT_EQ(State.AppState, AppStateValue::Capturing);
  const fs::path file = CurrentFile();
  EXPECT_TRUE(fs::exists(file));
  Pause();
  Save();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"E movie " + file.string() + " not kept: it has no frame"});
}

// The disk fills while the movie records: it pauses with its menu; the counters the overlay shows
// hold only what is in the file; saved, the movie is whole and one line says it was cut short.
TEST_F(MovieFiles, AFullDiskPausesTheMovieAndItIsSavedWhole) {
  SetFileFaultPlan({0, 60000});
  EXPECT_FALSE(Record(200));
  ASSERT_EQ(State.AppState, AppStateValue::Held);
  ASSERT_EQ(State.Menus.CurrentMenu, &State.Menus.MovieActionMenu);
  const std::uint32_t slots = State.TheAviWriter.slotsSinceStart;
  const std::uint32_t frames = State.TheAviWriter.framesEncoded;
  EXPECT_GT(frames, 2u);
  EXPECT_EQ(slots, frames);  // frames 40 ms apart: one slot each, the failed one not counted
  const fs::path file = CurrentFile();
  Save();
  const std::vector<std::uint8_t> movie = ReadFile(file);
  EXPECT_EQ(avitest::WholeMovieProblems(movie), "");
  EXPECT_LE(movie.size(), 60000u);
  // What the overlay said is what the movie holds (less any frame the index needed room for).
  const std::uint32_t kept = avitest::Le32(movie, 48);
  EXPECT_LE(kept, slots);
  EXPECT_GE(kept + 1, slots);
  const auto lines = TakeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("E movie " + file.string() + " was cut short: No space left on device", 0), 0u) << lines[0];
  SetFileFaultPlan({});
  EXPECT_EQ(avitest::DecodeMessages(file), "");
}

// "Save movie" chosen at once after the pause: the microphone hands over the sound of the last
// frame period up to a period later (here: already, or while the menu command runs), and the
// movie keeps it; picture and sound last as long, at every Max FPS.
TEST_F(MovieFiles, SavedAtOnceAfterThePauseTheSoundLastsAsLongAsThePicture) {
  struct Case {
    const char* maxFps;
    bool lastSoundLate;  // handed over only after "Save movie" was chosen
  };
  const Case cases[] = {{"1", true}, {"2", false}, {"5", true}, {"10", false}, {"25", true}};
  constexpr int Slots = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("Max FPS ") + c.maxFps + (c.lastSoundLate ? ", the last sound late" : ""));
    ResetTestWave();
    SetWaveInSource(TestWaveInSource());
    State.Settings.SettingsTable[MaxFpsSetting].current = ChoiceIndex(MaxFpsSetting, c.maxFps);
    FollowFramePeriod();
    const DWORD period = State.TheAviWriter.period;
    const std::vector<std::uint8_t> sound(period * 16, 0x40);  // one period of 8 kHz 16-bit mono
    auto feedSound = [&sound] {
      const std::uint64_t before = WaveInBuffersDelivered();
      FeedTestWave(sound.data(), sound.size());
      return WaitWaveInBuffersDelivered(before + 1, 5000);
    };
    tick = 2000;
    OnKey(Action);
    ASSERT_EQ(State.AppState, AppStateValue::Capturing);
    ASSERT_TRUE(State.TheAviWriter.soundOn);
    const fs::path file = CurrentFile();
    auto frame = FlatFrame(90);
    for (int k = 0; k < Slots; ++k) {
      if (k > 0) {
        ASSERT_TRUE(feedSound());  // the sound of the period before this frame's slot
      }
      FrameAt(2000 + period * static_cast<DWORD>(k), frame);
    }
    Pause();
    std::thread microphone;
    if (c.lastSoundLate) {
      microphone = std::thread([&sound] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        FeedTestWave(sound.data(), sound.size());
      });
    } else {
      ASSERT_TRUE(feedSound());
    }
    Save();
    if (microphone.joinable()) microphone.join();

    const avitest::Probe probe = avitest::RunFfprobe(file);
    EXPECT_EQ(probe.messages, "");
    ASSERT_EQ(probe.streams.size(), 2u);
    const double picture = std::stod(probe.streams[0].at("duration"));
    EXPECT_NEAR(picture, Slots * period / 1000.0, 0.0005);
    EXPECT_NEAR(std::stod(probe.streams[1].at("nb_frames")) / 8000, picture, 0.05);  // 8000 samples a second
    EXPECT_EQ(TakeLines(), std::vector<std::string>{});
  }
}

class MovieRecovery : public MovieFiles {
 protected:
  // A movie recorded from time on, as a crash after its last frame leaves it; the movie itself
  // is then thrown away.
  std::vector<std::uint8_t> CrashedMovie(int frames, DWORD time) {
    EXPECT_TRUE(Record(frames, time));
    std::vector<std::uint8_t> bytes = ReadFile(CurrentFile());
    Pause();
    Discard();
    return bytes;
  }
};

TEST_F(MovieRecovery, UnfinishedMoviesInBothFoldersAreRepairedAtStart) {
  fs::create_directories(root / "Storage Card");
  SetUpFolders();  // now with a card
  const fs::path card = root / "Storage Card" / "My Documents" / "My Videos";
  const fs::path main = Videos();
  ASSERT_TRUE(fs::is_directory(card));

  const std::vector<std::uint8_t> crash = CrashedMovie(6, 2000);
  std::vector<std::uint8_t> older = crash;
  std::fill(older.begin(), older.begin() + 348, 0);
  ASSERT_TRUE(Record(4, 5000));  // saved whole
  Pause();
  Save();
  const std::vector<std::uint8_t> whole = ReadFile(CurrentFile());
  fs::remove(CurrentFile());
  TakeLines();

  WriteFile(main / "a.avi", crash);
  WriteFile(card / "b.avi", crash);
  WriteFile(main / "older.AVI", older);
  WriteFile(main / "whole.avi", whole);
  // Finished movies cut short afterwards (broken copies) are the user's: the start leaves them be,
  // also one without a whole frame left.
  const std::vector<std::uint8_t> copy(whole.begin(), whole.end() - 20), stub(whole.begin(), whole.begin() + 400);
  WriteFile(main / "copy.avi", copy);
  WriteFile(card / "stub.avi", stub);
  WriteFile(main / "header.avi", std::vector<std::uint8_t>(crash.begin(), crash.begin() + 100));
  WriteFile(card / "empty.avi", std::vector<std::uint8_t>(crash.begin(), crash.begin() + 348));
  WriteFile(main / "notes.avi", std::vector<std::uint8_t>(500, 'n'));
  WriteFile(main / "a.txt", crash);
  // A movie being recorded by another program (here: this one) is not touched.
  SetTime(Time(2006, 3, 11, 21, 9, 0));
  ASSERT_TRUE(Record(2, 9000));
  const fs::path recording = CurrentFile();
  const std::vector<std::uint8_t> recordingBytes = ReadFile(recording);
  // The period for the older writer's movie: 100 ms (set as the menu would, between movies).
  State.Settings.SettingsTable[MaxFpsSetting].current = ChoiceIndex(MaxFpsSetting, "10");

  RepairUnfinishedMovies();

  std::vector<std::string> expected = {
      "E movie " + (card / "empty.avi").string() + " held no whole frame: removed",
      "E movie " + (main / "header.avi").string() + " is cut off inside its header: left as it is",
      "I repaired movie " + (card / "b.avi").string() + " (it was cut off while it was recorded)",
      "I repaired movie " + (main / "a.avi").string() + " (it was cut off while it was recorded)",
      "I repaired movie " + (main / "older.AVI").string() + " (it was cut off while it was recorded)",
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(TakeLines(), expected);
  for (const fs::path& file : {main / "a.avi", card / "b.avi", main / "older.AVI"}) {
    const std::vector<std::uint8_t> repaired = ReadFile(file);
    EXPECT_EQ(avitest::WholeMovieProblems(repaired), "") << file;
    EXPECT_EQ(avitest::Le32(repaired, 48), 6u) << file;
    EXPECT_EQ(avitest::DecodeMessages(file), "") << file;
  }
  EXPECT_EQ(avitest::Le32(ReadFile(main / "a.avi"), 32), 40000u);        // its own period
  EXPECT_EQ(avitest::Le32(ReadFile(main / "older.AVI"), 32), 100000u);   // the setting's
  EXPECT_EQ(ReadFile(main / "whole.avi"), whole);
  EXPECT_EQ(ReadFile(main / "copy.avi"), copy);
  EXPECT_EQ(ReadFile(card / "stub.avi"), stub);
  EXPECT_EQ(ReadFile(main / "header.avi").size(), 100u);
  EXPECT_FALSE(fs::exists(card / "empty.avi"));
  EXPECT_EQ(ReadFile(main / "notes.avi"), std::vector<std::uint8_t>(500, 'n'));
  EXPECT_EQ(ReadFile(main / "a.txt"), crash);
  EXPECT_EQ(ReadFile(recording), recordingBytes);
  Pause();
  Save();
}

}  // namespace
