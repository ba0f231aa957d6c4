#include "movie/AviWriter.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "platform/HostNotice.h"
#include "platform/WideString.h"

static_assert(std::endian::native == std::endian::little,
              "index entries are written as they lie in memory");

namespace avi {

namespace {

constexpr std::uint32_t KeyFrame = 0x10;            // AVIIF_KEYFRAME
constexpr std::uint32_t WasCaptureFile = 0x10000;   // AVIF_WASCAPTUREFILE
constexpr std::uint32_t HasIndex = 0x10;            // AVIF_HASINDEX
constexpr std::uint32_t MustUseIndex = 0x20;        // AVIF_MUSTUSEINDEX
constexpr std::uint32_t LimitMargin = 32;
constexpr char VideoChunk[4] = {'0', '0', 'd', 'c'};
constexpr char AudioChunk[4] = {'0', '1', 'w', 'b'};

constexpr std::uint32_t even(std::uint32_t size) { return size + (size & 1); }

void store32(std::uint8_t* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The RIFF header built in memory: fields in file order, chunk sizes back-patched.
struct HeaderBytes {
  std::uint8_t* bytes;
  std::uint32_t at = 0;
};

void put32(HeaderBytes& h, std::uint32_t value) {
  store32(h.bytes + h.at, value);
  h.at += 4;
}

void put16(HeaderBytes& h, std::uint16_t value) {
  h.bytes[h.at++] = static_cast<std::uint8_t>(value);
  h.bytes[h.at++] = static_cast<std::uint8_t>(value >> 8);
}

void putTag(HeaderBytes& h, const char* tag) {
  std::memcpy(h.bytes + h.at, tag, 4);
  h.at += 4;
}

void putZeros(HeaderBytes& h, std::uint32_t count) {
  std::memset(h.bytes + h.at, 0, count);
  h.at += count;
}

// Starts a chunk; returns where its size goes.
std::uint32_t beginChunk(HeaderBytes& h, const char* tag) {
  putTag(h, tag);
  const std::uint32_t sizeAt = h.at;
  put32(h, 0);
  return sizeAt;
}

// Ends a chunk: pads its data to an even length and writes its size.
void endChunk(HeaderBytes& h, std::uint32_t sizeAt) {
  const std::uint32_t size = h.at - sizeAt - 4;
  if (size & 1) h.bytes[h.at++] = 0;
  store32(h.bytes + sizeAt, size);
}

std::uint16_t blockAlign(const AviHeaderInfo& info) {
  const auto align = static_cast<std::uint16_t>((info.audioBitsPerSample + 7) / 8 * info.audioChannels);
  return align ? align : 1;
}

void putMainHeader(HeaderBytes& h, const AviHeaderInfo& info) {
  const bool indexed = info.indexWritten && !info.unfinished;
  std::uint32_t flags = WasCaptureFile;
  if (indexed) flags |= HasIndex;
  if (indexed && info.duplicatesUsed) flags |= MustUseIndex;
  const std::uint32_t avih = beginChunk(h, "avih");
  put32(h, info.microsecondsPerFrame);                           // dwMicroSecPerFrame
  put32(h, 10000000);                                            // dwMaxBytesPerSec
  put32(h, 0);                                                   // dwPaddingGranularity
  put32(h, flags);                                               // dwFlags
  put32(h, info.videoEntries);                                   // dwTotalFrames
  put32(h, 0);                                                   // dwInitialFrames
  put32(h, info.audioStream ? 2 : 1);                            // dwStreams
  put32(h, 0);                                                   // dwSuggestedBufferSize
  put32(h, info.width);                                          // dwWidth
  put32(h, info.height);                                         // dwHeight
  putZeros(h, 16);                                               // dwReserved[4]
  endChunk(h, avih);
}

void putVideoStream(HeaderBytes& h, const AviHeaderInfo& info) {
  const std::uint32_t strl = beginChunk(h, "LIST");
  putTag(h, "strl");
  const std::uint32_t strh = beginChunk(h, "strh");
  putTag(h, "vids");                                             // fccType
  putTag(h, info.videoHandler);                                  // fccHandler
  put32(h, 0);                                                   // dwFlags
  put16(h, 0);                                                   // wPriority
  put16(h, 0);                                                   // wLanguage
  put32(h, 0);                                                   // dwInitialFrames
  put32(h, info.streamScale);                                    // dwScale
  put32(h, 1000000);                                             // dwRate
  put32(h, 0);                                                   // dwStart
  put32(h, info.videoEntries);                                   // dwLength
  put32(h, 0);                                                   // dwSuggestedBufferSize
  put32(h, 0xFFFFFFFF);                                          // dwQuality
  put32(h, 0);                                                   // dwSampleSize
  putZeros(h, 8);                                                // rcFrame
  endChunk(h, strh);
  const std::uint32_t strf = beginChunk(h, "strf");
  put32(h, 40);                                                  // biSize
  put32(h, info.width);                                          // biWidth
  put32(h, info.height);                                         // biHeight
  put16(h, 1);                                                   // biPlanes
  put16(h, 24);                                                  // biBitCount
  putTag(h, AviVideoCompression);                                // biCompression
  put32(h, info.width * info.height);                            // biSizeImage
  putZeros(h, 16);  // biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant
  endChunk(h, strf);
  endChunk(h, strl);
}

void putAudioStream(HeaderBytes& h, const AviHeaderInfo& info) {
  const std::uint16_t align = blockAlign(info);
  const std::uint32_t strl = beginChunk(h, "LIST");
  putTag(h, "strl");
  const std::uint32_t strh = beginChunk(h, "strh");
  putTag(h, "auds");                                             // fccType
  put32(h, 0);                                                   // fccHandler
  put32(h, 0);                                                   // dwFlags
  put16(h, 0);                                                   // wPriority
  put16(h, 0);                                                   // wLanguage
  put32(h, 0);                                                   // dwInitialFrames
  put32(h, align);                                               // dwScale
  put32(h, info.audioSamplesPerSecond * align);                  // dwRate
  put32(h, 0);                                                   // dwStart
  put32(h, info.audioBytes / align);                             // dwLength
  put32(h, 0);                                                   // dwSuggestedBufferSize
  put32(h, 0xFFFFFFFF);                                          // dwQuality
  put32(h, align);                                               // dwSampleSize
  putZeros(h, 8);                                                // rcFrame
  endChunk(h, strh);
  const std::uint32_t strf = beginChunk(h, "strf");
  put16(h, info.audioFormatTag);                                 // wFormatTag
  put16(h, info.audioChannels);                                  // nChannels
  put32(h, info.audioSamplesPerSecond);                          // nSamplesPerSec
  put32(h, info.audioSamplesPerSecond * align);                  // nAvgBytesPerSec
  put16(h, align);                                               // nBlockAlign
  put16(h, info.audioBitsPerSample);                             // wBitsPerSample
  endChunk(h, strf);
  endChunk(h, strl);
}

AviHeaderInfo headerInfo(const AviWriter& w, std::uint32_t moviEnd, std::uint32_t fileEnd,
                         bool indexWritten) {
  AviHeaderInfo info{};
  info.width = static_cast<std::uint32_t>(w.width);
  info.height = static_cast<std::uint32_t>(w.height);
  info.microsecondsPerFrame = static_cast<std::uint32_t>(w.microsecondsPerFrame);
  info.streamScale = w.period * 1000;
  std::memcpy(info.videoHandler, w.videoHandler, 4);
  info.videoEntries = static_cast<std::uint32_t>(w.videoIndexEntries);
  info.audioStream = w.audioChannels != 0 && w.audioBytesWritten > 0;
  info.audioFormatTag = w.audioFormatTag;
  info.audioChannels = w.audioChannels;
  info.audioBitsPerSample = w.audioBitsPerSample;
  info.audioSamplesPerSecond = w.audioSamplesPerSecond;
  info.audioBytes = static_cast<std::uint32_t>(w.audioBytesWritten);
  info.indexWritten = indexWritten;
  info.duplicatesUsed = w.duplicatesUsed;
  info.moviEnd = moviEnd;
  info.fileEnd = fileEnd;
  return info;
}

bool fitsSizeLimit(AviWriter& w, std::uint32_t size) {
  const std::uint64_t total = std::uint64_t{w.fileSize} + w.indexSize + size + LimitMargin;
  if (total <= w.sizeLimit) return true;
  w.limitReached = true;
  return false;
}

// Makes room for one more index entry, moving on to (and if need be creating) the next block.
bool reserveIndexEntry(AviWriter& w) {
  if (w.entriesUsed < AviIndexBlockEntries) return true;
  if (!w.currentBlock->next) {
    auto* block = new (std::nothrow) AviIndexBlock;
    if (!block) return false;
    block->next = nullptr;
    w.currentBlock->next = block;
  }
  w.currentBlock = w.currentBlock->next;
  w.entriesUsed = 0;
  return true;
}

bool writeDuplicateEntry(AviWriter& w) {
  if (w.lastVideoChunkPosition == 0) return true;
  if (!fitsSizeLimit(w, 0)) return false;
  if (!appendIndexEntry(w, VideoChunk, KeyFrame, w.lastVideoChunkPosition - AviMoviListType,
                        even(w.lastVideoChunkSize))) {
    return false;
  }
  ++w.videoIndexEntries;
  w.duplicatesUsed = true;
  return true;
}

// One video slot is filled: count it and interleave the sound that is due.
bool countSlot(AviWriter& w) {
  ++w.videoSlotsWritten;
  ++w.slotsSinceStart;
  return writeAudio(w);
}

bool encodeInto(AviWriter& w, const std::uint8_t* frame) {
  if (w.encode) return w.encode(w, frame);
  return w.encoder && jpeg::encodeFrame(*w.encoder, w.output, w.outputCapacity, frame);
}

// The previous frame's h slots: written once if it is still waiting, then repeated.
bool fillPreviousSlots(AviWriter& w, std::uint32_t slots) {
  if (slots > 0 && !w.currentFrameWritten) {
    if (!writeVideoChunk(w)) return false;
    w.currentFrameWritten = true;
    ++w.framesEncoded;
    if (!countSlot(w)) return false;
    --slots;
  }
  for (; slots > 0; --slots) {
    if (!writeDuplicateEntry(w) || !countSlot(w)) return false;
  }
  return true;
}

// The new frame's slots: none leaves it waiting for the next call.
bool fillNewSlots(AviWriter& w, std::uint32_t slots) {
  w.currentFrameWritten = false;
  if (slots == 0) return true;
  if (!writeVideoChunk(w)) return false;
  w.currentFrameWritten = true;
  ++w.framesEncoded;
  if (!countSlot(w)) return false;
  for (--slots; slots > 0; --slots) {
    if (!writeDuplicateEntry(w) || !countSlot(w)) return false;
  }
  return true;
}

void clearMovieFields(AviWriter& w) {
  w.width = w.height = 0;
  w.microsecondsPerFrame = 0;
  std::memset(w.videoHandler, 0, sizeof w.videoHandler);
  w.videoIndexEntries = 0;
  w.audioFormatTag = w.audioChannels = w.audioBitsPerSample = 0;
  w.audioSamplesPerSecond = 0;
  w.audioBytesWritten = 0;
  w.fileSize = 0;
  w.lastVideoChunkPosition = w.lastVideoChunkSize = 0;
  w.duplicatesUsed = false;
  w.path[0] = 0;
  w.identity = {};
  w.error = 0;
  w.limitReached = false;
  w.videoChunks = 0;
  w.framesDropped = 0;
}

int streamError(const AviWriter& w) {
  const int error = StreamError(w.file);
  return error ? error : EIO;
}

// The first failure of the movie is the one the user hears of.
void keepError(AviWriter& w, int error) {
  if (!w.error) w.error = error;
}

// After a failed write: the file holds whole chunks only, and the next write goes after them.
// The cut also gives back the room that part of a chunk took on a full disk.
void cutBack(AviWriter& w) {
  _chsize(w.file, static_cast<long>(w.fileSize));
  fseek(w.file, static_cast<long>(w.fileSize), SEEK_SET);
}

bool writeAll(AviWriter& w, const void* data, std::size_t size) {
  return size == 0 || fwrite(data, 1, size, w.file) == size;
}

// Writes idx1 after the last chunk and flushes it; 0 or the errno of the failure (the file is
// then cut back to its chunks).
int writeIndexChunk(AviWriter& w) {
  std::uint8_t head[8];
  std::memcpy(head, "idx1", 4);     // ckid
  store32(head + 4, w.indexSize);   // ckSize
  bool written = writeAll(w, head, 8);
  for (const AviIndexBlock* block = w.firstBlock; written && block != w.currentBlock; block = block->next) {
    written = writeAll(w, block->entries, sizeof block->entries);
  }
  const auto used = static_cast<std::size_t>(w.entriesUsed);
  if (written) written = writeAll(w, w.currentBlock->entries, used * sizeof(AviIndexEntry));
  written = written && fflush(w.file) == 0;
  if (!written) {
    const int error = streamError(w);
    cutBack(w);
    return error;
  }
  w.fileSize += 8 + even(w.indexSize);
  return 0;
}

AviIndexEntry& entryAt(AviWriter& w, std::uint32_t index) {
  AviIndexBlock* block = w.firstBlock;
  for (std::uint32_t i = index / AviIndexBlockEntries; i > 0; --i) block = block->next;
  return block->entries[index % AviIndexBlockEntries];
}

// Puts the index's end after its first count entries (a full block stays current, as the
// writer leaves it until the next entry needs room).
void truncateIndex(AviWriter& w, std::uint32_t count) {
  const std::uint32_t block = count == 0 ? 0 : (count - 1) / AviIndexBlockEntries;
  w.currentBlock = w.firstBlock;
  for (std::uint32_t i = 0; i < block; ++i) w.currentBlock = w.currentBlock->next;
  w.entriesUsed = static_cast<std::int32_t>(count - block * AviIndexBlockEntries);
  w.indexSize = count * sizeof(AviIndexEntry);
}

// Writes the index; on a full disk, or a file at its size limit, takes frames off the end until
// it fits. Returns 0 when the index is written, else the errno of the failure; moviEnd is the
// file size before the index.
int writeIndexMakingRoom(AviWriter& w, std::uint32_t& moviEnd) {
  bool retried = false;
  for (;;) {
    moviEnd = w.fileSize;
    const int error = writeIndexChunk(w);
    if (error == 0) return 0;
    if (error != ENOSPC && error != EFBIG) {
      if (retried) return error;
      retried = true;  // a passing failure: once more in the same place
      continue;
    }
    if (!dropLastFrame(w)) return error;
    ++w.framesDropped;
    cutBack(w);
  }
}

// The header goes over the provisional one; 0 or the errno of the failure.
int writeFinalHeader(AviWriter& w, std::uint32_t moviEnd, bool indexWritten) {
  std::uint8_t header[AviHeaderSize];
  buildFileHeader(w, moviEnd, w.fileSize, indexWritten, header);
  const bool written = fseek(w.file, 0, SEEK_SET) == 0 && writeAll(w, header, AviHeaderSize) &&
                       fflush(w.file) == 0;
  return written ? 0 : streamError(w);
}

std::string hostName(const WCHAR* path) {
  const auto host = MapDevicePath(path);
  return host ? host->string() : Narrow(path);
}

// The one line a movie that did not end whole gets; saveError is the errno of a failure while
// it was being finished (0: none).
void tellHowItEnded(const AviWriter& w, int saveError, bool kept) {
  const std::string name = hostName(w.path);
  if (!kept && w.framesDropped > 0) {
    HostNotice("movie %s not kept: not even one frame and its index fit (%s)", name.c_str(),
               std::strerror(saveError ? saveError : ENOSPC));
    return;
  }
  std::string reasons;
  auto add = [&reasons](const std::string& reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
  if (w.error) add(std::strerror(w.error));
  if (w.limitReached) add("it reached the size limit of a movie");
  if (w.framesDropped > 0) {
    add("its last " + std::to_string(w.framesDropped) + (w.framesDropped == 1 ? " frame was" : " frames were") +
        " left out to make room for its index");
  }
  if (!kept) {
    HostNotice("movie %s not kept: it has no frame%s%s%s", name.c_str(), reasons.empty() ? "" : " (",
               reasons.c_str(), reasons.empty() ? "" : ")");
  } else if (saveError) {
    HostNotice("movie %s could not be saved whole: %s%s%s", name.c_str(), std::strerror(saveError),
               reasons.empty() ? "" : "; ", reasons.c_str());
  } else if (!reasons.empty()) {
    HostNotice("movie %s was cut short: %s", name.c_str(), reasons.c_str());
  }
}

void closeFile(AviWriter& w, int& saveError) {
  errno = 0;
  if (fclose(w.file) != 0 && !saveError) saveError = errno ? errno : EIO;
  w.file = nullptr;
  if (w.soundOn) w.sound.close(w.sound.source);
}

}  // namespace

void setUp(AviWriter& writer, JpegEncoder& encoder, std::uint8_t* output, std::size_t capacity) {
  if (!writer.firstBlock) writer.firstBlock = new (std::nothrow) AviIndexBlock{};
  writer.currentBlock = writer.firstBlock;
  writer.entriesUsed = 0;
  writer.encoder = &encoder;
  writer.output = output;
  writer.outputCapacity = capacity;
}

void tearDown(AviWriter& writer) {
  for (AviIndexBlock* block = writer.firstBlock; block;) {
    AviIndexBlock* next = block->next;
    delete block;
    block = next;
  }
  writer.firstBlock = writer.currentBlock = nullptr;
  writer.entriesUsed = 0;
}

bool openFile(AviWriter& writer, const WCHAR* path) {
  clearMovieFields(writer);
  if (!writer.firstBlock) return keepError(writer, ENOMEM), false;
  if (WideLength(path) >= static_cast<std::size_t>(AviPathCapacity)) return keepError(writer, ENAMETOOLONG), false;
  errno = 0;
  writer.file = _wfopen(path, u"w+bx");  // never over another file
  if (!writer.file) return keepError(writer, errno ? errno : ENOENT), false;
  WideCopy(writer.path, AviPathCapacity, path);
  writer.identity = StreamIdentity(writer.file);
  // Held while the movie is written, so that no other program repairs it meanwhile. A file
  // system without locks still records.
  LockStream(writer.file);
  writer.currentBlock = writer.firstBlock;
  writer.entriesUsed = 0;
  writer.indexSize = 0;
  return true;
}

namespace {

// The provisional header, handed to the system at once: a crash from now on leaves a movie
// that can be repaired.
bool writeProvisionalHeader(AviWriter& w) {
  std::uint8_t header[AviHeaderSize];
  buildProvisionalHeader(w, header);
  if (writeAll(w, header, AviHeaderSize) && fflush(w.file) == 0) {
    w.fileSize = AviHeaderSize;
    return true;
  }
  keepError(w, streamError(w));
  return false;
}

}  // namespace

bool start(AviWriter& writer, const WCHAR* path, bool soundOn) {
  if (writer.file) return false;  // one movie at a time
  if (writer.period == 0) {
    writer.soundOn = false;
    return false;
  }
  writer.soundOn = soundOn;
  if (!openFile(writer, path)) return false;
  writer.width = writer.encoder ? writer.encoder->info.width : 0;
  writer.height = writer.encoder ? writer.encoder->info.height : 0;
  writer.microsecondsPerFrame = static_cast<std::int32_t>(writer.period * 1000);
  std::memcpy(writer.videoHandler, "mjpg", 4);
  if (writer.soundOn && !(writer.sound.open && writer.sound.open(writer.sound.source)))
    writer.soundOn = false;  // go on silent
  if (writer.soundOn) {
    writer.audioFormatTag = SoundFormatPcm;
    writer.audioChannels = 1;
    writer.audioSamplesPerSecond = 8000;
    writer.audioBitsPerSample = 16;
  }
  if (!writeProvisionalHeader(writer)) {
    int ignored = 0;
    closeFile(writer, ignored);
    DeleteOwnFileW(writer.path, writer.identity);  // not a movie: leave nothing behind
    return false;
  }
  writer.baseTime = 0;
  writer.remainder = 0;
  writer.pacingStarted = false;
  writer.currentFrameWritten = true;
  writer.slotsSinceStart = 0;
  return true;
}

bool writeChunk(AviWriter& writer, const char id[4], const std::uint8_t* data, std::uint32_t size) {
  static constexpr std::uint8_t Pad = 0;
  std::uint8_t head[8];
  std::memcpy(head, id, 4);  // ckid
  store32(head + 4, size);   // ckSize
  const bool written = writeAll(writer, head, 8) && writeAll(writer, data, size) &&
                       ((size & 1) == 0 || writeAll(writer, &Pad, 1)) &&
                       fflush(writer.file) == 0;  // handed on whole, or known not to be
  if (!written) {
    keepError(writer, streamError(writer));
    cutBack(writer);
    return false;
  }
  writer.fileSize += 8 + even(size);
  return true;
}

bool appendIndexEntry(AviWriter& writer, const char id[4], std::uint32_t flags,
                      std::uint32_t offset, std::uint32_t size) {
  if (!reserveIndexEntry(writer)) return false;
  AviIndexEntry& entry = writer.currentBlock->entries[writer.entriesUsed++];
  std::memcpy(entry.chunkId, id, 4);
  entry.flags = flags;
  entry.offset = offset;
  entry.size = size;
  writer.indexSize += sizeof(AviIndexEntry);
  return true;
}

bool writeVideoChunk(AviWriter& writer) {
  if (!writer.encoder || writer.encoder->info.totalLength <= 0) return false;
  const auto size = static_cast<std::uint32_t>(writer.encoder->info.totalLength);
  if (size > writer.outputCapacity || !fitsSizeLimit(writer, size)) return false;
  if (!reserveIndexEntry(writer)) return false;  // so a written chunk always gets its entry
  const std::uint32_t position = writer.fileSize;
  if (!writeChunk(writer, VideoChunk, writer.output, size)) return false;
  appendIndexEntry(writer, VideoChunk, KeyFrame, position - AviMoviListType, even(size));
  writer.lastVideoChunkPosition = position;
  writer.lastVideoChunkSize = size;
  ++writer.videoIndexEntries;
  ++writer.videoChunks;
  return true;
}

bool writeAudio(AviWriter& writer) {
  if (!writer.soundOn) return true;
  while (writer.audioBuffersWritten < writer.videoSlotsWritten) {
    std::uint32_t size = 0;
    const std::uint8_t* data = writer.sound.take(writer.sound.source, size);
    if (!data) return true;  // nothing recorded yet: catch up after a later slot
    if (!fitsSizeLimit(writer, size) || !reserveIndexEntry(writer)) return false;
    const std::uint32_t position = writer.fileSize;
    if (!writeChunk(writer, AudioChunk, data, size)) return false;
    appendIndexEntry(writer, AudioChunk, 0, position - AviMoviListType, even(size));
    writer.audioBytesWritten += static_cast<std::int32_t>(size);
    ++writer.audioBuffersWritten;
  }
  return true;
}

bool addFrame(AviWriter& writer, const std::uint8_t* frame, std::uint32_t now) {
  const std::uint32_t period = writer.period;
  if (!writer.file || period == 0) return false;
  if (!writer.pacingStarted) {
    writer.videoSlotsWritten = writer.audioBuffersWritten = writer.framesEncoded = 0;
    writer.baseTime = now - period;
    writer.remainder = 0;
    writer.pacingStarted = true;
  }
  // A clock that steps back counts as no time passed (the slots already written stand).
  const std::uint32_t previous = writer.baseTime + writer.remainder;
  if (static_cast<std::int32_t>(now - previous) < 0) now = previous;
  const std::uint32_t elapsed = now - writer.baseTime;
  const std::uint32_t slots = elapsed / period;
  const std::uint32_t previousSlots =
      static_cast<std::uint32_t>((std::uint64_t{writer.remainder} + elapsed) / (2 * std::uint64_t{period}));
  writer.baseTime += period * slots;
  writer.remainder = elapsed - period * slots;

  if (!fillPreviousSlots(writer, previousSlots)) return false;
  if (!encodeInto(writer, frame)) {
    writer.currentFrameWritten = true;  // nothing usable to write later
    return false;
  }
  return fillNewSlots(writer, slots - previousSlots);
}

bool flushAudio(AviWriter& writer) {
  if (!writer.file) return true;
  if (!writeAudio(writer)) return false;
  if (!writer.soundOn || writer.audioBuffersWritten != writer.videoSlotsWritten) return true;
  for (std::uint32_t bytes = 0; writer.sound.take(writer.sound.source, bytes);) {
  }
  return true;
}

bool takeDueSound(AviWriter& writer) {
  // How late a microphone may hand over a buffer after its period has passed.
  constexpr std::uint32_t SoundLatencyMs = 250;
  if (!writer.file || !writer.soundOn || writer.videoChunks == 0) return true;
  for (std::uint32_t waits = writer.videoSlotsWritten - writer.audioBuffersWritten; waits > 0; --waits) {
    if (!writeAudio(writer)) return false;
    if (writer.audioBuffersWritten >= writer.videoSlotsWritten || !writer.sound.wait) return true;
    if (!writer.sound.wait(writer.sound.source, writer.period + SoundLatencyMs)) return true;
  }
  return writeAudio(writer);
}

void restartPacing(AviWriter& writer) {
  writer.baseTime = 0;
  writer.pacingStarted = false;
  writer.framesEncoded = 0;
}

bool writeIndex(AviWriter& writer) { return writeIndexChunk(writer) == 0; }

bool dropLastFrame(AviWriter& writer) {
  std::uint32_t count = writer.indexSize / sizeof(AviIndexEntry);
  std::uint32_t last = count;
  while (last > 0 && std::memcmp(entryAt(writer, last - 1).chunkId, VideoChunk, 4) != 0) --last;
  if (last == 0) return false;
  // Chunks lie in the order their entries were added, and a repeat names the last chunk before
  // it: everything from the last video chunk on is that frame, its repeats and its sound.
  const std::uint32_t frameOffset = entryAt(writer, last - 1).offset;
  for (; count > 0 && entryAt(writer, count - 1).offset >= frameOffset; --count) {
    const AviIndexEntry& entry = entryAt(writer, count - 1);
    if (std::memcmp(entry.chunkId, VideoChunk, 4) == 0) --writer.videoIndexEntries;
    else writer.audioBytesWritten -= static_cast<std::int32_t>(entry.size);
  }
  truncateIndex(writer, count);
  --writer.videoChunks;
  writer.duplicatesUsed = writer.videoIndexEntries > writer.videoChunks;
  writer.fileSize = frameOffset + AviMoviListType;
  writer.lastVideoChunkPosition = writer.lastVideoChunkSize = 0;
  for (std::uint32_t i = count; i > 0; --i) {
    const AviIndexEntry& entry = entryAt(writer, i - 1);
    if (std::memcmp(entry.chunkId, VideoChunk, 4) != 0) continue;
    writer.lastVideoChunkPosition = entry.offset + AviMoviListType;
    writer.lastVideoChunkSize = entry.size;
    break;
  }
  return true;
}

void buildAviHeader(const AviHeaderInfo& info, std::uint8_t header[AviHeaderSize]) {
  HeaderBytes h{header};
  const std::uint32_t riff = beginChunk(h, "RIFF");
  putTag(h, "AVI ");
  const std::uint32_t hdrl = beginChunk(h, "LIST");
  putTag(h, "hdrl");
  putMainHeader(h, info);
  putVideoStream(h, info);
  if (info.audioStream) putAudioStream(h, info);
  endChunk(h, hdrl);
  const std::uint32_t junk = beginChunk(h, "JUNK");  // pads the header to its fixed size
  putZeros(h, AviMoviListType - 8 - h.at);
  endChunk(h, junk);
  if (info.unfinished) {
    std::memcpy(header + AviUnfinishedMarkerOffset, AviUnfinishedMarker, sizeof AviUnfinishedMarker);
  }
  putTag(h, "LIST");
  put32(h, info.unfinished ? 0 : info.moviEnd - AviMoviListType);  // the movi list: its type and the chunks
  putTag(h, "movi");
  store32(header + riff, info.unfinished ? 0 : info.fileEnd - 8);
}

void buildFileHeader(const AviWriter& writer, std::uint32_t moviEnd, std::uint32_t fileEnd,
                     bool indexWritten, std::uint8_t header[AviHeaderSize]) {
  buildAviHeader(headerInfo(writer, moviEnd, fileEnd, indexWritten), header);
}

void buildProvisionalHeader(const AviWriter& writer, std::uint8_t header[AviHeaderSize]) {
  AviHeaderInfo info = headerInfo(writer, 0, 0, false);
  info.audioStream = writer.audioChannels != 0;
  info.unfinished = true;
  buildAviHeader(info, header);
}

bool writeFileHeader(AviWriter& writer) {
  std::uint32_t moviEnd = writer.fileSize;
  const bool indexWritten = writeIndexMakingRoom(writer, moviEnd) == 0;
  if (!indexWritten) moviEnd = writer.fileSize;
  return writeFinalHeader(writer, moviEnd, indexWritten) == 0;
}

bool finish(AviWriter& writer) {
  if (!writer.file) return true;
  std::uint32_t moviEnd = writer.fileSize;
  int saveError = writeIndexMakingRoom(writer, moviEnd);
  const bool indexWritten = saveError == 0;
  if (!indexWritten) moviEnd = writer.fileSize;
  if (writer.videoChunks == 0) {
    closeFile(writer, saveError);
    DeleteOwnFileW(writer.path, writer.identity);
    tellHowItEnded(writer, saveError, false);
    return false;
  }
  // The index is on the disk before a header that points to it: a power loss in between leaves
  // the provisional header, and so a movie that can be repaired.
  if (indexWritten && _commit(writer.file) != 0) saveError = streamError(writer);
  if (const int error = writeFinalHeader(writer, moviEnd, indexWritten); error && !saveError) saveError = error;
  // A failed write may have left bytes past the last complete chunk (or a partial index).
  if (_chsize(writer.file, static_cast<long>(writer.fileSize)) != 0 && !saveError) saveError = streamError(writer);
  if (_commit(writer.file) != 0 && !saveError) saveError = streamError(writer);
  closeFile(writer, saveError);
  tellHowItEnded(writer, saveError, true);
  return saveError == 0;
}

void discardMovie(AviWriter& writer) {
  if (!writer.file) return;
  int ignored = 0;
  closeFile(writer, ignored);
  const std::string why = DeleteOwnFileW(writer.path, writer.identity);
  if (!why.empty()) HostNotice("movie %s not removed: %s", hostName(writer.path).c_str(), why.c_str());
}

bool isRecording(const AviWriter& writer) { return writer.file != nullptr; }

}  // namespace avi
