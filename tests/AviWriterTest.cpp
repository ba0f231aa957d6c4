// gtest first: platform/Files.h adds fflush overloads that gtest's fflush(nullptr) would meet.
#include <gtest/gtest.h>
#include <unistd.h>

#include "movie/AviWriter.h"

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/test/FaultyFileSystem.h"
#include "platform/WideString.h"
#include "platform/test/TestWaveIn.h"
#include "tests/AviTestFixtures.h"

namespace fs = std::filesystem;
using namespace avitest;

namespace {

struct FakeFrame {
  int id;
  int extra;  // comment padding: changes the stream length
};

// Stands in for the JPEG encoder: a real JPEG stream that names the frame.
bool FakeEncode(AviWriter& writer, const std::uint8_t* frame) {
  const auto& fake = *reinterpret_cast<const FakeFrame*>(frame);
  const std::vector<std::uint8_t> jpeg = TaggedJpeg(fake.id, fake.extra);
  if (jpeg.size() > writer.outputCapacity) return false;
  std::memcpy(writer.output, jpeg.data(), jpeg.size());
  writer.encoder->info.totalLength = static_cast<std::int32_t>(jpeg.size());
  return true;
}

constexpr std::uint32_t BufferBytes = 640;  // one 40 ms slot of 8 kHz 16-bit mono

class AviWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() /
           ("lumeko-avi-" + std::to_string(getpid()) + "-" + info->name());
    fs::remove_all(root);
    fs::create_directories(root);
    SetDeviceRoot(root);
    encoder = std::make_unique<JpegEncoder>();
    encoder->info.width = 32;
    encoder->info.height = 16;
    output.resize(8192);
    setUp(writer, *encoder, output.data(), output.size());
    writer.encode = FakeEncode;
    writer.period = 40;
    ResetTestWave();
    SetWaveInSource(nullptr);
    SetFileFaultPlan({});
  }

  void TearDown() override {
    finish(writer);
    tearDown(writer);
    SetFileFaultPlan({});
    SetWaveInSource(nullptr);
    if (!std::getenv("LUMEKO_KEEP_TEST_FILES")) fs::remove_all(root);
  }

  bool Add(int id, std::uint32_t time, int extra = 0) {
    FakeFrame frame{id, extra};
    return addFrame(writer, reinterpret_cast<const std::uint8_t*>(&frame), time);
  }

  // Sound through the test wave source, one 640-byte buffer per 40 ms slot.
  void PrepareSound() {
    SetWaveInSource(TestWaveInSource());
    makeBuffers(writer.audio, 4000 / 40, 40);
  }

  // Feeds count buffers of samples and waits until the device has queued them.
  void FeedBuffers(int count) {
    if (count == 0) return;
    const std::uint64_t before = WaveInBuffersDelivered();
    std::vector<std::uint8_t> samples(BufferBytes * count);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(fed++ * 7);
    FeedTestWave(samples.data(), samples.size());
    ASSERT_TRUE(WaitWaveInBuffersDelivered(before + count, 5000));
  }

  fs::path MoviePath() const { return root / "movie.avi"; }
  std::vector<std::uint8_t> Movie() const { return ReadFile(MoviePath()); }

  fs::path root;
  std::unique_ptr<JpegEncoder> encoder;
  std::vector<std::uint8_t> output;
  AviWriter writer{};
  std::uint64_t fed = 0;
};

constexpr const WCHAR* Path = u"\\movie.avi";

// Every movie must read cleanly; returns the streams.
Probe ExpectReadable(const fs::path& file) {
  Probe probe = RunFfprobe(file);
  EXPECT_EQ(probe.messages, "") << file;
  return probe;
}

// frames: video index entries (repeats included); the demuxer reads a repeated entry right
// after its original as one packet, so packets is checked only where given.
void ExpectVideoStream(const Probe& probe, int frames, double seconds, int packets = -1) {
  ASSERT_GE(probe.streams.size(), 1u);
  const auto& video = probe.streams[0];
  EXPECT_EQ(video.at("codec_type"), "video");
  EXPECT_EQ(video.at("codec_name"), "mjpeg");
  EXPECT_EQ(video.at("r_frame_rate"), "25/1");
  EXPECT_EQ(video.at("nb_frames"), std::to_string(frames));
  if (packets >= 0) {
    EXPECT_EQ(video.at("nb_read_packets"), std::to_string(packets));
  }
  EXPECT_NEAR(std::stod(video.at("duration")), seconds, 0.0005);
}

// 8 kHz 16-bit mono PCM lasting about seconds (within one 40 ms frame period).
void ExpectSoundStream(const Probe& probe, double seconds) {
  ASSERT_EQ(probe.streams.size(), 2u);
  const auto& audio = probe.streams[1];
  EXPECT_EQ(audio.at("codec_type"), "audio");
  EXPECT_EQ(audio.at("codec_name"), "pcm_s16le");
  EXPECT_EQ(audio.at("sample_rate"), "8000");
  EXPECT_EQ(audio.at("channels"), "1");
  EXPECT_NEAR(std::stod(audio.at("nb_frames")) / 8000, seconds, 0.04);
}

struct HeaderField {
  std::uint32_t offset;
  std::uint32_t value;  // 32-bit little-endian unless size is 2
  int size;
  const char* name;
};

TEST_F(AviWriterTest, MovieWithoutSoundHasTheFixedHeader) {
  ASSERT_TRUE(start(writer, Path, false));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  ASSERT_GT(file.size(), 348u);
  const std::uint32_t jpeg = static_cast<std::uint32_t>(TaggedJpeg(0, 0).size());
  const std::uint32_t chunk = 8 + jpeg + (jpeg & 1);
  const std::uint32_t moviEnd = 348 + 6 * chunk;

  EXPECT_EQ(Tag(file, 0), "RIFF");
  EXPECT_EQ(Tag(file, 8), "AVI ");
  EXPECT_EQ(Tag(file, 12), "LIST");
  EXPECT_EQ(Tag(file, 20), "hdrl");
  EXPECT_EQ(Tag(file, 24), "avih");
  EXPECT_EQ(Tag(file, 88), "LIST");
  EXPECT_EQ(Tag(file, 96), "strl");
  EXPECT_EQ(Tag(file, 100), "strh");
  EXPECT_EQ(Tag(file, 108), "vids");
  EXPECT_EQ(Tag(file, 112), "mjpg");
  EXPECT_EQ(Tag(file, 164), "strf");
  EXPECT_EQ(Tag(file, 188), "MJPG");  // upper case: every player maps it to JPEG
  EXPECT_EQ(Tag(file, 212), "JUNK");
  EXPECT_EQ(Tag(file, 336), "LIST");
  EXPECT_EQ(Tag(file, 344), "movi");
  EXPECT_EQ(Tag(file, 348), "00dc");
  const HeaderField fields[] = {
      {4, static_cast<std::uint32_t>(file.size() - 8), 4, "RIFF size"},
      {16, 192, 4, "hdrl list size"},
      {28, 56, 4, "avih size"},
      {32, 40000, 4, "microseconds per frame"},
      {36, 10000000, 4, "max bytes per second"},
      {40, 0, 4, "padding granularity"},
      {44, 0x10010, 4, "flags"},
      {48, 6, 4, "total frames"},
      {52, 0, 4, "initial frames"},
      {56, 1, 4, "streams"},
      {60, 0, 4, "suggested buffer size"},
      {64, 32, 4, "width"},
      {68, 16, 4, "height"},
      {92, 116, 4, "strl list size"},
      {104, 56, 4, "strh size"},
      {116, 0, 4, "stream flags"},
      {120, 0, 2, "priority"},
      {122, 0, 2, "language"},
      {128, 40000, 4, "scale"},
      {132, 1000000, 4, "rate"},
      {136, 0, 4, "start"},
      {140, 6, 4, "length"},
      {148, 0xFFFFFFFF, 4, "quality"},
      {152, 0, 4, "sample size"},
      {168, 40, 4, "strf size"},
      {172, 40, 4, "header size"},
      {176, 32, 4, "bitmap width"},
      {180, 16, 4, "bitmap height"},
      {184, 1, 2, "planes"},
      {186, 24, 2, "bits per pixel"},
      {192, 32 * 16, 4, "image size"},
      {216, 116, 4, "JUNK size"},
      {340, moviEnd - 344, 4, "movi list size"},
      {352, jpeg, 4, "first chunk size"},
  };
  for (const HeaderField& f : fields) {
    const std::uint32_t got = f.size == 2 ? Le16(file, f.offset) : Le32(file, f.offset);
    EXPECT_EQ(got, f.value) << f.name << " at " << f.offset;
  }
  for (std::uint32_t at : {72u, 156u, 196u}) EXPECT_EQ(Le32(file, at), 0u) << at;
  for (std::uint32_t at = 220; at < 336; ++at) ASSERT_EQ(file[at], 0) << at;

  EXPECT_EQ(Tag(file, moviEnd), "idx1");
  EXPECT_EQ(Le32(file, moviEnd + 4), 6u * 16);
  EXPECT_EQ(file.size(), moviEnd + 8 + 6 * 16);
  const std::vector<IndexEntry> index = ReadIndex(file);
  ASSERT_EQ(index.size(), 6u);
  EXPECT_EQ(index[0].offset, 4u);  // 348 - 344
  for (std::size_t i = 0; i < index.size(); ++i) {
    EXPECT_EQ(index[i].id, "00dc");
    EXPECT_EQ(index[i].flags, 0x10u);
    EXPECT_EQ(index[i].offset, 4 + i * chunk);
    EXPECT_EQ(index[i].size, jpeg + (jpeg & 1));
  }
  EXPECT_EQ(VideoFrameIds(file), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 6, 0.24, 6);
}

TEST_F(AviWriterTest, SoundOnWithoutAudioChunkGivesTheSilentHeader) {
  ASSERT_TRUE(start(writer, Path, false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> silent = Movie();

  PrepareSound();
  ASSERT_TRUE(start(writer, Path, true));
  ASSERT_TRUE(writer.soundOn);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(finish(writer));
  EXPECT_EQ(Movie(), silent);
  ExpectVideoStream(ExpectReadable(MoviePath()), 3, 0.12);
}

TEST_F(AviWriterTest, SoundIsInterleavedOneBufferPerSlot) {
  PrepareSound();
  ASSERT_TRUE(start(writer, Path, true));
  for (int i = 0; i < 10; ++i) {
    FeedBuffers(1);
    ASSERT_TRUE(Add(i, 1000 + 40 * i));
  }
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(Le32(file, 16), 292u);
  EXPECT_EQ(Le32(file, 56), 2u);
  EXPECT_EQ(Tag(file, 212), "LIST");
  EXPECT_EQ(Le32(file, 216), 92u);
  EXPECT_EQ(Tag(file, 232), "auds");
  EXPECT_EQ(Le32(file, 252), 2u);      // scale: block align
  EXPECT_EQ(Le32(file, 256), 16000u);  // rate
  EXPECT_EQ(Le32(file, 264), 3200u);   // length in samples
  EXPECT_EQ(Le32(file, 276), 2u);      // sample size
  EXPECT_EQ(Le16(file, 296), 1u);
  EXPECT_EQ(Le16(file, 298), 1u);
  EXPECT_EQ(Le32(file, 300), 8000u);
  EXPECT_EQ(Le32(file, 304), 16000u);
  EXPECT_EQ(Le16(file, 308), 2u);
  EXPECT_EQ(Le16(file, 310), 16u);
  EXPECT_EQ(Tag(file, 312), "JUNK");
  EXPECT_EQ(Le32(file, 316), 16u);
  std::string order;
  for (const IndexEntry& e : ReadIndex(file)) order += e.id == "00dc" ? 'v' : e.id == "01wb" ? 'a' : '?';
  EXPECT_EQ(order, "vavavavavavavavavava");
  // The sound is the fed bytes, in order.
  std::uint64_t expected = 0;
  for (const IndexEntry& e : ReadIndex(file)) {
    if (e.id != "01wb") continue;
    EXPECT_EQ(e.size, BufferBytes);
    EXPECT_EQ(e.flags, 0u);
    for (std::uint32_t i = 0; i < e.size; ++i) {
      ASSERT_EQ(file[e.offset + 344 + 8 + i], static_cast<std::uint8_t>(expected++ * 7));
    }
  }
  const Probe probe = ExpectReadable(MoviePath());
  ExpectVideoStream(probe, 10, 0.4, 10);
  ExpectSoundStream(probe, 0.4);
}

TEST_F(AviWriterTest, SoundThatLagsCatchesUpAfterLaterSlots) {
  PrepareSound();
  ASSERT_TRUE(start(writer, Path, true));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1040));
  EXPECT_EQ(writer.audioBuffersWritten, 0u);
  FeedBuffers(3);
  ASSERT_TRUE(Add(2, 1080));
  EXPECT_EQ(writer.audioBuffersWritten, 3u);
  ASSERT_TRUE(finish(writer));
  std::string order;
  for (const IndexEntry& e : ReadIndex(Movie())) order += e.id == "00dc" ? 'v' : 'a';
  EXPECT_EQ(order, "vvvaaa");
  const Probe probe = ExpectReadable(MoviePath());
  ExpectVideoStream(probe, 3, 0.12, 3);
  ExpectSoundStream(probe, 0.12);
}

TEST_F(AviWriterTest, PausedMovieDropsSoundOnceCaughtUpAndContinuesOnANewTimeline) {
  PrepareSound();
  ASSERT_TRUE(start(writer, Path, true));
  FeedBuffers(1);
  ASSERT_TRUE(Add(0, 1000));
  // Paused: the device keeps recording; what is not due is dropped.
  FeedBuffers(4);
  ASSERT_TRUE(flushAudio(writer));
  EXPECT_EQ(takeBuffer(writer.audio), nullptr);
  EXPECT_EQ(writer.audioBuffersWritten, 1u);
  restartPacing(writer);
  EXPECT_EQ(writer.framesEncoded, 0u);
  FeedBuffers(1);
  ASSERT_TRUE(Add(1, 9000));  // a new timeline: one slot, not two hundred
  FeedBuffers(1);
  ASSERT_TRUE(Add(2, 9040));
  EXPECT_EQ(writer.slotsSinceStart, 3u);
  EXPECT_EQ(writer.videoSlotsWritten, 2u);
  EXPECT_EQ(writer.framesEncoded, 2u);
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(VideoFrameIds(file), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Le32(file, 264), 3u * 320);
  const Probe probe = ExpectReadable(MoviePath());
  ExpectVideoStream(probe, 3, 0.12, 3);
  ExpectSoundStream(probe, 0.12);
}

struct PacingStep {
  std::uint32_t time;
  std::vector<int> framesInIndex;  // frame ids of the video entries after this frame
  bool waiting;                    // the frame waits in the output buffer
};

struct PacingCase {
  const char* name;
  std::vector<PacingStep> steps;
  std::uint32_t flags;
};

TEST_F(AviWriterTest, FramesAreMappedOntoSlots) {
  const PacingCase cases[] = {
      {"1000 1120 1150 1170",
       {{1000, {1}, false}, {1120, {1, 1, 2, 2}, false}, {1150, {1, 1, 2, 2}, true},
        {1170, {1, 1, 2, 2, 3}, true}},
       0x10030},
      {"1000 1120 1150 1155 1200",
       {{1000, {1}, false}, {1120, {1, 1, 2, 2}, false}, {1150, {1, 1, 2, 2}, true},
        {1155, {1, 1, 2, 2}, true}, {1200, {1, 1, 2, 2, 4, 5}, false}},
       0x10030},
      {"every 40 ms", {{1000, {1}, false}, {1040, {1, 2}, false}, {1080, {1, 2, 3}, false}}, 0x10010},
      {"late by 10 ms", {{1000, {1}, false}, {1050, {1, 2}, false}, {1090, {1, 2, 3}, false}}, 0x10010},
      {"a base time of 0", {{40, {1}, false}, {80, {1, 2}, false}, {120, {1, 2, 3}, false}}, 0x10010},
      {"clock steps back", {{1000, {1}, false}, {990, {1}, true}, {1040, {1, 3}, false}}, 0x10010},
  };
  std::vector<fs::path> files;
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "movie-" + std::to_string(files.size()) + ".avi";
    files.push_back(root / name);
    ASSERT_TRUE(start(writer, Widen(std::string("\\").append(name)).c_str(), false));
    int id = 1;
    for (const PacingStep& step : c.steps) {
      ASSERT_TRUE(Add(id++, step.time));
      EXPECT_EQ(writer.videoIndexEntries, static_cast<std::int32_t>(step.framesInIndex.size())) << step.time;
      EXPECT_EQ(writer.currentFrameWritten, !step.waiting) << step.time;
    }
    ASSERT_TRUE(finish(writer));
    const std::vector<std::uint8_t> file = ReadFile(files.back());
    EXPECT_EQ(VideoFrameIds(file), c.steps.back().framesInIndex);
    EXPECT_EQ(Le32(file, 44), c.flags);
  }
  const std::vector<Probe> probes = RunFfprobeAll(files);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::size_t entries = cases[i].steps.back().framesInIndex.size();
    EXPECT_EQ(probes[i].messages, "");
    ExpectVideoStream(probes[i], static_cast<int>(entries), 0.04 * entries);
  }
}

TEST_F(AviWriterTest, OddStreamIsPaddedAndIndexedEven) {
  int extra = 0;
  while ((TaggedJpeg(1, extra).size() & 1) == 0) ++extra;
  const std::uint32_t length = static_cast<std::uint32_t>(TaggedJpeg(1, extra).size());
  ASSERT_TRUE(start(writer, Path, false));
  ASSERT_TRUE(Add(1, 1000, extra));
  ASSERT_TRUE(Add(2, 1040, extra));
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(Le32(file, 352), length);
  EXPECT_EQ(file[356 + length], 0);
  EXPECT_EQ(Tag(file, 356 + length + 1), "00dc");
  const std::vector<IndexEntry> index = ReadIndex(file);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].size, length + 1);
  EXPECT_EQ(index[1].offset, 4 + 8 + length + 1);
  EXPECT_EQ(VideoFrameIds(file), (std::vector<int>{1, 2}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);
}

TEST_F(AviWriterTest, EntryAfterTheFirst1024GoesToASecondBlockKeptForLaterMovies) {
  AviIndexBlock* first = writer.firstBlock;
  ASSERT_TRUE(start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1000 + 40 * 1024));  // one chunk and 1023 repeats of frame 0, then frame 1
  EXPECT_EQ(writer.videoIndexEntries, 1025);
  ASSERT_NE(first->next, nullptr);
  AviIndexBlock* second = first->next;
  EXPECT_EQ(writer.currentBlock, second);
  EXPECT_EQ(writer.entriesUsed, 1);
  EXPECT_EQ(std::string(second->entries[0].chunkId, 4), "00dc");
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  const std::uint32_t moviEnd = Le32(file, 340) + 344;
  EXPECT_EQ(Le32(file, moviEnd + 4), 1025u * 16);
  EXPECT_EQ(file.size(), moviEnd + 8 + 1025 * 16);
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  const std::vector<int> ids = VideoFrameIds(file);
  ASSERT_EQ(ids.size(), 1025u);
  // Half the 1024 slots belong to frame 0, half to frame 1 (the halfway rule).
  EXPECT_EQ(ids[512], 0);
  EXPECT_EQ(ids[513], 1);
  EXPECT_EQ(ids[1024], 1);
  ExpectVideoStream(ExpectReadable(MoviePath()), 1025, 41.0, 2);

  ASSERT_TRUE(start(writer, Path, false));
  for (int i = 0; i < 1030; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, nullptr);
  ASSERT_TRUE(finish(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 1030, 41.2);
}

TEST_F(AviWriterTest, SizeLimitRefusesTheCrossingChunkAndTheFileStaysValid) {
  const std::uint32_t chunk = 8 + static_cast<std::uint32_t>(TaggedJpeg(0, 0).size() + 1) / 2 * 2;
  const std::uint32_t jpeg = static_cast<std::uint32_t>(TaggedJpeg(0, 0).size());
  // Room for exactly two chunks: the third would need fileSize + index + n + 32 over the limit.
  writer.sizeLimit = 348 + 2 * chunk + 2 * 16 + jpeg + 32 - 1;
  ASSERT_TRUE(start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1040));
  const std::uint32_t sizeBefore = writer.fileSize;
  EXPECT_FALSE(Add(2, 1080));
  EXPECT_EQ(writer.fileSize, sizeBefore);
  EXPECT_EQ(writer.videoIndexEntries, 2);
  ASSERT_TRUE(finish(writer));
  EXPECT_EQ(VideoFrameIds(Movie()), (std::vector<int>{0, 1}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);

  writer.sizeLimit += 1;  // now the third chunk just fits
  ASSERT_TRUE(start(writer, Path, false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(finish(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 3, 0.12);
}

TEST_F(AviWriterTest, AWriteFailureAnywhereStillLeavesAReadableMovie) {
  PrepareSound();
  // Count the writes of a movie without failures.
  SetFileFaultPlan({});
  ASSERT_TRUE(start(writer, Path, true));
  auto record = [&](bool& failed) {
    failed = false;
    // A repeat at 1080; stream lengths differ, odd and even; a buffer lags one frame.
    const std::uint32_t times[] = {1000, 1080, 1120};
    for (int i = 0; i < 3 && !failed; ++i) {
      FeedBuffers(i == 0 ? 0 : 2);
      failed = !Add(i, times[i], i);
    }
    if (!failed) failed = !flushAudio(writer);
  };
  bool failed = false;
  record(failed);
  ASSERT_FALSE(failed);
  ASSERT_TRUE(finish(writer));
  const long long writes = FileWriteCount();
  ASSERT_GT(writes, 8);
  ExpectReadable(MoviePath());

  std::vector<fs::path> files;
  std::vector<std::uint32_t> headerFrames;
  std::set<std::string> distinct;
  for (long long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("failing write " + std::to_string(k));
    ResetTestWave();
    const std::u16string name = Widen(std::string("\\movie-").append(std::to_string(k)).append(".avi"));
    const fs::path file = root / ("movie-" + std::to_string(k) + ".avi");
    SetFileFaultPlan({k, -1});
    if (!start(writer, name.c_str(), true)) {
      EXPECT_EQ(k, 1);  // only the placeholder write can stop a start
      EXPECT_FALSE(fs::exists(file));
      continue;
    }
    record(failed);
    EXPECT_TRUE(failed || k > writes - 2);  // the last two: the index, the header
    ASSERT_TRUE(finish(writer));
    if (k == writes) continue;  // the header itself failed: the file has no valid header
    const std::vector<std::uint8_t> bytes = ReadFile(file);
    EXPECT_EQ(Le32(bytes, 4), bytes.size() - 8);
    // Failing any write of one chunk leaves the same file: each distinct file is probed once.
    if (!distinct.insert(std::string(bytes.begin(), bytes.end())).second) continue;
    files.push_back(file);
    headerFrames.push_back(Le32(bytes, 48));
  }
  const std::vector<Probe> probes = RunFfprobeAll(files);
  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_EQ(probes[i].messages, "") << files[i];
    ASSERT_GE(probes[i].streams.size(), 1u);
    EXPECT_EQ(probes[i].streams[0].at("nb_frames"),
              headerFrames[i] ? std::to_string(headerFrames[i]) : "N/A") << files[i];
  }
}

TEST_F(AviWriterTest, PartOfAChunkWrittenBeforeTheDiskFilledIsCutOff) {
  const std::uint32_t jpeg = static_cast<std::uint32_t>(TaggedJpeg(0, 0).size());
  ASSERT_TRUE(start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  const std::uint32_t complete = writer.fileSize;
  // Room for the next chunk's head and half its data only.
  SetFileFaultPlan({0, 8 + jpeg / 2});
  EXPECT_FALSE(Add(1, 1040));
  EXPECT_EQ(writer.fileSize, complete);
  SetFileFaultPlan({});
  ASSERT_TRUE(finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(file.size(), complete + 8 + 16);  // the one chunk and its index, nothing after
  EXPECT_EQ(Tag(file, complete), "idx1");
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  ExpectVideoStream(ExpectReadable(MoviePath()), 1, 0.04, 1);
}

TEST_F(AviWriterTest, StartRefusals) {
  writer.period = 0;
  EXPECT_FALSE(start(writer, Path, true));
  EXPECT_FALSE(writer.soundOn);
  EXPECT_FALSE(isRecording(writer));
  writer.period = 40;
  EXPECT_FALSE(start(writer, u"\\no such folder\\movie.avi", false));
  EXPECT_FALSE(isRecording(writer));
  EXPECT_FALSE(start(writer, u"\\..\\movie.avi", false));

  // No sound device: the movie goes on without sound.
  SetWaveInSource(nullptr);
  makeBuffers(writer.audio, 100, 40);
  ASSERT_TRUE(start(writer, Path, true));
  EXPECT_FALSE(writer.soundOn);
  EXPECT_EQ(writer.audioChannels, 0);
  EXPECT_FALSE(start(writer, Path, false));  // one movie at a time
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(finish(writer));
  EXPECT_FALSE(isRecording(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 1, 0.04);
}

TEST_F(AviWriterTest, FailedEncodeFailsTheFrameAndKeepsTheMovie) {
  ASSERT_TRUE(start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  writer.encode = [](AviWriter&, const std::uint8_t*) { return false; };
  EXPECT_FALSE(addFrame(writer, nullptr, 1040));
  writer.encode = FakeEncode;
  restartPacing(writer);
  ASSERT_TRUE(Add(2, 2000));
  ASSERT_TRUE(finish(writer));
  EXPECT_EQ(VideoFrameIds(Movie()), (std::vector<int>{0, 2}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);
}

}  // namespace
