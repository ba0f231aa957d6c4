// Repairs a movie that was cut off while it was being written (a crash, a power loss, a kill),
// or a finished one whose index is missing or does not match its chunks (a copy cut short): its
// header and index are rebuilt from the whole chunks it holds, as the writer would have written
// them at the end. A cut-off last chunk is dropped and all whole sound is kept; where
// the movie has sound, the repeated frame slots that lived only in the writer's memory are put
// back from the sound's length, so picture and sound last equally long within one frame period.
//
// Movies of this writer start with a provisional header that carries the marker and what was
// known at the start; movies of the older writer start with 348 zero bytes and get the period
// the caller passes. A movie that is already whole changes at most in its video compression code.
#pragma once

#include <cstdint>
#include <vector>

#include "movie/AviWriter.h"
#include "platform/Files.h"

enum class AviFileState {
  Whole,          // a finished movie (of this writer or an older one)
  Unfinished,     // the provisional header
  OldUnfinished,  // the older writer's 348 zero bytes
  Broken,         // finished, but its index is missing or does not match its chunks
};

// Which movies a repair mends.
enum class AviRepairScope {
  Unfinished,  // only movies cut off while they were recorded; a finished one is not read past
               // its header (the program at its start)
  All,         // also broken finished movies, and whole ones with an older compression code
};

enum class AviRepairResult {
  Repaired,     // header and index rebuilt
  Updated,      // a whole movie whose compression code was brought up to date
  Unchanged,    // a whole movie as it should be
  Locked,       // another program holds the file (a movie being written)
  CutInHeader,  // shorter than the header: nothing to rebuild from
  NoFrame,      // an unfinished movie without one whole picture
  NotAMovie,    // not a movie this program writes
  ReadFailed,
  WriteFailed,  // the file is as it was
};

struct AviRepairPlan {
  AviFileState state = AviFileState::Whole;
  std::uint64_t fileSize = 0;  // as found
  std::uint32_t moviEnd = 0;   // the end of the last whole chunk; of the data to keep
  std::uint32_t videoChunks = 0;
  std::uint32_t audioChunks = 0;
  std::uint32_t videoEntries = 0;  // chunks and repeats
  std::uint32_t repeats = 0;       // put back from the sound's length
  std::uint32_t audioBytes = 0;
  std::uint32_t period = 0;  // ms
  std::vector<AviIndexEntry> index;
  std::uint8_t original[AviHeaderSize] = {};
  std::uint8_t header[AviHeaderSize] = {};  // the header of the repaired movie
};

// The period an older writer's movie is repaired with when its sound does not tell.
inline constexpr std::uint32_t AviDefaultPeriod = 40;

// Reads the movie and plans its repaired form; Repaired, Updated or Unchanged when there is a
// plan (plan.state tells which kind of file it is), else why not. fallbackPeriod (ms) serves a
// movie of the older writer.
AviRepairResult planRepair(WFILE* file, std::uint32_t fallbackPeriod, AviRepairScope scope, AviRepairPlan& plan);
// Applies a plan in place. What it overwrites is kept in memory and put back when a write, the
// cut or the sync fails: the result is then WriteFailed and the file is as it was. error, if
// given, gets the errno of a failure.
AviRepairResult applyRepair(WFILE* file, const AviRepairPlan& plan, int* error = nullptr);
// Writes the repaired movie through write (which returns false on failure), reading the chunks
// to keep from in: the header, the chunks, the index.
using AviByteSink = bool (*)(void* context, const void* data, std::size_t size);
bool writeRepaired(WFILE* in, const AviRepairPlan& plan, AviByteSink write, void* context);

// What a repair found and kept, for the line that tells it.
struct AviRepairSummary {
  AviFileState state = AviFileState::Whole;
  std::uint32_t videoChunks = 0, audioChunks = 0;  // kept
  int error = 0;  // errno of a failure to open, read or write
};
AviRepairSummary summarize(const AviRepairPlan& plan);

// Opens the movie at path, skips it if another program holds it, and repairs it in place, within
// scope (with Unfinished, a whole movie with an older compression code stays Unchanged).
AviRepairResult repairMovie(const WCHAR* path, std::uint32_t fallbackPeriod, AviRepairScope scope,
                            AviRepairSummary& summary);
// A few words for a result, for a line on the host ("locked by another program").
const char* describeRepair(AviRepairResult result);
