// Writes fail at every position in turn, for every kind of file the program writes: the program
// goes on, ends where a failure leads (Live, or the paused movie with its menu), never shows a
// file as kept that is not whole, and every movie saved afterwards is read without complaint.
#include "tests/CaptureTestFixture.h"

#include <chrono>
#include <thread>

#include "tests/AviTestFixtures.h"

using namespace capture_test;

namespace {

class FaultInjection : public CaptureWorld {
 protected:
  void RemoveFiles() {
    for (const auto& file : FilesWritten()) std::filesystem::remove(file);
  }

  // Takes one photo; true when it is held (shown as stored).
  bool TakePhoto() {
    auto frame = FlatFrame(90);
    OnKey(Action);
    Frame(frame);
    return State.AppState == AppStateValue::Held;
  }

  void KeepPhoto() {
    if (State.AppState == AppStateValue::Held || State.AppState == AppStateValue::Capturing) OnKey(Action);
  }

  // A photo shown as stored is whole on disk; one that failed leaves the program Live.
  void ExpectPhotoOutcome(bool held, const char* extension) {
    if (held) {
      const auto file = CurrentFile();
      EXPECT_EQ(file.extension(), extension);
      if (std::string(extension) == ".jpg") {
        EXPECT_GT(DecodeJpeg(file).width, 0) << file;
      } else {
        const auto data = ReadFile(file);
        EXPECT_EQ(data.size(), 54u + 320u * 240u * 3u);
      }
    } else {
      EXPECT_EQ(State.AppState, AppStateValue::Live);
      EXPECT_FALSE(State.Menus.MenuVisible);
    }
  }

  long long WritesOfOnePhoto() {
    SetFileFaultPlan({});
    EXPECT_TRUE(TakePhoto());
    KeepPhoto();
    const long long writes = FileWriteCount();
    RemoveFiles();
    return writes;
  }

  void PhotoAtEveryWritePosition(const char* format, const char* extension, long long& positions) {
    Choose(PhotoSize, "320x240x2");
    Choose(PhotoFormat, format);
    const long long writes = WritesOfOnePhoto();
    ASSERT_GT(writes, 0);
    for (long long n = 1; n <= writes; ++n) {
      SCOPED_TRACE(testing::Message() << format << " write " << n);
      SetFileFaultPlan({n, -1});
      const bool held = TakePhoto();
      EXPECT_FALSE(held);
      ExpectPhotoOutcome(held, extension);
      KeepPhoto();
      // The program goes on: the next photo is stored.
      SetFileFaultPlan({});
      EXPECT_TRUE(TakePhoto());
      KeepPhoto();
      RemoveFiles();
      ++positions;
    }
  }
};

TEST_F(FaultInjection, PhotosAtEveryWritePosition) {
  long long positions = 0;
  PhotoAtEveryWritePosition("JPG Medium", ".jpg", positions);
  PhotoAtEveryWritePosition("BMP", ".bmp", positions);
  std::printf("photo fault positions tried: %lld\n", positions);
}

TEST_F(FaultInjection, PhotosOnAFullDisk) {
  for (const char* format : {"JPG Medium", "BMP"}) {
    Choose(PhotoSize, "320x240x2");
    Choose(PhotoFormat, format);
    const char* extension = std::string(format) == "BMP" ? ".bmp" : ".jpg";
    for (long long full : {0LL, 1LL, 53LL, 54LL, 623LL, 4000LL, 100000LL, 230453LL}) {
      SCOPED_TRACE(testing::Message() << format << " full at " << full);
      SetFileFaultPlan({0, full});
      const bool held = TakePhoto();
      ExpectPhotoOutcome(held, extension);
      KeepPhoto();
      RemoveFiles();
    }
  }
}

struct PhotoFailure {
  const char* name;
  FileFaultPlan plan;
  const char* reason;  // the words of the line
};

// Every way a real disk fails a photo: the JPEG (one buffered block, so its failure shows at the
// commit) and the BMP (blocks passed through) leave no file, the program is Live again with one
// line naming the file and the reason, and the next photo is stored.
TEST_F(FaultInjection, PhotoFailuresOfEveryKindLeaveNoFileAndOneLine) {
  auto plan = [](auto set) {
    FileFaultPlan p;
    set(p);
    return p;
  };
  const PhotoFailure failures[] = {
      {"write refused", plan([](FileFaultPlan& p) { p.failWrite = 1; }), "No space left on device"},
      {"disk full inside the header", plan([](FileFaultPlan& p) { p.diskFullAt = 20; }), "No space left on device"},
      {"disk full inside the picture", plan([](FileFaultPlan& p) { p.diskFullAt = 1000; }), "No space left on device"},
      {"file size limit", plan([](FileFaultPlan& p) { p.fileSizeLimit = 1000; }), "File too large"},
      {"late error at the commit", plan([](FileFaultPlan& p) { p.failSync = 1; }), "Input/output error"},
      {"late error at the close", plan([](FileFaultPlan& p) { p.failClose = 1; }), "Input/output error"},
      {"read-only", plan([](FileFaultPlan& p) { p.readOnly = true; }), "Read-only file system"},
  };
  Choose(PhotoSize, "320x240x2");
  for (const char* format : {"JPG Medium", "BMP"}) {
    Choose(PhotoFormat, format);
    const std::string extension = std::string(format) == "BMP" ? ".bmp" : ".jpg";
    for (const PhotoFailure& f : failures) {
      SCOPED_TRACE(testing::Message() << format << ", " << f.name);
      host_lines::Start();
      SetFileFaultPlan(f.plan);
      EXPECT_FALSE(TakePhoto());
      const long long writes = FileWriteCount();
      SetFileFaultPlan({});
      EXPECT_EQ(State.AppState, AppStateValue::Live);
      EXPECT_FALSE(State.Menus.MenuVisible);
      EXPECT_TRUE(FilesWritten().empty());
      if (!f.plan.readOnly) {
        EXPECT_GT(writes, 0);
      }
      const auto expected = root / "My Documents" / "My Pictures" / ("60311-210808" + extension);
      EXPECT_EQ(host_lines::Errors(),
                std::vector<std::string>{"photo " + expected.string() + " not saved: " + f.reason});
      ASSERT_TRUE(TakePhoto());
      ExpectPhotoOutcome(true, extension.c_str());
      KeepPhoto();
      RemoveFiles();
    }
  }
}

TEST_F(FaultInjection, IntervalSeriesEndsAtTheFailedShot) {
  Choose(PhotoSize, "320x240x2");
  SetMode(CaptureModeValue::Interval);
  auto frame = FlatFrame(120);
  // Shots are named by the second, so the clock moves with the frames.
  auto runSeries = [&] {
    OnKey(Action);
    for (DWORD t = 1000; t <= 10000 && State.AppState == AppStateValue::Capturing; t += 500) {
      SetTime(Time(2006, 3, 11, 21, 8, static_cast<int>(t / 1000)));
      FrameAt(t, frame);
    }
  };
  SetFileFaultPlan({});
  runSeries();
  OnKey(Action);
  const long long writes = FileWriteCount();
  ASSERT_EQ(writes, 3);
  RemoveFiles();
  for (long long n = 1; n <= writes; ++n) {
    SCOPED_TRACE(n);
    SetFileFaultPlan({n, -1});
    runSeries();
    EXPECT_EQ(State.AppState, AppStateValue::Live);
    EXPECT_EQ(State.ShotCount, n);
    const auto files = FilesWritten();
    EXPECT_EQ(files.size(), static_cast<std::size_t>(n - 1));
    for (const auto& file : files) EXPECT_GT(DecodeJpeg(file).width, 0) << file;
    RemoveFiles();
  }
}

class MovieFaults : public FaultInjection {
 protected:
  void SetUp() override {
    FaultInjection::SetUp();
    UseTestMicrophone();
    SetMode(CaptureModeValue::Video);  // 320*240h: 640x480 frames, 320x240 pictures
  }

  std::size_t QueuedBuffers() {
    std::lock_guard lock(State.TheAudioCapture.queueLock);
    std::size_t n = 0;
    for (WAVEHDR* h = State.TheAudioCapture.queueHead; h; h = h->lpNext) ++n;
    return n;
  }

  // Records frames 40 ms apart with sound ready for each, then pauses; returns whether the
  // movie paused by itself (a failed write) before the end.
  bool Record(int frames) {
    std::vector<std::uint8_t> sound(640 * (frames + 2));
    for (std::size_t i = 0; i < sound.size(); ++i) sound[i] = static_cast<std::uint8_t>(i * 7);
    OnKey(Action);
    if (State.AppState != AppStateValue::Capturing) return false;
    FeedTestWave(sound.data(), sound.size());
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
         QueuedBuffers() < static_cast<std::size_t>(frames) && std::chrono::steady_clock::now() < deadline;)
      std::this_thread::yield();
    auto frame = FlatFrame(100);
    for (int i = 0; i < frames; ++i) {
      for (std::size_t p = 1; p < frame.size(); p += 2) frame[p] = static_cast<std::uint8_t>(60 + i * 10 + p % 50);
      FrameAt(static_cast<DWORD>(2000 + 40 * i), frame);
      if (State.AppState != AppStateValue::Capturing) return true;
    }
    OnKey(Action);  // pause
    return false;
  }

  void SaveMovie() {
    ASSERT_EQ(State.AppState, AppStateValue::Held);
    ASSERT_EQ(State.Menus.CurrentMenu, &State.Menus.MovieActionMenu);
    ASSERT_TRUE(State.Menus.MenuVisible);
    OnKey(Down);
    OnKey(Action);
    EXPECT_EQ(State.AppState, AppStateValue::Live);
  }
};

TEST_F(MovieFaults, EveryMovieSavedAfterAFailedWriteIsReadable) {
  constexpr int Frames = 8;
  SetFileFaultPlan({});
  ASSERT_FALSE(Record(Frames));
  const long long recordingWrites = FileWriteCount();
  SaveMovie();
  const auto clean = avitest::RunFfprobe(CurrentFile());
  ASSERT_EQ(clean.messages, "");
  ASSERT_EQ(clean.streams.size(), 2u);
  RemoveFiles();

  std::vector<std::filesystem::path> movies;
  for (long long n = 2; n <= recordingWrites; ++n) {  // write 1 is the provisional header
    SCOPED_TRACE(n);
    ResetTestWave();
    SetFileFaultPlan({n, -1});
    Record(Frames);
    SetFileFaultPlan({});
    SaveMovie();
    if (!std::filesystem::exists(CurrentFile())) {  // the first frame failed: a movie without one is not kept
      EXPECT_EQ(n, 2);
      continue;
    }
    const auto kept = root / ("movie-" + std::to_string(n) + ".avi");
    std::filesystem::rename(CurrentFile(), kept);
    movies.push_back(kept);
  }
  const auto probes = avitest::RunFfprobeAll(movies);
  int damaged = 0;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    if (!probes[i].messages.empty() || probes[i].streams.empty()) {
      ++damaged;
      ADD_FAILURE() << movies[i] << ": " << probes[i].messages;
    }
  }
  std::printf("movie fault positions tried: %zu, damaged: %d\n", movies.size(), damaged);
}

TEST_F(MovieFaults, AMovieThatCannotStartStaysLive) {
  SetFileFaultPlan({1, -1});  // the placeholder header
  OnKey(Action);
  EXPECT_EQ(State.AppState, AppStateValue::Live);
  EXPECT_FALSE(avi::isRecording(State.TheAviWriter));
}

}  // namespace
