/*
 * Collects the .avi files of the movie folders and passes them one by one to repairMovie, which
 * tells by its result whether a movie was mended, holds no frame or has to stay as it is. The
 * folder paths come from State.FolderTable, so the table must be filled before the run. The frame
 * period is read once under StateLock and used for every movie.
 */
#include "capture/MovieRecovery.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "capture/CaptureState.h"
#include "capture/OutputFiles.h"
#include "movie/AviRepair.h"
#include "platform/Files.h"
#include "platform/HostNotice.h"
#include "platform/WideString.h"
#include "ui/Settings.h"

namespace fs = std::filesystem;

namespace {

// One movie under two paths: device is what repairMovie and DeleteFileW open, host is what sorting
// and the messages use.
struct MovieFile {
  std::u16string device;
  fs::path host;
};

bool IsMovieName(const fs::path& name) {
  std::string extension = name.extension().string();
  // The lambda takes unsigned char because tolower is undefined for negative values, which a plain
  // char can hold for non-ASCII bytes.
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".avi";
}

// The movie files of the movie folders (one folder when there is no card), in name order.
std::vector<MovieFile> MovieFiles() {
  std::vector<MovieFile> files;
  std::vector<fs::path> seen;
  const std::u16string earlier = std::u16string(EarlierStorage) + u"\\My Documents\\My Videos";
  std::vector<std::u16string> folders = {State.FolderTable[MainVideos], State.FolderTable[CardVideos]};
  if (HostFolderLayout().earlier) folders.push_back(earlier);
  for (const std::u16string& folder : folders) {
    const auto host = MapDevicePath(folder.c_str());
    std::error_code error;
    if (!host || !fs::is_directory(*host, error)) continue;
    const fs::path canonical = fs::weakly_canonical(*host, error);
    // Two table entries can lead to the same host folder; comparing canonical paths keeps its
    // movies from being listed twice.
    if (std::find(seen.begin(), seen.end(), canonical) != seen.end()) continue;
    seen.push_back(canonical);
    std::vector<MovieFile> found;
    for (const auto& entry : fs::directory_iterator(*host, error)) {
      if (!entry.is_regular_file(error) || !IsMovieName(entry.path().filename())) continue;
      const std::u16string name = Widen(entry.path().filename().string());
      // A host file name may contain a backslash, which would read as a folder separator in the
      // device path built below.
      if (name.find(u'\\') != std::u16string::npos) continue;
      found.push_back({folder + u"\\" + name, entry.path()});
    }
    // Sorted per folder, so the folder order of the list above is kept.
    std::sort(found.begin(), found.end(), [](const MovieFile& a, const MovieFile& b) { return a.host < b.host; });
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

void Repair(const MovieFile& movie, std::uint32_t period) {
  // Finished movies are the user's: the start mends only those it left unfinished.
  AviRepairSummary summary;
  const AviRepairResult result = repairMovie(movie.device.c_str(), period, AviRepairScope::Unfinished, summary);
  const int error = summary.error;
  const std::string name = movie.host.string();
  switch (result) {
    case AviRepairResult::Repaired:
      HostInfo("repaired movie %s (it was cut off while it was recorded)", name.c_str());
      break;
    case AviRepairResult::NoFrame:
      // The notice depends on the deletion succeeding, so it never reports a removal that did not
      // happen.
      if (DeleteFileW(movie.device.c_str())) HostNotice("movie %s held no whole frame: removed", name.c_str());
      break;
    case AviRepairResult::CutInHeader:
      HostNotice("movie %s is cut off inside its header: left as it is", name.c_str());
      break;
    case AviRepairResult::ReadFailed:
    case AviRepairResult::WriteFailed:
      HostNotice("movie %s could not be repaired: %s", name.c_str(), std::strerror(error ? error : EIO));
      // A failure that left no error number is reported as a general input/output error.
      break;
    default:  // whole, someone else's, or being recorded by another program
      break;
  }
}

}  // namespace

void RepairUnfinishedMovies() {
  std::uint32_t period;
  {
    // The inner block releases the lock before the slow file work starts.
    std::lock_guard lock(State.StateLock);
    period = static_cast<std::uint32_t>(CurrentValue(State.Settings.SettingsTable[MaxFpsSetting]));
  }
  for (const MovieFile& movie : MovieFiles()) Repair(movie, period);
}
