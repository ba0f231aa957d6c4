// Motion-JPEG AVI movies at a fixed frame rate, with interleaved PCM sound.
#pragma once

#include <cstdint>

#include "image/JpegEncoder.h"
#include "movie/AudioCapture.h"
#include "platform/Files.h"

struct AviIndexEntry {
  char chunkId[4];
  std::uint32_t flags;
  std::uint32_t offset;
  std::uint32_t size;
};
static_assert(sizeof(AviIndexEntry) == 16);

struct AviIndexBlock {
  AviIndexEntry entries[1024];
  AviIndexBlock* next;
};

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
};

extern AviWriter TheAviWriter;

// Creates the first index block and sets the encoder references; once at start-up.
void setUp(AviWriter& writer, JpegEncoder& encoder, std::uint8_t* output, std::size_t capacity);
void tearDown(AviWriter& writer);  // frees the index blocks and the sound buffers
bool start(AviWriter& writer, const WCHAR* path, bool soundOn);
bool addFrame(AviWriter& writer, const std::uint8_t* frame, std::uint32_t now);
bool flushAudio(AviWriter& writer);
void restartPacing(AviWriter& writer);
bool finish(AviWriter& writer);
bool isRecording(const AviWriter& writer);  // a file is open
