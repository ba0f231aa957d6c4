// Output folders (main memory and the storage card), time-stamped file names, and new output
// files that never replace one already there.
#pragma once

#include "platform/Types.h"

struct WFILE;

inline constexpr int FolderCapacity = 260;
inline constexpr int FileNameCapacity = 255;
// The folder table and the file names are in the shared state (capture/CaptureState.h).

// FolderTable indices: the values of the Save To choices.
enum FolderIndex : int { CardPictures = 0, MainPictures = 1, CardVideos = 2, MainVideos = 3 };

// A name already taken gets a suffix before the extension: name-2.ext up to name-999.ext.
inline constexpr int LastNameSuffix = 999;
// Longest name MakeFileName appends: "\" yy mmdd "-" hhmmss "-999" "." ext (three letters).
inline constexpr int LongestFileName = 22;

// Longest card folder name used: every path built on it then fits its buffer. A longer name
// is never cut into a wrong path; the card is treated as absent.
inline constexpr int LongestCardNameLength =
    FileNameCapacity - 1 - 1 - 13 - 12 - LongestFileName;  // "\", "\My Documents", "\My Pictures"

// Finds the first storage card once and creates the six output folders.
void SetUpFolders();
// Fills FolderTable for the card found (none: no card).
struct WIN32_FIND_DATAW;
void FillFolderTable(const WIN32_FIND_DATAW* card);
// Puts a path in the current mode's folder into CurrentFileName: the time-stamped name when no
// file has it, else the first of name-2 ... name-999 that none has. When every one is taken,
// false, with the time-stamped name.
bool MakeFileName(const WCHAR* extension);

// How often CreateOutputFile names again when another process takes the name it chose.
inline constexpr int NameAttempts = 8;
// Creates a new file for the current mode under the name MakeFileName chooses, exclusively (mode
// "w+bx"), and leaves its path in CurrentFileName and which file it is in CurrentFileIdentity: a
// photo or movie never replaces a file. A
// name taken between the choice and the creation is chosen again, at most NameAttempts times.
// nullptr when no file was made, errno telling why (EEXIST: every name of this second is taken).
WFILE* CreateOutputFile(const WCHAR* extension);
