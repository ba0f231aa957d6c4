// Movies cut off while they were recorded, repaired from their whole chunks, in place or by
// lumeko-codec repair.
#include "tests/AviWriterFixture.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "movie/AviRepair.h"

using namespace avitest;

namespace {

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Recording {
  const char* name;
  bool sound;
  std::vector<std::uint32_t> times;  // when each frame arrives, ms
};

// Repeats (1120, 1290), a frame that waits and is replaced (1170), odd and even chunks.
const Recording WithSound{"sound", true, {1000, 1040, 1120, 1160, 1170, 1290, 1320, 1360, 1400, 1520}};
const Recording Silent{"silent", false, {1000, 1040, 1080, 1120, 1160, 1200, 1240}};

// A chunk of a movie as it lies in the file.
struct ChunkAt {
  std::uint32_t position, end;
  bool video;
};

std::vector<ChunkAt> ChunksOf(const std::vector<std::uint8_t>& file) {
  std::vector<ChunkAt> chunks;
  for (std::uint32_t at = 348; at + 8 <= file.size();) {
    const std::string id = Tag(file, at);
    if (id != "00dc" && id != "01wb") break;
    const std::uint32_t end = at + 8 + (Le32(file, at + 4) + 1) / 2 * 2;
    chunks.push_back({at, end, id == "00dc"});
    at = end;
  }
  return chunks;
}

class AviRepair : public AviWorld {
 protected:
  // Records the first frames of r into name and finishes it, unless unfinished; after each
  // frame, the file as a crash would leave it goes to crashes (if given). With sound, every
  // buffer is there before its slot, as from a microphone that keeps up.
  std::vector<std::uint8_t> Record(const Recording& r, std::size_t frames, const std::string& name,
                                   std::vector<std::vector<std::uint8_t>>* crashes = nullptr) {
    ResetTestWave();
    fed = 0;
    if (r.sound) PrepareSound();
    else SetWaveInSource(nullptr);
    fs::remove(root / name);
    EXPECT_TRUE(avi::start(writer, Widen("\\" + name).c_str(), r.sound));
    if (r.sound) FeedBuffers(static_cast<int>((r.times.back() - r.times.front()) / 40 + 2));
    for (std::size_t i = 0; i < frames; ++i) {
      EXPECT_TRUE(Add(static_cast<int>(i), r.times[i], static_cast<int>(i % 3)));
      if (crashes) crashes->push_back(ReadFile(root / name));
    }
    EXPECT_TRUE(avi::finish(writer));
    return ReadFile(root / name);
  }

  // The file as a crash after the last frame of r leaves it.
  std::vector<std::uint8_t> Crashed(const Recording& r) {
    std::vector<std::vector<std::uint8_t>> crashes;
    Record(r, r.times.size(), "crashing.avi", &crashes);
    return crashes.back();
  }

  AviRepairResult RepairBytes(const std::vector<std::uint8_t>& bytes, const std::string& name,
                              std::vector<std::uint8_t>& after, std::uint32_t period = 40,
                              bool wholeToo = false) {
    WriteFile(root / name, bytes);
    int error = 0;
    const AviRepairResult result = repairMovie(Widen("\\" + name).c_str(), period, wholeToo, error);
    after = ReadFile(root / name);
    return result;
  }
};

std::vector<std::uint8_t> WithOlderHeader(std::vector<std::uint8_t> bytes) {
  std::fill(bytes.begin(), bytes.begin() + 348, 0);
  return bytes;
}

// A crash after any frame: the repaired movie is byte for byte what finishing it there gives.
TEST_F(AviRepair, ACrashAfterAnyFrameIsRepairedToWhatFinishingThereWrites) {
  for (const Recording* r : {&WithSound, &Silent}) {
    SCOPED_TRACE(r->name);
    std::vector<std::vector<std::uint8_t>> crashes;
    Record(*r, r->times.size(), "crashing.avi", &crashes);
    for (std::size_t frames = 1; frames <= r->times.size(); ++frames) {
      SCOPED_TRACE(frames);
      const std::vector<std::uint8_t> finished = Record(*r, frames, "finished.avi");
      // As it was on disk: the provisional header, then whole chunks only.
      const std::vector<std::uint8_t>& crash = crashes[frames - 1];
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(crash.data()) + 320, 16), "unfinished movie");
      EXPECT_TRUE(std::equal(crash.begin() + 348, crash.end(), finished.begin() + 348));
      std::vector<std::uint8_t> repaired;
      ASSERT_EQ(RepairBytes(crash, "repaired.avi", repaired), AviRepairResult::Repaired);
      EXPECT_EQ(repaired, finished);
      // Repaired once, the movie is whole: a second repair changes nothing.
      std::vector<std::uint8_t> again;
      EXPECT_EQ(RepairBytes(repaired, "again.avi", again), AviRepairResult::Unchanged);
      EXPECT_EQ(again, repaired);
    }
  }
}

struct CutSource {
  const char* name;
  const Recording* recording;
  bool olderWriter;
};

// Cut anywhere: inside the header, at and around every chunk border, inside picture and sound
// chunks. The whole chunks before the cut make the movie; the rest is dropped.
TEST_F(AviRepair, AMovieCutAnywhereKeepsItsWholeChunks) {
  const CutSource sources[] = {
      {"sound", &WithSound, false}, {"silent", &Silent, false}, {"older writer, sound", &WithSound, true}};
  std::vector<fs::path> probed;
  for (const CutSource& source : sources) {
    SCOPED_TRACE(source.name);
    std::vector<std::uint8_t> whole = Crashed(*source.recording);
    if (source.olderWriter) whole = WithOlderHeader(whole);
    const std::vector<ChunkAt> chunks = ChunksOf(whole);
    ASSERT_FALSE(chunks.empty());
    ASSERT_EQ(chunks.back().end, whole.size());
    std::set<std::uint32_t> cuts;
    for (std::uint32_t at = 0; at < 348; at += 29) cuts.insert(at);
    for (const ChunkAt& c : chunks) {
      for (std::uint32_t at : {c.position - 1, c.position, c.position + 1, c.position + 4, c.position + 8,
                               (c.position + c.end) / 2, c.end - 1}) {
        cuts.insert(at);
      }
    }
    cuts.insert(static_cast<std::uint32_t>(whole.size()));
    std::set<std::uint32_t> probedEnds;
    bool first = true;
    const std::uint32_t lateFrom = chunks[chunks.size() >= 4 ? chunks.size() - 4 : 0].end;
    for (const std::uint32_t cut : cuts) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + cut);
      std::vector<std::uint8_t> after;
      const AviRepairResult result = RepairBytes(bytes, "cut.avi", after);
      std::uint32_t keptEnd = 348;
      bool picture = false;
      for (const ChunkAt& c : chunks) {
        if (c.end > cut) break;
        keptEnd = c.end;
        picture = picture || c.video;
      }
      if (cut < 348 || !picture) {
        EXPECT_EQ(result, cut < 348 ? AviRepairResult::CutInHeader : AviRepairResult::NoFrame);
        EXPECT_EQ(after, bytes);  // left as it is
        continue;
      }
      ASSERT_EQ(result, AviRepairResult::Repaired);
      ASSERT_EQ(WholeMovieProblems(after), "");
      EXPECT_EQ(Le32(after, 340) + 344, keptEnd);
      EXPECT_TRUE(std::equal(after.begin() + 348, after.begin() + keptEnd, whole.begin() + 348));
      EXPECT_EQ(Le32(after, 32), 40000u);  // the period: the header's, or the sound's in an older movie
      if (source.recording->sound && Le32(after, 56) == 2) {
        // Picture and sound last equally long within one frame period.
        const long long pictureMs = 40LL * Le32(after, 48);
        const long long soundMs = Le32(after, 264) / 8;
        EXPECT_LE(std::llabs(pictureMs - soundMs), 40) << pictureMs << " ms of picture, " << soundMs << " ms of sound";
      }
      // The decoders read the first movie and those that end in the last chunks: each a piece
      // of the others, cut where picture and sound chunks end.
      const bool late = keptEnd >= lateFrom;
      if ((late || first) && probedEnds.insert(keptEnd).second) {
        const fs::path copy = root / (std::string(source.name) + "-" + std::to_string(cut) + ".avi");
        WriteFile(copy, after);
        probed.push_back(copy);
      }
      first = false;
    }
  }
  const auto messages = ForAllFiles<std::string>(probed, [](const fs::path& file) {
    return RunFfprobe(file).messages + DecodeMessages(file);
  });
  for (std::size_t i = 0; i < probed.size(); ++i) EXPECT_EQ(messages[i], "") << probed[i];
}

TEST_F(AviRepair, AnOlderWritersMovieTakesItsPeriodFromItsSoundOrTheCaller) {
  // Its sound buffers last one period (40 ms): that wins over the caller's 100 ms.
  const std::vector<std::uint8_t> finished = Record(WithSound, WithSound.times.size(), "finished.avi");
  std::vector<std::uint8_t> repaired;
  ASSERT_EQ(RepairBytes(WithOlderHeader(Crashed(WithSound)), "older.avi", repaired, 100), AviRepairResult::Repaired);
  EXPECT_EQ(repaired, finished);

  // Without sound only the caller knows.
  const std::vector<std::uint8_t> silent = Crashed(Silent);
  ASSERT_EQ(RepairBytes(WithOlderHeader(silent), "silent.avi", repaired, 100), AviRepairResult::Repaired);
  EXPECT_EQ(WholeMovieProblems(repaired), "");
  EXPECT_EQ(Le32(repaired, 32), 100000u);
  EXPECT_EQ(Le32(repaired, 128), 100000u);
  EXPECT_EQ(Le32(repaired, 48), Silent.times.size());
  EXPECT_EQ(Le32(repaired, 64), 32u);  // the picture size from the JPEG stream
  EXPECT_EQ(Le32(repaired, 68), 16u);
  EXPECT_EQ(DecodeMessages(root / "silent.avi"), "");
}

TEST_F(AviRepair, AWholeMovieChangesAtMostInItsCompressionCode) {
  const std::vector<std::uint8_t> finished = Record(WithSound, WithSound.times.size(), "finished.avi");
  std::vector<std::uint8_t> after;
  for (const bool wholeToo : {false, true}) {
    EXPECT_EQ(RepairBytes(finished, "whole.avi", after, 40, wholeToo), AviRepairResult::Unchanged);
    EXPECT_EQ(after, finished);
  }
  std::vector<std::uint8_t> older = finished;
  std::memcpy(older.data() + AviCompressionOffset, "mjpg", 4);  // what earlier versions wrote
  EXPECT_EQ(RepairBytes(older, "older.avi", after, 40, false), AviRepairResult::Unchanged);  // at start-up
  EXPECT_EQ(after, older);
  EXPECT_EQ(RepairBytes(older, "older.avi", after, 40, true), AviRepairResult::Updated);
  EXPECT_EQ(after, finished);
}

TEST_F(AviRepair, WhatIsNotAMovieOfOursIsLeftAlone) {
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    AviRepairResult result;
  } cases[] = {
      {"empty", {}, AviRepairResult::CutInHeader},
      {"text", std::vector<std::uint8_t>(400, 'x'), AviRepairResult::NotAMovie},
      {"short text", std::vector<std::uint8_t>(20, 'x'), AviRepairResult::NotAMovie},
      {"zeros then text", [] {
         std::vector<std::uint8_t> b(400, 0);
         std::memcpy(b.data() + 348, "text", 4);
         return b;
       }(), AviRepairResult::NotAMovie},
      {"the older writer's header alone", std::vector<std::uint8_t>(348, 0), AviRepairResult::NoFrame},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> after;
    EXPECT_EQ(RepairBytes(c.bytes, "other.avi", after), c.result);
    EXPECT_EQ(after, c.bytes);
  }
}

TEST_F(AviRepair, AMovieBeingWrittenIsSkipped) {
  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  const std::vector<std::uint8_t> before = Movie();
  int error = 0;
  EXPECT_EQ(repairMovie(Path, 40, true, error), AviRepairResult::Locked);
  EXPECT_EQ(Movie(), before);
}

// A repair that cannot be written (a full disk, a file size limit, a failing write or sync)
// puts back what it overwrote: the file is as it was, and repairs later.
TEST_F(AviRepair, ARepairThatCannotBeWrittenLeavesTheFileAsItWas) {
  const std::vector<std::uint8_t> whole = Crashed(WithSound);
  const std::vector<ChunkAt> chunks = ChunksOf(whole);
  const std::uint32_t border = chunks[chunks.size() - 2].end;  // the last chunk cut off entirely
  const std::uint32_t inside = chunks.back().position + 20;     // part of the last chunk left
  const struct {
    const char* name;
    std::uint32_t cut;
    FileFaultPlan plan;
  } cases[] = {
      {"no room for the index", border, {0, 0}},
      {"room for part of the index", border, {0, 40}},
      {"the file size limit", border, {0, -1, border + 20}},
      {"the index write fails", inside, {1, -1}},
      {"the header write fails", inside, {2, -1}},
      {"the first sync fails", inside, {0, -1, -1, 1}},
      {"the second sync fails", border, {0, -1, -1, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + c.cut);
    WriteFile(root / "full.avi", bytes);
    SetFileFaultPlan(c.plan);
    int error = 0;
    EXPECT_EQ(repairMovie(u"\\full.avi", 40, false, error), AviRepairResult::WriteFailed);
    EXPECT_NE(error, 0);
    SetFileFaultPlan({});
    EXPECT_EQ(ReadFile(root / "full.avi"), bytes);
    EXPECT_EQ(repairMovie(u"\\full.avi", 40, false, error), AviRepairResult::Repaired);
    EXPECT_EQ(WholeMovieProblems(ReadFile(root / "full.avi")), "");
  }
}

// lumeko-codec repair, run as a program: what it makes of a movie. How it fails is in
// tests/CodecContractTest.cpp.
class CodecRepair : public AviRepair {
 protected:
  // Runs lumeko-codec repair with the arguments in root; the exit code, stderr in errors.
  int Run(const std::string& arguments) {
    const std::string command = "cd '" + root.string() + "' && '" LUMEKO_BIN_DIR "/lumeko-codec' repair " +
                                arguments + " 2>errors.txt";
    const int status = std::system(command.c_str());
    std::ifstream in(root / "errors.txt");
    errors.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    fs::remove(root / "errors.txt");
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string errors;
};

TEST_F(CodecRepair, RepairsInPlaceOrIntoOutAndLeavesAWholeMovieAsItIs) {
  const std::vector<std::uint8_t> finished = Record(WithSound, WithSound.times.size(), "finished.avi");
  std::vector<std::uint8_t> crash = Crashed(WithSound);
  crash.resize(crash.size() - 5);  // the last chunk cut off
  const std::vector<std::uint8_t> expected = [&] {
    std::vector<std::uint8_t> after;
    EXPECT_EQ(RepairBytes(crash, "expected.avi", after), AviRepairResult::Repaired);
    return after;
  }();
  EXPECT_LT(expected.size(), finished.size());

  WriteFile(root / "in.avi", crash);
  EXPECT_EQ(Run("in.avi out.avi"), 0) << errors;
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ReadFile(root / "in.avi"), crash);  // IN untouched
  EXPECT_EQ(ReadFile(root / "out.avi"), expected);

  EXPECT_EQ(Run("in.avi ./in.avi"), 0) << errors;  // OUT that is IN: in place
  EXPECT_EQ(errors, "");
  EXPECT_EQ(ReadFile(root / "in.avi"), expected);

  // Whole: nothing changes, in place or into OUT; an older compression code is brought up to date.
  EXPECT_EQ(Run("finished.avi"), 0) << errors;
  EXPECT_EQ(ReadFile(root / "finished.avi"), finished);
  EXPECT_EQ(Run("finished.avi copy.avi"), 0) << errors;
  EXPECT_EQ(ReadFile(root / "copy.avi"), finished);
  std::vector<std::uint8_t> older = finished;
  std::memcpy(older.data() + AviCompressionOffset, "mjpg", 4);  // what earlier versions wrote
  WriteFile(root / "older.avi", older);
  EXPECT_EQ(Run("older.avi -  >stdout.avi"), 0) << errors;
  EXPECT_EQ(ReadFile(root / "stdout.avi"), finished);
  EXPECT_EQ(ReadFile(root / "older.avi"), older);
  EXPECT_EQ(Run("older.avi"), 0) << errors;
  EXPECT_EQ(ReadFile(root / "older.avi"), finished);

  // An older writer's movie, with the period given.
  WriteFile(root / "zeros.avi", WithOlderHeader(Crashed(Silent)));
  EXPECT_EQ(Run("--period 200 zeros.avi"), 0) << errors;
  const std::vector<std::uint8_t> zeros = ReadFile(root / "zeros.avi");
  EXPECT_EQ(WholeMovieProblems(zeros), "");
  EXPECT_EQ(Le32(zeros, 32), 200000u);
}

}  // namespace
