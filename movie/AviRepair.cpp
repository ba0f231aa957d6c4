#include "movie/AviRepair.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr std::uint32_t KeyFrame = 0x10;  // AVIIF_KEYFRAME
constexpr char VideoChunk[4] = {'0', '0', 'd', 'c'};
constexpr char AudioChunk[4] = {'0', '1', 'w', 'b'};
constexpr std::size_t CopyBlock = 64 * 1024;
constexpr std::size_t IndexReadEntries = 4096;

// Header fields a finished movie is checked against (the RIFF/AVI layout this writer uses).
constexpr std::uint32_t RiffSizeAt = 4;        // the RIFF chunk's size
constexpr std::uint32_t TotalFramesAt = 48;    // avih dwTotalFrames
constexpr std::uint32_t StreamsAt = 56;        // avih dwStreams
constexpr std::uint32_t VideoLengthAt = 140;   // the video strh's dwLength
constexpr std::uint32_t AudioLengthAt = 264;   // the sound strh's dwLength, in blocks
constexpr std::uint32_t AudioAlignAt = 308;    // the sound strf's nBlockAlign
constexpr std::uint32_t MoviSizeAt = 340;      // the movi list's size

// The sound the writer records: PCM, one channel, 8000 samples a second, 16 bits.
constexpr std::uint16_t PcmTag = 1, PcmChannels = 1, PcmBits = 16;
constexpr std::uint32_t PcmRate = 8000;

// The frame periods of the Max FPS choices (ms): an older movie's sound buffers last one period.
constexpr std::uint32_t Periods[] = {1000, 500, 332, 250, 200, 100, 80, 66, 50, 40};

// Tags at their fixed places in a header of this writer (with or without a sound stream).
struct TagAt {
  std::uint32_t offset;
  const char* tag;
};
constexpr TagAt HeaderTags[] = {
    {0, "RIFF"},   {8, "AVI "},   {12, "LIST"},  {20, "hdrl"},  {24, "avih"},  {88, "LIST"},
    {96, "strl"},  {100, "strh"}, {108, "vids"}, {164, "strf"}, {336, "LIST"}, {344, "movi"},
};

constexpr std::uint32_t even(std::uint32_t size) { return size + (size & 1); }

std::uint32_t le32(const std::uint8_t* at) {
  return at[0] | at[1] << 8 | at[2] << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t le16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | at[1] << 8); }
std::uint16_t be16(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }

bool hasTag(const std::uint8_t* bytes, std::uint32_t offset, const char* tag) {
  return std::memcmp(bytes + offset, tag, 4) == 0;
}

bool readAt(WFILE* file, std::uint64_t position, void* data, std::size_t size) {
  return fseek(file, static_cast<long>(position), SEEK_SET) == 0 && fread(data, 1, size, file) == size;
}

bool writeAt(WFILE* file, std::uint64_t position, const void* data, std::size_t size) {
  return fseek(file, static_cast<long>(position), SEEK_SET) == 0 &&
         (size == 0 || fwrite(data, 1, size, file) == size) && fflush(file) == 0;
}

bool allZero(const std::uint8_t* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i]) return false;
  }
  return true;
}

// A header this writer (or the older one) wrote, finished or provisional.
bool isOurHeader(const std::uint8_t* h) {
  for (const TagAt& t : HeaderTags) {
    if (!hasTag(h, t.offset, t.tag)) return false;
  }
  return hasTag(h, 212, "JUNK") || (hasTag(h, 212, "LIST") && hasTag(h, 312, "JUNK"));
}

// What the start of a file shorter than the header says: the beginning of our header (or of the
// older writer's zeros), or something else.
bool looksLikeOurHeaderStart(const std::uint8_t* bytes, std::size_t size) {
  if (allZero(bytes, size)) return true;
  const std::size_t riff = size < 4 ? size : 4;
  return std::memcmp(bytes, "RIFF", riff) == 0;
}

struct Picture {
  std::uint32_t width = 0, height = 0;
};

// Walks the JPEG markers up to the frame header (SOFn) for the picture size.
bool readPictureSize(const std::uint8_t* data, std::size_t size, Picture& picture) {
  std::size_t at = 2;
  while (at + 4 <= size) {
    if (data[at] != 0xFF) return false;
    const std::uint8_t marker = data[at + 1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) return false;  // scan data before any frame header
    const std::uint16_t length = be16(data + at + 2);
    const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frameHeader) {
      if (at + 9 > size) return false;
      picture.height = be16(data + at + 5);
      picture.width = be16(data + at + 7);
      return picture.width > 0 && picture.height > 0;
    }
    at += 2 + length;
  }
  return false;
}

struct Chunk {
  std::uint32_t position;  // of its head
  std::uint32_t size;      // of its data, exact
  bool video;
};

struct Scan {
  std::vector<Chunk> chunks;
  std::uint32_t end = AviHeaderSize;  // after the last whole chunk
  Picture picture;
};

// A picture chunk is whole when its data is one JPEG stream, start (SOI) to end (EOI); the first
// one also gives the picture size.
bool wholePicture(WFILE* file, const Chunk& chunk, bool first, Picture& picture, std::vector<std::uint8_t>& data) {
  const std::uint64_t at = std::uint64_t{chunk.position} + 8;
  if (chunk.size < 4) return false;
  std::uint8_t start[2], end[2];
  if (!readAt(file, at, start, 2) || !readAt(file, at + chunk.size - 2, end, 2)) return false;
  if (start[0] != 0xFF || start[1] != 0xD8 || end[0] != 0xFF || end[1] != 0xD9) return false;
  if (!first) return true;
  data.resize(chunk.size);
  return readAt(file, at, data.data(), chunk.size) && readPictureSize(data.data(), data.size(), picture);
}

// Collects the whole chunks from the header on; stops at the first that is cut off, unknown or
// not a whole picture.
bool scanChunks(WFILE* file, std::uint64_t fileSize, Scan& scan) {
  std::vector<std::uint8_t> data;
  std::uint64_t position = AviHeaderSize;
  while (position + 8 <= fileSize) {
    std::uint8_t head[8];
    if (!readAt(file, position, head, 8)) return false;
    const bool video = std::memcmp(head, VideoChunk, 4) == 0;
    if (!video && std::memcmp(head, AudioChunk, 4) != 0) break;
    const std::uint32_t size = le32(head + 4);
    const std::uint64_t end = position + 8 + size + (size & 1);
    if (end > fileSize || end > AviSizeLimit) break;
    const Chunk chunk{static_cast<std::uint32_t>(position), size, video};
    if (video && !wholePicture(file, chunk, scan.picture.width == 0, scan.picture, data)) break;
    if (!scan.chunks.empty() || video) scan.chunks.push_back(chunk);  // sound before any picture: none
    position = end;
    scan.end = static_cast<std::uint32_t>(end);
  }
  return true;
}

// A provisional or finished header of this writer tells the period, the streams and the handler;
// the older writer's zeros tell nothing.
bool hasWritersHeader(const AviRepairPlan& plan) {
  return plan.state == AviFileState::Unfinished || plan.state == AviFileState::Broken;
}

struct Sound {
  std::uint16_t tag = PcmTag, channels = PcmChannels, bits = PcmBits, align = 2;
  std::uint32_t rate = PcmRate;
  std::uint32_t bytesPerSecond() const { return rate * align; }
};

// The sound format of a header with a sound stream, else the writer's own.
Sound soundOf(const AviRepairPlan& plan) {
  Sound sound;
  const std::uint8_t* h = plan.original;
  if (!hasWritersHeader(plan) || le32(h + StreamsAt) != 2 || !hasTag(h, 232, "auds")) return sound;
  sound.tag = le16(h + 296);
  sound.channels = le16(h + 298);
  sound.rate = le32(h + 300);
  sound.align = le16(h + 308);
  sound.bits = le16(h + 310);
  if (sound.channels == 0 || sound.align == 0 || sound.rate == 0) return Sound{};
  return sound;
}

// The period: from the header; for an older movie, from the length of its sound buffers (one
// period each) when they tell, else the caller's.
std::uint32_t periodOf(const AviRepairPlan& plan, const Scan& scan, std::uint32_t fallback) {
  if (hasWritersHeader(plan)) {
    const std::uint32_t microseconds = le32(plan.original + 32);
    if (microseconds >= 1000) return microseconds / 1000;
  }
  for (const Chunk& chunk : scan.chunks) {
    if (chunk.video) continue;
    for (std::uint32_t period : Periods) {
      if (chunk.size == period * 16) return period;  // 8000 samples of 2 bytes a second
    }
    break;
  }
  return fallback ? fallback : AviDefaultPeriod;
}

void addEntry(AviRepairPlan& plan, const char* id, std::uint32_t flags, std::uint32_t position, std::uint32_t size) {
  AviIndexEntry entry{};
  std::memcpy(entry.chunkId, id, 4);
  entry.flags = flags;
  entry.offset = position - AviMoviListType;
  entry.size = even(size);
  plan.index.push_back(entry);
}

// The index in the writer's order: each chunk as it lies, and before a sound chunk that runs
// past the picture's slots, the repeats of the last picture that the writer put there.
void buildIndex(AviRepairPlan& plan, const Scan& scan, const Sound& sound) {
  const std::uint64_t slotBytes = std::uint64_t{sound.bytesPerSecond()} * plan.period;  // x 1000
  const Chunk* lastPicture = nullptr;
  std::uint64_t audioBytes = 0;
  for (const Chunk& chunk : scan.chunks) {
    if (chunk.video) {
      addEntry(plan, VideoChunk, KeyFrame, chunk.position, chunk.size);
      ++plan.videoChunks;
      ++plan.videoEntries;
      lastPicture = &chunk;
      continue;
    }
    audioBytes += chunk.size;
    const std::uint64_t slots = audioBytes * 1000 / slotBytes;
    for (; lastPicture && plan.videoEntries < slots; ++plan.videoEntries, ++plan.repeats) {
      addEntry(plan, VideoChunk, KeyFrame, lastPicture->position, lastPicture->size);
    }
    addEntry(plan, AudioChunk, 0, chunk.position, chunk.size);
    ++plan.audioChunks;
  }
  plan.audioBytes = static_cast<std::uint32_t>(audioBytes);
}

void buildHeader(AviRepairPlan& plan, const Scan& scan, const Sound& sound) {
  AviHeaderInfo info{};
  info.width = scan.picture.width;
  info.height = scan.picture.height;
  info.microsecondsPerFrame = plan.period * 1000;
  info.streamScale = plan.period * 1000;
  const char* handler = hasWritersHeader(plan) ? reinterpret_cast<const char*>(plan.original + 112) : "mjpg";
  std::memcpy(info.videoHandler, handler, 4);
  info.videoEntries = plan.videoEntries;
  info.audioStream = plan.audioBytes > 0;
  info.audioFormatTag = sound.tag;
  info.audioChannels = sound.channels;
  info.audioBitsPerSample = sound.bits;
  info.audioSamplesPerSecond = sound.rate;
  info.audioBytes = plan.audioBytes;
  info.indexWritten = true;
  info.duplicatesUsed = plan.repeats > 0;
  info.moviEnd = plan.moviEnd;
  info.fileEnd = plan.moviEnd + 8 + static_cast<std::uint32_t>(plan.index.size() * sizeof(AviIndexEntry));
  avi::buildAviHeader(info, plan.header);
}

enum class Verdict { Whole, Broken, ReadFailed };

// What the index of a finished movie names.
struct IndexTally {
  std::uint32_t videoEntries = 0;
  std::uint64_t audioBytes = 0;
};

// An entry names a chunk of its kind and size inside the movi list.
Verdict checkEntry(WFILE* file, const AviIndexEntry& entry, std::uint64_t moviEnd, IndexTally& tally) {
  const bool video = std::memcmp(entry.chunkId, VideoChunk, 4) == 0;
  if (!video && std::memcmp(entry.chunkId, AudioChunk, 4) != 0) return Verdict::Broken;
  const std::uint64_t at = std::uint64_t{entry.offset} + AviMoviListType;
  if (at < AviHeaderSize || at + 8 + entry.size > moviEnd) return Verdict::Broken;
  std::uint8_t head[8];
  if (!readAt(file, at, head, 8)) return Verdict::ReadFailed;
  const std::uint64_t size = le32(head + 4);
  if (std::memcmp(head, entry.chunkId, 4) != 0 || size + (size & 1) != entry.size) return Verdict::Broken;
  if (video) ++tally.videoEntries;
  else tally.audioBytes += size;
  return Verdict::Whole;
}

// The index's entries, read a block at a time.
Verdict checkIndex(WFILE* file, std::uint64_t moviEnd, std::uint32_t entries, IndexTally& tally) {
  std::vector<AviIndexEntry> block(std::min<std::size_t>(entries, IndexReadEntries));
  for (std::uint32_t done = 0; done < entries;) {
    const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(entries - done, block.size()));
    if (!readAt(file, moviEnd + 8 + std::uint64_t{done} * sizeof(AviIndexEntry), block.data(),
                count * sizeof(AviIndexEntry))) {
      return Verdict::ReadFailed;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
      const Verdict entry = checkEntry(file, block[i], moviEnd, tally);
      if (entry != Verdict::Whole) return entry;
    }
    done += count;
  }
  return Verdict::Whole;
}

bool headerCountsMatch(const std::uint8_t* h, const IndexTally& tally) {
  if (le32(h + TotalFramesAt) != tally.videoEntries || le32(h + VideoLengthAt) != tally.videoEntries) return false;
  if (le32(h + StreamsAt) != 2) return tally.audioBytes == 0;
  const std::uint16_t align = le16(h + AudioAlignAt);
  return align != 0 && le32(h + AudioLengthAt) == tally.audioBytes / align;
}

// A finished movie is whole when the file is what its header and index say: the RIFF size is the
// file's, the index follows the movi list and ends the file, every entry names a chunk of its
// kind and size in the list, and the header counts the frames and the sound the index holds.
Verdict checkFinished(WFILE* file, const AviRepairPlan& plan) {
  const std::uint8_t* h = plan.original;
  const std::uint64_t moviEnd = std::uint64_t{le32(h + MoviSizeAt)} + AviMoviListType;
  if (std::uint64_t{le32(h + RiffSizeAt)} + 8 != plan.fileSize || moviEnd < AviHeaderSize ||
      moviEnd + 8 > plan.fileSize) {
    return Verdict::Broken;
  }
  std::uint8_t head[8];
  if (!readAt(file, moviEnd, head, 8)) return Verdict::ReadFailed;
  const std::uint32_t indexSize = le32(head + 4);
  if (!hasTag(head, 0, "idx1") || indexSize % sizeof(AviIndexEntry) != 0 || moviEnd + 8 + indexSize != plan.fileSize) {
    return Verdict::Broken;
  }
  IndexTally tally;
  const Verdict entries = checkIndex(file, moviEnd, indexSize / sizeof(AviIndexEntry), tally);
  if (entries != Verdict::Whole) return entries;
  return headerCountsMatch(h, tally) ? Verdict::Whole : Verdict::Broken;
}

AviRepairResult planWhole(AviRepairPlan& plan) {
  std::memcpy(plan.header, plan.original, AviHeaderSize);
  std::memcpy(plan.header + AviCompressionOffset, AviVideoCompression, 4);
  plan.moviEnd = static_cast<std::uint32_t>(std::min<std::uint64_t>(plan.fileSize, AviSizeLimit));
  return std::memcmp(plan.header, plan.original, AviHeaderSize) ? AviRepairResult::Updated
                                                                 : AviRepairResult::Unchanged;
}

std::uint32_t indexBytes(const AviRepairPlan& plan) {
  return static_cast<std::uint32_t>(plan.index.size() * sizeof(AviIndexEntry));
}

bool writeIndexChunk(WFILE* file, const AviRepairPlan& plan) {
  std::uint8_t head[8];
  std::memcpy(head, "idx1", 4);
  const std::uint32_t size = indexBytes(plan);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return writeAt(file, plan.moviEnd, head, 8) &&
         (size == 0 || (fwrite(plan.index.data(), 1, size, file) == size && fflush(file) == 0));
}

// Puts back what a failed repair overwrote: the size, the bytes after the kept chunks, the header.
void restore(WFILE* file, const AviRepairPlan& plan, const std::uint8_t* tail, std::size_t tailSize) {
  _chsize(file, static_cast<long>(plan.fileSize));
  writeAt(file, plan.moviEnd, tail, tailSize);
  writeAt(file, 0, plan.original, AviHeaderSize);
  _commit(file);
}

AviRepairResult applyUpdate(WFILE* file, const AviRepairPlan& plan) {
  if (writeAt(file, AviCompressionOffset, plan.header + AviCompressionOffset, 4) && _commit(file) == 0) {
    return AviRepairResult::Updated;
  }
  writeAt(file, AviCompressionOffset, plan.original + AviCompressionOffset, 4);
  return AviRepairResult::WriteFailed;
}

// The plan of a movie to rebuild from its whole chunks (plan.state and plan.original are known).
AviRepairResult planFromChunks(WFILE* file, std::uint32_t fallbackPeriod, AviRepairPlan& plan) {
  Scan scan;
  if (!scanChunks(file, plan.fileSize, scan)) return AviRepairResult::ReadFailed;
  // The older writer's zeros with something else after them are not a movie of ours.
  if (plan.state == AviFileState::OldUnfinished && scan.end == AviHeaderSize && plan.fileSize >= AviHeaderSize + 8) {
    std::uint8_t id[4];
    if (!readAt(file, AviHeaderSize, id, 4)) return AviRepairResult::ReadFailed;
    if (std::memcmp(id, VideoChunk, 4) != 0 && std::memcmp(id, AudioChunk, 4) != 0) return AviRepairResult::NotAMovie;
  }
  if (scan.picture.width == 0) return AviRepairResult::NoFrame;
  plan.moviEnd = scan.end;
  plan.period = periodOf(plan, scan, fallbackPeriod);
  const Sound sound = soundOf(plan);
  buildIndex(plan, scan, sound);
  buildHeader(plan, scan, sound);
  return AviRepairResult::Repaired;
}

// A finished movie: whole as it is, or broken and rebuilt from its chunks.
AviRepairResult planFinished(WFILE* file, std::uint32_t fallbackPeriod, AviRepairScope scope, AviRepairPlan& plan) {
  if (scope == AviRepairScope::Unfinished) return planWhole(plan);
  switch (checkFinished(file, plan)) {
    case Verdict::Whole: return planWhole(plan);
    case Verdict::ReadFailed: return AviRepairResult::ReadFailed;
    case Verdict::Broken: break;
  }
  plan.state = AviFileState::Broken;
  return planFromChunks(file, fallbackPeriod, plan);
}

}  // namespace

AviRepairResult planRepair(WFILE* file, std::uint32_t fallbackPeriod, AviRepairScope scope, AviRepairPlan& plan) {
  plan = AviRepairPlan{};
  if (fseek(file, 0, SEEK_END) != 0) return AviRepairResult::ReadFailed;
  const long size = ftell(file);
  if (size < 0) return AviRepairResult::ReadFailed;
  plan.fileSize = static_cast<std::uint64_t>(size);
  if (plan.fileSize < AviHeaderSize) {
    if (!readAt(file, 0, plan.original, plan.fileSize)) return AviRepairResult::ReadFailed;
    return looksLikeOurHeaderStart(plan.original, plan.fileSize) ? AviRepairResult::CutInHeader
                                                                 : AviRepairResult::NotAMovie;
  }
  if (!readAt(file, 0, plan.original, AviHeaderSize)) return AviRepairResult::ReadFailed;
  if (allZero(plan.original, AviHeaderSize)) {
    plan.state = AviFileState::OldUnfinished;
  } else if (!isOurHeader(plan.original)) {
    return AviRepairResult::NotAMovie;
  } else if (std::memcmp(plan.original + AviUnfinishedMarkerOffset, AviUnfinishedMarker,
                         sizeof AviUnfinishedMarker) == 0) {
    plan.state = AviFileState::Unfinished;
  } else {
    return planFinished(file, fallbackPeriod, scope, plan);
  }
  return planFromChunks(file, fallbackPeriod, plan);
}

AviRepairResult applyRepair(WFILE* file, const AviRepairPlan& plan, int* error) {
  if (error) *error = 0;
  if (plan.state == AviFileState::Whole) {
    if (std::memcmp(plan.header, plan.original, AviHeaderSize) == 0) return AviRepairResult::Unchanged;
    const AviRepairResult result = applyUpdate(file, plan);
    if (error && result != AviRepairResult::Updated) *error = StreamError(file) ? StreamError(file) : EIO;
    return result;
  }
  // What goes: the bytes after the last whole chunk (a cut-off chunk), which the index replaces.
  const std::uint64_t tailSize = plan.fileSize - plan.moviEnd;
  std::unique_ptr<std::uint8_t[]> tail(new (std::nothrow) std::uint8_t[tailSize ? tailSize : 1]);
  if (!tail) {
    if (error) *error = ENOMEM;
    return AviRepairResult::WriteFailed;
  }
  if (!readAt(file, plan.moviEnd, tail.get(), tailSize)) {
    if (error) *error = StreamError(file) ? StreamError(file) : EIO;
    return AviRepairResult::ReadFailed;
  }
  const long end = static_cast<long>(plan.moviEnd + 8 + indexBytes(plan));
  // The index reaches the disk before the header that points to it.
  const bool repaired = writeIndexChunk(file, plan) && _chsize(file, end) == 0 && _commit(file) == 0 &&
                        writeAt(file, 0, plan.header, AviHeaderSize) && _commit(file) == 0;
  if (repaired) return AviRepairResult::Repaired;
  if (error) *error = StreamError(file) ? StreamError(file) : EIO;
  restore(file, plan, tail.get(), tailSize);
  return AviRepairResult::WriteFailed;
}

bool writeRepaired(WFILE* in, const AviRepairPlan& plan, AviByteSink write, void* context) {
  if (!write(context, plan.header, AviHeaderSize)) return false;
  std::vector<std::uint8_t> block(CopyBlock);
  const std::uint64_t end = plan.state == AviFileState::Whole ? plan.fileSize : plan.moviEnd;
  for (std::uint64_t at = AviHeaderSize; at < end;) {
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(CopyBlock, end - at));
    if (!readAt(in, at, block.data(), size) || !write(context, block.data(), size)) return false;
    at += size;
  }
  if (plan.state == AviFileState::Whole) return true;
  std::uint8_t head[8];
  std::memcpy(head, "idx1", 4);
  const std::uint32_t size = indexBytes(plan);
  for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<std::uint8_t>(size >> (8 * i));
  return write(context, head, 8) && (size == 0 || write(context, plan.index.data(), size));
}

AviRepairSummary summarize(const AviRepairPlan& plan) {
  AviRepairSummary summary;
  summary.state = plan.state;
  summary.videoChunks = plan.videoChunks;
  summary.audioChunks = plan.audioChunks;
  return summary;
}

AviRepairResult repairMovie(const WCHAR* path, std::uint32_t fallbackPeriod, AviRepairScope scope,
                            AviRepairSummary& summary) {
  summary = AviRepairSummary{};
  errno = 0;
  WFILE* file = _wfopen(path, u"r+b");
  const int openError = errno ? errno : EACCES;
  const bool readOnly = !file;
  if (readOnly) file = _wfopen(path, u"rb");  // what it is still tells whether it needs writing
  if (!file) {
    summary.error = openError;
    return AviRepairResult::ReadFailed;
  }
  if (!LockStream(file)) {
    fclose(file);
    return AviRepairResult::Locked;
  }
  auto plan = std::make_unique<AviRepairPlan>();
  AviRepairResult result = planRepair(file, fallbackPeriod, scope, *plan);
  summary = summarize(*plan);
  if (result == AviRepairResult::ReadFailed) summary.error = StreamError(file) ? StreamError(file) : EIO;
  if (result == AviRepairResult::Updated && scope == AviRepairScope::Unfinished) result = AviRepairResult::Unchanged;
  if (result == AviRepairResult::Repaired || result == AviRepairResult::Updated) {
    if (readOnly) {
      summary.error = openError;
      result = AviRepairResult::WriteFailed;
    } else {
      result = applyRepair(file, *plan, &summary.error);
    }
  }
  fclose(file);  // the data is synced; a late close error changes nothing in it
  return result;
}

const char* describeRepair(AviRepairResult result) {
  switch (result) {
    case AviRepairResult::Repaired: return "repaired";
    case AviRepairResult::Updated: return "whole; its compression code brought up to date";
    case AviRepairResult::Unchanged: return "whole";
    case AviRepairResult::Locked: return "being written by another program";
    case AviRepairResult::CutInHeader: return "cut off inside its header";
    case AviRepairResult::NoFrame: return "holds no whole frame";
    case AviRepairResult::NotAMovie: return "not a movie this program writes";
    case AviRepairResult::ReadFailed: return "could not be read";
    case AviRepairResult::WriteFailed: return "could not be written";
  }
  return "?";
}
