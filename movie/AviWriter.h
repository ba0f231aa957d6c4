// Motion-JPEG AVI movies at a fixed frame rate, with interleaved PCM sound.
//
// Threads: start, restartPacing and finish run on the main thread; addFrame and flushAudio on
// the capture thread; the sound device queues buffers from its own thread (AudioCapture guards
// that queue). The writer has no lock of its own: callers hold StateLock (capture/CaptureState.h)
// around every call, so finish never overlaps addFrame or flushAudio and restartPacing never
// overlaps addFrame. A movie starts in the Live state, in which the capture thread does not call
// the writer.
#pragma once

#include <cstdint>

#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "platform/Files.h"

// An idx1 entry, also its form in the file (the host is little-endian, as the file is).
struct AviIndexEntry {
  char chunkId[4];
  std::uint32_t flags;
  std::uint32_t offset;
  std::uint32_t size;
};
static_assert(sizeof(AviIndexEntry) == 16);

inline constexpr int AviIndexBlockEntries = 1024;
struct AviIndexBlock {
  AviIndexEntry entries[AviIndexBlockEntries];
  AviIndexBlock* next;
};

inline constexpr std::uint32_t AviHeaderSize = 348;
inline constexpr std::uint32_t AviMoviListType = 344;  // index offsets count from "movi"
inline constexpr std::uint32_t AviSizeLimit = 2000000000;

struct AviWriter;
// Puts the JPEG stream of frame into the output buffer and its length in info.totalLength.
using AviEncodeStep = bool (*)(AviWriter& writer, const std::uint8_t* frame);

struct AviWriter {
  WFILE* file;
  AviIndexBlock* firstBlock;
  AviIndexBlock* currentBlock;
  std::int32_t entriesUsed;
  std::uint32_t indexSize;
  std::int32_t width, height;
  std::int32_t microsecondsPerFrame;
  char videoHandler[4];
  std::int32_t videoIndexEntries;
  std::uint16_t audioFormatTag, audioChannels;
  std::uint32_t audioSamplesPerSecond;
  std::uint16_t audioBitsPerSample;
  std::int32_t audioBytesWritten;
  std::uint32_t fileSize;
  std::uint32_t lastVideoChunkPosition;
  std::uint32_t lastVideoChunkSize;
  bool duplicatesUsed;
  AudioCapture audio;
  JpegEncoder* encoder;
  std::uint8_t* output;          // the JPEG output buffer (the capture buffer)
  std::size_t outputCapacity;
  // Pacing.
  std::uint32_t baseTime;
  std::uint32_t remainder;
  bool currentFrameWritten;
  std::uint32_t videoSlotsWritten;
  std::uint32_t audioBuffersWritten;
  std::uint32_t framesEncoded;
  std::uint32_t slotsSinceStart;
  bool soundOn;
  std::uint32_t period;          // P, ms
  // Not in the device's record: a timeline flag, so that a base time of 0 is a valid time.
  bool pacingStarted;
  std::uint32_t sizeLimit = AviSizeLimit;  // tests lower it to reach it without 2 GB
  AviEncodeStep encode = nullptr;          // null: the JPEG encoder; tests inject a stream
};

extern AviWriter TheAviWriter;

// Creates the first index block and sets the encoder references; once at start-up.
void setUp(AviWriter& writer, JpegEncoder& encoder, std::uint8_t* output, std::size_t capacity);
void tearDown(AviWriter& writer);  // frees the index blocks and the sound buffers
// False when P is 0 or the file cannot be made. A sound device that cannot be opened leaves the
// movie without sound (soundOn cleared).
bool start(AviWriter& writer, const WCHAR* path, bool soundOn);
bool addFrame(AviWriter& writer, const std::uint8_t* frame, std::uint32_t now);
bool flushAudio(AviWriter& writer);
void restartPacing(AviWriter& writer);
bool finish(AviWriter& writer);
bool isRecording(const AviWriter& writer);  // a file is open

// Internal steps, open for tests.
bool openFile(AviWriter& writer, const WCHAR* path);
bool writeChunk(AviWriter& writer, const char id[4], const std::uint8_t* data, std::uint32_t size);
bool writeVideoChunk(AviWriter& writer);
bool appendIndexEntry(AviWriter& writer, const char id[4], std::uint32_t flags,
                      std::uint32_t offset, std::uint32_t size);
bool writeAudio(AviWriter& writer);
bool writeIndex(AviWriter& writer);
bool writeFileHeader(AviWriter& writer);
// The 348-byte header for the writer's current counters; moviEnd is the file size before the
// index, indexWritten whether idx1 was written.
void buildFileHeader(const AviWriter& writer, std::uint32_t moviEnd, std::uint32_t fileEnd,
                     bool indexWritten, std::uint8_t header[AviHeaderSize]);
