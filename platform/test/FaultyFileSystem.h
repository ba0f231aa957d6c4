// A file system that fails the way real ones do, in place of the system's file calls. A full
// disk takes what fits of the write that crosses it (a short write) and refuses the next with
// ENOSPC; a file past its size limit does the same with EFBIG; a sync or a close can report a
// late write-back error (EIO). Space is counted as a real file system counts it: only bytes that
// grow a file take room, and cutting or removing a file gives room back (the model counts bytes
// where a real one counts blocks). A read-only file system refuses every change with EROFS, and
// another process can take a name just before an exclusive create (EEXIST).
#pragma once

#include "platform/Files.h"

struct FileFaultPlan {
  long long failWrite = 0;       // the n-th write call since the plan fails with ENOSPC (0: never)
  long long diskFullAt = -1;     // bytes of room left when the plan is set (-1: no limit)
  long long fileSizeLimit = -1;  // no file grows past this size: EFBIG (-1: no limit)
  long long failSync = 0;        // the n-th sync since the plan fails with EIO (0: never)
  long long failClose = 0;       // the n-th close since the plan reports EIO (0: never)
  bool readOnly = false;         // opening to write, cutting, renaming and removing fail: EROFS
  long long namesTaken = 0;      // the first n exclusive creates find their file just made by
                                 // another process: EEXIST, and that empty file stays
};

// Installs the model as the file system backend with this plan; an empty plan passes every call on.
void SetFileFaultPlan(const FileFaultPlan& plan);
// Puts the system's own file calls back.
void ClearFileFaultPlan();
long long FileWriteCount();  // write calls since the plan was set
long long FileSyncCount();   // sync calls since the plan was set
