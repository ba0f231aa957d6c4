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

// Finds the first storage card once and creates the six output folders.
void SetUpFolders();
// Puts a new time-stamped path for the current mode's folder into CurrentFileName.
void MakeFileName(const WCHAR* extension);
