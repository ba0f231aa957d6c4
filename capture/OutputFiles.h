// Output folders (main memory and the storage card) and time-stamped file names.
#pragma once

#include "platform/Types.h"

inline constexpr int FolderCapacity = 260;
inline constexpr int FileNameCapacity = 255;
extern WCHAR FolderTable[4][FolderCapacity];
extern WCHAR CurrentFileName[FileNameCapacity];

void SetUpFolders();
void MakeFileName(const WCHAR* extension);
