#include "capture/OutputFiles.h"

WCHAR FolderTable[4][FolderCapacity];
WCHAR CurrentFileName[FileNameCapacity];

void SetUpFolders() {}
void MakeFileName(const WCHAR*) {}
