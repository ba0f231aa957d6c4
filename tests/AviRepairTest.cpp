// Movies cut off while they were recorded, repaired from their whole chunks, in place or by
// lumeko-codec repair.
#include "tests/AviWriterFixture.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "movie/AviRepair.h"
#include "tests/CodecProcess.h"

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

std::vector<std::uint8_t> Cut(std::vector<std::uint8_t> file, std::size_t size) {
  file.resize(size);
  return file;
}

// The last picture (video) or sound chunk.
ChunkAt LastOf(const std::vector<ChunkAt>& chunks, bool video) {
  return *std::find_if(chunks.rbegin(), chunks.rend(), [&](const ChunkAt& c) { return c.video == video; });
}

// The first picture (video) or sound chunk from the middle of the movie on.
ChunkAt Halfway(const std::vector<ChunkAt>& chunks, bool video) {
  return *std::find_if(chunks.begin() + chunks.size() / 2, chunks.end(), [&](const ChunkAt& c) { return c.video == video; });
}

// What ffprobe and ffmpeg say of a movie, and a video stream whose packets the decoder counts
// otherwise than the header's frames; "" when all is well.
std::string DecoderProblems(const fs::path& file) {
  const Probe probe = RunFfprobe(file);
  std::string text = probe.messages + DecodeMessages(file);
  const std::string frames = std::to_string(Le32(ReadFile(file), 48));
  for (const auto& stream : probe.streams) {
    if (stream.count("codec_type") && stream.at("codec_type") == "video" && stream.at("nb_read_packets") != frames) {
      text += "video packets " + stream.at("nb_read_packets") + " for " + frames + " frames in the header\n";
    }
  }
  return text;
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
                              AviRepairScope scope = AviRepairScope::Unfinished) {
    WriteFile(root / name, bytes);
    AviRepairSummary summary;
    const AviRepairResult result = repairMovie(Widen("\\" + name).c_str(), period, scope, summary);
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
      // Repaired once, the movie is whole, also to the tool's check: a second repair changes nothing.
      std::vector<std::uint8_t> again;
      EXPECT_EQ(RepairBytes(repaired, "again.avi", again, 40, AviRepairScope::All), AviRepairResult::Unchanged);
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

// A finished movie damaged afterwards (a copy cut short, an index lost or wrong) is mended by the
// tool (scope All) from its whole chunks, and left alone at the program's start (scope Unfinished).
TEST_F(AviRepair, AFinishedMovieWithABrokenIndexKeepsEveryWholeFrame) {
  struct Damage {
    const char* name;
    // The damaged file from the finished one, whose chunks end at moviEnd.
    std::vector<std::uint8_t> (*make)(std::vector<std::uint8_t> file, const std::vector<ChunkAt>& chunks);
    bool sound = false;  // only a movie with sound has it
  };
  const Damage damages[] = {
      {"cut inside the index", [](auto f, const auto& c) { return Cut(f, c.back().end + 8 + 16 * 3 + 5); }},
      {"cut inside the index's head", [](auto f, const auto& c) { return Cut(f, c.back().end + 4); }},
      {"cut right after the last chunk", [](auto f, const auto& c) { return Cut(f, c.back().end); }},
      {"cut right after the last frame", [](auto f, const auto& c) { return Cut(f, LastOf(c, true).end); }},
      {"cut inside the last frame", [](auto f, const auto& c) { return Cut(f, LastOf(c, true).position + 30); }},
      {"cut inside a frame halfway", [](auto f, const auto& c) { return Cut(f, Halfway(c, true).position + 12); }},
      {"cut inside a sound chunk halfway", [](auto f, const auto& c) { return Cut(f, Halfway(c, false).position + 100); },
       true},
      {"cut inside the last sound chunk", [](auto f, const auto& c) { return Cut(f, LastOf(c, false).end - 2); }, true},
      {"the last byte gone", [](auto f, const auto&) { return Cut(f, f.size() - 1); }},
      {"the index zeroed, the size kept", [](auto f, const auto& c) {
         std::fill(f.begin() + c.back().end, f.end(), 0);
         return f;
       }},
      {"an entry pointing past the end", [](auto f, const auto& c) {
         const std::uint32_t entry = c.back().end + 8 + 16 * 2 + 8;  // the third entry's offset
         f[entry + 3] = 0x7F;
         return f;
       }},
      {"the header counting a frame more", [](auto f, const auto&) {
         ++f[48];
         return f;
       }},
  };
  std::vector<fs::path> probed;
  for (const Recording* r : {&WithSound, &Silent}) {
    const std::vector<std::uint8_t> finished = Record(*r, r->times.size(), "finished.avi");
    const std::vector<ChunkAt> chunks = ChunksOf(finished);
    ASSERT_EQ(Tag(finished, chunks.back().end), "idx1");
    for (const Damage& damage : damages) {
      if (damage.sound && !r->sound) continue;
      SCOPED_TRACE(std::string(r->name) + ": " + damage.name);
      const std::vector<std::uint8_t> damaged = damage.make(finished, chunks);
      ASSERT_NE(WholeMovieProblems(damaged), "");
      std::vector<std::uint8_t> after;
      EXPECT_EQ(RepairBytes(damaged, "start.avi", after), AviRepairResult::Unchanged);
      EXPECT_EQ(after, damaged);  // the program's start leaves a finished movie alone
      ASSERT_EQ(RepairBytes(damaged, "broken.avi", after, 40, AviRepairScope::All), AviRepairResult::Repaired);
      EXPECT_EQ(WholeMovieProblems(after), "");
      // Every whole chunk before the damage is kept, in its place; every frame is indexed once.
      std::uint32_t keptEnd = 348, frames = 0;
      std::vector<int> ids;
      for (const ChunkAt& c : chunks) {
        if (c.end > damaged.size()) break;
        keptEnd = c.end;
        if (c.video) ids.push_back(FrameIdAt(finished, c.position + 8));
      }
      EXPECT_EQ(Le32(after, 340) + 344, keptEnd);
      EXPECT_TRUE(std::equal(after.begin() + 348, after.begin() + keptEnd, finished.begin() + 348));
      std::vector<int> indexed = VideoFrameIds(after);
      indexed.erase(std::unique(indexed.begin(), indexed.end()), indexed.end());  // repeats
      EXPECT_EQ(indexed, ids);
      for (const IndexEntry& e : ReadIndex(after)) frames += e.id == "00dc";
      EXPECT_EQ(Le32(after, 48), frames);
      EXPECT_EQ(Le32(after, 32), 40000u);
      // With all its chunks the movie is the finished one again, byte for byte.
      if (keptEnd == chunks.back().end) {
        EXPECT_EQ(after, finished);
      }
      probed.push_back(root / (std::string(r->name) + "-" + std::to_string(probed.size()) + ".avi"));
      WriteFile(probed.back(), after);
    }
  }
  // Every mended movie decodes cleanly, and the decoder finds the frames its header counts.
  const auto problems = ForAllFiles<std::string>(probed, DecoderProblems);
  for (std::size_t i = 0; i < probed.size(); ++i) EXPECT_EQ(problems[i], "") << probed[i];
}

// A finished movie too short to mend is left as it is, and the tool is told why.
TEST_F(AviRepair, AFinishedMovieCutInItsHeaderOrFirstFrameCannotBeMended) {
  const std::vector<std::uint8_t> finished = Record(Silent, Silent.times.size(), "finished.avi");
  const std::vector<ChunkAt> chunks = ChunksOf(finished);
  const struct {
    std::size_t size;
    AviRepairResult result;
  } cases[] = {{0, AviRepairResult::CutInHeader},
               {200, AviRepairResult::CutInHeader},
               {348, AviRepairResult::NoFrame},
               {chunks[0].position + 20, AviRepairResult::NoFrame},
               {chunks[0].end - 1, AviRepairResult::NoFrame}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const std::vector<std::uint8_t> bytes(finished.begin(), finished.begin() + c.size);
    std::vector<std::uint8_t> after;
    EXPECT_EQ(RepairBytes(bytes, "short.avi", after, 40, AviRepairScope::All), c.result);
    EXPECT_EQ(after, bytes);
  }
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
  for (const AviRepairScope scope : {AviRepairScope::Unfinished, AviRepairScope::All}) {
    EXPECT_EQ(RepairBytes(finished, "whole.avi", after, 40, scope), AviRepairResult::Unchanged);
    EXPECT_EQ(after, finished);
  }
  std::vector<std::uint8_t> older = finished;
  std::memcpy(older.data() + AviCompressionOffset, "mjpg", 4);  // what earlier versions wrote
  EXPECT_EQ(RepairBytes(older, "older.avi", after, 40, AviRepairScope::Unfinished), AviRepairResult::Unchanged);
  EXPECT_EQ(after, older);  // at start-up
  EXPECT_EQ(RepairBytes(older, "older.avi", after, 40, AviRepairScope::All), AviRepairResult::Updated);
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
  AviRepairSummary summary;
  EXPECT_EQ(repairMovie(Path, 40, AviRepairScope::All, summary), AviRepairResult::Locked);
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
    AviRepairSummary summary;
    EXPECT_EQ(repairMovie(u"\\full.avi", 40, AviRepairScope::Unfinished, summary), AviRepairResult::WriteFailed);
    EXPECT_NE(summary.error, 0);
    SetFileFaultPlan({});
    EXPECT_EQ(ReadFile(root / "full.avi"), bytes);
    EXPECT_EQ(repairMovie(u"\\full.avi", 40, AviRepairScope::Unfinished, summary), AviRepairResult::Repaired);
    EXPECT_EQ(WholeMovieProblems(ReadFile(root / "full.avi")), "");
  }
}

// lumeko-codec repair, run as a program: what it makes of a movie, and the line that says so. How
// it fails is in tests/CodecContractTest.cpp.
class CodecRepair : public AviRepair {
 protected:
  // Runs lumeko-codec with the arguments in root.
  codectest::CodecResult Run(const std::string& arguments) const {
    codectest::CodecCall call;
    call.args = codectest::Words(arguments);
    call.cwd = root.string();
    call.env = {"TMPDIR=" + root.string()};
    return codectest::RunCodec(call);
  }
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
  const std::string rebuilt = " (it was cut off while it was recorded): header and index rebuilt for its 10 whole frames "
                              "and 13 sound chunks\n";

  WriteFile(root / "in.avi", crash);
  codectest::CodecResult result = Run("repair in.avi out.avi");
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "lumeko-codec repair: repaired in.avi into out.avi" + rebuilt);
  EXPECT_EQ(ReadFile(root / "in.avi"), crash);  // IN untouched
  EXPECT_EQ(ReadFile(root / "out.avi"), expected);

  result = Run("repair in.avi ./in.avi");  // OUT that is IN: in place
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, "lumeko-codec repair: repaired in.avi" + rebuilt);
  EXPECT_EQ(ReadFile(root / "in.avi"), expected);

  // Whole: nothing changes, in place or into OUT, and nothing is said; an older compression code
  // is brought up to date.
  for (const char* args : {"repair finished.avi", "repair finished.avi copy.avi"}) {
    result = Run(args);
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "") << args;
  }
  EXPECT_EQ(ReadFile(root / "finished.avi"), finished);
  EXPECT_EQ(ReadFile(root / "copy.avi"), finished);
  std::vector<std::uint8_t> older = finished;
  std::memcpy(older.data() + AviCompressionOffset, "mjpg", 4);  // what earlier versions wrote
  WriteFile(root / "older.avi", older);
  result = Run("repair older.avi -");
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(std::vector<std::uint8_t>(result.out.begin(), result.out.end()) == finished)
      << result.out.size() << " bytes, not " << finished.size();
  EXPECT_EQ(result.err, "lumeko-codec repair: older.avi into standard output: whole; its compression code brought up to date\n");
  EXPECT_EQ(ReadFile(root / "older.avi"), older);
  result = Run("repair older.avi");
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out, "lumeko-codec repair: older.avi: whole; its compression code brought up to date\n");
  EXPECT_EQ(ReadFile(root / "older.avi"), finished);

  // An older writer's movie, with the period given.
  WriteFile(root / "zeros.avi", WithOlderHeader(Crashed(Silent)));
  result = Run("repair --period 200 --quiet zeros.avi");
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_EQ(result.out + result.err, "");
  const std::vector<std::uint8_t> zeros = ReadFile(root / "zeros.avi");
  EXPECT_EQ(WholeMovieProblems(zeros), "");
  EXPECT_EQ(Le32(zeros, 32), 200000u);
}

// A movie lumeko-codec avi finished, cut short afterwards: repair mends it in place keeping every
// whole frame and sound chunk, says so, and the decoders read it cleanly; a cut it cannot mend is
// exit 2 and one line why, the file as it was.
TEST_F(CodecRepair, AFinishedMovieCutShortIsMendedAndSaysSo) {
  std::string frames;
  for (int i = 0; i < 7 * 64 * 16 * 2; ++i) frames += static_cast<char>((i * 7 + i / 2048 * 50) % 251);
  WriteFile(root / "clip.uyvy", std::vector<std::uint8_t>(frames.begin(), frames.end()));
  WriteFile(root / "sound.pcm", std::vector<std::uint8_t>(16000, 0x11));
  const codectest::CodecResult made =
      Run("avi --size 64x16 --period 40 --times 1000,1040,1120,1160,1290,1320,1400 --audio sound.pcm clip.uyvy whole.avi");
  ASSERT_EQ(made.code, 0) << made.err;
  const std::vector<std::uint8_t> whole = ReadFile(root / "whole.avi");
  ASSERT_EQ(WholeMovieProblems(whole), "");
  const std::vector<ChunkAt> chunks = ChunksOf(whole);
  ASSERT_TRUE(chunks.front().video);
  const std::uint32_t moviEnd = chunks.back().end;

  const struct {
    const char* name;
    std::uint32_t size;  // where the file is cut
    const char* refusal;  // why it cannot be mended; nullptr when it can
  } cuts[] = {
      {"inside the index", moviEnd + 8 + 16 * 5 + 7, nullptr},
      {"right after the last frame", LastOf(chunks, true).end, nullptr},
      {"inside a frame", Halfway(chunks, true).position + 40, nullptr},
      {"inside the last sound chunk", LastOf(chunks, false).position + 100, nullptr},
      {"inside the header", 300, "cut.avi: cut off inside its header"},
      {"inside the first frame", chunks.front().position + 40, "cut.avi: holds no whole frame"},
  };
  std::vector<fs::path> mended;
  for (const auto& cut : cuts) {
    SCOPED_TRACE(cut.name);
    const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + cut.size);
    WriteFile(root / "cut.avi", bytes);
    const codectest::CodecResult result = Run("repair cut.avi");
    const std::vector<std::uint8_t> after = ReadFile(root / "cut.avi");
    if (cut.refusal) {
      EXPECT_EQ(result.code, 2);
      EXPECT_EQ(result.out, "");
      EXPECT_EQ(result.err, "lumeko-codec repair: " + std::string(cut.refusal) + "\n");
      EXPECT_EQ(after, bytes);
      continue;
    }
    // The whole chunks before the cut: every one is kept, and every frame is indexed.
    std::uint32_t keptEnd = 348, pictures = 0, sounds = 0;
    std::set<std::uint32_t> wholeFrames;
    for (const ChunkAt& c : chunks) {
      if (c.end > cut.size) break;
      keptEnd = c.end;
      if (c.video) wholeFrames.insert(c.position - 344);
      (c.video ? pictures : sounds) += 1;
    }
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "lumeko-codec repair: repaired cut.avi (its index was missing or did not match its chunks): "
                          "header and index rebuilt for its " + std::to_string(pictures) + " whole frames and " +
                          std::to_string(sounds) + " sound chunks\n");
    ASSERT_EQ(WholeMovieProblems(after), "");
    EXPECT_TRUE(std::equal(after.begin() + 348, after.begin() + keptEnd, whole.begin() + 348));
    std::set<std::uint32_t> indexedFrames;
    std::uint32_t videoEntries = 0;
    for (const IndexEntry& e : ReadIndex(after)) {
      if (e.id != "00dc") continue;
      indexedFrames.insert(e.offset);
      ++videoEntries;
    }
    EXPECT_EQ(indexedFrames, wholeFrames);  // no whole frame dropped
    EXPECT_EQ(Le32(after, 48), videoEntries);
    if (keptEnd == moviEnd) {
      EXPECT_EQ(after, whole);
    }
    // Mended once, it is whole: a second run changes nothing and says nothing.
    const codectest::CodecResult again = Run("repair cut.avi");
    EXPECT_EQ(again.code, 0);
    EXPECT_EQ(again.out + again.err, "");
    EXPECT_EQ(ReadFile(root / "cut.avi"), after);
    mended.push_back(root / ("mended-" + std::to_string(mended.size()) + ".avi"));
    fs::rename(root / "cut.avi", mended.back());
  }
  const auto problems = ForAllFiles<std::string>(mended, DecoderProblems);
  for (std::size_t i = 0; i < mended.size(); ++i) EXPECT_EQ(problems[i], "") << mended[i];
}

}  // namespace
