// Motion-JPEG AVI movies at a fixed frame rate, with interleaved PCM sound.
//
// What reached the disk: every chunk is handed to the system when it is written, and fileSize is
// always the end of the last whole chunk on disk. A failed write cuts the file back to it. The
// file starts with a provisional header (everything known at the start, marked unfinished) that
// finish replaces; a movie cut off by a crash keeps that header and its whole chunks, from which
// movie/AviRepair.h rebuilds it.
//
// Threads: start, restartPacing, takeDueSound and finish run on the main thread; addFrame and
// flushAudio on the capture thread; a sound input may record on its own thread (AudioCapture guards its queue). The writer has no lock of its own: callers hold StateLock (capture/CaptureState.h)
// around every call, so finish never overlaps addFrame or flushAudio and restartPacing never
// overlaps addFrame. A movie starts in the Live state, in which the capture thread does not call
// the writer.
#pragma once

#include <cstdint>

#include "image/JpegEncoder.h"
#include "movie/SoundInput.h"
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
inline constexpr std::uint32_t AviCompressionOffset = 188;  // biCompression in the video strf
// The video compression code (biCompression) the writer writes; repair brings older movies to it.
inline constexpr char AviVideoCompression[4] = {'M', 'J', 'P', 'G'};
// The provisional header's marker: the last 16 bytes of its JUNK payload (a finished header has
// zeros there), and open RIFF and movi sizes (0: "to the end of the file", never in a finished
// file).
inline constexpr std::uint32_t AviUnfinishedMarkerOffset = 320;
inline constexpr char AviUnfinishedMarker[16] = {'u', 'n', 'f', 'i', 'n', 'i', 's', 'h',
                                                 'e', 'd', ' ', 'm', 'o', 'v', 'i', 'e'};
inline constexpr int AviPathCapacity = 260;

// What the 348-byte header says; both the writer and the repair build it from this.
struct AviHeaderInfo {
  std::uint32_t width, height;
  std::uint32_t microsecondsPerFrame;   // avih
  std::uint32_t streamScale;            // the video strh's scale: P x 1000
  char videoHandler[4];
  std::uint32_t videoEntries;           // chunks and repeats of the video stream
  bool audioStream;
  std::uint16_t audioFormatTag, audioChannels, audioBitsPerSample;
  std::uint32_t audioSamplesPerSecond;
  std::uint32_t audioBytes;
  bool indexWritten, duplicatesUsed;
  std::uint32_t moviEnd, fileEnd;       // the file size before and after the index
  bool unfinished;                      // the provisional form: marker, open sizes, no index flags
};
namespace avi {
void buildAviHeader(const AviHeaderInfo& info, std::uint8_t header[AviHeaderSize]);
}  // namespace avi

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
  SoundInput sound;              // none: movies without sound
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
  // What became of this movie's file, for the line at its end and for discarding it.
  WCHAR path[AviPathCapacity];   // the file this movie created
  FileIdentity identity;         // which file it is
  int error;                     // errno of the first failed create, write, flush or close; 0: none
  bool limitReached;             // a chunk was refused at the size limit
  std::int32_t videoChunks;      // video chunks written (video index entries without repeats)
  std::int32_t framesDropped;    // frames taken off the end so that the index fits
};

namespace avi {

// Creates the first index block and sets the encoder references; once at start-up.
void setUp(AviWriter& writer, JpegEncoder& encoder, std::uint8_t* output, std::size_t capacity);
void tearDown(AviWriter& writer);  // frees the index blocks
// False when P is 0 or the file cannot be made (error then holds errno: EEXIST when a file of
// that name exists; a movie never replaces a file). A sound input that cannot be opened, or none,
// leaves the movie without sound (soundOn cleared).
bool start(AviWriter& writer, const WCHAR* path, bool soundOn);
bool addFrame(AviWriter& writer, const std::uint8_t* frame, std::uint32_t now);
bool flushAudio(AviWriter& writer);
// Before a paused movie is saved: the sound of the slots already written that is still being
// recorded (up to a period after the last slot) is waited for and written, so that the sound
// lasts as long as the picture. Waits at most a period and a margin for each buffer.
bool takeDueSound(AviWriter& writer);
void restartPacing(AviWriter& writer);
// Writes the index (taking frames off the end while it does not fit on a full disk) and the
// header, cuts the file to its whole chunks, syncs and closes it. A movie with no frame is
// removed. Either, and a movie cut short or not saved whole, is said in one line (HostNotice).
// True when the movie is kept and saved whole (as far as it goes); true when no movie is open.
bool finish(AviWriter& writer);
// "Don't save": finishes the movie and removes the file it created, and only that: a movie moved
// away, or a file that took its name, is left alone with one line (HostNotice).
void discardMovie(AviWriter& writer);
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
// The provisional header written at the start: sizes, period, streams and sound format.
void buildProvisionalHeader(const AviWriter& writer, std::uint8_t header[AviHeaderSize]);
// Takes the last frame off the end of the movie: its chunk, its repeats and the sound after it
// leave the index and the counters, and fileSize becomes its chunk's position. False when the
// movie has no frame.
bool dropLastFrame(AviWriter& writer);

}  // namespace avi
