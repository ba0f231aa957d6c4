#include "movie/AviWriter.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

static_assert(std::endian::native == std::endian::little,
              "index entries are written as they lie in memory");

AviWriter TheAviWriter{};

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

std::uint16_t blockAlign(const AviWriter& w) {
  const auto align = static_cast<std::uint16_t>((w.audioBitsPerSample + 7) / 8 * w.audioChannels);
  return align ? align : 1;
}

bool hasAudioStream(const AviWriter& w) { return w.audioChannels != 0 && w.audioBytesWritten > 0; }

void putMainHeader(HeaderBytes& h, const AviWriter& w, bool indexWritten) {
  std::uint32_t flags = WasCaptureFile;
  if (indexWritten) flags |= HasIndex;
  if (indexWritten && w.duplicatesUsed) flags |= MustUseIndex;
  const std::uint32_t avih = beginChunk(h, "avih");
  put32(h, static_cast<std::uint32_t>(w.microsecondsPerFrame));  // dwMicroSecPerFrame
  put32(h, 10000000);                                            // dwMaxBytesPerSec
  put32(h, 0);                                                   // dwPaddingGranularity
  put32(h, flags);                                               // dwFlags
  put32(h, static_cast<std::uint32_t>(w.videoIndexEntries));     // dwTotalFrames
  put32(h, 0);                                                   // dwInitialFrames
  put32(h, hasAudioStream(w) ? 2 : 1);                           // dwStreams
  put32(h, 0);                                                   // dwSuggestedBufferSize
  put32(h, static_cast<std::uint32_t>(w.width));                 // dwWidth
  put32(h, static_cast<std::uint32_t>(w.height));                // dwHeight
  putZeros(h, 16);                                               // dwReserved[4]
  endChunk(h, avih);
}

void putVideoStream(HeaderBytes& h, const AviWriter& w) {
  const std::uint32_t strl = beginChunk(h, "LIST");
  putTag(h, "strl");
  const std::uint32_t strh = beginChunk(h, "strh");
  putTag(h, "vids");                                             // fccType
  putTag(h, w.videoHandler);                                     // fccHandler
  put32(h, 0);                                                   // dwFlags
  put16(h, 0);                                                   // wPriority
  put16(h, 0);                                                   // wLanguage
  put32(h, 0);                                                   // dwInitialFrames
  put32(h, w.period * 1000);                                     // dwScale
  put32(h, 1000000);                                             // dwRate
  put32(h, 0);                                                   // dwStart
  put32(h, static_cast<std::uint32_t>(w.videoIndexEntries));     // dwLength
  put32(h, 0);                                                   // dwSuggestedBufferSize
  put32(h, 0xFFFFFFFF);                                          // dwQuality
  put32(h, 0);                                                   // dwSampleSize
  putZeros(h, 8);                                                // rcFrame
  endChunk(h, strh);
  const std::uint32_t strf = beginChunk(h, "strf");
  put32(h, 40);                                                  // biSize
  put32(h, static_cast<std::uint32_t>(w.width));                 // biWidth
  put32(h, static_cast<std::uint32_t>(w.height));                // biHeight
  put16(h, 1);                                                   // biPlanes
  put16(h, 24);                                                  // biBitCount
  putTag(h, "MJPG");                                             // biCompression
  put32(h, static_cast<std::uint32_t>(w.width * w.height));      // biSizeImage
  putZeros(h, 16);  // biXPelsPerMeter, biYPelsPerMeter, biClrUsed, biClrImportant
  endChunk(h, strf);
  endChunk(h, strl);
}

void putAudioStream(HeaderBytes& h, const AviWriter& w) {
  const std::uint16_t align = blockAlign(w);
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
  put32(h, w.audioSamplesPerSecond * align);                     // dwRate
  put32(h, 0);                                                   // dwStart
  put32(h, static_cast<std::uint32_t>(w.audioBytesWritten) / align);  // dwLength
  put32(h, 0);                                                   // dwSuggestedBufferSize
  put32(h, 0xFFFFFFFF);                                          // dwQuality
  put32(h, align);                                               // dwSampleSize
  putZeros(h, 8);                                                // rcFrame
  endChunk(h, strh);
  const std::uint32_t strf = beginChunk(h, "strf");
  put16(h, w.audioFormatTag);                                    // wFormatTag
  put16(h, w.audioChannels);                                     // nChannels
  put32(h, w.audioSamplesPerSecond);                             // nSamplesPerSec
  put32(h, w.audioSamplesPerSecond * align);                     // nAvgBytesPerSec
  put16(h, align);                                               // nBlockAlign
  put16(h, w.audioBitsPerSample);                                // wBitsPerSample
  endChunk(h, strf);
  endChunk(h, strl);
}

bool fitsSizeLimit(const AviWriter& w, std::uint32_t size) {
  const std::uint64_t total = std::uint64_t{w.fileSize} + w.indexSize + size + LimitMargin;
  return total <= w.sizeLimit;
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
  return w.encoder && encodeFrame(*w.encoder, w.output, w.outputCapacity, frame);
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
  releaseBuffers(writer.audio);
}

bool openFile(AviWriter& writer, const WCHAR* path) {
  static constexpr std::uint8_t Placeholder[AviHeaderSize] = {};
  clearMovieFields(writer);
  if (!writer.firstBlock) return false;
  writer.file = _wfopen(path, u"w+b");
  if (!writer.file) return false;
  if (fwrite(Placeholder, 1, AviHeaderSize, writer.file) != AviHeaderSize ||
      fflush(writer.file) != 0) {
    fclose(writer.file);
    writer.file = nullptr;
    DeleteFileW(path);  // not a movie: leave nothing behind
    return false;
  }
  writer.fileSize = AviHeaderSize;
  writer.currentBlock = writer.firstBlock;
  writer.entriesUsed = 0;
  writer.indexSize = 0;
  return true;
}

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
  if (writer.soundOn && !openDevice(writer.audio)) writer.soundOn = false;  // go on silent
  if (writer.soundOn) {
    writer.audioFormatTag = WAVE_FORMAT_PCM;
    writer.audioChannels = 1;
    writer.audioSamplesPerSecond = 8000;
    writer.audioBitsPerSample = 16;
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
  const bool written = fwrite(head, 1, 8, writer.file) == 8 &&
                       (size == 0 || fwrite(data, 1, size, writer.file) == size) &&
                       ((size & 1) == 0 || fwrite(&Pad, 1, 1, writer.file) == 1) &&
                       fflush(writer.file) == 0;  // handed on whole, or known not to be
  if (!written) {
    fseek(writer.file, static_cast<long>(writer.fileSize), SEEK_SET);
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
  return true;
}

bool writeAudio(AviWriter& writer) {
  if (!writer.soundOn) return true;
  while (writer.audioBuffersWritten < writer.videoSlotsWritten) {
    const std::uint8_t* data = takeBuffer(writer.audio);
    if (!data) return true;  // nothing recorded yet: catch up after a later slot
    const std::uint32_t size = writer.audio.copyBytes;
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
  while (takeBuffer(writer.audio)) {
  }
  return true;
}

void restartPacing(AviWriter& writer) {
  writer.baseTime = 0;
  writer.pacingStarted = false;
  writer.framesEncoded = 0;
}

bool writeIndex(AviWriter& writer) {
  std::uint8_t head[8];
  std::memcpy(head, "idx1", 4);           // ckid
  store32(head + 4, writer.indexSize);    // ckSize
  bool written = fwrite(head, 1, 8, writer.file) == 8;
  for (const AviIndexBlock* block = writer.firstBlock; written && block != writer.currentBlock;
       block = block->next) {
    written = fwrite(block->entries, sizeof(AviIndexEntry), AviIndexBlockEntries, writer.file) ==
              static_cast<std::size_t>(AviIndexBlockEntries);
  }
  const auto used = static_cast<std::size_t>(writer.entriesUsed);
  if (written && used > 0) {
    written = fwrite(writer.currentBlock->entries, sizeof(AviIndexEntry), used, writer.file) == used;
  }
  written = written && fflush(writer.file) == 0;
  if (!written) {
    fseek(writer.file, static_cast<long>(writer.fileSize), SEEK_SET);
    return false;
  }
  writer.fileSize += 8 + even(writer.indexSize);
  return true;
}

void buildFileHeader(const AviWriter& writer, std::uint32_t moviEnd, std::uint32_t fileEnd,
                     bool indexWritten, std::uint8_t header[AviHeaderSize]) {
  HeaderBytes h{header};
  const std::uint32_t riff = beginChunk(h, "RIFF");
  putTag(h, "AVI ");
  const std::uint32_t hdrl = beginChunk(h, "LIST");
  putTag(h, "hdrl");
  putMainHeader(h, writer, indexWritten);
  putVideoStream(h, writer);
  if (hasAudioStream(writer)) putAudioStream(h, writer);
  endChunk(h, hdrl);
  const std::uint32_t junk = beginChunk(h, "JUNK");  // pads the header to its fixed size
  putZeros(h, AviMoviListType - 8 - h.at);
  endChunk(h, junk);
  putTag(h, "LIST");
  put32(h, moviEnd - AviMoviListType);  // the movi list: its type and the data chunks
  putTag(h, "movi");
  store32(header + riff, fileEnd - 8);
}

bool writeFileHeader(AviWriter& writer) {
  const std::uint32_t moviEnd = writer.fileSize;
  const bool indexWritten = writeIndex(writer);
  std::uint8_t header[AviHeaderSize];
  buildFileHeader(writer, moviEnd, writer.fileSize, indexWritten, header);
  return fseek(writer.file, 0, SEEK_SET) == 0 &&
         fwrite(header, 1, AviHeaderSize, writer.file) == AviHeaderSize;
}

bool finish(AviWriter& writer) {
  if (!writer.file) return true;
  writeFileHeader(writer);
  // A failed write may have left bytes past the last complete chunk (or a partial index).
  _chsize(writer.file, static_cast<long>(writer.fileSize));
  fclose(writer.file);
  writer.file = nullptr;
  if (writer.soundOn) closeDevice(writer.audio);
  return true;
}

bool isRecording(const AviWriter& writer) { return writer.file != nullptr; }
