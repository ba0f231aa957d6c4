// OUT written safely. A command writes its output into a draft, a new file beside OUT, and
// CommitDraft renames it into place once it is complete; for standard output ("-") and an OUT that
// is not a regular file (/dev/null, a pipe) the draft is made in the temporary folder and copied
// out. A draft that is not committed is removed, also when SIGINT, SIGTERM or SIGHUP end the
// process, so a failed command leaves no file. Every failure here means exit 1 (ExitCannotWrite)
// with the reason in error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

struct OutputDraft {
  OutputDraft() = default;
  OutputDraft(const OutputDraft&) = delete;
  OutputDraft& operator=(const OutputDraft&) = delete;
  ~OutputDraft();  // removes the draft (there is none once it was committed)

  std::string out;                // OUT as given
  std::filesystem::path folder;   // where the draft is
  std::string name;               // the draft's file name in folder; "" when there is none
  std::filesystem::path target;   // the regular file the draft replaces
  int streamFd = -1;              // where the draft is copied instead (standard output, a device)
  int fd = -1;                    // the draft as created, open until it is committed or freed
  bool writtenByFd = false;       // WriteDraft wrote it through fd: the commit syncs that
  unsigned mode = 0600;           // the permissions OUT gets: those of the file it replaces, or new

  std::filesystem::path Path() const { return folder / name; }
};

// Makes the draft for OUT (an empty file, readable by its owner only until it is committed), or
// says why OUT cannot be written.
bool OpenDraft(const std::string& out, OutputDraft& draft, std::string& error);
// Removes the empty draft file for a writer that creates the file itself (exclusively, perhaps);
// the name stays the draft's, removed if the command fails.
void FreeDraftName(OutputDraft& draft);
// Writes bytes as the whole draft, through the descriptor it was created with.
bool WriteDraft(OutputDraft& draft, const std::uint8_t* data, std::size_t bytes, std::string& error);
// The draft as a device path, for the writers that take one (the device root becomes its folder).
std::u16string DraftDevicePath(const OutputDraft& draft);
// "cannot write OUT: reason", naming the temporary folder when OUT is copied out from there.
std::string CannotWrite(const OutputDraft& draft, const std::string& reason);
// Gives the draft OUT's permissions, syncs it and renames it to OUT, or copies it to standard
// output or the device. The rename reaches the disk with the folder, which is synced unless
// syncFolder is false (a writer of many files in one folder syncs it once, with SyncFolder).
bool CommitDraft(OutputDraft& draft, std::string& error, bool syncFolder = true);
// Syncs a folder; one that cannot be synced is no error.
void SyncFolder(const std::filesystem::path& folder);
