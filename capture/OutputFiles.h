// Output folders (main memory and the storage card) and time-stamped file names.
#pragma once

#include "platform/Types.h"

inline constexpr int FolderCapacity = 260;
inline constexpr int FileNameCapacity = 255;
extern WCHAR FolderTable[4][FolderCapacity];
extern WCHAR CurrentFileName[FileNameCapacity];

// FolderTable indices: the values of the Save To choices.
enum FolderIndex : int { CardPictures = 0, MainPictures = 1, CardVideos = 2, MainVideos = 3 };

// Longest name MakeFileName appends: "\" yy mmdd "-" hhmmss "." ext (three letters).
inline constexpr int LongestFileName = 18;

// Longest card folder name used: every path built on it then fits its buffer. A longer name
// is never cut into a wrong path; the card is treated as absent.
inline constexpr int LongestCardNameLength =
    FileNameCapacity - 1 - 1 - 13 - 12 - LongestFileName;  // "\", "\My Documents", "\My Pictures"

// Finds the first storage card once and creates the six output folders.
void SetUpFolders();
// Fills FolderTable for the card found (none: no card).
struct WIN32_FIND_DATAW;
void FillFolderTable(const WIN32_FIND_DATAW* card);
// Puts a new time-stamped path for the current mode's folder into CurrentFileName.
void MakeFileName(const WCHAR* extension);
