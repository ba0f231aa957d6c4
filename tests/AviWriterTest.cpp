/*
 * Records short movies through the AVI writer and reads them back twice: byte by byte at fixed
 * offsets, and through ffprobe or ffmpeg. The base fixture gives a test a new writer on a
 * temporary root. The usual path is start, one Add per frame with its time in milliseconds,
 * finish, then the checks on the closed file. Sound has to be fed before the Add that is to take
 * it. The fault tests first make one clean recording, then repeat it under a planned write, sync
 * or close failure, using its write count and bytes as the yardstick.
 */
#include "tests/AviWriterFixture.h"

#include <cerrno>
#include <fstream>
#include <set>

namespace fs = std::filesystem;
using namespace avitest;

namespace {

class AviWriterTest : public AviWorld {};

// Every movie must read cleanly; returns the streams.
Probe ExpectReadable(const fs::path& file) {
  // ffprobe's error output is joined with its values, so a warning or a non-zero exit also ends up
  // in messages and fails the check, even when the streams parse.
  Probe probe = RunFfprobe(file);
  EXPECT_EQ(probe.messages, "") << file;
  return probe;
}

// frames: video index entries (repeats included); the demuxer reads a repeated entry right
// after its original as one packet, so packets is checked only where given.
void ExpectVideoStream(const Probe& probe, int frames, double seconds, int packets = -1) {
  // A failed ASSERT leaves only this helper, and the calling test goes on. A value ffprobe did not
  // print makes at() throw, which gtest reports as a failure of the test.
  ASSERT_GE(probe.streams.size(), 1u);
  const auto& video = probe.streams[0];
  EXPECT_EQ(video.at("codec_type"), "video");
  EXPECT_EQ(video.at("codec_name"), "mjpeg");
  // This holds only for movies recorded with the fixture's period of 40 ms; a test with another
  // period has to check its streams itself.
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
  // For PCM the header's length counts samples, so 3200 of them at 8000 per second give 0.4 s. The
  // tolerance is one 40 ms buffer, 320 samples.
  EXPECT_NEAR(std::stod(audio.at("nb_frames")) / 8000, seconds, 0.04);
}

// One expected number in a movie header, with its offset counted from the start of the file. The
// finished and the provisional header are both checked with tables of these.
struct HeaderField {
  std::uint32_t offset;
  std::uint32_t value;  // 32-bit little-endian unless size is 2
  int size;
  const char* name;
};

// Six frames exactly one period apart take one slot each, without repeats, so the whole layout can
// be worked out from the length of one JPEG stream.
TEST_F(AviWriterTest, MovieWithoutSoundHasTheFixedHeader) {
  ASSERT_TRUE(avi::start(writer, Path, false));
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(avi::finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  ASSERT_GT(file.size(), 348u);
  const std::uint32_t jpeg = static_cast<std::uint32_t>(TaggedJpeg(0, 0).size());
  // A chunk is an 8-byte head, the stream and a pad byte when the stream is odd. The frame ids are
  // single digits, so the six streams have the same length and the movi list ends at 348 plus six
  // chunks.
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
  // The sizes have to nest: the header list at 12 ends at 12 + 8 + 192 = 212, where JUNK begins,
  // and JUNK ends at 212 + 8 + 116 = 336, where the movi list begins. The movi size counts from
  // its tag at 344, hence moviEnd - 344. Scale and rate give 1000000 / 40000 = 25 frames a second.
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
  // The whole JUNK payload, 220 to 335, has to be zero in a finished movie, including the last 16
  // bytes that hold the unfinished marker while recording. ASSERT stops at the first bad byte
  // instead of reporting up to 116 of them.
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
    // Index offsets count from the movi tag at 344, not from the start of the file, so the first
    // chunk at 348 has offset 4. The indexed size includes the pad byte, while the size in the
    // chunk's own head does not.
    EXPECT_EQ(index[i].offset, 4 + i * chunk);
    EXPECT_EQ(index[i].size, jpeg + (jpeg & 1));
  }
  EXPECT_EQ(VideoFrameIds(file), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 6, 0.24, 6);
}

// Sound is switched on but the device never delivers a buffer. The finished file has to equal the
// silent movie byte for byte, so finish must take back the sound stream that the provisional
// header announced.
TEST_F(AviWriterTest, SoundOnWithoutAudioChunkGivesTheSilentHeader) {
  ASSERT_TRUE(avi::start(writer, Path, false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(avi::finish(writer));
  const std::vector<std::uint8_t> silent = Movie();
  // The second movie uses the same path, and start refuses a path where a file already exists.
  fs::remove(MoviePath());

  PrepareSound();
  ASSERT_TRUE(avi::start(writer, Path, true));
  ASSERT_TRUE(writer.soundOn);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(avi::finish(writer));
  EXPECT_EQ(Movie(), silent);
  ExpectVideoStream(ExpectReadable(MoviePath()), 3, 0.12);
}

// One buffer is fed ahead of each frame, so its sound is already queued when the slot is written
// and the chunks alternate strictly, video first.
TEST_F(AviWriterTest, SoundIsInterleavedOneBufferPerSlot) {
  PrepareSound();
  ASSERT_TRUE(avi::start(writer, Path, true));
  for (int i = 0; i < 10; ++i) {
    FeedBuffers(1);
    ASSERT_TRUE(Add(i, 1000 + 40 * i));
  }
  ASSERT_TRUE(avi::finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  // The sound stream's list takes 8 + 92 = 100 bytes out of the JUNK space, so the header list
  // grows from 192 to 292 and JUNK shrinks from 116 to 16. It still ends at 312 + 8 + 16 = 336, so
  // the movi list stays where it is in a silent movie.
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
  // The fed byte number n is n * 7 modulo 256, and expected runs on across the chunks. The second
  // buffer starts with 640 * 7 modulo 256 = 128 and the first with 0, so losing one buffer or
  // swapping two neighbours shows up.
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

// Asking for sound with no input set is no error: start succeeds, clears soundOn, and the movie is
// recorded with video alone.
TEST_F(AviWriterTest, AMovieWithoutASoundInputHasNoSound) {
  writer.sound = {};
  ASSERT_TRUE(avi::start(writer, Path, true));
  EXPECT_FALSE(writer.soundOn);
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1040));
  ASSERT_TRUE(avi::finish(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);
}

// Two frames are added while no sound has arrived, so their slots get video only. Three buffers
// then arrive before the third frame, and that one Add writes all three behind its video chunk.
// Sound may lag, but it never gets ahead of the video.
TEST_F(AviWriterTest, SoundThatLagsCatchesUpAfterLaterSlots) {
  PrepareSound();
  ASSERT_TRUE(avi::start(writer, Path, true));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1040));
  EXPECT_EQ(writer.audioBuffersWritten, 0u);
  FeedBuffers(3);
  ASSERT_TRUE(Add(2, 1080));
  EXPECT_EQ(writer.audioBuffersWritten, 3u);
  ASSERT_TRUE(avi::finish(writer));
  std::string order;
  for (const IndexEntry& e : ReadIndex(Movie())) order += e.id == "00dc" ? 'v' : 'a';
  EXPECT_EQ(order, "vvvaaa");
  const Probe probe = ExpectReadable(MoviePath());
  ExpectVideoStream(probe, 3, 0.12, 3);
  ExpectSoundStream(probe, 0.12);
}

TEST_F(AviWriterTest, PausedMovieDropsSoundOnceCaughtUpAndContinuesOnANewTimeline) {
  PrepareSound();
  ASSERT_TRUE(avi::start(writer, Path, true));
  FeedBuffers(1);
  ASSERT_TRUE(Add(0, 1000));
  // Paused: the device keeps recording; what is not due is dropped.
  FeedBuffers(4);
  // One slot has been written and its buffer too, so none of the four new buffers is due.
  // flushAudio has to empty the queue all the same, otherwise this old sound would play after the
  // pause.
  ASSERT_TRUE(avi::flushAudio(writer));
  EXPECT_EQ(audio::takeBuffer(microphone), nullptr);
  EXPECT_EQ(writer.audioBuffersWritten, 1u);
  // Without this call the frame at 9000 would be measured from the one at 1000 and would fill
  // (9000 - 1000) / 40 = 200 slots.
  avi::restartPacing(writer);
  EXPECT_EQ(writer.framesEncoded, 0u);
  FeedBuffers(1);
  ASSERT_TRUE(Add(1, 9000));  // a new timeline: one slot, not two hundred
  FeedBuffers(1);
  ASSERT_TRUE(Add(2, 9040));
  // slotsSinceStart counts the whole movie and survives the restart, while videoSlotsWritten and
  // framesEncoded count only the present timeline: three slots in all, two of them since the
  // pause.
  EXPECT_EQ(writer.slotsSinceStart, 3u);
  EXPECT_EQ(writer.videoSlotsWritten, 2u);
  EXPECT_EQ(writer.framesEncoded, 2u);
  ASSERT_TRUE(avi::finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(VideoFrameIds(file), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(Le32(file, 264), 3u * 320);
  const Probe probe = ExpectReadable(MoviePath());
  ExpectVideoStream(probe, 3, 0.12, 3);
  ExpectSoundStream(probe, 0.12);
}

// One frame handed to the writer and the state expected right after it. Only the length of
// framesInIndex is checked at the step; the ids themselves are compared after finish, and only for
// the last step.
struct PacingStep {
  std::uint32_t time;
  std::vector<int> framesInIndex;  // frame ids of the video entries after this frame
  bool waiting;                    // the frame waits in the output buffer
};

// A run of frames recorded as one movie, with the header flags it must end up with. The two cases
// with repeated frames expect 0x10030 and those without expect 0x10010, so bit 0x20 goes with
// repeated index entries.
struct PacingCase {
  const char* name;
  std::vector<PacingStep> steps;
  std::uint32_t flags;
};

// A slot goes to the frame nearer in time, and to the earlier one on a tie. Frames at 1000 and
// 1120 share the slots 1040, 1080 and 1120: the midpoint is 1060, so the first is repeated once
// and the second gets two. At 1150 no slot is due and the frame waits; the one at 1170 makes slot
// 1160 due, a tie that the waiting frame wins.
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
    ASSERT_TRUE(avi::start(writer, Widen(std::string("\\").append(name)).c_str(), false));
    int id = 1;
    for (const PacingStep& step : c.steps) {
      ASSERT_TRUE(Add(id++, step.time));
      EXPECT_EQ(writer.videoIndexEntries, static_cast<std::int32_t>(step.framesInIndex.size())) << step.time;
      EXPECT_EQ(writer.currentFrameWritten, !step.waiting) << step.time;
    }
    ASSERT_TRUE(avi::finish(writer));
    const std::vector<std::uint8_t> file = ReadFile(files.back());
    // A frame still waiting at finish is not written: the first case ends with frame 4 waiting,
    // and its index stops at frame 3. In the second case frame 4 replaces the waiting frame 3,
    // which never reaches the file.
    EXPECT_EQ(VideoFrameIds(file), c.steps.back().framesInIndex);
    EXPECT_EQ(Le32(file, 44), c.flags);
  }
  // No packet count is passed on below, because an entry repeated right after its original is read
  // as one packet.
  const std::vector<Probe> probes = RunFfprobeAll(files);
  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::size_t entries = cases[i].steps.back().framesInIndex.size();
    EXPECT_EQ(probes[i].messages, "");
    ExpectVideoStream(probes[i], static_cast<int>(entries), 0.04 * entries);
  }
}

TEST_F(AviWriterTest, OddStreamIsPaddedAndIndexedEven) {
  // One byte of padding changes the parity of the stream, so extra ends up as 0 or 1. The two
  // frame ids have one digit each, so both streams have the same odd length.
  int extra = 0;
  while ((TaggedJpeg(1, extra).size() & 1) == 0) ++extra;
  const std::uint32_t length = static_cast<std::uint32_t>(TaggedJpeg(1, extra).size());
  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(1, 1000, extra));
  ASSERT_TRUE(Add(2, 1040, extra));
  ASSERT_TRUE(avi::finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(Le32(file, 352), length);
  // The data starts at 356, so the pad byte sits at 356 + length and the next chunk follows on an
  // even offset. The chunk head keeps the odd length, while the index says length + 1.
  EXPECT_EQ(file[356 + length], 0);
  EXPECT_EQ(Tag(file, 356 + length + 1), "00dc");
  const std::vector<IndexEntry> index = ReadIndex(file);
  ASSERT_EQ(index.size(), 2u);
  EXPECT_EQ(index[0].size, length + 1);
  EXPECT_EQ(index[1].offset, 4 + 8 + length + 1);
  EXPECT_EQ(VideoFrameIds(file), (std::vector<int>{1, 2}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);
}

// An index block holds 1024 entries. The jump of 1024 periods brings the total to 1025, so one
// entry spills into a second block, which has to stay linked to the first for later movies.
TEST_F(AviWriterTest, EntryAfterTheFirst1024GoesToASecondBlockKeptForLaterMovies) {
  AviIndexBlock* first = writer.firstBlock;
  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1000 + 40 * 1024));  // one chunk and 1023 repeats of frame 0, then frame 1
  EXPECT_EQ(writer.videoIndexEntries, 1025);
  ASSERT_NE(first->next, nullptr);
  AviIndexBlock* second = first->next;
  EXPECT_EQ(writer.currentBlock, second);
  EXPECT_EQ(writer.entriesUsed, 1);
  EXPECT_EQ(std::string(second->entries[0].chunkId, 4), "00dc");
  ASSERT_TRUE(avi::finish(writer));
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
  fs::remove(MoviePath());

  ASSERT_TRUE(avi::start(writer, Path, false));
  for (int i = 0; i < 1030; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  // The second movie needs 1030 entries, six of them in the second block. It has to be the very
  // block of the first movie, with no third one added behind it.
  EXPECT_EQ(first->next, second);
  EXPECT_EQ(second->next, nullptr);
  ASSERT_TRUE(avi::finish(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 1030, 41.2);
}

TEST_F(AviWriterTest, SizeLimitRefusesTheCrossingChunkAndTheFileStaysValid) {
  const std::uint32_t chunk = 8 + static_cast<std::uint32_t>(TaggedJpeg(0, 0).size() + 1) / 2 * 2;
  const std::uint32_t jpeg = static_cast<std::uint32_t>(TaggedJpeg(0, 0).size());
  // Room for exactly two chunks: the third would need fileSize + index + n + 32 over the limit.
  writer.sizeLimit = 348 + 2 * chunk + 2 * 16 + jpeg + 32 - 1;
  // The limit is one byte less than the third chunk needs. The needed sum includes the index of
  // the chunks already written, so a movie that stops here still has room to be finished.
  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(Add(1, 1040));
  const std::uint32_t sizeBefore = writer.fileSize;
  EXPECT_FALSE(Add(2, 1080));
  // The chunk is refused before anything of it is counted, so the size and the index still
  // describe exactly two whole chunks when finish runs.
  EXPECT_EQ(writer.fileSize, sizeBefore);
  EXPECT_EQ(writer.videoIndexEntries, 2);
  ASSERT_TRUE(avi::finish(writer));
  EXPECT_EQ(VideoFrameIds(Movie()), (std::vector<int>{0, 1}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"E movie " + MoviePath().string() +
                                                  " was cut short: it reached the size limit of a movie"});
  fs::remove(MoviePath());

  // A need equal to the limit is accepted, so this one byte separates refusing the third chunk
  // from taking it.
  writer.sizeLimit += 1;  // now the third chunk just fits
  ASSERT_TRUE(avi::start(writer, Path, false));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Add(i, 1000 + 40 * i));
  ASSERT_TRUE(avi::finish(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 3, 0.12);
}

class AviWriterFaults : public AviWriterTest {
 protected:
  // Records the sample movie of the fault tests and stops at the first frame that fails. The gap
  // of 80 ms between the first two times makes one repeat of frame 0, so five frames fill six
  // slots. Passing i as padding makes each stream one byte longer than the one before, so both odd
  // and even lengths occur.
  bool Record() {
    const std::uint32_t times[] = {1000, 1080, 1120, 1160, 1200};
    for (int i = 0; i < 5; ++i) {
      // Six buffers in all for six slots: none with frame 0, three with frame 1 so that the sound
      // catches up, then one per frame. The order of chunks in the index becomes vvaavavavava.
      FeedBuffers(i == 0 ? 0 : i == 1 ? 3 : 1);
      if (!Add(i, times[i], i)) return false;
    }
    return avi::flushAudio(writer);
  }

  // A clean recording of the sample movie, the writes and the file it takes.
  std::vector<std::uint8_t> CleanMovie(long long& writes) {
    // This also sets up the microphone that RecordUnder relies on, so a test has to call
    // CleanMovie before it. The checks here are EXPECT because gtest's ASSERT cannot be used in a
    // function that returns a value.
    PrepareSound();
    SetFileFaultPlan({});
    fed = 0;
    EXPECT_TRUE(avi::start(writer, Path, true));
    EXPECT_TRUE(Record());
    EXPECT_TRUE(avi::finish(writer));
    // Read after finish, so the count includes the index and the final header, which are the last
    // two writes. The tests tell the failing write's role from its distance to this number.
    writes = FileWriteCount();
    std::vector<std::uint8_t> file = Movie();
    EXPECT_EQ(WholeMovieProblems(file), "");
    fs::remove(MoviePath());
    TakeLines();
    return file;
  }

  // Records the sample under plan; the file left (empty when none) and the lines said.
  struct Outcome {
    bool started = false;
    bool paused = false;  // a write failed while recording
    bool saved = false;   // finish said the movie is kept whole
    fs::path file;
    std::vector<std::uint8_t> bytes;
    std::vector<std::string> lines;
  };
  Outcome RecordUnder(const FileFaultPlan& plan, const std::string& name) {
    Outcome o;
    // Starting the wave source and the byte pattern afresh makes the recorded sound the same in
    // each run, so the result can be compared byte for byte with the clean movie.
    ResetTestWave();
    fed = 0;
    o.file = root / (name + ".avi");
    // The plan is set before start and lifted after finish, so the provisional header, the chunks,
    // the index and the final header all come under it, but reading the result does not.
    SetFileFaultPlan(plan);
    o.started = avi::start(writer, Widen("\\" + name + ".avi").c_str(), true);
    if (o.started) {
      o.paused = !Record();
      // The frame that failed is not counted: each slot counted is a frame or repeat in the index.
      EXPECT_EQ(writer.slotsSinceStart, static_cast<std::uint32_t>(writer.videoIndexEntries)) << name;
      // The two counts agree only because the sample never restarts its pacing, which would set
      // framesEncoded back to 0, and because its times are multiples of the period, so no frame is
      // left waiting.
      EXPECT_EQ(writer.framesEncoded, static_cast<std::uint32_t>(writer.videoChunks)) << name;
      o.saved = avi::finish(writer);
    }
    SetFileFaultPlan({});
    if (fs::exists(o.file)) o.bytes = ReadFile(o.file);
    o.lines = TakeLines();
    return o;
  }
};

// True only if exactly one line was said, so a failure reported twice or along with other talk
// does not pass either.
bool HasLine(const std::vector<std::string>& lines, const std::string& start, const std::string& part) {
  return lines.size() == 1 && lines[0].rfind(start, 0) == 0 && lines[0].find(part) != std::string::npos;
}

// Every movie left must be whole and read by ffmpeg without a word; each distinct file once.
void ExpectDistinctMoviesDecode(const std::vector<fs::path>& files) {
  // Many faults leave identical files, and running two programs on each is slow. Whole contents
  // are used as the set's key, so one file stands for its equals. The programs run on two threads,
  // but the expectations are checked afterwards on the test's own thread.
  std::set<std::string> seen;
  std::vector<fs::path> distinct;
  for (const fs::path& file : files) {
    const std::vector<std::uint8_t> bytes = ReadFile(file);
    if (seen.insert(std::string(bytes.begin(), bytes.end())).second) distinct.push_back(file);
  }
  const auto messages = ForAllFiles<std::string>(distinct, [](const fs::path& file) {
    return RunFfprobe(file).messages + DecodeMessages(file);
  });
  for (std::size_t i = 0; i < distinct.size(); ++i) EXPECT_EQ(messages[i], "") << distinct[i];
}

TEST_F(AviWriterFaults, AWriteFailureAnywhereLeavesAWholeMovieOrNone) {
  long long writes = 0;
  CleanMovie(writes);
  ASSERT_GT(writes, 10);
  std::vector<fs::path> movies;
  for (long long k = 1; k <= writes; ++k) {
    SCOPED_TRACE("failing write " + std::to_string(k) + " of " + std::to_string(writes));
    // Only the k-th write fails and later ones work again, so finish can still write an index and
    // a header over what was recorded. Each run has its own name because the files are kept for
    // decoding at the end.
    const Outcome o = RecordUnder({k, -1}, "movie-" + std::to_string(k));
    if (!o.started) {
      EXPECT_EQ(k, 1);  // only the provisional header's write can stop a start
      EXPECT_FALSE(fs::exists(o.file));
      continue;
    }
    // Failures up to the last chunk are seen while recording. The index and the final header are
    // written by finish, so for the last two values of k the recording itself succeeds.
    EXPECT_EQ(o.paused, k < writes - 1);  // the last two: the index, the header
    if (k == writes) {
      // The header that replaces the provisional one failed: the movie stays unfinished (the
      // repair's case) and says so.
      EXPECT_FALSE(o.saved);
      // All chunks and the index are in the file, but the provisional header with its marker is
      // still in place. An unfinished movie has to stay recognisable as one.
      EXPECT_EQ(std::memcmp(o.bytes.data() + AviUnfinishedMarkerOffset, AviUnfinishedMarker, 16), 0);
      EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " could not be saved whole", "No space left"));
      continue;
    }
    if (o.bytes.empty()) {  // the first chunk failed: a movie without a frame is not kept
      EXPECT_EQ(k, 2);
      EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " not kept: it has no frame", "No space left"));
      continue;
    }
    EXPECT_TRUE(o.saved);
    EXPECT_EQ(WholeMovieProblems(o.bytes), "");
    // When the index write fails, finish drops the last frame and tries again with a shorter
    // index. That second attempt succeeds here, because the plan fails a single write.
    const std::string why = k == writes - 1 ? "its last 1 frame was left out to make room for its index"
                                            : "No space left on device";
    EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " was cut short: ", why)) << testing::PrintToString(o.lines);
    movies.push_back(o.file);
  }
  ExpectDistinctMoviesDecode(movies);
}

// A full disk or a file size limit reached at any byte: part of a chunk reaches the disk, the
// error shows at the flush; the movie keeps its whole chunks, its index and its header.
TEST_F(AviWriterFaults, ADiskThatFillsAtAnyByteLeavesAWholeMovieOrNone) {
  long long writes = 0;
  const std::vector<std::uint8_t> clean = CleanMovie(writes);
  std::set<long long> rooms;
  // The step of 97 runs a little past the size of the clean movie, so cases where everything fits
  // are covered too. The borders added below are where an error by one byte would show.
  for (long long room = 0; room < static_cast<long long>(clean.size()) + 8; room += 97) rooms.insert(room);
  for (const IndexEntry& e : ReadIndex(clean)) {  // at and around every chunk border
    // Offset d counts from the chunk's head: 8 is a head without data and 9 a head with one byte
    // of it. Repeated entries name the same chunk, and the set drops the duplicates.
    for (long long d : {-1LL, 0LL, 1LL, 8LL, 9LL}) rooms.insert(e.offset + 344 + d);
  }
  const std::uint32_t moviEnd = Le32(clean, 340) + 344;
  for (long long d : {-1LL, 0LL, 7LL, 8LL, 9LL, 40LL}) rooms.insert(moviEnd + d);  // the index
  std::vector<fs::path> movies;
  for (const bool sizeLimit : {false, true}) {
    for (const long long room : rooms) {
      const std::string name = std::string(sizeLimit ? "limit-" : "full-") + std::to_string(room);
      SCOPED_TRACE(name);
      FileFaultPlan plan;
      (sizeLimit ? plan.fileSizeLimit : plan.diskFullAt) = room;
      const Outcome o = RecordUnder(plan, name);
      // The provisional header does not fit, so start has to fail and remove the partial file it
      // created.
      if (room < static_cast<long long>(AviHeaderSize)) {
        EXPECT_FALSE(o.started);
        EXPECT_FALSE(fs::exists(o.file));
        continue;
      }
      ASSERT_TRUE(o.started);
      // There was room for the header but not for a frame together with its index, so finish keeps
      // no file and has to say so.
      if (o.bytes.empty()) {
        EXPECT_FALSE(o.saved);
        EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " not kept: ", "")) << testing::PrintToString(o.lines);
        continue;
      }
      EXPECT_TRUE(o.saved);
      EXPECT_EQ(WholeMovieProblems(o.bytes), "");
      EXPECT_LE(o.bytes.size(), static_cast<std::size_t>(room));
      if (o.bytes.size() < clean.size()) {
        EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " was cut short: ", ""))
            << testing::PrintToString(o.lines);
      } else {
        EXPECT_EQ(o.bytes, clean);
      }
      // What is kept is the clean movie's beginning: the same chunks up to the new end.
      const std::uint32_t end = Le32(o.bytes, 340) + 344;
      // Only the chunks are compared, from 348 to the end of the movi list. The header's counts
      // and the index differ whenever frames were left out.
      EXPECT_TRUE(std::equal(o.bytes.begin() + 348, o.bytes.begin() + end, clean.begin() + 348));
      movies.push_back(o.file);
    }
  }
  ExpectDistinctMoviesDecode(movies);
}

TEST_F(AviWriterFaults, AnIndexThatDoesNotFitTakesFramesOffTheEnd) {
  long long writes = 0;
  const std::vector<std::uint8_t> clean = CleanMovie(writes);
  const std::vector<IndexEntry> cleanIndex = ReadIndex(clean);
  // Every chunk fits, the index misses by one byte.
  const Outcome o = RecordUnder({0, static_cast<long long>(clean.size()) - 1}, "tight");
  // The clean index takes 8 + 12 * 16 = 200 bytes. Leaving out the last frame and its sound frees
  // their chunks and shortens the index to 8 + 10 * 16 = 168, so dropping one frame is enough.
  ASSERT_TRUE(o.started);
  EXPECT_FALSE(o.paused);
  EXPECT_TRUE(o.saved);
  ASSERT_EQ(WholeMovieProblems(o.bytes), "");
  EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " was cut short: ",
                      "its last 1 frame was left out to make room for its index"));
  // The last frame goes with its repeat and its sound; the rest is the clean movie's.
  const std::vector<IndexEntry> index = ReadIndex(o.bytes);
  std::string order, cleanOrder;
  for (const IndexEntry& e : index) order += e.id == "00dc" ? 'v' : 'a';
  for (const IndexEntry& e : cleanIndex) cleanOrder += e.id == "00dc" ? 'v' : 'a';
  EXPECT_EQ(cleanOrder, "vvaavavavava");
  EXPECT_EQ(order, "vvaavavava");
  // Frames come off the end only, so the chunks that are kept must not move.
  for (std::size_t i = 0; i < index.size(); ++i) EXPECT_EQ(index[i].offset, cleanIndex[i].offset) << i;
  EXPECT_EQ(VideoFrameIds(o.bytes), (std::vector<int>{0, 0, 1, 2, 3}));
  EXPECT_EQ(Le32(o.bytes, 44), 0x10030u);  // the repeat of frame 0 stays
  ExpectDistinctMoviesDecode({o.file});
}

TEST_F(AviWriterFaults, ASyncOrCloseThatFailsIsSaidAndTheMovieStaysWhole) {
  long long writes = 0;
  const std::vector<std::uint8_t> clean = CleanMovie(writes);
  // In the plan the fourth number picks the sync that fails and the fifth the close; 0 and -1
  // leave the other faults off.
  const struct {
    const char* name;
    FileFaultPlan plan;
  } cases[] = {{"the index's sync", {0, -1, -1, 1, 0}}, {"the header's sync", {0, -1, -1, 2, 0}},
               {"close", {0, -1, -1, 0, 1}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome o = RecordUnder(c.plan, std::string("fail-") + std::to_string(&c - cases));
    // All bytes were written and equal the clean movie, yet finish has to return false, because a
    // failed sync or close means the data may not have reached the disk.
    EXPECT_FALSE(o.saved);
    EXPECT_EQ(o.bytes, clean);
    EXPECT_TRUE(HasLine(o.lines, "E movie " + o.file.string() + " could not be saved whole: ", "Input/output error"))
        << testing::PrintToString(o.lines);
  }
}

TEST_F(AviWriterTest, AMovieWithoutAFrameIsNotKept) {
  ASSERT_TRUE(avi::start(writer, Path, false));
  EXPECT_FALSE(avi::finish(writer));
  EXPECT_FALSE(fs::exists(MoviePath()));
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"E movie " + MoviePath().string() + " not kept: it has no frame"});

  // The disk fills right after the header: the first frame cannot be written.
  SetFileFaultPlan({0, AviHeaderSize + 100});
  // The header fits, but the 100 bytes left hold only part of a chunk, since the tables of a JPEG
  // stream alone take more. The failed frame must not be counted as a slot or as encoded.
  ASSERT_TRUE(avi::start(writer, Path, false));
  EXPECT_FALSE(Add(0, 1000));
  EXPECT_EQ(writer.slotsSinceStart, 0u);
  EXPECT_EQ(writer.framesEncoded, 0u);
  EXPECT_FALSE(avi::finish(writer));
  EXPECT_FALSE(fs::exists(MoviePath()));
  EXPECT_EQ(TakeLines(), std::vector<std::string>{"E movie " + MoviePath().string() +
                                                  " not kept: it has no frame (No space left on device)"});
}

TEST_F(AviWriterTest, PartOfAChunkWrittenBeforeTheDiskFilledIsCutOff) {
  const std::uint32_t jpeg = static_cast<std::uint32_t>(TaggedJpeg(0, 0).size());
  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  const std::uint32_t complete = writer.fileSize;
  // Room for the next chunk's head and half its data only.
  SetFileFaultPlan({0, 8 + jpeg / 2});
  // The write fails partway through the chunk. fileSize has to stay at the end of the last whole
  // chunk, because that is where finish puts the index.
  EXPECT_FALSE(Add(1, 1040));
  EXPECT_EQ(writer.fileSize, complete);
  EXPECT_EQ(fs::file_size(MoviePath()), complete);  // cut back at once: a crash now leaves whole chunks
  SetFileFaultPlan({});
  ASSERT_TRUE(avi::finish(writer));
  const std::vector<std::uint8_t> file = Movie();
  EXPECT_EQ(file.size(), complete + 8 + 16);  // the one chunk and its index, nothing after
  EXPECT_EQ(Tag(file, complete), "idx1");
  EXPECT_EQ(Le32(file, 4), file.size() - 8);
  ExpectVideoStream(ExpectReadable(MoviePath()), 1, 0.04, 1);
}

// The header expected right after start for one setting of sound and period: numbers in fields,
// four-character tags by offset. What the cases share is in the common list.
struct ProvisionalCase {
  const char* name;
  bool sound;
  std::uint32_t period;
  std::vector<HeaderField> fields;
  std::vector<std::pair<std::uint32_t, const char*>> tags;
};

// The header written at the start says all that is known then, and that the movie is unfinished.
TEST_F(AviWriterTest, TheProvisionalHeaderSaysWhatIsKnownAndMarksTheMovieUnfinished) {
  // Sizes and counts that are only known at the end are 0, and bit 0x10, which says there is an
  // index, is not set yet. The picture size is already final.
  const std::vector<HeaderField> common = {
      {4, 0, 4, "RIFF size: open"}, {44, 0x10000, 4, "flags: no index yet"}, {48, 0, 4, "total frames"},
      {64, 32, 4, "width"},         {68, 16, 4, "height"},                   {140, 0, 4, "length"},
      {176, 32, 4, "bitmap width"}, {180, 16, 4, "bitmap height"},           {340, 0, 4, "movi size: open"},
  };
  const ProvisionalCase cases[] = {
      {"silent, 10 fps", false, 100,
       {{16, 192, 4, "hdrl size"}, {32, 100000, 4, "us per frame"}, {56, 1, 4, "streams"},
        {128, 100000, 4, "scale"}, {216, 116, 4, "JUNK size"}},
       {{212, "JUNK"}}},
      {"sound, 25 fps", true, 40,
       {{16, 292, 4, "hdrl size"}, {32, 40000, 4, "us per frame"}, {56, 2, 4, "streams"},
        {128, 40000, 4, "scale"}, {252, 2, 4, "sound scale"}, {256, 16000, 4, "sound rate"},
        {264, 0, 4, "sound length"}, {296, 1, 2, "PCM"}, {298, 1, 2, "channels"},
        {300, 8000, 4, "samples per second"}, {308, 2, 2, "block align"}, {310, 16, 2, "bits"},
        {316, 16, 4, "JUNK size"}},
       {{212, "LIST"}, {232, "auds"}, {312, "JUNK"}}},
  };
  std::vector<fs::path> unfinished;
  for (const ProvisionalCase& c : cases) {
    SCOPED_TRACE(c.name);
    writer.period = c.period;
    if (c.sound) PrepareSound();
    const std::string name = std::string("movie-") + (c.sound ? "sound" : "silent") + ".avi";
    ASSERT_TRUE(avi::start(writer, Widen("\\" + name).c_str(), c.sound));
    // Read before the first frame is added, so the file has to be exactly one header long: start
    // must have brought it to the disk, not left it in a buffer.
    const std::vector<std::uint8_t> header = ReadFile(root / name);
    ASSERT_EQ(header.size(), AviHeaderSize);
    for (const auto& [offset, tag] : c.tags) EXPECT_EQ(Tag(header, offset), tag) << offset;
    for (const std::vector<HeaderField>* fields : {&common, &c.fields}) {
      for (const HeaderField& f : *fields) {
        EXPECT_EQ(f.size == 2 ? Le16(header, f.offset) : Le32(header, f.offset), f.value) << f.name;
      }
    }
    // The marker takes bytes 320 to 335, the last 16 before the movi list. They are JUNK payload
    // in both layouts: a silent movie's payload is 220 to 335, and with sound it is exactly 320 to
    // 335. Players skip it.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(header.data()) + 320, 16), "unfinished movie");
    // As it is while frames come in, a player reads it from its chunks.
    for (int i = 0; i < 3; ++i) {
      if (c.sound) FeedBuffers(1);
      ASSERT_TRUE(Add(i, 1000 + c.period * i));
    }
    // The copy is taken before finish, so it shows what a crash at this moment would leave.
    // Reading three packets from it requires each chunk to be in the file when Add returns.
    const fs::path copy = root / ("copy-" + name);
    fs::copy_file(root / name, copy);
    unfinished.push_back(copy);
    const Probe probe = ExpectReadable(copy);
    ASSERT_EQ(probe.streams.size(), c.sound ? 2u : 1u);
    EXPECT_EQ(probe.streams[0].at("nb_read_packets"), "3");
    ASSERT_TRUE(avi::finish(writer));
    const std::vector<std::uint8_t> finished = ReadFile(root / name);
    EXPECT_EQ(WholeMovieProblems(finished), "");
    for (std::uint32_t at = 320; at < 336; ++at) EXPECT_EQ(finished[at], 0) << at;  // the marker is gone
    SetWaveInSource(nullptr);
  }
  for (const fs::path& file : unfinished) EXPECT_EQ(DecodeMessages(file), "") << file;
}

// Creating the file must fail if one exists, with the reason in error and the 16 bytes of the
// earlier file untouched.
TEST_F(AviWriterTest, AMovieNeverReplacesAFileAndIsLockedWhileItIsWritten) {
  {
    std::ofstream existing(MoviePath(), std::ios::binary);
    existing << "an earlier movie";
  }
  EXPECT_FALSE(avi::start(writer, Path, false));
  EXPECT_EQ(writer.error, EEXIST);
  EXPECT_FALSE(avi::isRecording(writer));
  EXPECT_EQ(ReadFile(MoviePath()).size(), 16u);
  fs::remove(MoviePath());

  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  // Opening the movie for reading still works during recording; only taking the lock fails. The
  // lock has to be gone once finish has closed the file.
  WFILE* other = _wfopen(Path, u"rb");
  ASSERT_NE(other, nullptr);
  EXPECT_FALSE(LockStream(other));  // another program (or the repair) keeps its hands off
  fclose(other);
  ASSERT_TRUE(avi::finish(writer));
  other = _wfopen(Path, u"rb");
  EXPECT_TRUE(LockStream(other));
  fclose(other);
}

// The first movie is finished and no longer belongs to the writer, so discarding the second must
// leave it alone. Discarding is a wanted end, not a failure, so nothing is said on the host.
TEST_F(AviWriterTest, DiscardRemovesTheFileThisMovieCreatedAndNoOther) {
  ASSERT_TRUE(avi::start(writer, u"\\first.avi", false));
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(avi::finish(writer));
  ASSERT_TRUE(avi::start(writer, u"\\second.avi", true));
  ASSERT_TRUE(Add(0, 1000));
  avi::discardMovie(writer);
  EXPECT_FALSE(avi::isRecording(writer));
  EXPECT_TRUE(fs::exists(root / "first.avi"));
  EXPECT_FALSE(fs::exists(root / "second.avi"));
  EXPECT_EQ(TakeLines(), std::vector<std::string>{});
}

TEST_F(AviWriterTest, StartRefusals) {
  writer.period = 0;
  // A period of 0 gives no slots to pace frames by. A refused start has to leave soundOn clear and
  // the writer idle, so that the next start can work.
  EXPECT_FALSE(avi::start(writer, Path, true));
  EXPECT_FALSE(writer.soundOn);
  EXPECT_FALSE(avi::isRecording(writer));
  writer.period = 40;
  EXPECT_FALSE(avi::start(writer, u"\\no such folder\\movie.avi", false));
  EXPECT_FALSE(avi::isRecording(writer));
  // A path that climbs above the device root is refused as well.
  EXPECT_FALSE(avi::start(writer, u"\\..\\movie.avi", false));

  // No sound device: the movie goes on without sound.
  SetWaveInSource(nullptr);
  audio::makeBuffers(microphone, 100, 40);
  writer.sound = audio::microphoneInput(microphone);
  ASSERT_TRUE(avi::start(writer, Path, true));
  EXPECT_FALSE(writer.soundOn);
  EXPECT_EQ(writer.audioChannels, 0);
  // The refused second start must not disturb the movie being recorded: the frame and the finish
  // that follow still succeed.
  EXPECT_FALSE(avi::start(writer, Path, false));  // one movie at a time
  ASSERT_TRUE(Add(0, 1000));
  ASSERT_TRUE(avi::finish(writer));
  EXPECT_FALSE(avi::isRecording(writer));
  ExpectVideoStream(ExpectReadable(MoviePath()), 1, 0.04);
}

TEST_F(AviWriterTest, FailedEncodeFailsTheFrameAndKeepsTheMovie) {
  ASSERT_TRUE(avi::start(writer, Path, false));
  ASSERT_TRUE(Add(0, 1000));
  writer.encode = [](AviWriter&, const std::uint8_t*) { return false; };
  // The null frame is never read, because the encoder put in above ignores its arguments and only
  // reports failure.
  EXPECT_FALSE(avi::addFrame(writer, nullptr, 1040));
  writer.encode = FakeEncode;
  // The new timeline gives the frame at 2000 a single slot. Measured from the frame at 1000 it
  // would fill (2000 - 1000) / 40 = 25 slots, with repeats of frame 0 among them.
  avi::restartPacing(writer);
  ASSERT_TRUE(Add(2, 2000));
  ASSERT_TRUE(avi::finish(writer));
  EXPECT_EQ(VideoFrameIds(Movie()), (std::vector<int>{0, 2}));
  ExpectVideoStream(ExpectReadable(MoviePath()), 2, 0.08);
}

}  // namespace
